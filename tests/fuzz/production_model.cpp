// Prices and picks over arbitrary unit tables and MULT.DAT bytes: every index taken from the
// tables must be checked before use.
// fuzz-links: vorn_game
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dos/tables/current_unit_tables.hpp"
#include "world/components/structure_components.hpp"
#include "game/units/production_model.hpp"
#include "game/units/unit_stats.hpp"

namespace {

// A compact form of the tables: counts, then fixed-size records, then the MULT.DAT bytes.
vorn::RobotsDat read_tables(const std::uint8_t*& data, std::size_t& size) {
  // Captures the caller's pointer and size by reference, so each read moves them on. What remains
  // after the last record becomes the MULT.DAT bytes.
  auto take = [&]() -> std::uint8_t {
    if (size == 0) return 0;
    --size;
    return *data++;
  };
  vorn::RobotsDat dat;
  const int robots = take() % 40;
  const int units = take() % 33;
  const int weapons = take() % 65;
  for (int i = 0; i < robots; ++i) {
    vorn::DosRobotRecord r;
    r.stat_str = take();
    r.stat_int = take();
    r.stat_vis = take();
    r.stat_spd = take();
    r.stat_sta = take();
    r.stat_alr = take();
    // Kept as a raw byte up to 255 although there are at most 64 weapons, so a robot may name a
    // weapon that does not exist.
    r.weapon = take();
    r.attr_36 = take();
    dat.robots.push_back(r);
  }
  for (int i = 0; i < units; ++i) {
    vorn::DosUnitRecord u;
    u.defined = take() & 1;
    const int members = take() % 22;
    // Members are raw bytes too, and many values lie beyond the robot table, which holds at most
    // 39 records.
    for (int m = 0; m < members; ++m) u.members.push_back(take());
    u.tiers = static_cast<std::uint16_t>(take() | take() << 8);
    u.attr_75 = take();
    dat.units.push_back(u);
  }
  for (int i = 0; i < weapons; ++i) {
    vorn::DosWeaponRecord w;
    w.defined = take() & 1;
    w.weapon_class = take();
    w.range = static_cast<std::uint16_t>(take() | take() << 8);
    w.speed = take();
    w.armor = take();
    w.damage = take();
    w.rate = take();
    w.shot = take();
    for (auto& e : w.extra) e = take();
    dat.weapons.push_back(w);
  }
  return dat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Must come before the next line, which copies whatever this call left unread.
  vorn::RobotsDat dat = read_tables(data, size);
  vorn::set_current_unit_tables(std::move(dat), std::vector<std::uint8_t>(data, data + size));

  // At most 39 robots exist, with indices 0 to 38, so -1 and 39 to 41 are out of range for every
  // input.
  for (std::int32_t r = -1; r < 42; ++r) {
    vorn::robot_record_cost(r);
    vorn::robot_record_cost_estimate(r, 3, 2, -1, 40);
    vorn::robot_record_cost_with_overrides(r, r / 2, 1, 2, 3, -1, 9, 4, -1);
  }
  for (int k = 0; k < 8; ++k) {
    vorn::robot_combat_stats(k);
    vorn::vehicle_combat_stats(k);
    vorn::cannon_combat_stats(k);
    vorn::robot_intelligence(k);
    vorn::vehicle_intelligence(k);
  }
  vorn::Building building;
  for (std::uint8_t kind = 0; kind < 7; ++kind) {
    building.kind = kind;
    // Unit indices run to 19 whatever the table holds, so a short table is asked for missing
    // records. The low bit of u alternates the flag passed to next_production_item.
    for (std::uint32_t u = 0; u < 20; ++u) {
      const auto item = vorn::unit_record_production_item(static_cast<std::int32_t>(u));
      vorn::production_item_cost(item);
      vorn::next_production_item(item, building, (u & 1) != 0);
    }
    for (int tier = 0; tier <= 6; ++tier) {
      vorn::pick_unit_record_for_tier(kind, tier, tier, 3);
      vorn::pick_gun_item_for_tier(kind, tier, 1, tier);
    }
  }
  // The tables are shared state that outlives this call, so they are cleared before the next
  // input.
  vorn::clear_current_unit_tables();
  return 0;
}
