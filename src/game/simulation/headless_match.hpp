#pragma once
// The world side of a match start without a scene: what the simulation relies on before its first
// step. It stands in for the match scene's set-up (GameScene::on_enter) until that scene exists,
// and leaves out everything that only draws, plays or talks: textures, music, HUD, camera, editor
// hooks. With a level: terrain, grids and state records, the effects list, detail level and seeds,
// forts and buildings with their producers, the level's objects and crates, the start groups, the
// mission's random start, the zones with their flags, bridges and rocks, and the bridge pass; without
// one, the small demo world on a placeholder map.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/level/dos_level.hpp"
#include "game/mission/mission_start.hpp"
#include "ecs/entity.hpp"

namespace vorn {

class DSprites;
struct World;

struct HeadlessMatchOptions {
  std::uint32_t seed = 0x00C0FFEE;        // main stream low half, cosmetic stream high half
  std::int32_t detail = 3;                // 0..3; it changes how many main-stream draws happen
  std::FILE* trace = nullptr;             // attached for the random start only
  std::filesystem::path dos_folder;       // the install, for the effects list; may be empty
  DSprites* bank = nullptr;               // the install's sprite bank; may be null. Not owned: the
                                          // caller keeps it alive as long as the World
  int extra_squads = 0;                   // squads of teams 1 and 2 (the six robot kinds in turn) added to fill a level
};

struct HeadlessMatch {
  bool dos_data = false;
  int terrain_set = 0;
  std::int32_t mission = 0;
  std::int32_t animals = 0;
  int spawned_units = 0;
  int flags = 0;
  int bridges = 0;
  int rocks = 0;
};

// The ground of a level: the DOS state records, mission number and terrain, the World's DOS map
// bytes and both path grids.
void lay_level_ground(World& world, const DosLevel& level);
// The level's forts (with producers, pseudo-fort records and production), buildings (factories with
// producers), objects (units and crates with their item records, huts, volcanoes), start groups and
// `extra_squads` squads of the six robot kinds, as the match start spawns them; the huts and animated decorations
// the random start takes.
struct LevelSpawn {
  std::vector<AnimalHut> huts;
  std::vector<DecorPhase> decor;
};
LevelSpawn spawn_level(World& world, const DosLevel& level, DSprites* bank, int extra_squads, HeadlessMatch& out);

// A level's match, from empty World to the state before the first step. Both starts give the World
// its tables (match_tables.hpp) and a copy of the configuration's match settings (match_settings.hpp).
HeadlessMatch start_headless_match(World& world, const DosLevel& level, const HeadlessMatchOptions& options);

// The demo world on the placeholder map: radar, repair bay, both factories, two forts, two jeeps
// and three grunts walking towards the other side. The streams stay at their first state. The bank
// (may be null) stays the caller's and must outlive the World.
HeadlessMatch start_demo_match(World& world, DSprites* bank);

}  // namespace vorn
