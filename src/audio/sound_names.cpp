/*
 * Turns the game's sound names into names of DOS samples, letting configured pools override the
 * built-in choice. dos_sample_for_sound tries the pools, the fixed settings, the table and the
 * name itself in that order, and the first that applies ends the search. Pools are comma-separated
 * lists from which pick_sound_from_list draws one item, using a generator kept per thread. An
 * empty string from it means the pool names nothing, and the search then moves on to its next
 * choice.
 */
#include "audio/sound_names.hpp"

#include <array>
#include <optional>
#include <random>
#include <vector>

#include "core/ascii.hpp"
#include "core/config/settings.hpp"
#include "core/config/settings_units.hpp"

namespace vorn {
namespace {

// dos_sample_for_sound scans this for an exact match of the logical name and takes the first, so
// the order of the rows does not affect its result.
constexpr std::array<DosSampleName, 42> kDosSampleTable{{
    {"selected_grunt.wav", "ROB07"},
    {"selected_psycho.wav", "ROB08"},
    {"selected_sniper.wav", "ROB09"},
    {"selected_tough.wav", "ROB10"},
    {"selected_laser.wav", "ROB11"},
    {"selected_pyro.wav", "ROB12"},
    {"selected_00.wav", "ROB01"},
    {"selected_01.wav", "ROB02"},
    {"selected_02.wav", "ROB03"},
    {"selected_03.wav", "ROB04"},
    {"selected_04.wav", "ROB05"},
    {"selected_05.wav", "ROB06"},
    {"acknowledge_00.wav", "ROB13"},
    {"acknowledge_01.wav", "ROB14"},
    {"acknowledge_02.wav", "ROB15"},
    {"acknowledge_03.wav", "ROB16"},
    {"acknowledge_04.wav", "ROB17"},
    {"acknowledge_05.wav", "ROB18"},
    {"acknowledge_06.wav", "ROB19"},
    {"acknowledge_07.wav", "ROB20"},
    {"acknowledge_08.wav", "ROB21"},
    {"acknowledge_09.wav", "ROB22"},
    {"acknowledge_10.wav", "ROB23"},
    {"acknowledge_11.wav", "ROB24"},
    {"comp_vehicle_manufactured.wav", "COMP01"},
    {"comp_robot_manufactured.wav", "COMP02"},
    {"comp_gun_manufactured.wav", "COMP03"},
    {"comp_starting_manufacture.wav", "COMP04"},
    {"comp_manufacturing_canceled.wav", "COMP05"},
    {"comp_territory_lost.wav", "COMP08"},
    {"comp_radar_activated.wav", "COMP09"},
    {"comp_fort_under_attack.wav", "COMP16"},
    {"comp_youre_losing_00.wav", "COMP19"},
    {"comp_youre_losing_01.wav", "COMP20"},
    {"comp_youre_losing_02.wav", "COMP10"},
    {"comp_youre_losing_03.wav", "COMP11"},
    {"comp_youre_losing_04.wav", "COMP12"},
    {"comp_youre_losing_05.wav", "COMP13"},
    {"comp_youre_losing_06.wav", "COMP14"},
    {"comp_youre_losing_07.wav", "COMP15"},
    {"comp_youre_losing_08.wav", "COMP17"},
    {"comp_youre_losing_09.wav", "COMP18"},
}};

constexpr std::array<MenuStereoSound, 4> kMenuSoundRequests{{
    {"BEEP3L", "BEEP3R", 30},
    {"RSSBLIPL", "RSSBLIPR", 40},
    {"BEEP7L", "BEEP7R", 35},
    {"CLICK6L", "CLICK6R", 25},
}};

// Robot kinds in the order of their select sounds and of the per-kind configuration rows.
constexpr std::array<std::string_view, 6> kRobotSelectNames{
    "selected_grunt.wav", "selected_psycho.wav", "selected_sniper.wav",
    "selected_tough.wav", "selected_pyro.wav",   "selected_laser.wav",
};

// Per class: the first row of its kinds in the configuration's unit table, and how many it has.
struct SoundClass {
  int first_row;
  int kinds;
};
// Rows 0-5, 6-12 and 13-16, back to back: class 1, kind 2 is row 6 + 2 = 8. A kind added to one
// class shifts the first row of the classes after it.
constexpr std::array<SoundClass, 3> kSoundClasses{{{0, 6}, {6, 7}, {13, 4}}};

// Each thread gets its own generator, seeded on first use, so picks need no lock.
std::mt19937& pick_engine() {
  thread_local std::optional<std::mt19937> engine;
  if (!engine) engine.emplace(std::random_device{}());
  return *engine;
}

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Only the last dot counts: "A.B.wav" gives "A.B", and ".wav" gives an empty name.
std::string_view without_extension(std::string_view s) {
  const std::size_t dot = s.rfind('.');
  return dot == std::string_view::npos ? s : s.substr(0, dot);
}

}  // namespace

std::span<const DosSampleName> dos_sample_table() { return kDosSampleTable; }

const MenuStereoSound* menu_sound_request(int request) {
  // Requests count from 1, so request 3 is the row of BEEP7L and BEEP7R; anything outside 1 to 4
  // gives null.
  if (request < 1 || request > static_cast<int>(kMenuSoundRequests.size())) return nullptr;
  return &kMenuSoundRequests[static_cast<std::size_t>(request - 1)];
}

// Reaches the calling thread's generator only; picks made on other threads do not become
// repeatable.
void seed_sound_pick_random(std::uint32_t seed) { pick_engine().seed(seed); }

// n must be at least 1: the distribution includes both ends of its range, and n - 1 would wrap at
// 0.
std::size_t sound_pick_index(std::size_t n) {
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(pick_engine());
}

// The pool " boom.wav, ,bang" holds the items "boom" and "bang", so the result is BOOM or BANG
// with equal chance. An item listed twice is drawn twice as often.
std::string pick_sound_from_list(std::string_view pool) {
  std::vector<std::string_view> items;
  std::size_t start = 0;
  // After a trailing comma start equals the size, where substr still yields an empty piece. After
  // the last item start lies one past the size, which ends the loop.
  while (start <= pool.size()) {
    std::size_t comma = pool.find(',', start);
    if (comma == std::string_view::npos) comma = pool.size();
    const std::string_view item = without_extension(trim_blanks(pool.substr(start, comma - start)));
    if (!item.empty()) items.push_back(item);
    start = comma + 1;
  }
  if (items.empty()) return {};
  // A single item makes no draw, so it does not advance the generator's sequence.
  if (items.size() == 1) return ascii_upper(items.front());
  return ascii_upper(items[sound_pick_index(items.size())]);
}

std::string generic_voice_override(bool acknowledge) {
  return pick_sound_from_list(acknowledge ? cfg::sounds.voice_acknowledge : cfg::sounds.voice_select);
}

// An unknown class, kind or event gives an empty string just as an empty pool does, so callers
// fall back the same way in both cases.
std::string unit_sound_override(int unit_class, int kind, const char* event) {
  if (unit_class < 0 || unit_class >= static_cast<int>(kSoundClasses.size()) || event == nullptr) return {};
  const SoundClass& c = kSoundClasses[static_cast<std::size_t>(unit_class)];
  if (kind < 0 || kind >= c.kinds) return {};
  const UnitSoundRow& row = cfg::sounds.units[c.first_row + kind];
  const std::string_view e(event);
  if (e == "fire") return pick_sound_from_list(row.fire);
  if (e == "select") return pick_sound_from_list(row.select);
  if (e == "acknowledge") return pick_sound_from_list(row.acknowledge);
  if (e == "death") return pick_sound_from_list(row.death);
  return {};
}

// With the pools for it empty, "selected_grunt.wav" gives ROB07 from the table, while "EXP1.wav"
// stands in no row and gives EXP1 from its own name.
std::string dos_sample_for_sound(std::string_view name) {
  const SoundNamesConfig& pools = cfg::sounds;
  // 1. Configured pools: a pick that names something wins.
  std::string pick;
  if (name == "EXP1.wav" || name == "EXP2.wav") {
    pick = pick_sound_from_list(pools.explosion_small);
  } else if (name == "GATTGUN.wav") {
    pick = unit_sound_override(kSoundClassCannon, 1, "fire");
  } else if (name == "KOLTEXPLO3.wav" || name == "KOLTEXPLO4.wav" || name == "KOLTEXPLO5.wav") {
    pick = pick_sound_from_list(pools.bld_death);
    if (pick.empty()) pick = pick_sound_from_list(pools.explosion_big);
  } else if (name == "victory_sting.wav") {
    // The victory sting is resolved before the structure explosions could take it over.
    pick = pick_sound_from_list(pools.victory);
    return pick.empty() ? std::string("KOLTEXPLO5") : pick;
  } else if (name.starts_with("selected_")) {
    // The position in kRobotSelectNames is passed on as the kind, so that order must match the
    // robot rows. Names such as "selected_00.wav" match none of them and go straight to the
    // voice_select pool.
    for (std::size_t kind = 0; kind < kRobotSelectNames.size() && pick.empty(); ++kind) {
      if (name == kRobotSelectNames[kind]) pick = unit_sound_override(kSoundClassRobot, static_cast<int>(kind), "select");
    }
    if (pick.empty()) pick = pick_sound_from_list(pools.voice_select);
  } else if (name.starts_with("acknowledge_")) {
    pick = pick_sound_from_list(pools.voice_acknowledge);
  } else if (name.starts_with("comp_youre_losing_")) {
    pick = pick_sound_from_list(pools.comp_youre_losing);
  } else if (name == "comp_territory_lost.wav") {
    pick = pick_sound_from_list(pools.comp_territory_lost);
  } else if (name == "comp_vehicle_manufactured.wav") {
    pick = pick_sound_from_list(pools.comp_vehicle_manufactured);
  } else if (name == "comp_robot_manufactured.wav") {
    pick = pick_sound_from_list(pools.comp_robot_manufactured);
  }
  if (!pick.empty()) return pick;

  // 2. Fixed keys: the configured value as it stands; an empty one means the loose file.
  const AudioSettings& audio = cfg::audio;
  // Each of these returns even when its setting is empty, so the table is not consulted for these
  // names.
  if (name == "GATTGUN.wav") return audio.sfx_gatling;
  if (name == "territory_taken.wav") return audio.sfx_territory_taken;
  if (name == "comp_radar_activated.wav") return audio.sfx_radar;
  if (name == "comp_fort_under_attack.wav") return audio.sfx_fort_attack;
  if (name == "comp_starting_manufacture.wav") return audio.sfx_manufacture_start;

  // 3. The fixed table.
  for (const DosSampleName& row : kDosSampleTable) {
    if (row.logical == name) return std::string(row.dos);
  }

  // 4. Music files are never samples.
  if (name.size() >= 4) {
    // The size test above keeps this subtraction from wrapping on names shorter than four
    // characters.
    const std::string_view tail = name.substr(name.size() - 4);
    if (tail == ".ogg" || tail == ".mid" || tail == ".MID") return {};
  }

  // 5. Any other name is a sample's own name with an extension.
  return ascii_upper(without_extension(name));
}

}  // namespace vorn
