#pragma once
// The tables a match plays by that the program keeps in process-wide form for its many readers:
// ROBOTS.DAT and MULT.DAT, the object-kind table, the production rate and default unit cap, the
// sprite bank the effects and animals read their layout from, and the install's edition. The World
// holds the match's own copy (a context variable made by the match set-up); every step makes the
// process tables the World's again, so neither an earlier match nor another World alive in the
// process leaks in.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "dos/files/install.hpp"
#include "dos/level/exe_placement.hpp"
#include "dos/tables/unit_tables.hpp"

namespace vorn {

class DSprites;
struct DosLevel;
struct World;

struct MatchTables {
  std::uint64_t serial = 0;  // tells the set-ups of one process apart; decides nothing
  bool from_install = false;  // false: the built-in unit tables serve
  RobotsDat robots;
  std::vector<std::uint8_t> mult;
  std::vector<DosObjectKindRow> object_kinds;
  std::int32_t build_rate = 16;
  std::int32_t unit_cap = 50;
  // Not owned: the bank belongs to whoever starts the match (the scene, the level runner, a test)
  // and must outlive the World; null for a match without one.
  DSprites* bank = nullptr;
  // The edition of the match's own install (none without one), told once at set-up: a step answers
  // `dos_edition` with it instead of asking the disk.
  int edition = kDosInstallNone;
};

// The object-kind table of an install: the full game's executable rows with their sprites in the
// bank's numbering, else the built-in rows (kinds 0..54).
std::vector<DosObjectKindRow> object_kind_table_of(const std::filesystem::path& dos_folder);

// The match's tables from the install (none: the built-in ones) and the level (none: the demo
// world's rate 16 and cap 50), stored in the World and made the process tables.
void set_match_tables(World& world, const std::filesystem::path& dos_folder, const DosLevel* level, DSprites* bank);

// Makes the process tables the World's when they are not already. A World without them (a test's
// own) plays by the built-in tables a fresh process starts with: no install tables, no object kinds,
// rate 1, the default cap and no bank, so the tables of an earlier match never leak into it.
void install_match_tables(const World& world);

// Puts the built-in tables in place whatever was installed or written into the process tables
// since: a harness running many worlds in one process (the test programs) calls it between them.
void install_builtin_match_tables();

}  // namespace vorn
