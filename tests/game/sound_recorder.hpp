/*
 * Stands in for the game's audio so that a test can compare whole sequences of sound calls. The
 * play, voice and announce calls append a keyword and their arguments, split by single spaces, to
 * one shared list, in call order. The clock and the availability query append nothing and return
 * values the test sets. The override lookup does both: it is logged, then answered from a table
 * the test fills.
 */
#pragma once
// A sink for the simulation's sound requests that writes each one down as a line of text, so a
// headless test sees every request. Installed while in scope.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "game/effects/sound_requests.hpp"

namespace vorn::test {

class SoundRecorder final : public SimulationSounds {
 public:
  // The global sink holds this object's address, hence no copies. The destructor sets it to null
  // instead of restoring an earlier sink, so keep one recorder in scope at a time.
  SoundRecorder() { set_simulation_sounds(this); }
  ~SoundRecorder() override { set_simulation_sounds(nullptr); }
  SoundRecorder(const SoundRecorder&) = delete;
  SoundRecorder& operator=(const SoundRecorder&) = delete;

  void play_dos_sample(std::string_view name, int volume, int rate) override {
    lines.push_back("sample " + std::string(name) + " " + std::to_string(volume) + " " + std::to_string(rate));
  }
  void play_sound(std::string_view name) override { lines.push_back("sound " + std::string(name)); }
  // Logs the candidates in the order given and picks none, so the line does not depend on a random
  // draw.
  void play_random_sound(std::span<const std::string_view> names) override {
    std::string line = "random";
    for (const std::string_view n : names) line += " " + std::string(n);
    lines.push_back(line);
  }
  // Logged before the search, so lookups that find nothing show up too; those return an empty
  // string.
  std::string unit_sound_override(int unit_class, int kind, std::string_view event) override {
    lines.push_back("override " + std::to_string(unit_class) + " " + std::to_string(kind) + " " + std::string(event));
    const auto it = overrides.find({unit_class, kind, std::string(event)});
    return it == overrides.end() ? std::string() : it->second;
  }
  void play_loop(std::string_view name, int volume, int rate) override {
    lines.push_back("loop " + std::string(name) + " " + std::to_string(volume) + " " + std::to_string(rate));
  }
  std::uint64_t ticks_ms() override { return now_ms; }
  bool available() override { return audio; }
  void unit_voice_event(Registry&, Entity unit, std::int32_t event) override {
    lines.push_back("voice " + std::to_string(to_integral(unit)) + " " + std::to_string(event));
  }
  void computer_voice_event(Registry&, std::int32_t event, std::uint64_t now) override {
    lines.push_back("announce " + std::to_string(event) + " " + std::to_string(now));
  }

  std::vector<std::string> lines;
  std::map<std::tuple<int, int, std::string>, std::string> overrides;
  // Time stands still until the test changes this.
  std::uint64_t now_ms = 0;
  bool audio = true;  // false: as if no audio manager existed
};

}  // namespace vorn::test
