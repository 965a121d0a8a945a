/*
 * Keeps the unit, production and sprite tables that exist once per process in agreement with the
 * match being stepped. Set-up builds a MatchTables record from the install and level, stores it in
 * the World's registry context and copies it out to the process-wide setters. Later calls compare
 * the World's serial with the one last installed and copy again only when they differ. A World
 * without a record falls back on the built-in tables.
 */
#include "game/simulation/match_tables.hpp"

#include <algorithm>

#include "dos/files/file_lookup.hpp"
#include "dos/files/install.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_translation.hpp"
#include "dos/level/dos_level.hpp"
#include "dos/tables/current_unit_tables.hpp"
#include "dos/tables/unit_frame_table.hpp"
#include "ecs/registry.hpp"
#include "game/units/production_model.hpp"
#include "world/sincos.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr int kBuiltinObjectKinds = 55;

// Serial 0 is the built-in tables, which a fresh process has installed.
std::uint64_t g_next_serial = 1;
// Written by install() alone, so it names the record last copied out, not later direct writes to
// the process tables.
std::uint64_t g_installed_serial = 0;

const MatchTables& builtin_tables() {
  static const MatchTables tables = [] {
    MatchTables t;
    t.build_rate = 1;
    t.unit_cap = kDefaultUnitCap;
    return t;
  }();
  return tables;
}

// The serial is recorded last, after every process table has been replaced; a new field of
// MatchTables that readers see process-wide has to be copied here as well.
void install(const MatchTables& t) {
  set_production_build_rate(t.build_rate);
  set_production_default_unit_cap(t.unit_cap);
  dos_unit_frame_table = t.object_kinds;
  set_native_sprite_bank(t.bank);
  if (t.from_install)
    set_current_unit_tables(t.robots, t.mult);
  else
    clear_current_unit_tables();
  g_installed_serial = t.serial;
}

}  // namespace

std::vector<DosObjectKindRow> object_kind_table_of(const std::filesystem::path& dos_folder) {
  std::vector<DosObjectKindRow> rows;
  if (!dos_folder.empty() && dos_install_kind(dos_folder) == kDosInstallFull) {
    for (const DosExeUnitRow& row : read_exe_unit_table(dos_folder)) {
      // A negative second sprite means none and stays -1 instead of going through the record
      // conversion.
      rows.push_back(DosObjectKindRow{sprite_index_of_full_record(row.sprite), row.flags, row.attr,
                                      row.sprite2 < 0 ? -1 : sprite_index_of_full_record(row.sprite2)});
    }
    if (!rows.empty()) return rows;
  }
  // A kind without a built-in row still gets an empty one, so the row's index remains the kind
  // number.
  for (int kind = 0; kind < kBuiltinObjectKinds; ++kind) rows.push_back(dos_builtin_object_kind(kind).value_or(DosObjectKindRow{}));
  return rows;
}

void set_match_tables(World& world, const std::filesystem::path& dos_folder, const DosLevel* level, DSprites* bank) {
  MatchTables t;
  t.serial = g_next_serial++;
  if (!dos_folder.empty()) {
    t.from_install = true;
    t.edition = dos_install_kind(dos_folder);
    t.robots = read_robots_dat(dos_find_file(dos_folder, "ROBOTS.DAT"));
    t.mult = read_mult_dat(dos_find_file(dos_folder, "MULT.DAT"));
  }
  t.object_kinds = object_kind_table_of(dos_folder);
  t.build_rate = level != nullptr ? std::max(level->build_rate, 1) : 16;
  t.unit_cap = level != nullptr ? std::max(level->squad_cap, 1) : 50;
  t.bank = bank;
  // The tables are installed from the stored record, because t has been moved from by then.
  install(world.registry.ctx().insert_or_assign(std::move(t)));
  // The sine table too is the match's from its start: made on first use, it would search the install
  // folder in the middle of the first step.
  world_sincos_table(world.registry);
}

void install_match_tables(const World& world) {
  const MatchTables* found = world.registry.ctx().find<MatchTables>();
  const MatchTables& t = found != nullptr ? *found : builtin_tables();
  if (t.serial != g_installed_serial) install(t);
}

// Installs without comparing serials, so it also undoes values written straight into the process
// tables while serial 0 was current.
void install_builtin_match_tables() { install(builtin_tables()); }

}  // namespace vorn
