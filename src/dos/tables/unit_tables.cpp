/*
 * Decodes the robot, unit and weapon tables from one block of bytes and logs the result. Robots
 * form a run that ends at the first record without its 0xFF mark, while units and weapons sit in
 * fixed slots, where an unmarked slot still adds a default record so that positions match slot
 * numbers. The file readers wrap this with loading and return empty results on failure.
 */
#include "dos/tables/unit_tables.hpp"

#include <cstring>

#include "core/byte_reader.hpp"
#include "core/log.hpp"
#include "dos/files/original_file_io.hpp"

namespace vorn {

RobotsDat parse_robots_dat(std::span<const std::uint8_t> b) {
  RobotsDat dat;
  // The size test comes before the mark is read. A gap ends the list: if record 2 is unmarked,
  // record 3 is not reached even when marked.
  for (std::size_t at = 0; at + kRobotRecordSize <= b.size() && b[at] == 0xFF; at += kRobotRecordSize) {
    DosRobotRecord r;
    r.attr_1 = b[at + 1];
    r.name = text_at(b, at + 2, 26);
    // This is also the seventh of the 26 bytes passed to the name.
    r.byte_8 = b[at + 8];
    r.stat_str = b[at + 28];
    r.stat_int = b[at + 29];
    r.stat_vis = b[at + 30];
    r.stat_spd = b[at + 31];
    r.stat_sta = b[at + 32];
    r.stat_alr = b[at + 33];
    r.weapon = b[at + 34];
    r.attr_35 = b[at + 35];
    r.attr_36 = b[at + 36];
    dat.robots.push_back(std::move(r));
  }
  // A slot must fit whole: the first needs 18,082 bytes, so a shorter file gives no units at all.
  for (std::size_t k = 0; k < kUnitSlots && kUnitSlotsAt + kUnitSlotSize * (k + 1) <= b.size(); ++k) {
    const std::size_t at = kUnitSlotsAt + kUnitSlotSize * k;
    DosUnitRecord u;
    if (b[at] == 0xFF) {
      u.defined = 1;
      u.attr_1 = b[at + 1];
      u.name = text_at(b, at + 2, 25);
      // The 21 words fill offsets 28 to 69, right up to the production word. 0xFFFF ends the list
      // early, and only the low byte of an entry is kept.
      for (std::size_t m = 0; m < 21; ++m) {
        const std::uint16_t entry = u16_at(b, at + 28 + 2 * m);
        if (entry == 0xFFFF) break;
        u.members.push_back(static_cast<std::uint8_t>(entry & 0xFF));
      }
      u.production_word = u16_at(b, at + 70);
      u.attr_72 = b[at + 72];
      u.tiers = u16_at(b, at + 73);
      u.attr_75 = b[at + 75];
    }
    dat.units.push_back(std::move(u));
  }
  for (std::size_t k = 0; k < kWeaponSlots && kWeaponSlotsAt + kWeaponSlotSize * (k + 1) <= b.size(); ++k) {
    const std::size_t at = kWeaponSlotsAt + kWeaponSlotSize * k;
    DosWeaponRecord w;
    if (b[at] == 0xFF) {
      w.defined = 1;
      w.weapon_class = b[at + 1];
      w.range = u16_at(b, at + 2);
      w.speed = b[at + 4];
      w.armor = b[at + 5];
      w.name = text_at(b, at + 6, 26);
      w.damage = b[at + 32];
      w.attr_33 = b[at + 33];
      w.rate = b[at + 34];
      w.shot = b[at + 35];
      // The array's size sets the length: four bytes, offsets 36 to 39 of the slot.
      std::memcpy(w.extra.data(), b.data() + at + 36, w.extra.size());
    }
    dat.weapons.push_back(std::move(w));
  }
  return dat;
}

RobotsDat read_robots_dat(const std::filesystem::path& path) {
  auto bytes = read_original_file(path);
  if (!bytes || bytes->empty()) {
    log(kLogWarning, "robots.dat: cannot open {}", path.string());
    return {};
  }
  RobotsDat dat = parse_robots_dat(*bytes);
  log(kLogInfo, "robots.dat: {} robots, {} units, {} weapons from {}", dat.robots.size(), dat.units.size(),
      dat.weapons.size(), file_name_of(path));
  for (std::size_t i = 0; i < dat.robots.size(); ++i) {
    const DosRobotRecord& r = dat.robots[i];
    // The weapon number comes straight from the file, so the length test must precede the
    // indexing; an absent or undefined weapon is logged as "?".
    const bool named = r.weapon < dat.weapons.size() && dat.weapons[r.weapon].defined;
    log(kLogInfo, "  robot [{:2}] {:<11} str={:3} int={:3} vis={:3} spd={:3} sta={:3} alr={:3} wpn={:2} ({})", i,
        r.name, r.stat_str, r.stat_int, r.stat_vis, r.stat_spd, r.stat_sta, r.stat_alr, r.weapon,
        named ? dat.weapons[r.weapon].name : std::string("?"));
  }
  for (std::size_t i = 0; i < dat.weapons.size(); ++i) {
    const DosWeaponRecord& w = dat.weapons[i];
    if (!w.defined) continue;
    // Armor is logged multiplied out, so a stored 4 shows as 100.
    log(kLogInfo, "  weapon[{:2}] {:<14} rng={:3} dmg={:3} rate={:2} shot={:2} spd={:2} armor={:3}", i, w.name,
        w.range, w.damage, w.rate, w.shot, w.speed, w.armor * 25);
  }
  return dat;
}

std::vector<std::uint8_t> read_mult_dat(const std::filesystem::path& path) {
  auto bytes = read_original_file(path);
  // Unlike the robots reader, this one accepts an empty result and logs it as 0 bytes.
  if (!bytes) {
    log(kLogWarning, "mult.dat: cannot open {}", path.string());
    return {};
  }
  log(kLogInfo, "mult.dat: {} bytes from {}", bytes->size(), file_name_of(path));
  return std::move(*bytes);
}

}  // namespace vorn
