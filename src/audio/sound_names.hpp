#pragma once
// How the game's sound names become DOS samples. Game code asks for a logical file name
// ("selected_grunt.wav", "comp_radar_activated.wav", "EXP1.wav") or for a DOS sample base name
// ("RIFLE3"); the configuration may replace a sound by a pool of sample names, one of which is
// drawn each time. Main thread use; the pick source is per thread.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorn {

// One row of the fixed logical-name table.
struct DosSampleName {
  std::string_view logical;  // "selected_grunt.wav"
  std::string_view dos;      // "ROB07"
};

// The 42 logical names that stand for a DOS sample, matched exactly (case-sensitive).
std::span<const DosSampleName> dos_sample_table();

// One name drawn from a comma-separated pool: items are trimmed of blanks and tabs, lose their
// extension (from the last '.') and are upper-cased; empty items are dropped. An empty result
// means the pool names nothing.
std::string pick_sound_from_list(std::string_view pool);

// The configured generic voice: `sfx.voice.acknowledge` when `acknowledge`, else `sfx.voice.select`.
std::string generic_voice_override(bool acknowledge);

// Unit classes of `unit_sound_override`.
inline constexpr int kSoundClassRobot = 0;    // kinds 0..5
inline constexpr int kSoundClassVehicle = 1;  // kinds 0..6
inline constexpr int kSoundClassCannon = 2;   // kinds 0..3

// The configured sound of one unit kind's event ("fire", "select", "acknowledge", "death"): a
// pick from its pool, empty when unset, for an unknown class, a kind out of range or another event.
std::string unit_sound_override(int unit_class, int kind, const char* event);

// The DOS sample base name of a logical sound name; empty means: play the loose file.
std::string dos_sample_for_sound(std::string_view file_name);

// A stereo menu sound: two mono DOS samples and their volume.
struct MenuStereoSound {
  std::string_view left;
  std::string_view right;
  int volume = 0;
};

// The menu sound requests 1 to 4 that the slot dialog and the lobby panel share (a beep, a blip, a
// second beep and a click); nothing for any other number.
const MenuStereoSound* menu_sound_request(int request);

// Sound picks are cosmetic and never part of the simulation: every thread draws from its own
// MT19937, seeded from the platform's random device on first use. Tests seed the calling
// thread's engine here to make the draws repeatable.
void seed_sound_pick_random(std::uint32_t seed);
// An index in [0, n − 1] from the calling thread's engine; `n` must be at least 1.
std::size_t sound_pick_index(std::size_t n);

}  // namespace vorn
