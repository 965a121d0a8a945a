#pragma once
// The one road by which the simulation asks for sound: DOS samples, logical sounds, a random pick
// from a list, the configured per-unit sounds and the millisecond clock the announcer's cool-downs
// read. Nothing here decides an outcome: a request never draws from a simulation stream and its
// result never flows back into the World. By default the requests go to the audio manager (none:
// silence); a test installs its own sink to see every request headless.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;

// A configured sound pool cut at commas, each piece trimmed of spaces, empty pieces dropped; the
// names are views into `pool` and keep its order.
std::vector<std::string_view> split_sound_pool(std::string_view pool);

class SimulationSounds {
 public:
  virtual ~SimulationSounds() = default;
  // One DOS sample, fire and forget: base name, volume 0..127, rate in Hz.
  virtual void play_dos_sample(std::string_view name, int volume, int rate) = 0;
  // A logical sound name, fire and forget.
  virtual void play_sound(std::string_view name) = 0;
  // One name of the list, picked outside the simulation streams; nothing for an empty list.
  virtual void play_random_sound(std::span<const std::string_view> names) = 0;
  // The configured sound of an event ("fire", "select", "acknowledge", "death") of a unit kind;
  // class 0 robot, 1 vehicle, 2 gun. Empty when unset or the kind is out of range.
  virtual std::string unit_sound_override(int unit_class, int kind, std::string_view event) = 0;
  // The one loop track: starts `name` looping at a volume and rate; an empty name stops it. A sink
  // that does not play loops may leave it out.
  virtual void play_loop(std::string_view name, int volume, int rate) {
    (void)name;
    (void)volume;
    (void)rate;
  }
  // Milliseconds of the platform's tick clock.
  virtual std::uint64_t ticks_ms() = 0;
  // Whether anything plays: false while no audio manager exists. Cool-down clocks of sounds that
  // only the audio manager plays stay untouched then.
  virtual bool available() { return true; }
  // A unit's voice reaction (event numbers of the unit speech) for the local team.
  virtual void unit_voice_event(Registry& registry, Entity unit, std::int32_t event);
  // An announcement of the computer voice at `now_ms` of the tick clock.
  virtual void computer_voice_event(Registry& registry, std::int32_t event, std::uint64_t now_ms);
};

// The sink in use: the installed one, else the audio manager's.
SimulationSounds& simulation_sounds();
// Installs a sink (not owned; it must outlive its installation); null puts the audio manager back.
void set_simulation_sounds(SimulationSounds* sink);

}  // namespace vorn
