#include "game/ambient/dos_animals.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "ecs/registry.hpp"
#include "game/dos_pass/small_ops.hpp"
#include "world/components/context_records.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_pools.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint8_t kStepping = 0x40;
constexpr std::uint8_t kHeadingHome = 0x01;
constexpr std::uint8_t kHurrying = 0x80;
constexpr std::uint8_t kNoRest = 0x01;
constexpr std::uint8_t kTurnLeft = 0x02;
constexpr std::uint8_t kResting = 0x40;
constexpr std::uint8_t kBehaviourDue = 16;
constexpr int kTurnTries = 9;
constexpr std::int32_t kHomeReach = 79;
constexpr std::int32_t kFaunaDiveSprite = 3034;

// Tile steps by direction >> 4: N, NE, E, SE, S, SW, W, NW between the multiples of 32.
constexpr std::array<std::int32_t, 17> kGroundStep{0, -1, 1, -1, 1, 0, 1, 1, 0, 1, -1, 1, -1, 0, -1, -1, 0};

struct Motion {
  std::uint8_t speed_shift;
  std::uint8_t wanders;
  std::uint8_t frame_count;
  std::uint8_t water;
};

constexpr Motion motion_of(std::uint8_t species, bool full) {
  if (!full) return {static_cast<std::uint8_t>(species == 37 ? 0 : 1), static_cast<std::uint8_t>(species == 37 ? 0 : 1), 4, 0};
  switch (species) {
    case 2: case 3: case 8: case 9: case 10: case 16: case 19: case 33: case 42: return {1, 1, 4, 0};
    case 11: return {0, 0, 8, 0};
    case 18: return {1, 1, 4, 2};
    case 15: case 20: case 32: case 41: case 52: return {0, 1, 4, 0};
    default: return {0, 0, 4, 0};
  }
}

struct SpriteRow {
  std::uint8_t species;
  std::int32_t walk;
  std::int32_t rest;
  std::int32_t dead;
};

// Walk, rest and dead sprites of the full game's bank (raw records); -1: none.
constexpr std::array<SpriteRow, 17> kFullRows{{{2, 2181, 2249, 2245},
                                               {3, 2213, 2265, 2247},
                                               {8, 3660, 3692, 3708},
                                               {9, 2325, 2357, 2373},
                                               {10, 3610, 3642, 3658},
                                               {11, 3451, -1, 3517},
                                               {15, 3770, 3802, 3818},
                                               {16, 3820, 3852, 3868},
                                               {18, 3972, 4004, 4020},
                                               {19, 4026, 4060, 4058},
                                               {20, 4076, 4108, 4124},
                                               {32, 4494, 4526, 4692},
                                               {33, 4542, 4574, 4590},
                                               {37, 2375, -1, 2407},
                                               {41, 4642, 4674, 4690},
                                               {42, 4126, 4158, 4174},
                                               {52, 3710, 3742, 3758}}};

SpriteRow sprite_row(std::uint8_t species, bool full) {
  if (full) {
    for (const SpriteRow& row : kFullRows) {
      if (row.species != species) continue;
      auto raw = [](std::int32_t s) { return s < 0 ? s : s | kRawSpriteIndexBase; };
      return {species, raw(row.walk), raw(row.rest), raw(row.dead)};
    }
    return {species, -1, -1, -1};
  }
  switch (species) {
    case 9: return {species, 1889, 1921, 1937};
    case 37: return {species, 1939, -1, 1971};
    case 10: return {species, 2508, 2540, 2556};
    default: return {species, 2558, 2590, 2606};
  }
}

bool open_ground(std::uint8_t c) {
  return c == 0 || c == 8 || c == 17 || (c >= 20 && c <= 22) || c == 30 || c == 36 || c == 44 || c == 45 || c == 51 ||
         (c >= 53 && c <= 55) || (c >= 59 && c <= 67) || (c >= 74 && c <= 77) || c == 83 || (c >= 86 && c <= 90) ||
         c == 93 || c == 94 || (c >= 96 && c <= 112) || c >= 114;
}

bool water_byte(std::uint8_t b) { return b == 9 || b == 38 || b == 137 || b == 166; }

// The raw DOS map byte of a tile, false outside the map.
bool map_byte(const World& world, std::int32_t tx, std::int32_t ty, std::uint8_t& out) {
  if (tx < 0 || ty < 0 || tx >= static_cast<std::int32_t>(world.dos_map_width) ||
      ty >= static_cast<std::int32_t>(world.dos_map_height)) {
    return false;
  }
  out = world.dos_map[static_cast<std::size_t>(ty) * world.dos_map_width + static_cast<std::size_t>(tx)];
  return true;
}

// Live hut points, with a sieve on their positions within a tile: a step lands on a hut point
// only at those offsets, so most steps need no scan.
struct HomePoints {
  bool listed = false;
  std::array<std::uint64_t, 4> offsets{};  // bit (x & 15) * 16 + (y & 15)
  std::array<Transform, 50> points{};
  std::size_t count = 0;
};

HomePoints home_points(const DosAnimalHomes* homes) {
  HomePoints out;
  if (homes == nullptr) return out;
  out.listed = true;
  const auto count = static_cast<std::size_t>(std::clamp<std::int32_t>(homes->count, 0, 50));
  for (std::size_t i = 0; i < count; ++i) {
    const DosAnimalHome& h = homes->homes[i];
    if (h.x == 0xFFFF) continue;
    const auto bit = static_cast<std::uint32_t>(((h.x & 15) << 4) | (h.y & 15));
    out.offsets[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    out.points[out.count++] = Transform{h.x, h.y};
  }
  return out;
}

struct Pass {
  World& world;
  Registry& r;
  HomePoints homes;
  const std::vector<Transform>& vehicles;
};

bool run_over(const Pass& p, const Transform& at) {
  for (const Transform& v : p.vehicles) {
    if (at.x - 8 <= v.x && v.x <= at.x + 16 && at.y - 8 <= v.y && v.y <= at.y + 16) return true;
  }
  return false;
}

bool at_a_home(const Pass& p, const Animal& a, const Transform& at) {
  if (!p.homes.listed) return at.x == a.home_x && at.y == a.home_y;
  const auto bit = static_cast<std::uint32_t>(((at.x & 15) << 4) | (at.y & 15));
  if ((p.homes.offsets[bit >> 6] >> (bit & 63) & 1) == 0) return false;
  for (std::size_t i = 0; i < p.homes.count; ++i) {
    if (p.homes.points[i].x == at.x && p.homes.points[i].y == at.y) return true;
  }
  return false;
}

void settle_home(Pass& p, DosAnimalMotion& m) {
  m.move_flags = static_cast<std::uint8_t>(m.move_flags & ~(kHeadingHome | kHurrying));
  const std::uint16_t r = dos_rng_next(p.world, 515562);
  m.wait = static_cast<std::int16_t>((r & 0x7F) + 160);
  m.alarm_delay = static_cast<std::int16_t>(r & 15);
}

// Turns by `a` (the other way when `left`) up to nine times until the tile ahead is open ground near
// home; an open tile too far from home widens the turn. An animal that finds none leaves.
void turn_by(Pass& p, const Animal& a, DosAnimalMotion& m, const Transform& at, std::int32_t turn, bool left) {
  if (is_native_mode(p.world)) {
    m.direction = static_cast<std::uint8_t>(m.direction + (left ? -9 : 9) * turn);
    m.walking = 0;
    return;
  }
  for (int i = 0; i < kTurnTries; ++i) {
    m.direction = static_cast<std::uint8_t>(m.direction + (left ? -turn : turn));
    m.target_direction = m.direction;
    const std::size_t k = m.direction >> 4;
    const std::int32_t sx = kGroundStep[k];
    const std::int32_t sy = kGroundStep[k + 1];
    const std::int32_t tx = ((at.x >> 4) + sx) & 0xFFF;
    const std::int32_t ty = ((at.y >> 4) + sy) & 0xFFF;
    std::uint8_t raw = 0;
    if (!map_byte(p.world, tx, ty, raw)) continue;
    if (!open_ground(raw & 0x7F) && !(m.water == 2 && water_byte(raw))) continue;
    if (std::abs(at.x + 16 * sx - a.home_x) <= kHomeReach && std::abs(at.y + 16 * sy - a.home_y) <= kHomeReach) return;
    turn += 32;
  }
  m.walking = 0;
}

// The random turn of a due behaviour; false when it started a rest or a turning spell instead.
void random_turn(Pass& p, const Animal& a, DosAnimalMotion& m, const Transform& at) {
  const std::uint16_t r = dos_rng_next(p.world, 515643);
  if ((r & 1) != 0) {
    m.turn_flags = static_cast<std::uint8_t>(m.turn_flags & ~kTurnLeft);
    turn_by(p, a, m, at, 32, (r & 2) == 0);
    return;
  }
  if (m.wanders == 0) {
    m.turn_flags = static_cast<std::uint8_t>(m.turn_flags & ~kTurnLeft);
    turn_by(p, a, m, at, 32, false);
    return;
  }
  const bool no_rest = (m.turn_flags & kNoRest) != 0;
  const std::uint16_t q = no_rest ? 0 : dos_rng_next(p.world, 516145);
  if (no_rest || (q & 15) == 0 || (m.frame != 0 && m.frame != 2) || (m.direction & 63) != 0) {
    if (m.frame == 0) {
      const std::uint16_t d = dos_rng_next(p.world, 516228) & 15;
      if (d > 0) {
        m.turns_left = static_cast<std::uint8_t>(d | 1);
        m.behaviour_counter = kBehaviourDue;
        return;
      }
    }
    turn_by(p, a, m, at, 0, false);
    return;
  }
  m.turn_flags |= kResting;
  dos_rng_next(p.world, 516190);
  m.behaviour_counter = 6;
  m.frame = static_cast<std::uint8_t>(((dos_rng_next(p.world, 516207) >> 1) & 1) * 2);
}

// The behaviour of one pass of a walking animal; the update follows.
void walk(Pass& p, Animal& a, DosAnimalMotion& m, Transform& at) {
  if (m.wait != 0) {
    --m.wait;
    return;
  }
  const std::uint8_t timer = m.step_timer;
  m.step_timer = static_cast<std::uint8_t>(timer - 1);
  if (timer != 1) return;
  m.step_timer = m.step_interval;
  if ((m.turn_flags & kResting) != 0) {
    if (m.frame == 0 || m.frame == 2) {
      m.step_timer = static_cast<std::uint8_t>(m.step_interval * 8);
      ++m.frame;
    }
  } else {
    if ((m.move_flags & kHurrying) != 0) m.step_timer = static_cast<std::uint8_t>(m.step_interval / 2);
    m.previous_direction = m.direction;
    m.direction = m.target_direction;
    m.turn_flags = static_cast<std::uint8_t>(m.turn_flags & ~(kNoRest | kResting));
    if (m.turns_left != 0) {
      if (--m.turns_left == 0) random_turn(p, a, m, at);
      return;
    }
    m.frame = static_cast<std::uint8_t>(m.frame + 1);
    if (m.frame >= m.frame_count) m.frame = 0;
    if ((m.move_flags & kStepping) != 0) {
      const std::size_t k = m.direction >> 4;
      at.x = (at.x + (kGroundStep[k] << m.speed_shift)) & 0xFFFF;
      at.y = (at.y + (kGroundStep[k + 1] << m.speed_shift)) & 0xFFFF;
      if (at.x == 0xFFFF) m.walking = 0;
    }
  }
  if ((m.move_flags & kStepping) == 0) return;

  const std::uint8_t old = m.behaviour_counter;
  bool wrapped = false;
  if (m.water == 2 && old == kBehaviourDue) {
    std::uint8_t raw = 0;
    if (map_byte(p.world, at.x >> 4, at.y >> 4, raw) && water_byte(raw)) {
      m.walking = 0;
      m.dived = 1;
      return;
    }
    m.behaviour_counter = 15;
  } else {
    m.behaviour_counter = static_cast<std::uint8_t>(old - 1);
    if (old == 1) {
      m.behaviour_counter = kBehaviourDue;
      wrapped = true;
    }
  }
  // A fast animal that is not resting counts twice as fast.
  if (!wrapped && m.speed_shift == 1 && (m.turn_flags & kResting) == 0) {
    m.behaviour_counter = static_cast<std::uint8_t>(m.behaviour_counter - 1);
    if (m.behaviour_counter == 0) m.behaviour_counter = kBehaviourDue;
  }
  if (at_a_home(p, a, at)) {
    settle_home(p, m);
    return;
  }
  if (m.behaviour_counter != kBehaviourDue) return;
  m.turn_flags = static_cast<std::uint8_t>(m.turn_flags & ~kResting);
  m.frame = 0;
  if ((m.move_flags & kHeadingHome) == 0) {
    if (m.alarm_delay != 0) {
      --m.alarm_delay;
    } else {
      const std::uint32_t bucket = ((((static_cast<std::uint32_t>(at.y) >> 7) & 15u) * 16u) +
                                    (static_cast<std::uint32_t>(at.x) >> 7)) & 255u;
      if (actors_near_bucket(p.r, bucket)) m.move_flags |= kHeadingHome | kHurrying;
    }
  }
  if ((m.move_flags & kHeadingHome) == 0) {
    random_turn(p, a, m, at);
    return;
  }
  if (at.x == a.home_x && at.y == a.home_y) {
    settle_home(p, m);
    return;
  }
  m.target_direction = heading256_of(a.home_x - at.x, a.home_y - at.y);
  const auto diff = static_cast<std::int8_t>(m.target_direction - m.direction);
  turn_by(p, a, m, at, std::abs(static_cast<std::int32_t>(diff)), diff < 0);
}

// One animal's components for the pass. The pointers hold while the registry's layout stays as it
// was when they were taken: an animal that leaves, or the fauna dive it leaves, changes it.
struct AnimalRefs {
  std::uint64_t rank = 0;  // order key, then entity value
  Entity e = kNullEntity;
  bool gone = false;  // destroyed earlier in the pass
  Animal* a = nullptr;
  DosAnimalMotion* m = nullptr;
  Transform* at = nullptr;
  FineLocation* fine = nullptr;
  Heading* heading = nullptr;
  Sprite* sprite = nullptr;
};

struct AnimalStorages {
  Storage<Animal>* animals;
  Storage<DosAnimalMotion>* motions;
  Storage<Transform>* transforms;
  Storage<FineLocation>* fines;
  Storage<Heading>* headings;
  Storage<Sprite>* sprites;

  // Every storage counts one write for the pass: the components change through the pointers, and
  // readers that keep something worked out from them must look again.
  void note_writes() const {
    animals->note_write();
    motions->note_write();
    transforms->note_write();
    fines->note_write();
    headings->note_write();
    sprites->note_write();
  }
  // A component to write through without counting a write of its own: note_writes counts one for
  // the whole pass, and one more whenever the pass takes its pointers again.
  template <typename T>
  static T* writable(Storage<T>* storage, Entity e) {
    return const_cast<T*>(std::as_const(*storage).try_get(e));
  }
  // Takes x.e's components besides the motion record (already in x.m); false when one is missing.
  bool take_others(AnimalRefs& x) const {
    x.a = writable(animals, x.e);
    x.at = writable(transforms, x.e);
    x.fine = writable(fines, x.e);
    x.heading = writable(headings, x.e);
    x.sprite = writable(sprites, x.e);
    return x.a != nullptr && x.at != nullptr && x.fine != nullptr && x.heading != nullptr && x.sprite != nullptr;
  }
  // Takes the components of every animal again after the layout moved, and marks those that went.
  void retake(std::vector<AnimalRefs>& order, const Registry& r) const {
    note_writes();
    for (AnimalRefs* x = order.data(); x != order.data() + order.size(); ++x) {
      if (x->gone) continue;
      if (!r.valid(x->e)) {
        x->gone = true;
        continue;
      }
      x->m = writable(motions, x->e);
      // Nothing in the pass takes a component from a living animal.
      if (x->m == nullptr || !take_others(*x)) throw std::logic_error("ecs: entity has no such component");
    }
  }
};

// One storage's packed arrays while the pass gathers its animals. Animals spawn together, so one
// animal's component mostly sits right after the previous one's: the entity packed there is checked
// first, and the sparse look-up runs only when it is another.
template <typename T>
class Column {
 public:
  explicit Column(Storage<T>* storage)
      : storage_(storage),
        packed_(storage->entities().data()),
        size_(storage->size()),
        values_(const_cast<T*>(std::as_const(*storage).components().data())) {}

  T* find(Entity e) {
    if (next_ < size_ && packed_[next_] == e) return &values_[next_++];
    T* found = AnimalStorages::writable(storage_, e);
    if (found != nullptr) next_ = static_cast<std::size_t>(found - values_) + 1;
    return found;
  }

 private:
  Storage<T>* storage_;
  const Entity* packed_;
  std::size_t size_;
  T* values_;
  std::size_t next_ = 0;
};

// The component of the first of `entities` when all of them follow one another in the storage's
// packed order, else null: animals that spawned together mostly have their components in such runs,
// and then the pass takes them without a look-up each.
template <typename T>
T* packed_run(Storage<T>* storage, const std::vector<Entity>& entities) {
  T* const first = AnimalStorages::writable(storage, entities.front());
  if (first == nullptr) return nullptr;
  const auto pos = static_cast<std::size_t>(first - std::as_const(*storage).components().data());
  const std::vector<Entity>& packed = storage->entities();
  if (packed.size() - pos < entities.size()) return nullptr;
  // Entities are plain 32-bit values: comparing the bytes compares them all at once.
  return std::memcmp(entities.data(), packed.data() + pos, entities.size() * sizeof(Entity)) == 0 ? first : nullptr;
}

// An animal that stopped walking leaves the map, through a fauna dive when it dived.
[[gnu::noinline]] void leave(Pass& p, const AnimalRefs& x, bool full, DSprites* bank) {
  Registry& r = p.r;
  if (bank != nullptr && full && x.m->dived != 0) {
    const Transform at = *x.at;
    const Entity dive = r.create();
    r.emplace<Transform>(dive, at);
    Sprite sprite;
    sprite.texture = bank->texture(kFaunaDiveSprite | kRawSpriteIndexBase, 0);
    r.emplace<Sprite>(dive, sprite);
    r.emplace<DosFaunaDive>(dive, DosFaunaDive{0, 2});
  }
  r.destroy(x.e);
}

// False when the animal left the map.
bool update(Pass& p, const AnimalRefs& x, bool full, DSprites* bank) {
  const DosAnimalMotion& m = *x.m;
  if (m.walking != 1) {
    leave(p, x, full, bank);
    return false;
  }
  *x.fine = FineLocation{static_cast<float>(x.at->x), static_cast<float>(x.at->y)};
  x.heading->direction = static_cast<std::uint8_t>(((m.direction >> 5) - 2) & 7);
  Animal& a = *x.a;
  a.frame = m.frame;
  const bool resting = (m.turn_flags & kResting) != 0;
  a.looking_or_resting = resting ? 1 : 0;
  a.walking_or_idle = !resting && m.turns_left == 0 && m.wait == 0 ? 1 : 0;
  return true;
}

// The picture of an animal after its step; it reads only the animal's own records, so it can follow
// each animal's step at once.
void show(const AnimalRefs& x, bool full, DSprites* bank) {
  Sprite& sprite = *x.sprite;
  if (bank != nullptr) {
    const Animal& a = *x.a;
    const bool dead = (a.state & 1) != 0;
    std::int32_t shown_sprite = -1;
    const DosAnimalMotion& m = *x.m;
    if (dead || m.wait == 0) {
      shown_sprite = dos_animal_sprite(animal_species(a.type, a.code), dead, (m.turn_flags & kResting) != 0, m.frame,
                                       m.frame_count, m.direction, m.previous_direction, full);
    }
    sprite.texture = shown_sprite >= 0 ? bank->texture(shown_sprite, 0) : nullptr;
  }
  sprite.data_a = 0;
  sprite.data_b = 0;
  sprite.z = 8;
}

// The motion parameters of every species, for one bank layout.
constexpr std::array<Motion, 256> motion_table(bool full) {
  std::array<Motion, 256> table{};
  for (std::size_t s = 0; s < table.size(); ++s) table[s] = motion_of(static_cast<std::uint8_t>(s), full);
  return table;
}

constexpr std::array<Motion, 256> kMotionFull = motion_table(true);
constexpr std::array<Motion, 256> kMotionOther = motion_table(false);

// Walks the animals still there in `order`, taking their components again whenever the layout moved.
template <typename Fn>
void walk_animals(const Registry& r, const AnimalStorages& s, std::vector<AnimalRefs>& order, std::uint64_t& layout,
                  Fn&& fn) {
  AnimalRefs* const end = order.data() + order.size();
  for (AnimalRefs* x = order.data(); x != end; ++x) {
    if (r.layout_changes() != layout) {
      s.retake(order, r);
      layout = r.layout_changes();
    }
    if (!x->gone) fn(*x);
  }
}

}  // namespace

std::uint8_t animal_species(std::uint8_t kind, std::uint8_t species) {
  if (species != 255) return species;
  static constexpr std::array<std::uint8_t, 4> kByKind{9, 23, 37, 10};
  return kind < kByKind.size() ? kByKind[kind] : 9;
}

std::int32_t dos_animal_sprite(std::uint8_t species, bool dead, bool resting, std::uint8_t frame,
                               std::uint8_t frame_count, std::uint8_t direction, std::uint8_t previous_direction,
                               bool full) {
  const SpriteRow row = sprite_row(species, full);
  if (dead) return row.dead;
  if (resting) return row.rest < 0 ? -1 : row.rest + (frame & 3) + (direction >> 6) * 4;
  if (row.walk < 0) return -1;
  return row.walk + ((frame_count - 1) & frame) + frame_count * (previous_direction >> 5);
}

void run_dos_animals(World& world) {
  Registry& r = world.registry;
  Storage<DosAnimalMotion>* motions = r.find_storage<DosAnimalMotion>();
  if (motions == nullptr || motions->empty()) return;
  const AnimalStorages s{r.find_storage<Animal>(),    motions,
                         r.find_storage<Transform>(), r.find_storage<FineLocation>(),
                         r.find_storage<Heading>(),   r.find_storage<Sprite>()};
  if (s.animals == nullptr || s.transforms == nullptr || s.fines == nullptr || s.headings == nullptr ||
      s.sprites == nullptr) {
    return;
  }
  // Every animal with all six components, by order key, ties by entity value. The lists live on for
  // their capacity only: a pass allocates nothing once they grew.
  thread_local std::vector<AnimalRefs> order;
  thread_local std::vector<Transform> vehicles;
  const std::vector<Entity>& entities = motions->entities();
  std::vector<DosAnimalMotion>& records = motions->components();
  order.resize(entities.size());
  std::size_t taken = 0;
  // Spawning hands out rising keys, so the packed order is mostly sorted already.
  bool sorted = true;
  std::uint64_t last_rank = 0;
  const auto keep = [&](AnimalRefs& x) {
    x.rank = (std::uint64_t{x.m->order_key} << 32) | to_integral(x.e);
    sorted = sorted && x.rank >= last_rank;
    last_rank = x.rank;
    ++taken;
  };
  Animal* const animal_run = packed_run(s.animals, entities);
  Transform* const transform_run = packed_run(s.transforms, entities);
  FineLocation* const fine_run = packed_run(s.fines, entities);
  Heading* const heading_run = packed_run(s.headings, entities);
  Sprite* const sprite_run = packed_run(s.sprites, entities);
  if (animal_run != nullptr && transform_run != nullptr && fine_run != nullptr && heading_run != nullptr &&
      sprite_run != nullptr) {
    for (std::size_t i = 0; i < entities.size(); ++i) {
      AnimalRefs& x = order[i];
      x.e = entities[i];
      x.gone = false;
      x.m = &records[i];
      x.a = animal_run + i;
      x.at = transform_run + i;
      x.fine = fine_run + i;
      x.heading = heading_run + i;
      x.sprite = sprite_run + i;
      keep(x);
    }
  } else {
    Column<Animal> animals(s.animals);
    Column<Transform> transforms(s.transforms);
    Column<FineLocation> fines(s.fines);
    Column<Heading> headings(s.headings);
    Column<Sprite> sprites(s.sprites);
    for (std::size_t i = 0; i < entities.size(); ++i) {
      AnimalRefs& x = order[taken];
      x.e = entities[i];
      x.gone = false;
      x.m = &records[i];
      x.a = animals.find(x.e);
      x.at = transforms.find(x.e);
      x.fine = fines.find(x.e);
      x.heading = headings.find(x.e);
      x.sprite = sprites.find(x.e);
      if (x.a != nullptr && x.at != nullptr && x.fine != nullptr && x.heading != nullptr && x.sprite != nullptr) keep(x);
    }
  }
  if (taken == 0) return;
  order.resize(taken);
  if (!sorted) {
    std::sort(order.begin(), order.end(), [](const AnimalRefs& x, const AnimalRefs& y) { return x.rank < y.rank; });
  }
  s.note_writes();
  std::uint64_t layout = r.layout_changes();

  DSprites* bank = native_sprite_bank();
  const bool full = bank != nullptr && bank->layout == kSpriteLayoutFull;
  const std::array<Motion, 256>& motion = full ? kMotionFull : kMotionOther;
  vehicles.clear();
  for (const Entity v : r.view<Vehicle, Transform>(exclude<Dying>)) vehicles.push_back(r.get<Transform>(v));
  Pass p{world, r, home_points(r.ctx().find<DosAnimalHomes>()), vehicles};

  walk_animals(r, s, order, layout, [&](const AnimalRefs& x) {
    Animal& a = *x.a;
    DosAnimalMotion& m = *x.m;
    const Motion params = motion[animal_species(a.type, a.code)];
    m.speed_shift = params.speed_shift;
    m.wanders = params.wanders;
    m.frame_count = params.frame_count;
    m.water = params.water;
    if ((a.state & 1) == 0) {
      Transform& at = *x.at;
      if (m.wait == 0 && run_over(p, at)) {
        a.state = 1;
        a.walking_or_idle = 0;
        a.looking_or_resting = 0;
      } else {
        if (m.walking == 1) walk(p, a, m, at);
        if (!update(p, x, full, bank)) return;
      }
    }
    show(x, full, bank);
  });
}

}  // namespace vorn
