// Gun turning, the stand and fire clips of guns, and their pictures.
#include "game/combat/cannon_pass.hpp"

#include <algorithm>
#include <utility>

#include "core/config/settings_anim.hpp"
#include "dos/graphics/gun_textures.hpp"
#include "ecs/registry.hpp"
#include "game/groups/group_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

constexpr std::uint8_t kModeStand = 0;
constexpr std::uint8_t kModeFire = 2;
constexpr std::uint8_t kModeFrozen = 3;

struct GunAim {
  bool aiming = false;
  std::uint8_t wanted = 0;
};

// The storages the pass reads besides the gun's own records.
struct TargetStores {
  const Storage<Transform>* transforms = nullptr;
  const Storage<Dying>* dying = nullptr;
};

GunAim gun_aim(const Registry& r, const TargetStores& stores, const CombatTarget& ct, const Heading& heading,
               const Transform& from) {
  const Entity t = ct.target;
  const std::uint8_t current = heading.direction;
  if (ct.active != 1 || !r.valid(t) || (stores.dying != nullptr && stores.dying->contains(t))) return {false, current};
  const Transform* found = stores.transforms->try_get(t);
  if (found == nullptr) return {false, current};
  const Transform& to = *found;
  // The original measured the way on 16-bit coordinates.
  const MapPoint way{static_cast<std::int16_t>((to.x + 8) - (from.x + 8)), static_cast<std::int16_t>((to.y + 8) - (from.y + 8))};
  return {true, static_cast<std::uint8_t>((octant_of({0, 0}, way) + 6) & 7)};
}

void turn_gun(Heading& heading, const GunAim& aim, bool crewed, float dt) {
  if (aim.aiming) {
    heading.timer += dt;
    if (heading.direction == aim.wanted) {
      heading.timer = 0.0f;
    } else if (heading.timer >= sim_settings().turret.cannon_track_step) {
      heading.timer -= sim_settings().turret.cannon_track_step;
      const int d = (aim.wanted - heading.direction) & 7;
      heading.direction = static_cast<std::uint8_t>((heading.direction + (d <= 4 ? 1 : 7)) & 7);
    }
  } else if (crewed) {
    heading.timer += dt;
    if (heading.timer >= sim_settings().turret.cannon_idle_spin) {
      heading.timer -= sim_settings().turret.cannon_idle_spin;
      heading.direction = static_cast<std::uint8_t>((heading.direction - 1) & 7);  // the idle sweep turns anticlockwise
    }
  }
}

void animate_gun(Animation& a, int kind, float dt) {
  const AnimClip& stand = sim_settings().unit_anim.guns[kind][kGunClipStand];
  const AnimClip& fire = sim_settings().unit_anim.guns[kind][kGunClipFire];
  const bool firing = a.sequence == kModeFire;
  const AnimClip& clip = firing ? fire : stand;
  if (a.sequence == kModeFrozen) {
    a.frame_count = 1;
  } else {
    const std::int32_t builtin = firing ? 2 : 1;
    a.frame_count = static_cast<std::uint8_t>(clip.frames > 0 ? std::min(clip.frames, 255) : builtin);
  }
  if (a.frame >= a.frame_count) a.frame = static_cast<std::uint8_t>(a.frame_count - 1);
  if (clip.frame_s > 0.0f) {
    a.frame_time = clip.frame_s;
  } else if (firing) {
    a.frame_time = sim_settings().unit.cannon_fire_frame;
  }
  a.timer += dt;
  // A frame time of 0 or less would never use the timer up: the gun stays on its frame instead.
  if (!(a.frame_time > 0.0f)) return;
  while (a.frame_count != 0 && a.timer >= a.frame_time) {
    a.timer -= a.frame_time;
    const bool fire_clip = a.sequence == kModeFire;
    const AnimClip& now = fire_clip ? fire : stand;
    if (now.finish == kFinishHold && a.frame + 1 >= a.frame_count) {
      a.frame = static_cast<std::uint8_t>(a.frame_count - 1);
      break;
    }
    a.frame = static_cast<std::uint8_t>((a.frame + 1) % a.frame_count);
    if (fire_clip && now.finish != kFinishLoop && a.frame == 0) {
      a.sequence = kModeStand;
      a.frame_count = static_cast<std::uint8_t>(std::clamp(stand.frames, 1, 255));
    }
  }
}

}  // namespace

void run_cannon_pass(World& world, DSprites* bank, float dt) {
  const MatchSettingsScope settings(world.registry);
  Registry& r = world.registry;
  const auto guns = r.view<Cannon, OwnerTeam, Heading, Animation, Sprite, CombatTarget, Transform>(exclude<Dying>);
  // The view has made every storage the walk touches. Turning and animating a gun adds or removes
  // no component, so the walk runs over the view itself and each storage is looked up once. What is
  // only read goes through const storages, which leaves their write counts (and the caches kept
  // from them) alone.
  const Storage<Cannon>& cannons = *std::as_const(r).find_storage<Cannon>();
  const Storage<OwnerTeam>& teams = *std::as_const(r).find_storage<OwnerTeam>();
  const Storage<CombatTarget>& targets = *std::as_const(r).find_storage<CombatTarget>();
  const Storage<DosGunState>* dos_guns = std::as_const(r).find_storage<DosGunState>();
  Storage<Heading>& headings = *r.find_storage<Heading>();
  Storage<Animation>& animations = *r.find_storage<Animation>();
  Storage<Sprite>& sprites = *r.find_storage<Sprite>();
  const TargetStores stores{std::as_const(r).find_storage<Transform>(), std::as_const(r).find_storage<Dying>()};
  for (const Entity g : guns) {
    Heading& heading = headings.get(g);
    const GunAim aim = gun_aim(r, stores, targets.get(g), heading, stores.transforms->get(g));
    const std::uint8_t team = teams.get(g).team;
    if (dos_guns == nullptr || !dos_guns->contains(g)) turn_gun(heading, aim, team != 0, dt);
    const int kind = cannons.get(g).kind;
    Animation& a = animations.get(g);
    animate_gun(a, kind > 3 ? 0 : kind, dt);
    sprites.get(g).texture =
        bank != nullptr ? cannon_sprite_texture(kind, team, a.sequence, heading.direction, a.frame) : nullptr;
  }
}

}  // namespace vorn
