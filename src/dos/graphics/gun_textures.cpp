/*
 * Turns a gun's kind, team, pose, facing and frame number into a sprite index with a colour set,
 * and that into a texture. `cannon_sprite_choice` works out the direction slot and branches by
 * kind; `strip_of` reads a configured strip and `Strip::at` does the index arithmetic, with a
 * negative index meaning no sprite along the way. The texture lookup needs a loaded sprite bank
 * and asks for the object kind table's picture only when the first choice gives no texture.
 */
#include "dos/graphics/gun_textures.hpp"

#include "core/config/settings.hpp"
#include "core/config/settings_anim.hpp"
#include "core/config/settings_units.hpp"
#include "dos/files/install.hpp"
#include "dos/tables/unit_frame_table.hpp"

namespace vorn {
namespace {

// The values index `cfg::unit_anim.guns` and are compared with the caller's kind number, so their
// order matters.
enum GunKind : int { kHowitzer, kGatling, kLightGun, kMissileLauncher };

constexpr std::int32_t kRaw = 0x100000;  // indices from here name raw records of the full bank
constexpr int kHowitzerTableRow = 23;
constexpr int kMissileTableRow = 21;

enum class Pose { kStand, kFire, kNone };

Pose pose_of(int pose) {
  if (pose == 0 || pose == 1) return Pose::kStand;
  if (pose == kGunPoseFire) return Pose::kFire;
  return Pose::kNone;
}

// A configured strip: frames per direction and whether it holds one block per direction slot.
struct Strip {
  std::int32_t base = -1;
  // Must stay at least 1, because `at` divides by it; `strip_of` keeps to this.
  int frames = 1;
  bool eight = true;

  // Frame `frame` of slot `slot`; -1 when no base is set (a configured -1 means "no sprite").
  std::int32_t at(int slot, int frame, bool animated) const {
    if (base < 0) return -1;
    // The second modulo keeps negative frames in range: frame -1 of 4 gives -1, then 3.
    const int step = animated ? ((frame % frames) + frames) % frames : 0;
    // With base 100, two frames, slot 3 and frame 5 this is 100 + 6 + 1 = 107; without direction
    // blocks it is 101.
    return base + (eight ? slot * frames : 0) + step;
  }
};

Strip strip_of(int kind, int clip, std::int32_t base_override = -1) {
  const AnimClip& c = cfg::unit_anim.guns[kind][clip];
  Strip s;
  // A configured base wins over the override. When both are negative the base stays negative and
  // `at` reports no sprite.
  s.base = c.base >= 0 ? c.base : base_override;
  // Fire strips and the gatling's stand strip default to two frames, other stand strips to one.
  if (clip == kGunClipFire || kind == kGatling) {
    // The count also sets the spacing of the direction blocks, so it matters for a standing
    // gatling: slot 3 starts at base + 6.
    s.frames = c.frames > 0 ? c.frames : 2;
  } else {
    s.frames = c.frames > 1 ? c.frames : 1;
  }
  s.eight = c.dir != 0;
  return s;
}

bool full_game() { return dos_edition() == kDosInstallFull; }

// Kinds without special rules (and the missile launcher once it has a stand strip) use their own
// strips; kinds past the table use the howitzer's.
std::int32_t generic_index(int kind, int team, Pose pose, int slot, int frame) {
  const int row = kind >= 0 && kind < kCannonKindCount ? kind : kHowitzer;
  switch (pose) {
    case Pose::kStand: return team == 0 ? -1 : strip_of(row, kGunClipStand).at(slot, 0, false);
    case Pose::kFire: return strip_of(row, kGunClipFire).at(slot, frame, true);
    default: return -1;
  }
}

}  // namespace

int cannon_direction_slot(int facing) {
  return facing_slot(facing, cfg::facing.cannon.offset, cfg::facing.cannon.cw);
}

int cannon_colour_set(int team) { return team >= 2 && team <= 4 ? team - 1 : 0; }

SpriteChoice cannon_sprite_choice(int kind, int team, int pose_number, int facing, int frame) {
  const Pose pose = pose_of(pose_number);
  const int slot = cannon_direction_slot(facing);
  const int set = cannon_colour_set(team);
  const UnitSpriteSettings& u = cfg::units;
  std::int32_t index = -1;
  switch (kind) {
    case kHowitzer: {
      // Raw records are used only when neither strip is configured; setting one of them turns them
      // off for both poses.
      const bool raw = full_game() && cfg::unit_anim.guns[kHowitzer][kGunClipStand].base < 0 &&
                       cfg::unit_anim.guns[kHowitzer][kGunClipFire].base < 0;
      if (pose == Pose::kStand && team != 0) {
        // Raw frames come in pairs per slot: slot 3 stands on record 5773, and firing alternates
        // between 5773 and 5774.
        index = raw ? kRaw + 5767 + 2 * slot : strip_of(kHowitzer, kGunClipStand).at(slot, 0, false);
      } else if (pose == Pose::kFire) {
        index = raw ? kRaw + 5767 + 2 * slot + (frame & 1) : strip_of(kHowitzer, kGunClipFire).at(slot, frame, true);
      }
      break;
    }
    case kGatling:
      if (pose == Pose::kStand && team == 0) {
        index = u.gatling_husk >= 0 ? u.gatling_husk + slot : -1;
      } else if (pose == Pose::kStand) {
        // Standing and firing share `gatling_manned` as their fallback base, so by default
        // standing shows the first frame of the pair and firing alternates both.
        index = strip_of(kGatling, kGunClipStand, u.gatling_manned).at(slot, 0, false);
      } else if (pose == Pose::kFire) {
        index = strip_of(kGatling, kGunClipFire, u.gatling_manned).at(slot, frame, true);
      }
      break;
    case kLightGun:
      // Returns before the team test, which would otherwise give the husk for a pose that draws
      // nothing.
      if (pose == Pose::kNone) return {};
      if (team == 0) {
        index = u.gun_husk;  // the same picture whatever the facing
      } else if (pose == Pose::kFire && cfg::unit_anim.guns[kLightGun][kGunClipFire].base >= 0) {
        index = strip_of(kLightGun, kGunClipFire).at(slot, frame, true);
      } else {
        // Also serves firing when no fire strip is configured. It is animated in both poses, but
        // stands still with the default of one frame.
        index = strip_of(kLightGun, kGunClipStand, u.gun_crewed).at(slot, frame, true);
      }
      break;
    case kMissileLauncher:
      // A configured stand strip moves the launcher to the generic rules for firing as well.
      // Otherwise standing and firing share one raw record per slot.
      if (cfg::unit_anim.guns[kMissileLauncher][kGunClipStand].base >= 0) {
        index = generic_index(kMissileLauncher, team, pose, slot, frame);
      } else if (team != 0 && pose != Pose::kNone && full_game()) {
        index = kRaw + 1643 + slot;
      }
      break;
    default:
      index = generic_index(kind, team, pose, slot, frame);
      break;
  }
  return index >= 0 ? SpriteChoice{index, set, false} : SpriteChoice{};
}

SpriteChoice cannon_fallback_choice(int kind, int team, int pose) {
  // This picture ignores facing and frame. Team 0 is allowed, which matters for a standing
  // howitzer without a crew, since the main choice has no index for it.
  if ((kind != kHowitzer && kind != kMissileLauncher) || pose_of(pose) == Pose::kNone) return {};
  if (dos_unit_frame_table.empty()) return {};
  const auto row = dos_unit_frame_row(kind == kHowitzer ? kHowitzerTableRow : kMissileTableRow);
  if (!row || row->sprite == kNoUnitFrameSprite || row->sprite < 0) return {};
  return SpriteChoice{row->sprite, cannon_colour_set(team), false};
}

SpriteChoice wasted_cannon_choice(int kind, int team) {
  const std::int32_t index = cfg::units.wasted_gun(kind);
  // A negative configured index means that this kind has no wreck picture.
  if (index < 0) return {};
  return SpriteChoice{index, cannon_colour_set(team), false};
}

SDL_Texture* cannon_sprite_texture(int kind, int team, int pose, int facing, int frame) {
  if (!native_sprite_bank_loaded()) return nullptr;
  if (SDL_Texture* texture = native_sprite_texture(cannon_sprite_choice(kind, team, pose, facing, frame))) {
    return texture;
  }
  return native_sprite_texture(cannon_fallback_choice(kind, team, pose));
}

SDL_Texture* wasted_cannon_texture(int kind, int team) {
  if (!native_sprite_bank_loaded()) return nullptr;
  return native_sprite_texture(wasted_cannon_choice(kind, team));
}

}  // namespace vorn
