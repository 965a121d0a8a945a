#include "game/units/unit_animation.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/config/settings_anim.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "ecs/registry.hpp"
#include "game/units/robot_sprites.hpp"
#include "world/components/death_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

enum Sequence : std::uint8_t { kStand, kWalk, kFire, kDie, kIdle, kDuck };

constexpr std::int32_t kFlamerPose = 0x101786;
constexpr std::int32_t kLaserPose = 0x10053C;
constexpr std::int32_t kRocketPose = 226;
constexpr std::int32_t kGrenadePose = 2061;
constexpr std::int32_t kRocketMode = 1;
constexpr std::int32_t kFlamerMode = 2;
constexpr std::int32_t kLaserMode = 3;
constexpr std::uint8_t kFlamerWeapon = 65;
constexpr std::uint8_t kLaserWeapon = 71;
constexpr std::uint8_t kInsideVehicle = 62;
constexpr std::uint8_t kLeavingVehicle = 64;

// Frames of each death style when neither the kind nor the style has a setting.
constexpr std::array<std::uint8_t, kDeathStyleCount> kDeathFrames = {10, 10, 10, 8, 8, 9, 9, 9, 9, 7, 7, 7, 17};
// The walk cycle slows with the DOS speed class: frame time x (factor + 1) / 2.
constexpr std::array<std::int32_t, 13> kWalkCadence = {10, 8, 6, 5, 5, 4, 3, 2, 2, 2, 1, 1, 1};

// The storages the pass reads, looked up once: a type look-up costs more than a robot's own work.
struct Stores {
  explicit Stores(Registry& r)
      : robot(r.find_storage<Robot>()),
        team(r.find_storage<OwnerTeam>()),
        heading(r.find_storage<Heading>()),
        animation(r.find_storage<Animation>()),
        sprite(r.find_storage<Sprite>()),
        blast_death(r.find_storage<BlastDeath>()),
        dying(r.find_storage<Dying>()),
        terrain_fire(r.find_storage<DosInfantryTerrainFire>()),
        infantry_fire(r.find_storage<DosInfantryFire>()),
        infantry(r.find_storage<DosInfantry>()),
        minion(r.find_storage<Minion>()),
        wildlife_shot(r.find_storage<DosWildlifeShot>()),
        grenade(r.find_storage<GrenadeThrowState>()),
        duck(r.find_storage<DuckState>()),
        path_pending(r.find_storage<PathPending>()),
        waypoint(r.find_storage<Waypoint>()),
        target(r.find_storage<CombatTarget>()),
        fidget(r.find_storage<Fidget>()),
        death_style(r.find_storage<DeathStyle>()),
        move_cycle(r.find_storage<DosMoveCycle>()) {}

  template <typename T>
  static bool has(const Storage<T>* s, Entity e) {
    return s != nullptr && s->contains(e);
  }
  template <typename T>
  static const T* find(const Storage<T>* s, Entity e) {
    return s == nullptr ? nullptr : s->try_get(e);
  }

  Storage<Robot>* robot;
  Storage<OwnerTeam>* team;
  Storage<Heading>* heading;
  Storage<Animation>* animation;
  Storage<Sprite>* sprite;
  const Storage<BlastDeath>* blast_death;
  const Storage<Dying>* dying;
  const Storage<DosInfantryTerrainFire>* terrain_fire;
  const Storage<DosInfantryFire>* infantry_fire;
  const Storage<DosInfantry>* infantry;
  const Storage<Minion>* minion;
  const Storage<DosWildlifeShot>* wildlife_shot;
  const Storage<GrenadeThrowState>* grenade;
  const Storage<DuckState>* duck;
  const Storage<PathPending>* path_pending;
  const Storage<Waypoint>* waypoint;
  const Storage<CombatTarget>* target;
  Storage<Fidget>* fidget;
  const Storage<DeathStyle>* death_style;
  const Storage<DosMoveCycle>* move_cycle;
};

// A frame of the bank in the team's colours; null for a team outside 1..4 or without a bank.
SDL_Texture* bank_texture(DSprites* bank, int team, std::int32_t index) {
  if (team < 1 || team > 4 || index < 0) return nullptr;
  DSprites* source = bank != nullptr ? bank : native_sprite_bank();
  return source == nullptr ? nullptr : source->texture(index, team - 1);
}

const AnimClip& clip(int kind, int which) {
  return sim_settings().unit_anim.units[kind >= 0 && kind < kRobotKindCount ? kind : 0][which];
}

std::uint8_t count_of(std::int32_t frames) { return static_cast<std::uint8_t>(std::clamp(frames, 1, 255)); }

std::uint8_t stand_frames(int kind) { return count_of(clip(kind, kClipStand).frames); }

// Frames of the sequence; `variant` is the fidget kind of an idle strip, else the death style.
std::uint8_t frames_of(int kind, std::uint8_t sequence, int variant) {
  switch (sequence) {
    case kStand: return stand_frames(kind);
    case kWalk: return clip(kind, kClipWalk).frames >= 1 ? count_of(clip(kind, kClipWalk).frames) : 4;
    case kFire: return clip(kind, kClipFire).frames >= 1 ? count_of(clip(kind, kClipFire).frames) : 5;
    case kDie: {
      if (clip(kind, kClipDie).frames >= 1) return count_of(clip(kind, kClipDie).frames);
      const int style = variant % kDeathStyleCount;
      const std::int32_t frames = sim_settings().unit_anim.death_styles[style].frames;
      return frames >= 1 ? count_of(frames) : kDeathFrames[static_cast<std::size_t>(style)];
    }
    case kIdle: return robot_idle_frame_count(variant, kind);
    case kDuck: return 3;
    default: return 1;
  }
}

float idle_tick() { return std::max(sim_settings().unit.robot_idle_tick, 0.05f); }

// The next value of the idle generator, the top 24 bits of its state.
std::uint32_t idle_draw(World& world) { return lcg_step(world.idle_animation_rng) >> 8; }

// The fire poses of a unit firing at a point or with a flamer or laser. False when it has none.
bool fire_pose(const Stores& s, Entity e, DSprites* bank, int team, std::uint8_t d, Animation& anim, Sprite& sprite) {
  if (const DosInfantryTerrainFire* fire = Stores::find(s.terrain_fire, e); fire != nullptr && fire->started == 1) {
    anim.sequence = kFire;
    if (fire->mode == kFlamerMode || fire->mode == kLaserMode) {
      anim.frame = std::min<std::uint8_t>(fire->phase, 2);
      anim.frame_count = 3;
    } else {
      anim.frame = fire->phase;
      anim.frame_count = fire->mode == kRocketMode ? 3 : 4;
    }
    const std::int32_t index = robot_fire_pose_index(fire->mode, fire->phase, d);
    sprite.texture = bank_texture(bank, team, index);
    return true;
  }
  if (const DosInfantryFire* fire = Stores::find(s.infantry_fire, e);
      fire != nullptr && (fire->weapon_state == kFlamerWeapon || fire->weapon_state == kLaserWeapon)) {
    anim.sequence = kFire;
    anim.frame = std::min<std::uint8_t>(fire->phase, 2);
    anim.frame_count = 3;
    const std::int32_t mode = fire->weapon_state == kFlamerWeapon ? kFlamerMode : kLaserMode;
    sprite.texture = bank_texture(bank, team, robot_fire_pose_index(mode, fire->phase, d));
    return true;
  }
  return false;
}

enum class InfantryOutcome : std::uint8_t { kDone, kGoOn };

// What the DOS state of an infantry unit shows. Sets the advance `a` of a walker that stands still.
InfantryOutcome infantry_state(const Stores& s, Entity e, const DosInfantry& inf, DSprites* bank, int team,
                               std::uint8_t d, Animation& anim, Sprite& sprite, float dt, float& a) {
  const std::uint8_t state = inf.action_code;
  if (state == kInsideVehicle) {
    sprite.texture = nullptr;
    return InfantryOutcome::kDone;
  }
  if (inf.stowed == 1) {
    if (Stores::has(s.minion, e)) {
      sprite.texture = nullptr;
      return InfantryOutcome::kDone;
    }
    if (state == kLeavingVehicle) {
      sprite.texture = team_sprite_texture(team, infantry_action_frame(state, d, inf.frame));
      return InfantryOutcome::kDone;
    }
  }
  if (const std::int32_t index = infantry_action_frame(state, d, inf.frame); index >= 0) {
    // A posed state: the pose's own frame; a missing frame keeps the last texture.
    anim.sequence = kIdle;
    anim.frame = inf.frame;
    if (SDL_Texture* t = bank_texture(bank, team, index)) sprite.texture = t;
    return InfantryOutcome::kDone;
  }
  if (anim.sequence == kIdle) {
    anim.sequence = kStand;
    anim.frame = 0;
    anim.timer = 0.0f;
  }
  int target = -1;
  if (state == 0 || state == 1 || state == 15) target = kStand;
  if (state == 2 || state == 7 || state == 8) target = kWalk;
  if (target < 0) return InfantryOutcome::kGoOn;
  if (Stores::has(s.infantry_fire, e) || Stores::has(s.wildlife_shot, e) || Stores::has(s.grenade, e) ||
      Stores::has(s.duck, e)) {
    return InfantryOutcome::kGoOn;
  }
  if (target == kWalk) {
    // A walker held up (no active waypoint, or waiting for a path) keeps its frame.
    const Waypoint* wp = Stores::find(s.waypoint, e);
    a = wp != nullptr && wp->active == 1 && !Stores::has(s.path_pending, e) ? dt : 0.0f;
  }
  if (anim.sequence != target) {
    anim.sequence = static_cast<std::uint8_t>(target);
    anim.frame = 0;
    anim.timer = 0.0f;
  }
  return InfantryOutcome::kGoOn;
}

// Standing robots that are not DOS infantry turn on the spot or fidget now and then: at most one
// such event per update, the rest of the idle time carried over.
void idle_life(World& world, const Stores& s, Entity e, int kind, Fidget& fidget, Animation& anim, Heading& heading,
               float dt) {
  const Waypoint* wp = Stores::find(s.waypoint, e);
  const CombatTarget* target = Stores::find(s.target, e);
  const bool busy = Stores::has(s.dying, e) || Stores::has(s.path_pending, e) || Stores::has(s.duck, e) ||
                    Stores::has(s.wildlife_shot, e) || (wp != nullptr && (wp->active & 1) != 0) ||
                    (target != nullptr && target->active == 1);
  if (busy) {
    fidget.idle_timer = 0.0f;
    if (anim.sequence == kIdle) {
      anim.sequence = kStand;
      anim.frame = 0;
      anim.frame_count = stand_frames(kind);
    }
    return;
  }
  if (anim.sequence != kStand) return;
  fidget.idle_timer += dt;
  const float tick = idle_tick();
  const std::int32_t chance = sim_settings().unit.robot_idle_chance;
  const std::uint32_t n = chance < 2 ? 1u : static_cast<std::uint32_t>(chance);
  while (fidget.idle_timer >= tick) {
    fidget.idle_timer -= tick;
    if (idle_draw(world) % n != 0) continue;
    const std::uint32_t r2 = idle_draw(world);
    const std::uint32_t r3 = idle_draw(world);
    if (r2 % 3 != 0) {
      heading.direction = static_cast<std::uint8_t>(r3 & 7);
    } else {
      fidget.kind = static_cast<std::uint8_t>(r3 & 3);
      anim.sequence = kIdle;
      anim.frame = 0;
      anim.timer = 0.0f;
      anim.frame_count = robot_idle_frame_count(fidget.kind, kind);
      anim.frame_time = tick;
      heading.direction = 2;
    }
    return;
  }
}

int finish_of(int kind, std::uint8_t sequence) {
  return clip(kind, sequence <= kIdle ? static_cast<int>(sequence) : static_cast<int>(kClipStand)).finish;
}

float frame_time_of(const Stores& s, Entity e, int kind, const Animation& anim) {
  const float walk_frame = sim_settings().unit.robot_walk_frame;
  switch (anim.sequence) {
    case kStand: return clip(kind, kClipStand).frame_s > 0.0f ? clip(kind, kClipStand).frame_s : walk_frame;
    case kWalk: {
      if (clip(kind, kClipWalk).frame_s > 0.0f) return clip(kind, kClipWalk).frame_s;
      const DosMoveCycle* cycle = Stores::find(s.move_cycle, e);
      if (cycle == nullptr || cycle->move_class < 0) return walk_frame;
      const std::int32_t factor = kWalkCadence[static_cast<std::size_t>(std::min(cycle->move_class, 12))];
      return walk_frame * static_cast<float>(factor + 1) * 0.5f;
    }
    case kFire: return clip(kind, kClipFire).frame_s > 0.0f ? clip(kind, kClipFire).frame_s : anim.frame_time;
    case kDie:
      return clip(kind, kClipDie).frame_s > 0.0f ? clip(kind, kClipDie).frame_s : sim_settings().unit.robot_die_frame;
    case kIdle: return clip(kind, kClipIdle).frame_s > 0.0f ? clip(kind, kClipIdle).frame_s : idle_tick();
    default: return anim.frame_time;
  }
}

void advance(const Stores& s, Entity e, int kind, int finish, Animation& anim, float a) {
  anim.timer += a;
  if (anim.sequence == kDuck) return;
  // A frame time at or below zero would never use the time up; such a strip holds its frame.
  if (!(anim.frame_time > 0.0f)) return;
  const bool frozen = Stores::has(s.wildlife_shot, e);
  while (anim.timer >= anim.frame_time && anim.frame_count != 0 && anim.sequence != kDuck) {
    // The shot's pose holds the frame; the time gathered is played out once it is over.
    if (frozen) return;
    anim.timer -= anim.frame_time;
    const int next = anim.frame + 1;
    if (next >= anim.frame_count) {
      if (finish == kFinishStand || (finish == kFinishBuiltin && anim.sequence == kIdle)) {
        anim.sequence = kStand;
        anim.frame = 0;
        anim.frame_count = stand_frames(kind);
        continue;
      }
      if (finish == kFinishHold || (finish == kFinishBuiltin && anim.sequence == kDie)) {
        anim.frame = static_cast<std::uint8_t>(anim.frame_count - 1);
        return;
      }
    }
    anim.frame = static_cast<std::uint8_t>(next % anim.frame_count);
    if (finish != kFinishLoop && anim.sequence == kFire && anim.frame == 0) {
      const CombatTarget* target = Stores::find(s.target, e);
      if (target == nullptr || (target->active & 1) == 0) {
        anim.sequence = kStand;
        anim.frame_count = stand_frames(kind);
        const float walk_s = clip(kind, kClipWalk).frame_s;
        anim.frame_time = walk_s > 0.0f ? walk_s : sim_settings().unit.robot_walk_frame;
      }
    }
  }
}

}  // namespace

std::int32_t robot_fire_pose_index(std::int32_t mode, std::uint8_t phase, std::uint8_t d) {
  const std::int32_t p = std::min<std::int32_t>(phase, 2);
  switch (mode) {
    case kFlamerMode: return kFlamerPose + p + 3 * d;
    case kLaserMode: return kLaserPose + p + 3 * d;
    case kRocketMode: return kRocketPose + 3 * d + phase;
    default: return kGrenadePose + 4 * d + phase;
  }
}

void run_unit_animation_pass(World& world, DSprites* bank, float dt) {
  const MatchSettingsScope settings(world.registry);
  Registry& r = world.registry;
  const Stores s(r);
  const std::array<const StorageBase*, 5> needed = {s.robot, s.team, s.heading, s.animation, s.sprite};
  const StorageBase* lead = nullptr;
  for (const StorageBase* store : needed) {
    if (store == nullptr) return;
    if (lead == nullptr || store->size() < lead->size()) lead = store;
  }
  // The view's order: the smallest of the five storages, last element first. The idle draws
  // follow it, so it must not depend on anything but the registry's own history.
  const std::vector<Entity>& packed = lead->entities();
  for (std::size_t i = packed.size(); i-- > 0;) {
    const Entity e = packed[i];
    bool all = true;
    for (const StorageBase* store : needed) all = all && store->contains(e);
    if (!all || Stores::has(s.blast_death, e)) continue;

    const int kind = s.robot->get(e).kind;
    const int team = s.team->get(e).team;
    Heading& heading = s.heading->get(e);
    Animation& anim = s.animation->get(e);
    Sprite& sprite = s.sprite->get(e);
    const auto d = static_cast<std::uint8_t>((heading.direction + 2) & 7);
    const bool dying = Stores::has(s.dying, e);
    float a = dt;

    if (!dying && fire_pose(s, e, bank, team, d, anim, sprite)) continue;
    const DosInfantry* inf = Stores::find(s.infantry, e);
    if (inf != nullptr && !dying &&
        infantry_state(s, e, *inf, bank, team, d, anim, sprite, dt, a) == InfantryOutcome::kDone) {
      continue;
    }
    Fidget* fidget = s.fidget == nullptr ? nullptr : s.fidget->try_get(e);
    if (fidget != nullptr && inf == nullptr) idle_life(world, s, e, kind, *fidget, anim, heading, dt);

    int variant = 0;
    if (anim.sequence == kIdle && fidget != nullptr) {
      variant = fidget->kind;
    } else if (const DeathStyle* style = Stores::find(s.death_style, e)) {
      variant = style->style;
    }
    anim.frame_count = frames_of(kind, anim.sequence, variant);
    if (anim.frame >= anim.frame_count) anim.frame = static_cast<std::uint8_t>(anim.frame_count - 1);

    const int finish = finish_of(kind, anim.sequence);
    anim.frame_time = frame_time_of(s, e, kind, anim);
    advance(s, e, kind, finish, anim, a);

    sprite.texture = robot_sprite_texture(bank, kind, team, anim.sequence, heading.direction, anim.frame, variant);
  }
}

}  // namespace vorn
