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
#include "world/match_settings.hpp"
#include "world/world.hpp"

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
constexpr std::uint8_t kFirstPosedState = 26;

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
        blast_death(held(r.find_storage<BlastDeath>())),
        dying(held(r.find_storage<Dying>())),
        terrain_fire(held(r.find_storage<DosInfantryTerrainFire>())),
        infantry_fire(held(r.find_storage<DosInfantryFire>())),
        infantry(held(r.find_storage<DosInfantry>())),
        minion(held(r.find_storage<Minion>())),
        wildlife_shot(held(r.find_storage<DosWildlifeShot>())),
        grenade(held(r.find_storage<GrenadeThrowState>())),
        duck(held(r.find_storage<DuckState>())),
        path_pending(held(r.find_storage<PathPending>())),
        waypoint(held(r.find_storage<Waypoint>())),
        target(held(r.find_storage<CombatTarget>())),
        fidget(held(r.find_storage<Fidget>())),
        death_style(held(r.find_storage<DeathStyle>())),
        move_cycle(held(r.find_storage<DosMoveCycle>())) {}

  // An empty storage answers like a missing one, without a look-up per robot. The pass adds and
  // removes no components, so what is empty at its start stays empty.
  template <typename T>
  static T* held(T* s) {
    return s != nullptr && !s->empty() ? s : nullptr;
  }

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

// The robots' pictures of one pass by pose. Robots of a squad stand, walk and fire in step, so many
// share a pose, and finding a pose's picture through the clip tables and the bank costs several
// times a look here; both give the same picture for a pose all through a pass.
class PosePictures {
 public:
  explicit PosePictures(DSprites* bank) : bank_(bank) {}

  SDL_Texture* get(int kind, int team, int sequence, int direction, int frame, int variant) {
    const std::array<int, 6> parts = {kind, team, sequence, direction, frame, variant};
    std::uint64_t key = 0;
    for (const int part : parts) {
      if (part < 0 || part > 255) return robot_sprite_texture(bank_, kind, team, sequence, direction, frame, variant);
      key = (key << 8) | static_cast<std::uint64_t>(part);
    }
    Entry& entry = entries_[(key * 0x9E3779B97F4A7C15ull) >> (64 - kEntryBits)];
    if (!entry.used || entry.key != key) {
      entry = Entry{key, true, robot_sprite_texture(bank_, kind, team, sequence, direction, frame, variant)};
    }
    return entry.texture;
  }

 private:
  static constexpr int kEntryBits = 6;
  struct Entry {
    std::uint64_t key = 0;
    bool used = false;
    SDL_Texture* texture = nullptr;
  };
  DSprites* bank_;
  std::array<Entry, std::size_t{1} << kEntryBits> entries_{};
};

// A frame of the bank in the team's colours; null for a team outside 1..4 or without a bank.
// `source` is the bank already resolved (the given one, else the match's).
SDL_Texture* bank_texture(DSprites* source, int team, std::int32_t index) {
  if (team < 1 || team > 4 || index < 0 || source == nullptr) return nullptr;
  return source->texture(index, team - 1);
}

std::uint8_t count_of(std::int32_t frames) { return static_cast<std::uint8_t>(std::clamp(frames, 1, 255)); }

// The settings the pass reads, taken once per pass for every robot kind: reading them robot by
// robot cost more than the robots' own work.
struct KindCadence {
  std::uint8_t stand_frames = 1;
  std::uint8_t walk_frames = 4;
  std::uint8_t fire_frames = 5;
  std::int32_t die_frames = 0;  // the kind's own setting; below 1 the death style decides
  float stand_s = 0.0f;
  float walk_s = 0.0f;
  float fire_s = 0.0f;
  float die_s = 0.0f;
  float idle_s = 0.0f;
  std::array<int, kUnitClipCount> finish{};
};

struct Cadence {
  std::array<KindCadence, kRobotKindCount> kinds{};
  std::array<std::int32_t, kDeathStyleCount> death_style_frames{};
  float walk_frame = 0.0f;
  float die_frame = 0.0f;
  float idle_tick = 0.0f;
  std::uint32_t idle_chance = 1;

  Cadence() {
    for (int kind = 0; kind < kRobotKindCount; ++kind) {
      const AnimClip* clips = sim_settings().unit_anim.units[kind];
      KindCadence& k = kinds[static_cast<std::size_t>(kind)];
      k.stand_frames = count_of(clips[kClipStand].frames);
      k.walk_frames = clips[kClipWalk].frames >= 1 ? count_of(clips[kClipWalk].frames) : 4;
      k.fire_frames = clips[kClipFire].frames >= 1 ? count_of(clips[kClipFire].frames) : 5;
      k.die_frames = clips[kClipDie].frames;
      k.stand_s = clips[kClipStand].frame_s;
      k.walk_s = clips[kClipWalk].frame_s;
      k.fire_s = clips[kClipFire].frame_s;
      k.die_s = clips[kClipDie].frame_s;
      k.idle_s = clips[kClipIdle].frame_s;
      for (int c = 0; c < kUnitClipCount; ++c) k.finish[static_cast<std::size_t>(c)] = clips[c].finish;
    }
    for (int style = 0; style < kDeathStyleCount; ++style) {
      death_style_frames[static_cast<std::size_t>(style)] = sim_settings().unit_anim.death_styles[style].frames;
    }
    walk_frame = sim_settings().unit.robot_walk_frame;
    die_frame = sim_settings().unit.robot_die_frame;
    idle_tick = std::max(sim_settings().unit.robot_idle_tick, 0.05f);
    const std::int32_t chance = sim_settings().unit.robot_idle_chance;
    idle_chance = chance < 2 ? 1u : static_cast<std::uint32_t>(chance);
  }

  // Kinds of 6 or more use kind 0's settings.
  const KindCadence& of(int kind) const {
    return kinds[static_cast<std::size_t>(kind >= 0 && kind < kRobotKindCount ? kind : 0)];
  }
};

// Frames of the sequence; `variant` is the fidget kind of an idle strip, else the death style.
std::uint8_t frames_of(const Cadence& c, const KindCadence& k, int kind, std::uint8_t sequence, int variant) {
  switch (sequence) {
    case kStand:
      return k.stand_frames;
    case kWalk:
      return k.walk_frames;
    case kFire:
      return k.fire_frames;
    case kDie: {
      if (k.die_frames >= 1) return count_of(k.die_frames);
      const int style = variant % kDeathStyleCount;
      const std::int32_t frames = c.death_style_frames[static_cast<std::size_t>(style)];
      return frames >= 1 ? count_of(frames) : kDeathFrames[static_cast<std::size_t>(style)];
    }
    case kIdle:
      return robot_idle_frame_count(variant, kind);
    case kDuck:
      return 3;
    default:
      return 1;
  }
}

// The next value of the idle generator, the top 24 bits of its state.
std::uint32_t idle_draw(World& world) { return lcg_step(world.idle_animation_rng) >> 8; }

// The fire poses of a unit firing at a point or with a flamer or laser. False when it has none.
bool fire_pose(const Stores& s, Entity e, DSprites* source, int team, std::uint8_t d, Animation& anim, Sprite& sprite) {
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
    sprite.texture = bank_texture(source, team, index);
    return true;
  }
  if (const DosInfantryFire* fire = Stores::find(s.infantry_fire, e);
      fire != nullptr && (fire->weapon_state == kFlamerWeapon || fire->weapon_state == kLaserWeapon)) {
    anim.sequence = kFire;
    anim.frame = std::min<std::uint8_t>(fire->phase, 2);
    anim.frame_count = 3;
    const std::int32_t mode = fire->weapon_state == kFlamerWeapon ? kFlamerMode : kLaserMode;
    sprite.texture = bank_texture(source, team, robot_fire_pose_index(mode, fire->phase, d));
    return true;
  }
  return false;
}

enum class InfantryOutcome : std::uint8_t { kDone, kGoOn };

// What the DOS state of an infantry unit shows. Sets the advance `a` of a walker that stands still.
InfantryOutcome infantry_state(const Stores& s, Entity e, const DosInfantry& inf, DSprites* source, int team,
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
  // Every posed state is 26 or above; the walking and standing ones below need no strip look-up.
  if (const std::int32_t index = state >= kFirstPosedState ? infantry_action_frame(state, d, inf.frame) : -1;
      index >= 0) {
    // A posed state: the pose's own frame; a missing frame keeps the last texture.
    anim.sequence = kIdle;
    anim.frame = inf.frame;
    if (SDL_Texture* t = bank_texture(source, team, index)) sprite.texture = t;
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
void idle_life(World& world, const Stores& s, const Cadence& c, const KindCadence& k, int kind, Entity e,
               Fidget& fidget, Animation& anim, Heading& heading, float dt) {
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
      anim.frame_count = k.stand_frames;
    }
    return;
  }
  if (anim.sequence != kStand) return;
  fidget.idle_timer += dt;
  const float tick = c.idle_tick;
  const std::uint32_t n = c.idle_chance;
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

// Sequence 5 and others follow the stand clip's finish rule.
int finish_of(const KindCadence& k, std::uint8_t sequence) {
  return k.finish[sequence <= kIdle ? static_cast<std::size_t>(sequence) : static_cast<std::size_t>(kClipStand)];
}

float frame_time_of(const Stores& s, const Cadence& c, const KindCadence& k, Entity e, const Animation& anim) {
  switch (anim.sequence) {
    case kStand:
      return k.stand_s > 0.0f ? k.stand_s : c.walk_frame;
    case kWalk: {
      if (k.walk_s > 0.0f) return k.walk_s;
      const DosMoveCycle* cycle = Stores::find(s.move_cycle, e);
      if (cycle == nullptr || cycle->move_class < 0) return c.walk_frame;
      const std::int32_t factor = kWalkCadence[static_cast<std::size_t>(std::min(cycle->move_class, 12))];
      return c.walk_frame * static_cast<float>(factor + 1) * 0.5f;
    }
    case kFire:
      return k.fire_s > 0.0f ? k.fire_s : anim.frame_time;
    case kDie:
      return k.die_s > 0.0f ? k.die_s : c.die_frame;
    case kIdle:
      return k.idle_s > 0.0f ? k.idle_s : c.idle_tick;
    default:
      return anim.frame_time;
  }
}

void advance(const Stores& s, const Cadence& c, const KindCadence& k, Entity e, int finish, Animation& anim, float a) {
  anim.timer += a;
  if (anim.sequence == kDuck) return;
  // A frame time at or below zero would never use the time up; such a strip holds its frame.
  if (!(anim.frame_time > 0.0f)) return;
  if (anim.timer < anim.frame_time || anim.frame_count == 0) return;
  // The shot's pose holds the frame; the time gathered is played out once it is over.
  if (Stores::has(s.wildlife_shot, e)) return;
  while (anim.timer >= anim.frame_time && anim.frame_count != 0 && anim.sequence != kDuck) {
    anim.timer -= anim.frame_time;
    const int next = anim.frame + 1;
    if (next >= anim.frame_count) {
      if (finish == kFinishStand || (finish == kFinishBuiltin && anim.sequence == kIdle)) {
        anim.sequence = kStand;
        anim.frame = 0;
        anim.frame_count = k.stand_frames;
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
        anim.frame_count = k.stand_frames;
        anim.frame_time = k.walk_s > 0.0f ? k.walk_s : c.walk_frame;
      }
    }
  }
}

}  // namespace

std::int32_t robot_fire_pose_index(std::int32_t mode, std::uint8_t phase, std::uint8_t d) {
  const std::int32_t p = std::min<std::int32_t>(phase, 2);
  switch (mode) {
    case kFlamerMode:
      return kFlamerPose + p + 3 * d;
    case kLaserMode:
      return kLaserPose + p + 3 * d;
    case kRocketMode:
      return kRocketPose + 3 * d + phase;
    default:
      return kGrenadePose + 4 * d + phase;
  }
}

void run_unit_animation_pass(World& world, DSprites* bank, float dt) {
  const MatchSettingsScope match_settings(world.registry);
  Registry& r = world.registry;
  Stores s(r);
  if (s.robot == nullptr || s.team == nullptr || s.heading == nullptr || s.animation == nullptr ||
      s.sprite == nullptr) {
    return;
  }
  const std::array<const StorageBase*, 5> needed = {s.robot, s.team, s.heading, s.animation, s.sprite};
  const StorageBase* lead = nullptr;
  for (const StorageBase* store : needed) {
    if (lead == nullptr || store->size() < lead->size()) lead = store;
  }
  const Cadence cadence;
  // The frames of the fire poses and posed states come from here; without it they draw nothing.
  DSprites* const source = bank != nullptr ? bank : native_sprite_bank();
  PosePictures poses(bank);
  // The view's order: the smallest of the five storages, last element first. The idle draws
  // follow it, so it must not depend on anything but the registry's own history.
  const std::vector<Entity>& packed = lead->entities();
  const Storage<Robot>& robots = *s.robot;
  const Storage<OwnerTeam>& teams = *s.team;
  for (std::size_t i = packed.size(); i-- > 0;) {
    const Entity e = packed[i];
    const Robot* robot = robots.try_get(e);
    const OwnerTeam* owner = robot != nullptr ? teams.try_get(e) : nullptr;
    Heading* heading = owner != nullptr ? s.heading->try_get(e) : nullptr;
    Animation* animation = heading != nullptr ? s.animation->try_get(e) : nullptr;
    Sprite* drawn = animation != nullptr ? s.sprite->try_get(e) : nullptr;
    if (drawn == nullptr || Stores::has(s.blast_death, e)) continue;

    const int kind = robot->kind;
    const int team = owner->team;
    Animation& anim = *animation;
    Sprite& sprite = *drawn;
    const KindCadence& k = cadence.of(kind);
    const auto d = static_cast<std::uint8_t>((heading->direction + 2) & 7);
    const bool dying = Stores::has(s.dying, e);
    float a = dt;

    if (!dying && fire_pose(s, e, source, team, d, anim, sprite)) continue;
    const DosInfantry* inf = Stores::find(s.infantry, e);
    if (inf != nullptr && !dying &&
        infantry_state(s, e, *inf, source, team, d, anim, sprite, dt, a) == InfantryOutcome::kDone) {
      continue;
    }
    // Only robots without DOS data idle here, and only an idle strip takes its variant from the
    // fidget: others need no look at it.
    Fidget* fidget = nullptr;
    if (s.fidget != nullptr && (inf == nullptr || anim.sequence == kIdle)) fidget = s.fidget->try_get(e);
    if (fidget != nullptr && inf == nullptr) idle_life(world, s, cadence, k, kind, e, *fidget, anim, *heading, dt);

    // The variant picks the strip of a death or an idle strip only; the sequence cannot become
    // either of them later in this visit.
    int variant = 0;
    if (anim.sequence == kIdle && fidget != nullptr) {
      variant = fidget->kind;
    } else if (anim.sequence == kIdle || anim.sequence == kDie) {
      if (const DeathStyle* style = Stores::find(s.death_style, e)) variant = style->style;
    }
    anim.frame_count = frames_of(cadence, k, kind, anim.sequence, variant);
    if (anim.frame >= anim.frame_count) anim.frame = static_cast<std::uint8_t>(anim.frame_count - 1);

    const int finish = finish_of(k, anim.sequence);
    anim.frame_time = frame_time_of(s, cadence, k, e, anim);
    advance(s, cadence, k, e, finish, anim, a);

    // Without a bank, or for a team without colours, the look-up answers null.
    sprite.texture = source != nullptr && team >= 1 && team <= 4
                         ? poses.get(kind, team, anim.sequence, heading->direction, anim.frame, variant)
                         : nullptr;
  }
}

}  // namespace vorn
