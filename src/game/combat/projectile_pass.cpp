#include "game/combat/projectile_pass.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/config/death_config.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "ecs/registry.hpp"
#include "game/combat/blast_damage.hpp"
#include "game/combat/crew_damage.hpp"
#include "game/combat/missile_trails.hpp"
#include "game/combat/projectile_impact.hpp"
#include "game/combat/projectile_sprite.hpp"
#include "game/combat/shot_setup.hpp"
#include "game/combat/units_near.hpp"
#include "game/effects/effect_services.hpp"
#include "game/effects/item_slots.hpp"
#include "game/effects/particle_spawners.hpp"
#include "game/groups/duck_pass.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/group_records.hpp"
#include "game/groups/infantry_idle.hpp"
#include "game/groups/infantry_walk.hpp"
#include "game/mission/building_hits.hpp"
#include "game/movement/line_walk.hpp"
#include "game/movement/tile_helpers.hpp"
#include "game/units/vehicle_tier.hpp"
#include "world/components/combat_pass_records.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/flame_sound.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr float kTicksPerSecond = 17.5f;

// Builds without NDEBUG (the test builds) also walk a bullet's line pixel by pixel and throw when
// the error comes out different.
#ifndef NDEBUG
constexpr bool kCheckWalk = true;
#else
constexpr bool kCheckWalk = false;
#endif

// Flame strength by terrain class: what burns on the ground where a flame lands.
constexpr std::array<std::uint8_t, 67> kFlameStrength = {
    6,  1,  1,  1, 1, 1,  1,   6,  50, 1,  6,  6, 1,  1, 1, 1,  12, 1, 1, 1, 1, 1,   6, 6, 1, 1, 12, 12, 6, 1, 6, 6, 12, 12,
    12, 6, 12, 12, 1, 1, 100, 12, 100, 6, 12, 6, 12, 6, 6, 1, 1,  127, 0, 6, 6, 6, 6, 6, 1, 127, 1, 1, 6, 6, 6, 6, 0};

std::int32_t s16(std::int32_t v) { return static_cast<std::int16_t>(v); }

// The terrain class of a map cell; -1 off the grid or without original map data.
int cell_class(const World& w, std::int32_t cx, std::int32_t cy) {
  return is_native_mode(w) ? -1 : dos_tile_class(w, cx, cy);
}

// The original's range test on 16-bit offsets: the high words of the squares first, then the low
// word of their sum. True while (dx, dy) lies inside the radius.
bool within_range(std::int32_t dx, std::int32_t dy, std::uint32_t r) {
  const auto dx2 = static_cast<std::uint32_t>(s16(dx) * s16(dx));
  const auto dy2 = static_cast<std::uint32_t>(s16(dy) * s16(dy));
  const std::uint32_t hi = (dx2 >> 16) + (dy2 >> 16);
  const std::uint32_t lo = (dx2 + dy2) & 0xFFFFu;
  const std::uint32_t r2 = r * r;
  return hi < (r2 >> 16) || (hi == (r2 >> 16) && lo < (r2 & 0xFFFFu));
}

std::int32_t sq16(std::int32_t dx, std::int32_t dy) { return s16(dx) * s16(dx) + s16(dy) * s16(dy); }

// Where the robots of a bucket stand, taken once a pass when a shell first asks about the bucket:
// most entries of the nine buckets around a landing point stand far from it, and a bucket whose box
// of positions misses the landing box is passed over whole. Nothing in the projectile pass moves a
// robot or refills the buckets, so an entry found near here is the entry the live test finds; the
// dodge itself still reads the live position. Test builds (no NDEBUG) check every passed-over entry
// against its live position and throw when a robot moved unseen.
class BucketSpots {
 public:
  struct Spot {
    std::int32_t x;
    std::int32_t y;
    bool placed;  // false for an entry that had no position
  };

  // The landing box of a shell: the points whose 16-bit offsets from (lx, ly) are within 32.
  struct Landing {
    std::int32_t lx;
    std::int32_t ly;
    bool wraps;
  };
  static Landing landing_of(const Projectile& p) {
    const std::int32_t lx = s16(p.arc_target_x - 8);
    const std::int32_t ly = s16(p.arc_target_y - 8);
    return Landing{lx, ly, std::max(std::abs(lx), std::abs(ly)) > kEdge};
  }

  // The spots of bucket b, in the bucket's order (taken now unless already taken this pass), or
  // null when none of them may stand within the landing box; never null for one that does.
  const Spot* spots_near(const DosRobotBuckets& buckets, const Storage<Transform>& transforms, std::size_t b,
                         const Landing& at) {
    const Box& box = taken(buckets, transforms, b);
    if (box.x0 > box.x1) return nullptr;
    if (!box.wraps && !at.wraps &&
        (box.x0 > at.lx + 32 || at.lx - 32 > box.x1 || box.y0 > at.ly + 32 || at.ly - 32 > box.y1)) {
      return nullptr;
    }
    return spots_.data() + box.first;
  }

  // The spots of bucket b whatever the landing (test builds check every entry passed over).
  const Spot* spots(const DosRobotBuckets& buckets, const Storage<Transform>& transforms, std::size_t b) {
    return spots_.data() + taken(buckets, transforms, b).first;
  }

 private:
  // The landing test compares 16-bit differences, which wrap round near the ends of their range: a
  // box or a landing point out there has every entry looked at.
  static constexpr std::int32_t kEdge = 32767 - 64;
  struct Box {
    bool wraps = false;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::int32_t x0 = std::numeric_limits<std::int32_t>::max();
    std::int32_t y0 = std::numeric_limits<std::int32_t>::max();
    std::int32_t x1 = std::numeric_limits<std::int32_t>::min();
    std::int32_t y1 = std::numeric_limits<std::int32_t>::min();
  };

  // The box of bucket b: taken once a pass, when a shell first asks about the bucket.
  const Box& taken(const DosRobotBuckets& buckets, const Storage<Transform>& transforms, std::size_t b) {
    const std::vector<Entity>& list = buckets.buckets[b];
    // Slot 0 stands for a bucket not yet taken: only the buckets shells land near are ever taken.
    if (const std::uint32_t at = slot_[b]; at != 0 && boxes_[at - 1u].count == list.size()) return boxes_[at - 1u];
    // One allocation each for the pass rather than growing bucket by bucket.
    if (boxes_.empty()) {
      boxes_.reserve(kDosRobotBucketCount);
      spots_.reserve(kDosRobotBucketCount);
    }
    Box box;
    box.first = static_cast<std::uint32_t>(spots_.size());
    box.count = static_cast<std::uint32_t>(list.size());
    for (const Entity u : list) {
      // An entry without a position has none to dodge from.
      const Transform* at = transforms.try_get(u);
      const Spot spot = at != nullptr ? Spot{at->x, at->y, true} : Spot{0, 0, false};
      spots_.push_back(spot);
      if (at == nullptr) continue;
      box.x0 = std::min(box.x0, spot.x);
      box.y0 = std::min(box.y0, spot.y);
      box.x1 = std::max(box.x1, spot.x);
      box.y1 = std::max(box.y1, spot.y);
    }
    box.wraps = box.x0 < -kEdge || box.y0 < -kEdge || box.x1 > kEdge || box.y1 > kEdge;
    boxes_.push_back(box);
    slot_[b] = static_cast<std::uint32_t>(boxes_.size());
    return boxes_.back();
  }

  std::array<std::uint32_t, kDosRobotBucketCount> slot_{};
  std::vector<Box> boxes_;
  std::vector<Spot> spots_;
};

// The columns the animals stand in, taken when a bullet first asks and again whenever an animal may
// have come or moved since: most bullet points have no animal within reach of their column, and those
// need no walk. They stand while the animal records saw no counted write and no position written
// since the take was an animal's (the taken columns then still hold every animal's column; one that
// left only widens them). Test builds walk anyway where the columns say nobody, and throw on a find.
class AnimalColumns {
 public:
  // False when no animal can stand within reach of column x; true says only that one may.
  bool may_reach(const Storage<Animal>& animals, const Storage<Transform>& transforms, std::int32_t x) {
    // Near the ends of the 16-bit range the walk's differences wrap round: there every point walks.
    const std::int32_t at = s16(x);
    if (at < -kEdge || at > kEdge) return true;
    if (!holds(animals, transforms)) take(animals, transforms);
    const auto it = std::lower_bound(columns_.begin(), columns_.end(), at - 17);
    return it != columns_.end() && *it <= at + 15;
  }

 private:
  static constexpr std::int32_t kEdge = 32767 - 64;

  bool holds(const Storage<Animal>& animals, const Storage<Transform>& transforms) {
    if (!taken_ || animals.write_count() != animal_writes_) return false;
    if (transforms.write_count() == transform_writes_) return true;
    bool moved = false;
    const bool told = transforms.for_each_written_since(transform_writes_, [&](std::uint32_t pos) {
      moved = moved || animals.contains(transforms.entities()[pos]);
    });
    // Elements added since were counted above; past the smaller of the sizes then and now, each
    // element is looked at all the same.
    for (std::size_t i = std::min(transform_count_, transforms.size()); i < transforms.size() && !moved; ++i) {
      moved = animals.contains(transforms.entities()[i]);
    }
    if (!told || moved) return false;
    transform_writes_ = transforms.write_count();
    transform_count_ = transforms.size();
    return true;
  }

  void take(const Storage<Animal>& animals, const Storage<Transform>& transforms) {
    columns_.clear();
    for (const Entity e : animals.entities()) {
      if (const Transform* t = transforms.try_get(e)) columns_.push_back(s16(t->x));
    }
    std::sort(columns_.begin(), columns_.end());
    taken_ = true;
    animal_writes_ = animals.write_count();
    transform_writes_ = transforms.write_count();
    transform_count_ = transforms.size();
  }

  bool taken_ = false;
  std::uint64_t animal_writes_ = 0;
  std::uint64_t transform_writes_ = 0;
  std::size_t transform_count_ = 0;
  std::vector<std::int32_t> columns_;
};

using FlinchView = decltype(std::declval<Registry&>().view<DosInfantry, Transform>(exclude<Dying, BlastDeath, Vehicle, Cannon>));
using DuckView = decltype(std::declval<Registry&>().view<Robot, Transform, OwnerTeam, Animation>(
    exclude<Dying, BlastDeath, Vehicle, DuckState, DosInfantry>));

// A projectile's place in the pass order: its pool slot, then the view's position.
struct OrderKey {
  std::uint64_t rank;
  Entity e;
};

// The lists a pass fills from empty, kept in the registry's context from one pass to the next so that
// a running match does not allocate them anew each pass: only their room carries over, as each is
// cleared before it is filled.
struct ProjectilePassRoom {
  std::array<std::vector<OrderKey>, 2> groups;
  std::vector<Entity> order;
  std::vector<Entity> ended;
  std::vector<Entity> near;
  std::vector<Entity> around;
  std::vector<std::pair<Entity, Transform>> placed;
};

// What the pass keeps from one projectile to the next.
struct PassScratch {
  PassScratch(Registry& r, ProjectilePassRoom& room)
      : units(r), near(room.near), around(room.around), placed(room.placed) {
    near.clear();
    around.clear();
    placed.clear();
  }
  UnitsNear units;
  BucketSpots spots;
  AnimalColumns animals;
  // The membership tests of the shells' flinch and duck searches, made when first asked: a view
  // makes the storages it names, so they are still made in the order the pass first needs them,
  // and a storage stays where it is for the registry's life.
  std::optional<FlinchView> flinch;
  std::optional<DuckView> duck;
  // Storages the two views hold, read through directly once a view has its member: a storage stays
  // where it is for the registry's life.
  const Storage<DosInfantry>* infantry = nullptr;
  const Storage<Transform>* transforms = nullptr;
  const Storage<Animation>* animations = nullptr;
  std::vector<Entity>& near;
  // The grid's candidates round a shell's point, shared by its flinch and duck searches.
  std::vector<Entity>& around;
  // Where each projectile ends the pass, written once the loop is done: nothing in the pass reads
  // a projectile's position, while the enemy scans of the flinches compare every position written
  // since they last looked.
  std::vector<std::pair<Entity, Transform>>& placed;
};

// --- straight walker ---

// The line walk's error after n pixels, one at a time: each pixel takes `minor` from it and adds
// `major` back when it falls below zero. Returns how often it was added back.
std::int64_t step_error(std::int32_t& error, std::int32_t minor, std::int32_t major, std::int32_t n) {
  std::int64_t wraps = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    error -= minor;
    if (error < 0) {
      error += major;
      ++wraps;
    }
  }
  return wraps;
}

void walk_pixels(Projectile& p, std::int32_t n) {
  const bool x_major = p.walk_dx >= p.walk_dy;
  const std::int32_t minor = x_major ? p.walk_dy : p.walk_dx;
  const std::int32_t major = x_major ? p.walk_dx : p.walk_dy;
  std::int64_t wraps = 0;
  if (n > 0 && major > 0 && minor >= 0 && minor <= major && p.walk_error >= 0) {
    // From an error at or above zero, one add of `major` brings it back to zero or above, so after n
    // pixels it was added back the fewest times that keep it there.
    const std::int64_t short_by = std::int64_t{n} * minor - p.walk_error;
    wraps = short_by > 0 ? (short_by + major - 1) / major : 0;
    const auto error = static_cast<std::int32_t>(p.walk_error - std::int64_t{n} * minor + wraps * major);
    if (kCheckWalk) {
      std::int32_t walked = p.walk_error;
      if (step_error(walked, minor, major, n) != wraps || walked != error) {
        throw std::logic_error("projectile pass: the line walk's error differs from its step by step walk");
      }
    }
    p.walk_error = error;
  } else {
    wraps = step_error(p.walk_error, minor, major, n);
  }
  if (x_major) {
    p.walk_x += n * p.walk_step_x;
    p.walk_y = static_cast<std::int32_t>(p.walk_y + wraps * p.walk_step_y);
  } else {
    p.walk_x = static_cast<std::int32_t>(p.walk_x + wraps * p.walk_step_x);
    p.walk_y += n * p.walk_step_y;
  }
}

// The live animal nearest to the walk point by the original's order key, or null. Asked at every
// tick of every bullet, so it only reads: the walk of a view would count every animal's records as
// written, and each counted write costs the readers that compare what was written.
[[gnu::noinline]] Entity animal_walk(Registry& r, std::int32_t x, std::int32_t y) {
  const Storage<Animal>* animals = std::as_const(r).find_storage<Animal>();
  const Storage<Transform>* transforms = std::as_const(r).find_storage<Transform>();
  if (animals == nullptr || transforms == nullptr) {
    // The first question makes the storages, in the order a view of the two makes them.
    (void)r.view<Animal, Transform>();
    return kNullEntity;
  }
  const Storage<DosAnimalMotion>* motions = std::as_const(r).find_storage<DosAnimalMotion>();
  // A view's order: the smaller storage (the first among equals) from its last element to its first.
  const StorageBase& lead = transforms->size() < animals->size() ? static_cast<const StorageBase&>(*transforms)
                                                                 : static_cast<const StorageBase&>(*animals);
  const std::vector<Entity>& walk = lead.entities();
  Entity best = kNullEntity;
  std::uint32_t best_key = 0;
  for (std::size_t i = walk.size(); i-- > 0;) {
    const Entity e = walk[i];
    // The place first: nearly every animal stands too far from the bullet.
    const Transform* t = transforms->try_get(e);
    if (t == nullptr || std::abs(s16(t->x - x + 1)) > 16 || std::abs(s16(t->y - y + 1)) > 16) continue;
    const Animal* animal = animals->try_get(e);
    if (animal == nullptr || (animal->state & 1) != 0) continue;
    const DosAnimalMotion* m = motions != nullptr ? motions->try_get(e) : nullptr;
    if (m != nullptr && (m->wait & 0xFF) != 0) continue;
    const std::uint32_t key = m != nullptr ? m->order_key : static_cast<std::uint32_t>(e);
    if (best == kNullEntity || key < best_key) {
      best = e;
      best_key = key;
    }
  }
  return best;
}

// Asked at every step of every bullet: inline, as most fields have no animal to walk.
[[gnu::always_inline]] inline Entity animal_under(Registry& r, AnimalColumns& columns, std::int32_t x, std::int32_t y) {
  const Storage<Animal>* animals = std::as_const(r).find_storage<Animal>();
  if (animals != nullptr && animals->empty()) return kNullEntity;
  if (const Storage<Transform>* transforms = std::as_const(r).find_storage<Transform>();
      animals != nullptr && transforms != nullptr && !columns.may_reach(*animals, *transforms, x)) {
#ifndef NDEBUG
    if (animal_walk(r, x, y) != kNullEntity) throw std::logic_error("projectile pass: an animal moved unseen");
#endif
    return kNullEntity;
  }
  return animal_walk(r, x, y);
}

SDL_Texture* dust_texture(int colour) {
  DSprites* bank = native_sprite_bank();
  if (bank == nullptr) return nullptr;
  const std::uint8_t pixel = static_cast<std::uint8_t>(colour);
  return bank->texture_from_pixels(fmt::format("dust{}", colour), &pixel, 1, 1, 0);
}

// One dust puff where a bullet came down: five draws, then a particle in the ground's dust colour.
void dust_puff(World& world, std::int32_t x, std::int32_t y) {
  if (!particle_room(world)) return;
  const std::uint32_t variant = dos_fx_random(world, 0x6392E) & 3;
  const std::int32_t drift_x = static_cast<std::int32_t>(dos_fx_random(world, 0x63954) / 9363) - 3;
  const std::int32_t drift_y = static_cast<std::int32_t>(dos_fx_random(world, 0x63966) / 9363) - 3;
  const std::int32_t rise = -static_cast<std::int32_t>((dos_fx_random(world, 0x63970) & 3) + 1);
  const std::int32_t life = static_cast<std::int32_t>(dos_fx_random(world, 0x639AF) / 1986) + 24;
  const int cls = cell_class(world, (x + 4) >> 4, (y - 4) >> 4);
  if (cls < 0) return;
  BlastBody b;
  b.base_x = x + 4 - 160;
  b.base_y = y + 3 - 100;
  b.frame = static_cast<std::int32_t>(variant);
  b.vx = drift_x;
  b.vy = drift_y;
  b.vz = rise;
  b.life = life;
  b.gravity_countdown = 1;
  b.gravity_period = 2;
  b.frame_count = 4;
  b.friction = 1;
  b.turning = 0;
  b.kind = kFxSparks;
  b.team = 0;
  b.terrain_class = static_cast<std::uint8_t>(cls);
  const Entity e = spawn_blast_body(world.registry, b, 0);
  Sprite& sprite = world.registry.get<Sprite>(e);
  const int colour = spray_colour(world.terrain_index, cls)[1];
  sprite.texture = dust_texture(colour);
  sprite.z = cfg::death.z_spark;
}

void end_of_bullet(World& world, const Projectile& p) {
  if (is_native_mode(world)) return;
  leave_sand_spurt(world, p.walk_x, p.walk_y);
  for (int i = 0; i < 4; ++i) dust_puff(world, p.walk_x, p.walk_y);
}

enum class Outcome { kFlying, kEnded, kArrived };

Outcome walk_bullet(World& world, PassScratch& pass, Entity e, Projectile& p, float dt) {
  Registry& r = world.registry;
  // Inline: every bullet ends its walk of the pass here, and a call costs more than the push.
  auto place = [&]() __attribute__((always_inline)) { pass.placed.push_back({e, Transform{p.walk_x, p.walk_y}}); };
  p.tick_accumulator += dt * kTicksPerSecond;
  bool walked = false;
  while (p.tick_accumulator + 1e-6f >= 1.0f) {
    walked = true;
    p.tick_accumulator -= 1.0f;
    std::int32_t n = std::min(p.walk_steps_left, static_cast<std::int32_t>(p.pixels_per_tick));
    if (p.walk_steps_left > 0) n = std::max(n, 1);
    walk_pixels(p, n);
    p.walk_steps_left -= n;
    if (p.walk_steps_left > 0) {
      if (const Entity animal = animal_under(r, pass.animals, p.walk_x, p.walk_y); animal != kNullEntity) {
        fling_dead_animal(world, animal);
        place();
        return Outcome::kEnded;
      }
      const std::uint32_t range = static_cast<std::uint32_t>(static_cast<std::int32_t>(p.range)) & 0xFFFFu;
      if (!within_range(p.walk_x - p.walk_start_x, p.walk_y - p.walk_start_y, range)) {
        end_of_bullet(world, p);
        place();
        return Outcome::kEnded;
      }
      const bool hit = projectile_impact(world, p, &pass.units);
      if (hit || p.tick_accumulator < 1.0f) {
        place();
        return hit || p.lifetime <= p.age ? Outcome::kEnded : Outcome::kFlying;
      }
      continue;
    }
    // At the aim point the bullet looks once there and once a little beyond, then comes down. A hit
    // at the aim point spends it: it must not strike a second time.
    if (projectile_impact(world, p, &pass.units)) {
      place();
      return Outcome::kEnded;
    }
    p.overshoot = 1;
    const std::int32_t k = std::clamp(static_cast<std::int32_t>(p.pixels_per_tick), 1, 16);
    walk_pixels(p, k);
    p.walk_steps_left = 16 - k;
    projectile_impact(world, p, &pass.units);
    end_of_bullet(world, p);
    place();
    return Outcome::kEnded;
  }
  if (!walked) {
    place();
    if (p.lifetime <= p.age) return Outcome::kEnded;
  }
  return Outcome::kFlying;
}

// --- arc walker ---

// The flinch and duck searches of a shell's tick ask about the same point and reach: `around`, when
// not null, holds the grid's candidates for it, taken once for both.
void flinch_near(World& world, PassScratch& pass, std::int32_t x0, std::int32_t y0, const std::vector<Entity>* around) {
  Registry& r = world.registry;
  if (!pass.flinch) {
    pass.flinch.emplace(r.view<DosInfantry, Transform>(exclude<Dying, BlastDeath, Vehicle, Cannon>));
    pass.infantry = std::as_const(r).find_storage<DosInfantry>();
    pass.transforms = std::as_const(r).find_storage<Transform>();
  }
  // Only infantry flinch: a field without any has nobody to ask about.
  if (pass.infantry->empty()) return;
  const FlinchView& view = *pass.flinch;
  std::vector<Entity>& near = pass.near;
  const auto flinches = [&](Entity u) {
    if (!view.contains(u)) return false;
    if (pass.infantry->get(u).action_code >= 2) return false;
    const Health* h = std::as_const(r).try_get<Health>(u);
    if (h == nullptr || h->current < 1) return false;
    const Transform& t = pass.transforms->get(u);
    return sq16(t.x - x0, t.y - y0) <= 64;
  };
  pass.units.near_into<DosInfantry, Transform>(near, x0, y0, 8, flinches, around);
  for (const Entity u : near) infantry_flinch(world, u);
}

void duck_near(World& world, PassScratch& pass, std::int32_t x0, std::int32_t y0, const std::vector<Entity>* around) {
  Registry& r = world.registry;
  const Registry& cr = r;
  if (!pass.duck) {
    pass.duck.emplace(r.view<Robot, Transform, OwnerTeam, Animation>(exclude<Dying, BlastDeath, Vehicle, DuckState, DosInfantry>));
    pass.transforms = cr.find_storage<Transform>();
    pass.animations = cr.find_storage<Animation>();
  }
  const DuckView& view = *pass.duck;
  std::vector<Entity>& ducking = pass.near;
  const auto ducks = [&](Entity u) {
    if (!view.contains(u)) return false;
    const Transform& t = pass.transforms->get(u);
    if (sq16(t.x - x0, t.y - y0) > 64) return false;
    if (const Waypoint* wp = cr.try_get<Waypoint>(u); wp != nullptr && wp->active != 0) return false;
    if (const CombatTarget* ct = cr.try_get<CombatTarget>(u); ct != nullptr && ct->active != 0) return false;
    if (cr.any_of<PathPending, GrenadeThrowState, DosInfantryTerrainFire>(u)) return false;
    if (pass.animations->get(u).sequence != 0) return false;
    const int cls = cell_class(world, (t.x + 5) >> 4, (t.y + 11) >> 4);
    if (cls == 9 || cls == 38 || cls == 39 || cls == 42) return false;
    return duck_hold_allowed(world, u, &pass.units);
  };
  pass.units.near_into<Robot, Transform, OwnerTeam, Animation>(ducking, x0, y0, 8, ducks, around);
  for (const Entity u : ducking) {
    r.emplace<DuckState>(u);
    Animation& a = r.get<Animation>(u);
    a.sequence = 5;
    a.frame = 0;
    a.frame_count = 3;
    a.timer = 0.0f;
    a.frame_time = 0.057142857f;
  }
}

// Only units this close to where a shell comes down may dodge it.
bool near_landing(const Projectile& p, std::int32_t x, std::int32_t y) {
  return std::abs(s16(x - p.arc_target_x + 8)) <= 32 && std::abs(s16(y - p.arc_target_y + 8)) <= 32;
}

// Nobody but a vehicle reacts to a shell farther than 31 px from it (the first test of dodge_one), and
// only units within 32 px of the landing point are asked: while the shell is more than 63 px from
// that point on either axis (16-bit offsets, as both tests take them), nobody can be both, so a field
// without vehicles has nobody to ask. Shells spend most of their flight that far out.
bool out_of_dodge_reach(const Registry& r, const Projectile& p) {
  if (std::abs(s16(p.arc_target_x - 8 - p.arc_x)) <= 63 && std::abs(s16(p.arc_target_y - 8 - p.arc_y)) <= 63) {
    return false;
  }
  const Storage<Vehicle>* vehicles = r.find_storage<Vehicle>();
  return vehicles == nullptr || vehicles->empty();
}

// True when u got past the test of its distance to the shell (test builds check out_of_dodge_reach
// with it).
bool dodge_one(World& world, const Projectile& p, const Storage<Transform>& transforms, Entity u) {
  Registry& r = world.registry;
  // Up to the dodge itself the unit is only read: a writable look-up would count its team and
  // health as written, which the enemy scans compare again.
  const Registry& cr = r;
  const bool dos = !is_native_mode(world);
  // Most units of the nine buckets stand too far from where the shell comes down: the cheap test
  // first (a storage holds live entities only, so a stale handle is not found there either).
  const Transform* where = transforms.try_get(u);
  if (where == nullptr || !near_landing(p, where->x, where->y)) return false;
  const Transform at = *where;
  // Nobody reacts from farther than 31 px of the shell (the reach grows with the intelligence, to
  // 127 / 4 at most), and up to the reach test below only reads happen, but for a vehicle's
  // intelligence, which makes its tier record: anyone else that far is done with here.
  if (sq16(at.x - p.arc_x, at.y - p.arc_y) > 31 * 31 && !r.all_of<Vehicle>(u)) return false;
  const std::int32_t tx = p.arc_target_x;
  const std::int32_t ty = p.arc_target_y;
  if (!r.valid(u) || r.all_of<Cannon>(u) || !r.all_of<OwnerTeam, Waypoint>(u)) return true;
  const std::uint8_t team = cr.get<OwnerTeam>(u).team;
  if (team == p.team) return true;
  if (!dos && (team == 0 || cr.get<Waypoint>(u).active != 0)) return true;
  if (r.all_of<ShellDodging>(u)) return true;
  const DosInfantry* inf = cr.try_get<DosInfantry>(u);
  if (dos) {
    if (r.all_of<PathPending>(u)) return true;
    if (inf != nullptr && (inf->action_code == 2 || inf->action_code == 7 || inf->action_code == 18)) return true;
  }
  const std::int32_t i = inf != nullptr ? inf->wander_chance : intelligence_of(r, u);
  const std::int32_t i2 = i + (i >> 2);
  const std::int32_t c = std::min(i2, 127);
  if (i2 <= 3 || sq16(at.x - p.arc_x, at.y - p.arc_y) > (c >> 2) * (c >> 2)) return true;
  std::int32_t r1 = 0;
  std::int32_t r2 = 0;
  if (dos) {
    r1 = dos_rng_next(world, 0x50B79) & 15;
    r2 = dos_rng_next(world, 0x50B86) & 15;
  } else {
    r1 = static_cast<std::int32_t>(16.0f * shared_lcg_next(world));
    r2 = static_cast<std::int32_t>(16.0f * shared_lcg_next(world));
  }
  const Health* h = cr.try_get<Health>(u);
  if (r.any_of<Dying, BlastDeath>(u) || (h != nullptr && h->current < 1)) {
    if (dos) r.emplace_or_replace<ShellDodging>(u);
    return true;
  }
  const std::int32_t side = s16(at.x + r1 - tx) < 0 ? -40 : 40;
  const std::int32_t x = s16(tx + r2 - r1 + side - 8);
  const std::int32_t y = s16(ty - 8 + (x < 0 ? -48 : 48));
  const bool moves = x != at.x || y != at.y;
  if (!dos) {
    cancel_move_orders(world, u);
    r.emplace_or_replace<ShellDodging>(u);
    Waypoint& wp = r.get<Waypoint>(u);
    wp.mode = 2;
    if (moves) {
      wp.x = x;
      wp.y = y;
      wp.active = 1;
    }
    return true;
  }
  if (inf == nullptr) {
    r.emplace_or_replace<ShellDodging>(u);
    Waypoint& wp = r.get<Waypoint>(u);
    wp.mode = 2;
    if (!moves) return true;
    if (!r.all_of<DosPointWalk>(u)) r.emplace<DosPointWalk>(u, DosPointWalk{wp.x, wp.y, wp.active});
    if (r.all_of<Vehicle>(u)) {
      start_line_walk(world, u, x, y);
    } else {
      r.remove<DosWalkSegment>(u);
      Waypoint& w2 = r.get<Waypoint>(u);
      w2.x = x;
      w2.y = y;
      w2.active = 1;
    }
    return true;
  }
  if (!moves) {
    r.emplace_or_replace<ShellDodging>(u);
    r.get<Waypoint>(u).mode = 2;
    return true;
  }
  if (stop_infantry_fire(r, u)) {
    if (CombatTarget* ct = r.try_get<CombatTarget>(u); ct != nullptr && (ct->held & 1) == 0) ct->active = 0;
  }
  cancel_move_orders(world, u);
  r.emplace_or_replace<ShellDodging>(u);
  infantry_dodge_to(world, u, x, y, 2);
  return true;
}

// The buckets round a shell's landing, in the order their units are asked.
constexpr std::array<std::int32_t, 9> kDodgeOffsets = {0, -1, 1, -17, -16, -15, 15, 16, 17};

void dodge_shell(World& world, const Projectile& p, BucketSpots& spots, std::vector<Entity>& candidates) {
  Registry& r = world.registry;
  candidates.clear();
  const DosRobotBuckets* buckets = r.ctx().find<DosRobotBuckets>();
  if (!is_native_mode(world) && buckets != nullptr) {
    const bool out_of_reach = out_of_dodge_reach(r, p);
#ifdef NDEBUG
    if (out_of_reach) return;
#endif
    // The storage object outlives anything a dodge adds or removes; only its elements move.
    const Storage<Transform>* transforms = std::as_const(r).find_storage<Transform>();
    if (transforms == nullptr) return;
    // Walked in place: nothing a dodge does touches the buckets (only the pass prefix fills them).
    const std::int32_t b = (p.arc_target_y >> 7) * 16 + (p.arc_target_x >> 7);
    const BucketSpots::Landing landing = BucketSpots::landing_of(p);
    for (const std::int32_t off : kDodgeOffsets) {
      const std::int32_t n = b + off;
      if (n < 0 || n > 255) continue;
      const auto bucket = static_cast<std::size_t>(n);
      const std::vector<Entity>& list = buckets->buckets[bucket];
      const BucketSpots::Spot* near = spots.spots_near(*buckets, *transforms, bucket, landing);
#ifdef NDEBUG
      if (near == nullptr) continue;
      const BucketSpots::Spot* at = near;
#else
      const BucketSpots::Spot* at = spots.spots(*buckets, *transforms, bucket);
#endif
      const bool may_hold = near != nullptr;
      for (std::size_t i = 0; i < list.size(); ++i) {
        const BucketSpots::Spot& spot = at[i];
        if (may_hold && spot.placed && near_landing(p, spot.x, spot.y)) {
          if (dodge_one(world, p, *transforms, list[i]) && out_of_reach) {
            throw std::logic_error("shell dodge: a unit out of reach of the shell was asked");
          }
          continue;
        }
#ifndef NDEBUG
        if (const Transform* t = transforms->try_get(list[i]); t != nullptr && near_landing(p, t->x, t->y)) {
          throw std::logic_error("shell dodge: a robot of the buckets moved unseen");
        }
#endif
      }
    }
    return;
  }
  for (const Entity u : r.view<OwnerTeam, Transform, Waypoint>(exclude<Dying, BlastDeath, Cannon, Building, Projectile, Flag>)) {
    candidates.push_back(u);
  }
  const Storage<Transform>* transforms = std::as_const(r).find_storage<Transform>();
  if (transforms == nullptr) return;
  for (const Entity u : candidates) dodge_one(world, p, *transforms, u);
}

// The arc point after n pixels along the shot's line.
void arc_pixels(Projectile& p, std::int32_t n) {
  const bool x_major = p.arc_direction == 0 || p.arc_direction == 4;
  for (std::int32_t i = 0; i < n; ++i) {
    p.arc_error = s16(p.arc_error - p.arc_minor);
    if (p.arc_error < 0) {
      p.arc_error = s16(p.arc_error + p.arc_major);
      if (x_major) {
        p.arc_y += p.arc_step_y;
      } else {
        p.arc_x += p.arc_direction == 2 ? 1 : -1;
      }
    }
  }
  if (x_major) {
    p.arc_x += n * (p.arc_direction == 0 ? 1 : -1);
  } else {
    p.arc_y += n * p.arc_step_y;
  }
}

// The walk of one step; true when the shot has arrived.
bool walk_arc(World& world, PassScratch& pass, Projectile& p, float dt) {
  Registry& r = world.registry;
  const bool dos = !is_native_mode(world);
  const float t = p.tick_accumulator + dt * kTicksPerSecond;
  const auto whole = static_cast<std::int32_t>(t);
  // Only a flat shot of these kinds lays a trail, and only the trail needs the heading.
  const bool trails = p.flat != 0 && (p.kind == 2 || p.kind == 3 || p.kind == 5);
  const std::uint8_t angle = trails ? projectile_angle_byte(p) : 0;
  bool arrived = false;
  for (std::int32_t tick = 0; tick < whole; ++tick) {
    const std::int32_t x0 = p.arc_x;
    const std::int32_t y0 = p.arc_y;
    const bool taken = pass.units.candidates_into(pass.around, x0, y0, 8);
    if (dos) flinch_near(world, pass, x0, y0, taken ? &pass.around : nullptr);
    duck_near(world, pass, x0, y0, taken && pass.units.holds() ? &pass.around : nullptr);
    if (p.arc_steps_left < 1) {
      arrived = true;
      break;
    }
    std::int32_t n = p.arc_speed;
    const std::int32_t limit = (p.speed_ramp >> 4) & 15;
    if (limit != 0) n = std::min(n, limit);
    n = std::min(n, p.arc_steps_left);
    const std::int32_t before = p.arc_steps_left;
    arc_pixels(p, n);
    p.arc_countdown = s16(p.arc_countdown - n);
    p.arc_steps_left -= n;
    if (before <= n) {
      arrived = true;
      break;
    }
    const std::uint32_t range = 8u * (static_cast<std::uint32_t>(p.range_class) & 0x1FFFu);
    if (!within_range(p.arc_x - p.arc_start_x, p.arc_y - p.arc_start_y, range)) {
      arrived = true;
      break;
    }
    const int cls = cell_class(world, p.arc_x >> 4, p.arc_y >> 4);
    const std::int32_t h = cls >= 0 && cls <= 66 ? kTerrainHeight[static_cast<std::size_t>(cls)] : 0;
    bool grounded = false;
    if (p.flat != 0) {
      p.trail_phase = (p.trail_phase + 1) & 3;
      if (p.speed_ramp < 0xF0) p.speed_ramp += 16;
      p.tick_count = (p.tick_count + 1) & 0xFFFF;
      grounded = p.launch_height < h;
    } else {
      if (p.arc_countdown < 0) {
        p.arc_countdown = p.arc_period;
        ++p.arc_step;
      }
      const std::size_t cl = static_cast<std::size_t>(std::clamp(p.arc_class, 0, 4));
      const std::int32_t i = std::clamp(p.arc_step, 0, kArcStepCount[cl] - 1);
      grounded = p.launch_height + ((16 - kArcProfile[cl][static_cast<std::size_t>(i)]) >> 1) < h;
    }
    if (p.flame != 0 && in_sound_viewport(r, p.arc_x, p.arc_y)) r.ctx().emplace<DosFlameSound>().requested = 1;
    if (trails && (p.kind != 5 || p.tick_count < 6)) {
      const double fraction = (static_cast<double>(t) - whole) + static_cast<double>(whole - (tick + 1));
      update_missile_trails(fraction, r, p, p.arc_x, p.arc_y, angle);
    }
    if (grounded) {
      arrived = true;
      break;
    }
    if (p.pending_draw == 1) {
      p.pending_draw = 0;
      if (dos) (void)dos_rng_next(world, 0x513CA);
    }
    dodge_shell(world, p, pass.spots, pass.near);
  }
  p.tick_accumulator = t - static_cast<float>(whole);
  p.position_x = static_cast<float>(p.arc_x);
  p.position_y = static_cast<float>(p.arc_y);
  return arrived;
}

// --- float flight ---

bool fly_straight(World& world, PassScratch& pass, Entity e, Projectile& p, float dt) {
  Registry& r = world.registry;
  const float dx = static_cast<float>(p.aim_x) - p.position_x;
  const float dy = static_cast<float>(p.aim_y) - p.position_y;
  const float d = std::sqrt(dx * dx + dy * dy);
  const float v = p.speed;
  if (d >= 4.0f && v > 0.0f) {
    const float tau = std::min(std::max(p.lifetime - (p.age - dt), 0.0f), d / v);
    if ((p.kind == 2 || p.kind == 3 || p.kind == 5) && dt > 0.0f) {
      if (p.trail_started == 0) {
        p.trail_start_x = static_cast<std::int32_t>(p.position_x);
        p.trail_start_y = static_cast<std::int32_t>(p.position_y);
        p.trail_started = 1;
      }
      const double c0 = p.trail_clock;
      const double c = c0 + static_cast<double>(dt) * kTicksPerSecond;
      const auto k = static_cast<std::int32_t>(c + 1e-6);
      p.trail_clock = std::max(c - k, 0.0);
      const std::uint8_t angle = projectile_angle_byte(p);
      for (std::int32_t i = 0; i < k; ++i) {
        const double ti = (1.0 - c0) / kTicksPerSecond + static_cast<double>(i) / kTicksPerSecond;
        if (ti >= static_cast<double>(tau) - 1e-6) break;
        const auto px = static_cast<std::int32_t>(p.position_x + static_cast<float>(ti) * v * dx / d);
        const auto py = static_cast<std::int32_t>(p.position_y + static_cast<float>(ti) * v * dy / d);
        update_missile_trails(std::max((static_cast<double>(dt) - ti) * kTicksPerSecond, 0.0), r, p, px, py, angle);
      }
    }
  }
  if (d >= 4.0f && v * dt < d) {
    p.position_x += dx / d * v * dt;
    p.position_y += dy / d * v * dt;
    pass.placed.emplace_back(e, Transform{static_cast<std::int32_t>(p.position_x), static_cast<std::int32_t>(p.position_y)});
    return false;
  }
  return true;
}

// --- impact ---

void land_flame(World& world, const Projectile& p, std::int32_t x, std::int32_t y) {
  Registry& r = world.registry;
  const int cls = cell_class(world, (x - 3) >> 4, (y - 3) >> 4);
  const std::uint8_t strength = cls >= 0 && cls <= 66 ? kFlameStrength[static_cast<std::size_t>(cls)] : 6;
  std::uint32_t v = dos_rng_next(world, 0x58CB3) & 7u;
  if (v == 0) v = 1;
  (void)dos_rng_next(world, 0x58CC7);
  (void)dos_rng_next(world, 0x58CDA);
  const std::int32_t slot = find_free_dos_item_slot(r);
  if (slot >= 0) {
    const Entity e = r.create();
    DosItem item;
    item.slot = slot;
    item.kind = static_cast<std::uint8_t>(70 + v);
    // The fire burns where it is drawn: its flares hurt what stands at the item's point. It is
    // nobody's item to walk to or to blow up, or its own first flare would put it out.
    item.x = x - 3;
    item.y = y - 3;
    item.team_code = 0;
    r.emplace<DosItem>(e, item);
    r.emplace<DosFlame>(e, DosFlame{0, strength, p.team});
    r.emplace<Transform>(e, Transform{x - 3, y - 3});
    Sprite sprite;
    sprite.texture = dos_sprite_index(static_cast<int>(70 + v), 0);
    r.emplace<Sprite>(e, sprite);
    r.emplace<DosActorListSprite>(e);
  }
  building_hit_at(world, x, y, p.shooter);
}

bool is_splash_class(std::int32_t c) { return c == 9 || c == 29 || c == 38 || c == 39 || c == 40 || c == 42; }

std::int32_t secondary_offset(World& world, bool dos, std::uint32_t site) {
  if (dos) return static_cast<std::int32_t>(dos_rng_next(world, site) & 31u);
  ProjectileImpactRng& g = world.registry.ctx().emplace<ProjectileImpactRng>();
  return static_cast<std::int32_t>((lcg_step(g.state) >> 16) & 31u);
}

void explode(World& world, const Projectile& p, std::int32_t x, std::int32_t y) {
  const bool dos = !is_native_mode(world);
  BlastArgs args;
  args.x = p.arc_walker != 0 ? x + 4 : x;
  args.y = p.arc_walker != 0 ? y + 2 : y;
  args.damage = p.damage;
  args.team = static_cast<std::int8_t>(p.team);
  args.box_width = p.area_width;
  args.box_height = p.area_height;
  args.fireball = true;
  args.silent = false;
  args.fallback_team = 0;
  args.items = true;
  args.quiet = false;
  args.source = p.shooter;
  const std::int32_t ground = blast_damage(world, args);
  building_hit_at(world, x, y, p.shooter);
  const std::int32_t byte = p.damage & 0xFF;
  if (byte < 51 || byte > 127 || is_splash_class(ground)) return;
  if (dos) world.particles_blocked = 1;
  std::int32_t w = byte + 50;
  BlastArgs second = args;
  second.silent = true;
  do {
    const std::int32_t ox = secondary_offset(world, dos, 0x50EE8);
    const std::int32_t oy = secondary_offset(world, dos, 0x50EF8);
    second.x = args.x - 16 + ox;
    second.y = args.y - 16 + oy;
    second.damage = (w - 100) >> 1;
    blast_damage(world, second);
    w -= 50;
  } while (w > 99);
  world.particles_blocked = 0;
}

void impact(World& world, const Projectile& p, std::int32_t x, std::int32_t y) {
  Registry& r = world.registry;
  if (p.flame == 1) {
    land_flame(world, p, x, y);
  } else if (p.explodes != 1) {
    if (r.valid(p.target) && !r.all_of<Dying>(p.target)) damage_vehicle_crew(world, p.target, p);
    spawn_sparks(r, x, y, 2, 4.0f);
  } else {
    explode(world, p, x, y);
  }
}

// Straight walkers first, each group in pool slot order: the order of the original's arrays. Equal
// slots keep the view's order, as a stable sort would. The order is left in room.order.
void projectile_order(Registry& r, ProjectilePassRoom& room) {
  using Key = OrderKey;
  std::vector<Entity>& order = room.order;
  std::array<std::vector<Key>, 2>& groups = room.groups;
  order.clear();
  for (std::vector<Key>& keys : groups) keys.clear();
  const Storage<Projectile>* projectiles = std::as_const(r).find_storage<Projectile>();
  if (projectiles == nullptr) return;
  for (std::vector<Key>& keys : groups) keys.reserve(projectiles->size());
  std::uint32_t seen = 0;
  const auto take = [&](Entity e, const Projectile& p) {
    // Slots are small non-negative numbers or -1; the bias keeps -1 first, as the signed comparison does.
    const std::uint64_t slot = static_cast<std::uint32_t>(p.pool_slot) ^ 0x80000000u;
    groups[p.straight_walker != 0 ? 0 : 1].push_back({(slot << 32) | seen++, e});
  };
  const Storage<Transform>* transforms = std::as_const(r).find_storage<Transform>();
  if (transforms != nullptr && projectiles->size() < transforms->size()) {
    // The walk of a view of the two, which leads with the smaller storage: the projectiles' elements
    // from the last to the first, each read where it lies.
    const std::vector<Entity>& packed = projectiles->entities();
    const std::vector<Projectile>& values = projectiles->components();
    for (std::size_t i = packed.size(); i-- > 0;) {
      if (transforms->contains(packed[i])) take(packed[i], values[i]);
    }
  } else {
    for (const Entity e : r.view<Transform, Projectile>()) take(e, projectiles->get(e));
  }
  const auto before = [](const Key& a, const Key& b) { return a.rank < b.rank; };
  order.reserve(seen);
  for (std::vector<Key>& keys : groups) {
    // The view walks the pool's storage from its end, so a group is often in order already, or in
    // the opposite order (every rank differs, so turning it round sorts it).
    if (std::is_sorted(keys.rbegin(), keys.rend(), before)) {
      std::reverse(keys.begin(), keys.end());
    } else if (!std::is_sorted(keys.begin(), keys.end(), before)) {
      std::sort(keys.begin(), keys.end(), before);
    }
    for (const Key& k : keys) order.push_back(k.e);
  }
}

void age_trails(Registry& r, float dt) {
  Storage<MissileTrail>* puffs = r.find_storage<MissileTrail>();
  if (puffs == nullptr || puffs->size() == 0) return;
  std::vector<Entity> gone;
  for (const Entity e : r.view<MissileTrail>()) {
    MissileTrail& t = r.get<MissileTrail>(e);
    t.age += static_cast<double>(dt) * kTicksPerSecond;
    if (t.age + 1e-6 >= kMissilePuffLifeTicks) gone.push_back(e);
  }
  for (const Entity e : gone) r.destroy(e);
}

}  // namespace

void spawn_sparks(Registry& registry, std::int32_t x, std::int32_t y, int count, float spread) {
  SparkRng& g = registry.ctx().emplace<SparkRng>();
  for (int i = 0; i < count; ++i) {
    std::uint32_t s = g.state;
    const std::uint32_t g1 = lcg_step(s);
    const std::uint32_t g2 = lcg_step(s);
    g.state = s;
    const float u1 = static_cast<float>(g1 >> 8) / 16777215.0f;
    const float u2 = static_cast<float>(g2 >> 8) / 16777215.0f;
    const Entity e = registry.create();
    registry.emplace<Transform>(e, Transform{x - 8 + static_cast<std::int32_t>((2.0f * u1 - 1.0f) * spread),
                                             y - 5 + static_cast<std::int32_t>((2.0f * u2 - 1.0f) * spread)});
    Sprite sprite;
    sprite.z = cfg::death.z_spark;
    sprite.scale = 2.5f;
    registry.emplace<Sprite>(e, sprite);
    registry.emplace<Vfx>(e, Vfx{3, 0, 0, 6, 0.0f, 0.1f});
  }
}

void run_projectile_pass(World& world, float dt) {
  const MatchSettingsScope match_settings(world.registry);
  Registry& r = world.registry;
  age_trails(r, dt);
  // A context value stays where it is for the registry's life.
  ProjectilePassRoom& room = r.ctx().emplace<ProjectilePassRoom>();
  PassScratch pass(r, room);
  std::vector<Entity>& ended = room.ended;
  ended.clear();
  projectile_order(r, room);
  const std::vector<Entity>& order = room.order;
  pass.placed.reserve(order.size());
  ended.reserve(order.size());
  // A storage object lasts as long as the registry (only its elements move), and the order came from
  // a view of both, so both are there whenever a projectile is.
  Storage<Projectile>* const projectiles = r.find_storage<Projectile>();
  Storage<Transform>* const transforms = r.find_storage<Transform>();
  for (const Entity e : order) {
    // A storage holds live entities only: one an earlier impact destroyed is in neither.
    const Projectile* held = std::as_const(*projectiles).try_get(e);
    if (held == nullptr || !transforms->contains(e)) continue;
    // Worked on a copy: an impact may add components anywhere, which can move the storage.
    Projectile p = *held;
    p.age += dt;
    bool done = false;
    if (p.straight_walker != 0) {
      done = walk_bullet(world, pass, e, p, dt) == Outcome::kEnded;
    } else {
      if (p.homing == 1 && r.valid(p.target) && !r.all_of<Dying>(p.target)) {
        if (const Transform* t = r.try_get<Transform>(p.target)) {
          p.aim_x = t->x + 8;
          p.aim_y = t->y + 8;
        }
      }
      if (p.arc_walker == 1) {
        const bool arrived = walk_arc(world, pass, p, dt);
        pass.placed.emplace_back(e, Transform{p.arc_x, p.arc_y});
        if (arrived) {
          impact(world, p, p.arc_x, p.arc_y);
          done = true;
        } else {
          done = p.lifetime <= p.age;
        }
      } else if (fly_straight(world, pass, e, p, dt)) {
        impact(world, p, p.aim_x, p.aim_y);
        done = true;
      } else {
        done = p.lifetime <= p.age;
      }
    }
    if (Projectile* stored = projectiles->try_get(e)) *stored = p;
    if (done) ended.push_back(e);
  }
  for (const auto& [e, at] : pass.placed) {
    if (Transform* t = transforms->try_get(e)) *t = at;
  }
  for (const Entity e : ended) r.destroy(e);
}

}  // namespace vorn
