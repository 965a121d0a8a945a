/*
 * Works out which sprite of the bank shows a robot in a given clip, heading and frame, and fetches
 * its texture in the team's colours. A clip's own base and frame count come first, then the
 * configured or built-in defaults. Looping strips wrap the frame and holding strips stop on their
 * last one. A failed choice is -1 as an index and becomes a null texture.
 */
#include "game/units/robot_sprites.hpp"

#include <algorithm>

#include "core/config/settings.hpp"
#include "core/config/settings_anim.hpp"
#include "core/config/settings_units.hpp"
#include "dos/graphics/sprite_bank.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_choice.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

// A kind out of range uses row 0, so the table is never read outside its rows.
const AnimClip& clip_of(int kind, int clip) {
  const int row = kind >= 0 && kind < kRobotKindCount ? kind : 0;
  return cfg::unit_anim.units[row][clip];
}

// Index of an eight-direction strip (unless the clip says one direction).
std::int32_t directional(const AnimClip& c, std::int32_t base, std::int32_t n, int slot, int frame) {
  // Each facing has n frames in a row: base 100, n 4, slot 2 and frame 5 give 100 + 8 + 1 = 109. n
  // must be above 0.
  const std::int64_t step = c.dir == 0 ? 0 : static_cast<std::int64_t>(slot) * n;
  // The second remainder brings negative frames into range: frame -1 of 4 becomes 3.
  const std::int64_t f = ((frame % n) + n) % n;
  const std::int64_t index = base + step + f;
  return index < 0 || index > INT32_MAX ? -1 : static_cast<std::int32_t>(index);
}

// Index of a one-direction strip that holds its last frame (eight directions only when dir is 1).
std::int32_t holding(const AnimClip& c, std::int32_t base, std::int32_t n, int slot, int frame) {
  // Frame 9 of a strip of 5 stays at 4, so a finished animation keeps its last picture.
  const std::int64_t f = std::min<std::int64_t>(frame, n - 1);
  const std::int64_t step = c.dir == 1 ? static_cast<std::int64_t>(slot) * n : 0;
  const std::int64_t index = base + f + step;
  return index < 0 || index > INT32_MAX ? -1 : static_cast<std::int32_t>(index);
}

}  // namespace

// Gives the first sprite of the action plus `step`, or -1 for an action not listed. `step` is not
// checked against the length of the strip. The facing matters only for actions 42, 61 and 64.
std::int32_t infantry_action_frame(int action, int slot, int step) {
  std::int64_t frame = -1;
  switch (action) {
    case 26: frame = 288; break;
    case 27: frame = 1984; break;
    case 28: frame = 1996; break;
    case 29: frame = 2035; break;
    case 31: frame = 2039; break;
    case 34: frame = 1712; break;
    case 37: frame = 1773; break;
    case 38: frame = 1778; break;
    case 41: frame = 1816; break;
    case 42: frame = 66 + static_cast<std::int64_t>(slot); break;
    case 43: frame = 1824; break;
    case 45: frame = 208; break;
    // Each facing takes 5 sprites, so slot 2 starts 10 further on; action 64 takes 6 for each.
    case 61: frame = kRawSpriteIndexBase + 5217 + 5 * static_cast<std::int64_t>(slot); break;
    case 64: frame = kRawSpriteIndexBase + 5257 + 6 * static_cast<std::int64_t>(slot); break;
    case 70: frame = 3686; break;
    default: return -1;
  }
  return static_cast<std::int32_t>(frame + step);
}

SDL_Texture* team_sprite_texture(int team, std::int32_t index) {
  if (team < 1 || team > 4 || index < 0) return nullptr;
  // Teams are numbered from 1 but the sprite choice counts from 0.
  return native_sprite_texture(SpriteChoice{index, team - 1, false});
}

std::uint8_t robot_idle_frame_count(int variant, int kind) {
  static constexpr std::uint8_t kBuiltin[4] = {11, 10, 12, 11};
  // The count paces the idle animation, so it is the match's clip table, not the configuration's.
  const int row = kind >= 0 && kind < kRobotKindCount ? kind : 0;
  const std::int32_t frames = sim_settings().unit_anim.units[row][kClipIdle].frames;
  return frames > 0 ? static_cast<std::uint8_t>(frames & 0xFF) : kBuiltin[variant & 3];
}

std::int32_t robot_sprite_index(int kind, int clip, int heading, int frame, int style) {
  // The heading becomes a slot once, here, so all clips turn with the same configured offset and
  // direction.
  const int slot = facing_slot(heading, cfg::facing.robot.offset, cfg::facing.robot.cw);
  const int row = kind >= 0 && kind < kRobotKindCount ? kind : 0;
  std::int32_t index = -1;
  switch (clip) {
    case kRobotStand: {
      const AnimClip& c = clip_of(row, kClipStand);
      // A base of 0 or more in the clip table wins; a negative one hands over to the general
      // setting, and if that is negative too there is no sprite.
      const std::int32_t base = c.base >= 0 ? c.base : cfg::units.rob_stand;
      const std::int32_t n = c.frames > 1 ? c.frames : 1;
      if (base < 0) return -1;
      index = directional(c, base, n, slot, frame);
      break;
    }
    case kRobotWalk: {
      const AnimClip& c = clip_of(row, kClipWalk);
      const std::int32_t base = c.base >= 0 ? c.base : cfg::units.rob_walk;
      const std::int32_t n = c.frames > 0 ? c.frames : 4;
      if (base < 0) return -1;
      index = directional(c, base, n, slot, frame);
      break;
    }
    case kRobotFire: {
      const AnimClip& c = clip_of(row, kClipFire);
      std::int32_t builtin_base = -1;
      std::int32_t builtin_n = 5;
      // Rows 0 and 2 share one firing strip. A row above 3 has no built-in base and yields -1
      // unless its clip names one.
      if (row == 0 || row == 2) {
        builtin_base = cfg::units.fire_grunt;
      } else if (row == 1) {
        builtin_base = cfg::units.fire_psycho;
        builtin_n = 2;
      } else if (row == 3) {
        builtin_base = cfg::units.fire_tough;
        builtin_n = 3;
      }
      const std::int32_t base = c.base >= 0 ? c.base : builtin_base;
      const std::int32_t n = c.frames > 0 ? c.frames : builtin_n;
      if (base < 0) return -1;
      index = directional(c, base, n, slot, frame);
      break;
    }
    case kRobotDie: {
      const AnimClip& c = clip_of(row, kClipDie);
      // The doubled remainder keeps any style, negative ones included, inside the table of death
      // styles.
      const ShortClip& entry = cfg::unit_anim.death_styles[((style % kDeathStyleCount) + kDeathStyleCount) %
                                                           kDeathStyleCount];
      const std::int32_t base = c.base >= 0 ? c.base : entry.base;
      const std::int32_t n = c.frames > 0 ? c.frames : (entry.frames > 0 ? entry.frames : 10);
      if (base < 0) return -1;
      index = holding(c, base, n, slot, frame);
      break;
    }
    case kRobotIdle: {
      static constexpr std::int32_t kBuiltinFrames[4] = {11, 10, 12, 11};
      const AnimClip& c = clip_of(row, kClipIdle);
      // `style` chooses among four idle strips by its low two bits, and the same bits choose the
      // built-in length, so base and length belong together.
      const std::int32_t base = c.base >= 0 ? c.base : cfg::units.idle[style & 3];
      const std::int32_t n = c.frames > 0 ? c.frames : kBuiltinFrames[style & 3];
      if (base < 0) return -1;
      index = holding(c, base, n, slot, frame);
      break;
    }
    case kRobotDuck: {
      const std::int32_t base = cfg::units.duck;
      if (base < 0) return -1;
      // A negative frame shows the last of the three duck frames, as does one above 2.
      const std::int64_t f = frame < 0 ? 2 : std::min(frame, 2);
      // Two neighbouring slots share three sprites: slot 5 with frame 1 gives base + 1 + 6.
      const std::int64_t i = base + f + 3 * static_cast<std::int64_t>(slot >> 1);
      index = i > INT32_MAX ? -1 : static_cast<std::int32_t>(i);
      break;
    }
    default:
      return -1;
  }
  return index < 0 ? -1 : index;
}

SDL_Texture* robot_sprite_texture(DSprites* bank, int kind, int team, int clip, int heading, int frame, int style) {
  if (team < 1 || team > 4) return nullptr;
  // A bank passed in takes precedence; the native one is asked for only without it, and the index
  // is chosen the same way for both.
  DSprites* source = bank != nullptr ? bank : native_sprite_bank();
  if (source == nullptr) return nullptr;
  const std::int32_t index = robot_sprite_index(kind, clip, heading, frame, style);
  if (index < 0) return nullptr;
  return source->texture(index, team - 1);
}

}  // namespace vorn
