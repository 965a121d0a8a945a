/*
 * Makes and ages the marks and smoke that moving vehicles leave, by two separate routes. Outside
 * native mode, emit_vehicle_ground_effects writes into one fixed slot array, low slots for ground
 * marks and high ones for smoke; run_vehicle_effects_pass draws either part and ages it on every
 * second pass. In native mode run_exhaust_pass keeps its own 17.5 Hz clock and makes exhaust
 * entities in the drawn registry instead. In a slot, x = -1 means free, a negative y marks a drift
 * mark or a type 1 puff, and bit 7 of the style marks a burn or a type 2 puff.
 */
#include "game/effects/vehicle_effects.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <array>
#include <vector>

#include "dos/graphics/sprite_choice.hpp"
#include "ecs/registry.hpp"
#include "game/effects/particle_spawners.hpp"
#include "game/movement/get_or_add.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/components/vehicle_effect_records.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::size_t kKinds = 7;
constexpr std::size_t kDirections = 8;

// The tables below have rows for the seven vehicle kinds; any other kind reads the jeep's row.
std::size_t table_kind(std::uint32_t kind) { return kind < kKinds ? kind : 0; }

// `value` becomes the slot's style, and the two offsets place a pair of marks relative to the
// vehicle. In the drift tables the value is the direction itself; in the dust table it is 0, 3, 6
// or 9, the start of a run of three pictures.
struct MarkPair {
  std::int8_t value;
  std::int16_t dx1, dy1, dx2, dy2;
};
using MarkRow = std::array<MarkPair, kDirections>;

// Where a turning vehicle's tracks drift from, by kind and direction. The launcher's first entry
// really has a second x offset of 251.
constexpr MarkRow kDriftJeep = {{{0, -4, 12, 12, 12}, {1, -6, 7, 2, 16}, {2, -5, 2, -9, 14}, {3, 3, 7, -7, 4},
                                 {4, 11, -7, -3, -7}, {5, 21, 3, 10, -1}, {6, 19, 13, 19, 3}, {7, 20, 8, 8, 18}}};
constexpr MarkRow kDriftLight = {{{0, -4, 11, 15, 11}, {1, -9, 4, 4, 12}, {2, -9, 1, -9, 13}, {3, -1, -10, -11, 1},
                                  {4, -4, -7, 14, -7}, {5, 3, -2, 17, 2}, {6, 20, 14, 20, 3}, {7, 18, 5, 8, 14}}};
constexpr MarkRow kDriftMedium = {{{0, -3, 17, 16, 17}, {1, -10, 7, 0, 17}, {2, -10, 5, -10, 15}, {3, 3, -6, -8, 3},
                                   {4, -4, -7, 15, -7}, {5, 8, -12, 18, -3}, {6, 21, 2, 21, 12}, {7, 9, 19, 19, 10}}};
constexpr MarkRow kDriftCarrier = {{{0, -3, 15, 15, 15}, {1, -7, 9, 3, 18}, {2, -8, -2, -8, 11}, {3, 2, -1, -9, 4},
                                    {4, -3, -3, 15, -3}, {5, 5, -5, 20, 3}, {6, 20, -2, 20, 11}, {7, 10, 16, 20, 9}}};
constexpr MarkRow kDriftLauncher = {{{0, 11, 12, 251, 12}, {1, -6, 5, 3, 15}, {2, -9, -1, -9, 10}, {3, -1, -12, -8, 1},
                                     {4, 11, -4, -5, -4}, {5, 20, 0, 2, -5}, {6, 18, -1, 18, 10}, {7, 20, 5, 9, 15}}};
constexpr MarkRow kDriftCrane = {{{0, -3, 15, 15, 15}, {1, -7, 9, 3, 18}, {2, -8, -2, -8, 11}, {3, 2, -1, -9, 4},
                                  {4, -3, -3, 15, -3}, {5, 5, -5, 20, 16}, {6, 20, -2, 20, 11}, {7, 10, 16, 20, 9}}};
constexpr std::array<MarkRow, kKinds> kDrift = {kDriftJeep,    kDriftLight,    kDriftMedium, kDriftLight,
                                                kDriftCarrier, kDriftLauncher, kDriftCrane};

constexpr MarkRow kDustCarrier = {{{0, -3, 15, 13, 15}, {9, -4, 10, 5, 18}, {3, -4, 4, -4, 17}, {6, 2, -3, -5, 10},
                                   {0, -3, -1, 13, -1}, {9, 6, -4, 18, 6}, {3, 14, 4, 14, 17}, {6, 5, 18, 15, 11}}};
constexpr std::array<MarkRow, kKinds> kDust = {{
    {{{0, -3, 15, 13, 15}, {9, -3, 11, 7, 20}, {3, -3, 19, -3, 8}, {6, 4, 3, -7, 12},
      {0, -2, 1, 12, 1}, {9, 12, 2, 21, 9}, {3, 14, 8, 14, 19}, {6, 14, 6, 14, 25}}},
    {{{0, -3, 15, 13, 15}, {9, -7, 7, 3, 16}, {3, -4, 3, -4, 18}, {6, 0, -1, -11, 8},
      {0, -6, -1, 12, -1}, {9, 4, -6, 16, 4}, {3, 14, 1, 14, 16}, {6, 3, 20, 15, 11}}},
    {{{0, -4, 21, 15, 21}, {9, -9, 11, 1, 19}, {3, -4, 5, -4, 15}, {6, 3, -4, -8, 5},
      {0, -4, 1, 15, 1}, {9, 8, -5, 18, 4}, {3, 19, 5, 19, 15}, {6, 9, 20, 19, 13}}},
    {{{0, -4, 15, 14, 15}, {9, -6, 8, 5, 18}, {3, -4, 3, -4, 18}, {6, 4, -5, -5, 7},
      {0, -6, -1, 13, -1}, {9, 5, -3, 18, 7}, {3, 14, 1, 14, 16}, {6, 2, 14, 17, 11}}},
    kDustCarrier,
    {{{0, -4, 13, 14, 13}, {9, -3, 9, 7, 18}, {3, -4, 1, -4, 14}, {6, 6, -3, -5, 6},
      {0, -4, 7, 14, 7}, {9, 8, -4, 20, 6}, {3, 9, -1, 14, 14}, {6, 5, 16, 16, 7}}},
    kDustCarrier,
}};

// Smoke-puff offsets: (dx, dy) of variants 0 and 1 by kind and direction.
using PuffOffsets = std::array<std::array<std::int16_t, 4>, kDirections>;
constexpr std::array<PuffOffsets, kKinds> kPuffOffsets = {{
    {{{-4, 20, 4, 19}, {-18, 15, -14, 16}, {-18, 0, -18, 3}, {-11, -16, -16, -11},
      {6, -8, 4, -10}, {21, -8, 12, -10}, {24, 6, 19, 3}, {17, 22, 14, 17}}},
    {{{-3, 17, 2, 17}, {-17, 10, -12, 14}, {-24, -1, -24, 4}, {-16, -17, -21, -12},
      {2, -15, -3, -15}, {6, -12, 14, -7}, {19, 4, 19, -1}, {9, 15, 12, 5}}},
    {{{-2, 19, 4, 19}, {-18, 15, -14, 16}, {-18, -3, -18, 3}, {-11, -16, -16, -11},
      {-2, -10, 4, -10}, {6, -13, 12, -10}, {19, -3, 19, 3}, {17, 15, 14, 17}}},
    {{{-1, 18, 5, 18}, {-16, 11, -11, 16}, {-20, -3, -20, 2}, {-16, -13, -10, -19},
      {-1, -17, 5, -17}, {10, -15, 17, -11}, {24, 2, 24, -3}, {17, 18, 21, 15}}},
    {{{-2, 21, 4, 21}, {-17, 19, -14, 22}, {-19, -4, -19, 2}, {-15, -18, -20, -13},
      {-2, -16, 4, -16}, {11, -14, 18, -10}, {23, 2, 23, -4}, {20, 17, 15, 22}}},
    {{{-2, 17, 5, 17}, {-15, 14, -11, 17}, {-21, -3, -21, 1}, {-7, -12, -13, -5},
      {-6, -15, 2, -15}, {11, -16, 19, -11}, {24, 1, 24, -3}, {19, 12, 16, 15}}},
    {{{0, 19, 4, 19}, {-15, 16, -14, 18}, {-19, -2, -19, 1}, {-12, -15, -17, -10},
      {-2, -16, 4, -16}, {11, -14, 18, -10}, {23, 3, 23, -2}, {20, 17, 17, 20}}},
}};

constexpr std::array<std::array<std::int16_t, 2>, kKinds> kBurnOffset = {
    {{8, 8}, {7, 12}, {12, 12}, {12, 12}, {10, 10}, {10, 10}, {10, 10}}};

constexpr std::array<std::array<std::int16_t, 2>, kDirections> kDriftStep = {
    {{0, 0}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, -1}, {1, 0}}};
constexpr std::array<std::array<std::int16_t, 2>, kDirections> kPuffDrift = {
    {{0, -1}, {-1, 0}, {-2, -1}, {-2, -1}, {0, -2}, {1, -2}, {2, -2}, {1, 0}}};

// Ground on which tracks and dust stay visible.
bool keeps_marks(std::uint8_t terrain_class) {
  switch (terrain_class) {
    case 0: case 8: case 22: case 35: case 36: case 45: case 53: case 54: case 55:
      return true;
    default:
      return false;
  }
}

// Cosmetic draw sites of the ground effects.
constexpr std::uint32_t kDriftGate = 0x74A97;
constexpr std::uint32_t kDriftFirst = 0x74687;
constexpr std::uint32_t kDriftFirstAge = 0x746A6;
constexpr std::uint32_t kDriftSecond = 0x746B9;
constexpr std::uint32_t kDriftSecondAge = 0x746E8;
constexpr std::uint32_t kBurnStyle = 0x74617;

// False off the map, with `out` left as it was. The callers treat the edge differently:
// puff_blocked passes over such a tile, keep_test refuses the mark.
bool map_byte(const World& world, std::int32_t tx, std::int32_t ty, std::uint8_t& out) {
  if (tx < 0 || ty < 0 || static_cast<std::uint32_t>(tx) >= world.dos_map_width ||
      static_cast<std::uint32_t>(ty) >= world.dos_map_height) {
    return false;
  }
  out = world.dos_map[static_cast<std::size_t>(ty) * world.dos_map_width + static_cast<std::size_t>(tx)];
  return true;
}

// Smoke never rises from water or lava: any of the four tiles under the puff's corner.
bool puff_blocked(const World& world, std::int32_t x, std::int32_t y) {
  if (world.dos_map.empty()) return false;
  const std::int32_t tx = x >> 4;
  const std::int32_t ty = y >> 4;
  for (const auto& [ox, oy] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
    std::uint8_t b = 0;
    if (!map_byte(world, tx + ox, ty + oy, b)) continue;
    // Bit 7 is masked out of the class, and the 0x7E masks also drop the lowest bit, so 20 and 21
    // match together, as do 60 and 61. Byte 149 is class 21 with bit 7 set and blocks the puff.
    if ((b & 0x7F) == 30 || (b & 0x7E) == 20 || (b & 0x7E) == 60) return true;
  }
  return false;
}

// A mark off the ground that keeps marks frees its slot again (what was written stays).
void keep_test(const World& world, DosVehicleEffectSlot& slot) {
  // Tests the tile under the point 4 pixels in from the mark's corner: x 60 gives 64 >> 4 = tile
  // 4. The slot's y must still be the true, positive one here, so drift marks are negated only
  // after this test.
  const std::int32_t cx = (static_cast<std::int32_t>(slot.x) + 4) >> 4;
  const std::int32_t cy = (static_cast<std::int32_t>(slot.y) + 4) >> 4;
  std::uint8_t b = 0;
  if (world.dos_map.empty() || !map_byte(world, cx, cy, b) || !keeps_marks(b & 0x7F)) slot.x = -1;
}

// Builds without NDEBUG (the test builds) check that the search start is honest: a ground slot
// freed below it without setting it back would make the search skip that slot.
#ifndef NDEBUG
constexpr bool kCheckSearchStart = true;
#else
constexpr bool kCheckSearchStart = false;
#endif

// The lowest free ground slot: the same as a scan from slot 0, since the slots below
// `ground_taken_below` are all taken.
DosVehicleEffectSlot* first_free_ground_slot(const VehicleEffectView& v) {
  DosVehicleEffects& fx = v.effects;
  if (kCheckSearchStart) {
    for (std::size_t i = 0; i < fx.ground_taken_below && i < kGroundEffectSlots; ++i) {
      if (fx.slots[i].x == -1) throw std::logic_error("vehicle effects: a ground slot was freed below the search start");
    }
  }
  for (std::size_t i = fx.ground_taken_below; i < kGroundEffectSlots; ++i) {
    if (fx.slots[i].x == -1) {
      // The start is set to the found slot, not past it: the caller may refuse the mark and leave
      // the slot free, and the next search must find it again.
      fx.ground_taken_below = static_cast<std::uint16_t>(i);
      return &fx.slots[i];
    }
  }
  // With every ground slot taken, later searches end at once until the ground pass has aged the
  // marks and put the start back to 0.
  fx.ground_taken_below = static_cast<std::uint16_t>(kGroundEffectSlots);
  return nullptr;
}

void place(DosVehicleEffectSlot& slot, std::int32_t x, std::int32_t y, std::int16_t dx, std::int16_t dy) {
  slot.x = static_cast<std::int16_t>(x + dx);
  slot.y = static_cast<std::int16_t>(y + dy);
}

void drift_marks(const VehicleEffectView& v) {
  World& world = v.world;
  const MarkPair& m = kDrift[v.kind][v.direction];
  if ((cosmetic_draw(world, kDriftGate) & 1) == 0) return;
  // With no free slot the first mark is passed over, but the second still gets its draw.
  if (DosVehicleEffectSlot* first = first_free_ground_slot(v)) {
    // The style is written before the next draw decides, so a slot may hold a new style and still
    // be free; x alone tells whether it is taken.
    first->style = static_cast<std::uint8_t>(m.value);
    if ((cosmetic_draw(world, kDriftFirst) & 1) != 0) {
      place(*first, v.x, v.y, m.dx1, m.dy1);
      keep_test(world, *first);
      // Bit 7 of the age is a random choice between the two drift picture sets of the terrain row;
      // the low seven bits start the count at 0.
      first->age = static_cast<std::uint8_t>(cosmetic_draw(world, kDriftFirstAge) & 0x80);
      // Negated last, because keep_test needs the true y. From here on the sign tells a drift mark
      // from dust and burns.
      first->y = static_cast<std::int16_t>(-first->y);
    }
  }
  if ((cosmetic_draw(world, kDriftSecond) & 1) == 0) return;
  DosVehicleEffectSlot* second = first_free_ground_slot(v);
  if (second == nullptr) return;
  second->style = static_cast<std::uint8_t>(m.value);
  place(*second, v.x, v.y, m.dx2, m.dy2);
  keep_test(world, *second);
  second->age = static_cast<std::uint8_t>(cosmetic_draw(world, kDriftSecondAge) & 0x80);
  second->y = static_cast<std::int16_t>(-second->y);
}

void dust_marks(const VehicleEffectView& v) {
  World& world = v.world;
  const MarkPair& m = kDust[v.kind][v.direction];
  const bool jeep = v.kind == 0;
  // 0x40 lifts the style above 63, which slot_sprite reads as the other dust picture set; its mask
  // of 31 then drops the bit again.
  const auto style = static_cast<std::uint8_t>(m.value | (jeep ? 0x40 : 0));
  DosVehicleEffectSlot* slot = first_free_ground_slot(v);
  if (slot == nullptr) return;
  slot->style = style;
  // Zero in the low two bits skips the mark. The slot then stays free, and the second mark below
  // takes the same one.
  if ((cosmetic_draw(world, jeep ? 0x7459A : 0x74504) & 3) != 0) {
    place(*slot, v.x, v.y, m.dx1, m.dy1);
    keep_test(world, *slot);
    slot->age = 50;
  }
  slot = first_free_ground_slot(v);
  // With no slot left for the second mark its draw is not made, whereas drift_marks draws before
  // it searches.
  if (slot == nullptr) return;
  slot->age = 50;
  slot->style = style;
  if ((cosmetic_draw(world, jeep ? 0x745D0 : 0x7453A) & 3) != 0) {
    place(*slot, v.x, v.y, m.dx2, m.dy2);
    keep_test(world, *slot);
  }
}

// The smoke goes by fifths of the limit. With limit 100, a value above 80 gives nothing and makes
// no draw, 41 to 80 can give type 0 puffs, 21 to 40 type 1, and 20 or less both type 2 and type 1.
// The two lowest bands may also leave a burn mark. A limit of 0 to 4 makes the fifth zero, so a
// positive value then gives no smoke.
void damage_smoke(const VehicleEffectView& v, std::int32_t value, std::int32_t limit) {
  World& world = v.world;
  const std::int32_t j = limit / 5;
  if (value > 4 * j) return;
  if (value > 2 * j) {
    const bool light = value > 3 * j;
    if ((cosmetic_draw(world, light ? 0x74C9A : 0x74DBD) & 3) == 0) {
      spawn_random_smoke_puff(v, 0, light ? 0x74DA0 : 0x74E35, false);
    }
    return;
  }
  const bool above = value > j;
  const std::uint16_t gate = cosmetic_draw(world, above ? 0x74F5B : 0x7509C);
  // Passes when the low three bits are zero, or the low four in the lowest band. The burn is
  // placed without keep_test, so the kind of ground does not matter to it.
  if ((gate & (above ? 7 : 15)) == 0) {
    if (DosVehicleEffectSlot* slot = first_free_ground_slot(v)) {
      slot->style = static_cast<std::uint8_t>((cosmetic_draw(world, kBurnStyle) & 2) | 0x80);
      place(*slot, v.x, v.y, kBurnOffset[v.kind][0], kBurnOffset[v.kind][1]);
      // A burn counts down from 124 and is freed on reaching 0; slot_sprite changes its picture
      // when the age falls to 61 and to 30.
      slot->age = 124;
    }
  }
  if (above) {
    if ((cosmetic_draw(world, 0x74F6B) & 3) == 0) spawn_random_smoke_puff(v, 1, 0x74F76, false);
    return;
  }
  if ((cosmetic_draw(world, 0x750AC) & 3) == 0) spawn_random_smoke_puff(v, 2, 0x750B7, true);
  if ((cosmetic_draw(world, 0x750D4) & 3) != 0) spawn_random_smoke_puff(v, 1, 0x750DF, true);
}

// The sprite of a slot; negative for none. `row` is the terrain set's effect row.
std::int32_t slot_sprite(const DosVehicleEffectSlot& s, bool smoke, const TerrainFxRow& row) {
  const std::uint8_t dir = s.style & 7;
  // Type 2 is told by the style bit first, then type 1 by the sign of y. Type 1 has four pictures
  // a direction and type 0 seven, so direction 2 at age 3 gives 1171 + 3 + 8 = 1182 or 1259 + 3 +
  // 14 = 1276.
  if (smoke) {
    if ((s.style & 0x80) != 0) return 1593 + (s.age & 0x7F);
    if (s.y < 0) return 1171 + s.age + 4 * dir;
    return 1259 + s.age + 7 * dir;
  }
  if (s.y < 0) {
    const std::int32_t a = row[10];
    const std::int32_t b = row[11];
    if ((s.age & 0x80) != 0 && b >= 0) return b + (s.age & 0x7F);
    return a < 0 ? -1 : a + s.age;
  }
  if ((s.style & 0x80) != 0) {
    const std::int32_t k = s.age <= 30 ? 2 : s.age <= 61 ? 1 : 0;
    return 1623 + (s.style & 0x7F) + k;
  }
  const std::int32_t base = s.style > 63 ? row[9] : row[8];
  if (base < 0) return -1;
  // Dust counts its age down, so the picture number goes up: style 3 shows base + 3 from age 50 to
  // 8, base + 4 from 7 to 4, and base + 5 from 3 to 0.
  return (s.style & 31) + base - std::min(s.age >> 2, 2) + 2;
}

SDL_Texture* texture_of(std::int32_t sprite) {
  return sprite < 0 ? nullptr : native_sprite_texture(SpriteChoice{sprite, 0, false});
}

void age_ground_slot(DosVehicleEffectSlot& s, std::int32_t drift_life) {
  if (s.y < 0) {
    const auto& step = kDriftStep[s.style & 7];
    s.x = static_cast<std::int16_t>(s.x + step[0]);
    // y is held negated, so taking the step away from it moves the mark by the plain step on
    // screen: -100 with step 1 becomes -101, which is shown at 101.
    s.y = static_cast<std::int16_t>(s.y - step[1]);
    const std::int32_t next = (s.age & 0x7F) + 1;
    s.age = static_cast<std::uint8_t>((s.age & 0x80) | (next & 0x7F));
    if (next >= drift_life) s.x = -1;
    return;
  }
  const bool burn = (s.style & 0x80) != 0;
  const std::uint8_t before = s.age;
  s.age = static_cast<std::uint8_t>(s.age - 1);
  // A burn goes when its count reaches 0, dust one step later, after it has been shown at age 0;
  // dust that starts at 50 thus lives 51 ageing steps. The byte's wrap from 0 to 255 does not
  // show, because the slot is freed in the same step.
  if (burn ? s.age == 0 : before == 0) s.x = -1;
}

void age_smoke_slot(DosVehicleEffectSlot& s) {
  if ((s.style & 0x80) != 0) {
    const auto& drift = kPuffDrift[s.style & 7];
    s.x = static_cast<std::int16_t>(s.x + drift[0]);
    s.y = static_cast<std::int16_t>(s.y + drift[1]);
    if (++s.age >= 6) s.x = -1;
  } else if (s.y < 0) {
    // After its four pictures a type 1 puff turns into type 0: the positive y selects that set,
    // and age 5 leaves it the last two pictures.
    if (++s.age == 4) {
      s.age = 5;
      s.y = static_cast<std::int16_t>(-s.y);
    }
  } else if (++s.age > 6) {
    s.x = -1;
  }
}

// Gives the same picture numbers as the smoke branch of slot_sprite, with the type passed
// outright; a change to one has to be made in both.
std::int32_t puff_sprite(std::uint8_t type, std::uint8_t age, std::uint8_t direction) {
  if (type == 2) return 1593 + (age & 0x7F);
  if (type == 1) return 1171 + age + 4 * direction;
  return 1259 + age + 7 * direction;
}

}  // namespace

std::uint16_t cosmetic_draw(World& world, std::uint32_t call_site) {
  return cosmetic_random_raw(cosmetic_random(world.registry), call_site);
}

DosVehicleEffects& vehicle_effects(World& world) { return world.registry.ctx().emplace<DosVehicleEffects>(); }

std::optional<std::size_t> free_smoke_slot(const DosVehicleEffects& effects) {
  for (std::size_t i = kGroundEffectSlots; i < kVehicleEffectSlots; ++i) {
    if (effects.slots[i].x == -1) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> spawn_smoke_puff(const VehicleEffectView& v, std::uint32_t type, std::uint32_t variant,
                                            bool pair) {
  // Kind 0 takes variant 0 only. A caller that picked the variant at random has already spent its
  // draw by then, so the stream moves on all the same.
  if (v.kind == 0 && variant == 1) return std::nullopt;
  if (puff_blocked(v.world, v.x, v.y)) return std::nullopt;
  const std::optional<std::size_t> at = free_smoke_slot(v.effects);
  if (!at) return std::nullopt;
  // `pair` lets kind 3 borrow the row of kind 1. As an example of the offsets, kind 1 in direction
  // 2 at (200, 100) with variant 1 adds (-24, 4) and lands at (176, 104), which type 1 stores as y
  // -104.
  const std::size_t row = v.kind == 3 && pair ? 1 : table_kind(v.kind);
  const auto& offset = kPuffOffsets[row][v.direction & 7u];
  DosVehicleEffectSlot& slot = v.effects.slots[*at];
  const std::size_t k = variant == 1 ? 2 : 0;
  const auto y = static_cast<std::int16_t>(v.y + offset[k + 1]);
  slot.x = static_cast<std::int16_t>(v.x + offset[k]);
  slot.y = type == 1 ? static_cast<std::int16_t>(-y) : y;
  slot.age = 0;
  slot.style = static_cast<std::uint8_t>(v.direction | (type == 2 ? 0x80 : 0));
  return at;
}

void spawn_random_smoke_puff(const VehicleEffectView& v, std::uint32_t type, std::uint32_t call_site, bool pair) {
  const std::uint32_t variant = (cosmetic_draw(v.world, call_site) & 1) != 0 ? 0 : 1;
  spawn_smoke_puff(v, type, variant, pair);
}

void update_vehicle_effect_slot(World& world, std::int16_t x, std::int16_t y) {
  DosVehicleEffects& fx = vehicle_effects(world);
  // The request is dropped when every smoke slot is taken.
  if (const std::optional<std::size_t> at = free_smoke_slot(fx)) fx.slots[*at] = {x, y, 4, 0};
}

void emit_vehicle_ground_effects(World& world, Entity e, std::int32_t start_x, std::int32_t start_y) {
  Registry& r = world.registry;
  if (is_native_mode(world) || !r.all_of<Vehicle, Transform, Heading, Health, Animation, DosActorSlot>(e) ||
      r.all_of<Dying>(e)) {
    return;
  }
  const Transform at = r.get<Transform>(e);
  if (at.x == start_x && at.y == start_y) return;
  DosVehicleEffects& fx = vehicle_effects(world);
  // The two tail words are refreshed before the PathPending exit. They stand for what follows the
  // last slot and are read below when kind 0's puff takes that slot.
  if (const DosRockTerrain* rocks = r.ctx().find<DosRockTerrain>()) {
    const DosRockRecord& first = rocks->rock_records[0];
    fx.tail[0] = static_cast<std::uint16_t>(first.y * 16);
    fx.tail[1] = static_cast<std::uint16_t>(first.height | (first.coverage[0] << 8));
  }
  if (r.all_of<PathPending>(e)) return;

  const std::size_t kind = table_kind(r.get<Vehicle>(e).kind);
  // The tables count directions two eighths on from the heading, so heading 7 reads entry 1.
  const VehicleEffectView v{world, fx, static_cast<std::uint8_t>(kind),
                            static_cast<std::uint8_t>((r.get<Heading>(e).direction + 2) & 7), at.x, at.y};
  drift_marks(v);

  // The tread (or wheel) frame: tracks turn one way or the other by the drive direction, and the
  // dust and smoke follow once per turn of the frame.
  std::uint8_t f = r.get<Animation>(e).frame;
  bool emit = false;
  // Kind 0 has no early return: its dust and damage smoke follow on every step that moves it, and
  // `emit` only holds the extra puff back to every fourth.
  if (kind == 0) {
    f = static_cast<std::uint8_t>((f + 1) & 3);
    emit = f == 0;
  } else if (kind >= 4 || v.direction >= 4) {
    f = static_cast<std::uint8_t>(f + 1);
    if (static_cast<std::int8_t>(f) < 3) {
      r.get<Animation>(e).frame = f;
      return;
    }
    f = 0;
    emit = true;
  } else {
    f = static_cast<std::uint8_t>(f - 1);
    // The signed reading catches the wrap: 0 - 1 is 255 in the byte, read as -1, and the frame
    // goes back to 2.
    if (static_cast<std::int8_t>(f) >= 0) {
      r.get<Animation>(e).frame = f;
      return;
    }
    f = 2;
  }

  const Health& health = r.get<Health>(e);
  std::int32_t value = health.current;
  std::int32_t limit = health.max;
  if (kind == 0 && emit) {
    // The jeep's extra puff: its gauge is then read from the slot after the puff (the two tail
    // words after the last one), which the smoke below goes by.
    if (const std::optional<std::size_t> s = spawn_smoke_puff(v, 0, 0, false)) {
      if (*s + 1 < kVehicleEffectSlots) {
        const DosVehicleEffectSlot& next = fx.slots[*s + 1];
        // A following slot with y -104, age 3 and style 2 gives value 65432 and limit 515; the
        // value is far above 4 * 103, so no damage smoke comes of it.
        value = static_cast<std::uint16_t>(next.y);
        limit = static_cast<std::uint16_t>(next.age | (next.style << 8));
      } else {
        value = fx.tail[0];
        limit = fx.tail[1];
      }
    }
  }
  dust_marks(v);
  damage_smoke(v, value, limit);
  r.get<Animation>(e).frame = f;
}

void run_vehicle_effects_pass(World& world, std::uint32_t selector) {
  DosVehicleEffects& fx = vehicle_effects(world);
  Registry& drawn = world.drawn_registry;
  DosVehicleEffectSprites& sprites = drawn.ctx().emplace<DosVehicleEffectSprites>();
  // Selector 0 ages its slots on even passes and selector 1 on odd ones; the sprites are refreshed
  // on every pass either way.
  const bool advances = ((world.dos_pass ^ selector) & 1) == 0;
  const bool smoke = selector == 0;
  TerrainFxRow row{};
  terrain_fx_row(row, world.terrain_index);
  // The life is read from the full-game row even when `row` holds other pictures, so how long a
  // slot stays taken does not depend on the loaded bank.
  const std::int32_t drift_life = full_game_fx_row(world.terrain_index)[12];
  const std::size_t first = smoke ? kGroundEffectSlots : 0;
  const std::size_t last = smoke ? kVehicleEffectSlots : kGroundEffectSlots;
  for (std::size_t i = first; i < last; ++i) {
    DosVehicleEffectSlot& s = fx.slots[i];
    Entity e{static_cast<std::uint32_t>(sprites.ids[i])};
    const bool have = sprites.ids[i] != -1 && drawn.valid(e);
    if (s.x == -1) {
      if (have) {
        // The entity stays, without a picture, and is used again the next time this slot is
        // filled.
        if (Sprite* sprite = drawn.try_get<Sprite>(e)) sprite->texture = nullptr;
      }
      continue;
    }
    if (!have) {
      e = drawn.create();
      sprites.ids[i] = static_cast<std::int32_t>(to_integral(e));
      drawn.emplace<Transform>(e);
      drawn.emplace<Sprite>(e);
      drawn.emplace<DosVehicleEffectVisual>(e);
    }
    const bool raised = smoke || s.y < 0;
    get_or_add<DosVehicleEffectVisual>(drawn, e).raised = raised ? 1 : 0;
    get_or_add<Transform>(drawn, e) = Transform{s.x, std::abs(static_cast<std::int32_t>(s.y))};
    Sprite& sprite = get_or_add<Sprite>(drawn, e);
    sprite.z = raised ? 20 : -1;
    // Chosen before the ageing below, so a new slot is shown at its starting age at least once.
    sprite.texture = texture_of(slot_sprite(s, smoke, row));
    if (!advances) continue;
    if (smoke) {
      age_smoke_slot(s);
    } else {
      age_ground_slot(s, drift_life);
    }
  }
  if (advances && !smoke) fx.ground_taken_below = 0;  // aged marks may have freed their slots
}

void exhaust_step(World& world, std::uint8_t kind, std::uint8_t direction, std::int32_t x, std::int32_t y,
                  std::uint8_t type, std::uint8_t variant) {
  kind = static_cast<std::uint8_t>(table_kind(kind));
  if (kind == 0 && variant == 1) return;
  Registry& drawn = world.drawn_registry;
  // Puffs already done still count towards the 20 until the next step removes them.
  if (const Storage<NativeExhaust>* puffs = drawn.find_storage<NativeExhaust>(); puffs != nullptr && puffs->size() >= 20) {
    return;
  }
  if (puff_blocked(world, x, y)) return;
  // There is no `pair` here, so kind 3 reads its own row.
  const auto& offset = kPuffOffsets[kind][direction & 7];
  const std::size_t k = variant == 1 ? 2 : 0;
  const std::int32_t px = x + offset[k];
  const std::int32_t py = y + offset[k + 1];
  const Entity e = drawn.create();
  drawn.emplace<NativeExhaust>(e, NativeExhaust{type, static_cast<std::uint8_t>(direction & 7), 0, px, py, 0});
  drawn.emplace<Transform>(e, Transform{px, py});
  Sprite sprite;
  sprite.texture = texture_of(puff_sprite(type, 0, direction & 7));
  sprite.z = 900;
  sprite.scale = 1.0f;
  drawn.emplace<Sprite>(e, sprite);
}

namespace {

void age_native_puffs(World& world, std::uint32_t step) {
  Registry& drawn = world.drawn_registry;
  std::vector<Entity> done;
  for (const Entity e : drawn.view<NativeExhaust, Transform, Sprite>()) {
    NativeExhaust& p = drawn.get<NativeExhaust>(e);
    if (p.done != 0) {
      done.push_back(e);
      continue;
    }
    drawn.get<Sprite>(e).texture = texture_of(puff_sprite(p.type, p.age, p.direction));
    drawn.get<Transform>(e) = Transform{p.x, p.y};
    // Type 2 drifts on each step while the age moves only on every second one, so its six ages
    // take about twelve steps. In the slot array drift and age move together.
    if (p.type == 2) {
      p.x += kPuffDrift[p.direction & 7][0];
      p.y += kPuffDrift[p.direction & 7][1];
    }
    if (step % 2 == 0) {
      ++p.age;
      if (p.type == 1 && p.age == 4) {
        p.type = 0;
        p.age = 5;
      }
      if (p.age >= (p.type == 2 ? 6 : 7)) p.done = 1;
    }
  }
  for (const Entity e : done) drawn.destroy(e);
}

// A set bit 16 gives variant 0, just as a set low bit does in spawn_random_smoke_puff.
std::uint8_t variant_of(std::uint32_t draw) { return static_cast<std::uint8_t>(1 - ((draw >> 16) & 1)); }

void emit_native_exhaust(World& world, VehicleEffectClock& clock) {
  Registry& r = world.registry;
  // Copied first: the rhythm counters are added to the vehicles during the walk.
  std::vector<Entity> vehicles;
  for (const Entity e : r.view<Vehicle, Health, Transform, Heading, Velocity>(exclude<Dying>)) vehicles.push_back(e);
  for (const Entity e : vehicles) {
    const Health h = r.get<Health>(e);
    const Velocity vel = r.get<Velocity>(e);
    if (h.current < 1 || h.max < 1 || (vel.x == 0.0f && vel.y == 0.0f)) continue;
    const auto kind = static_cast<std::uint8_t>(table_kind(r.get<Vehicle>(e).kind));
    const auto d = static_cast<std::uint8_t>((r.get<Heading>(e).direction + 2) & 7);
    const Transform at = r.get<Transform>(e);
    // The counter plays the part of the tread frame: outside kind 0 it lets the smoke below
    // through on every third step, counting up or down by kind and direction. A vehicle that turns
    // in mid-count carries its number over.
    std::int32_t& c = get_or_add<VehicleEffectEmitter>(r, e).counter;
    if (kind == 0) {
      c = (c + 1) & 3;
      if (c == 0) exhaust_step(world, kind, d, at.x, at.y, 0, 0);
    } else if (kind >= 4 || d >= 4) {
      const std::int32_t was = c;
      c = was + 1;
      if (was < 2) continue;
      c = 0;
    } else {
      const std::int32_t was = c;
      c = was - 1;
      if (was > 0) continue;
      c = 2;
    }
    // With max 100, health 41 to 80 can give type 0, 21 to 40 type 1, and 20 or less type 2 and
    // type 1. All vehicles share clock.state, and a variant is drawn only after its gate has
    // passed, so adding or moving a draw changes the puffs that follow.
    const std::int32_t t = h.max / 5;
    if (h.current > 4 * t) continue;
    const std::uint32_t g = lcg_step(clock.state);
    if (h.current > t) {
      if ((g & 0x30000u) == 0) {
        const std::uint8_t type = h.current <= 2 * t ? 1 : 0;
        exhaust_step(world, kind, d, at.x, at.y, type, variant_of(lcg_step(clock.state)));
      }
      continue;
    }
    if ((g & 0x30000u) == 0) exhaust_step(world, kind, d, at.x, at.y, 2, variant_of(lcg_step(clock.state)));
    if ((lcg_step(clock.state) & 0x30000u) != 0) {
      exhaust_step(world, kind, d, at.x, at.y, 1, variant_of(lcg_step(clock.state)));
    }
  }
}

}  // namespace

void run_exhaust_pass(World& world, float elapsed) {
  if (!is_native_mode(world)) {
    run_vehicle_effects_pass(world, 0);
    return;
  }
  VehicleEffectClock& clock = world.registry.ctx().emplace<VehicleEffectClock>();
  // Time is turned into whole steps and the rest is kept: 0.2 s adds 3.5, so three steps run and
  // 0.5 waits. The small tolerance in the loop lets through a sum that rounding left just short of
  // 1.
  clock.accumulator += static_cast<double>(std::max(elapsed, 0.0f)) * 17.5;
  while (clock.accumulator + 0.000001 >= 1.0) {
    clock.accumulator -= 1.0;
    ++clock.steps;
    // Ageing comes before emitting, so a puff made in this step keeps its full life from age 0.
    age_native_puffs(world, clock.steps);
    emit_native_exhaust(world, clock);
  }
}

}  // namespace vorn
