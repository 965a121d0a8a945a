#include "game/effects/sound_requests.hpp"

#include <random>
#include <string>

#include "audio/audio_manager.hpp"
#include "core/config/settings_units.hpp"
#include "platform/sdl.hpp"

namespace vorn {
namespace {

// The sound choice of a pool is cosmetic: its own generator, never a simulation stream.
std::mt19937& pick_generator() {
  static std::mt19937 generator{std::random_device{}()};
  return generator;
}

std::string_view pick_one(std::span<const std::string_view> names) {
  if (names.empty()) return {};
  std::uniform_int_distribution<std::size_t> pick(0, names.size() - 1);
  return names[pick(pick_generator())];
}

const std::string* configured_unit_sound(int unit_class, int kind, std::string_view event) {
  int row = -1;
  if (unit_class == 0 && kind >= 0 && kind < kRobotKindCount) row = kind;
  if (unit_class == 1 && kind >= 0 && kind < kVehicleKindCount) row = kFirstVehicleRow + kind;
  if (unit_class == 2 && kind >= 0 && kind < kCannonKindCount) row = kFirstCannonRow + kind;
  if (row < 0) return nullptr;
  const UnitSoundRow& sounds = cfg::sounds.units[row];
  if (event == "fire") return &sounds.fire;
  if (event == "select") return &sounds.select;
  if (event == "acknowledge") return &sounds.acknowledge;
  if (event == "death") return &sounds.death;
  return nullptr;
}

class AudioManagerSounds final : public SimulationSounds {
 public:
  void play_dos_sample(std::string_view name, int /*volume*/, int /*rate*/) override {
    // The manager has no DOS sample player yet: its loose-file fallback of the same name plays.
    if (active_audio_manager != nullptr) active_audio_manager->play_sound(std::string(name) + ".wav");
  }
  void play_sound(std::string_view name) override {
    if (active_audio_manager != nullptr) active_audio_manager->play_sound(name);
  }
  void play_random_sound(std::span<const std::string_view> names) override {
    if (active_audio_manager == nullptr || names.empty()) return;
    active_audio_manager->play_sound(pick_one(names));
  }
  std::string unit_sound_override(int unit_class, int kind, std::string_view event) override {
    const std::string* pool = configured_unit_sound(unit_class, kind, event);
    if (pool == nullptr) return {};
    const std::vector<std::string_view> names = split_sound_pool(*pool);
    return std::string(pick_one(names));
  }
  std::uint64_t ticks_ms() override { return SDL_GetTicks64(); }
};

AudioManagerSounds g_audio_manager_sounds;
SimulationSounds* g_installed = nullptr;

}  // namespace

std::vector<std::string_view> split_sound_pool(std::string_view pool) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  while (start <= pool.size()) {
    std::size_t end = pool.find(',', start);
    if (end == std::string_view::npos) end = pool.size();
    std::string_view piece = pool.substr(start, end - start);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    if (!piece.empty()) names.push_back(piece);
    start = end + 1;
  }
  return names;
}

SimulationSounds& simulation_sounds() {
  return g_installed != nullptr ? *g_installed : static_cast<SimulationSounds&>(g_audio_manager_sounds);
}

void set_simulation_sounds(SimulationSounds* sink) { g_installed = sink; }

}  // namespace vorn
