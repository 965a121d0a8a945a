/*
 * Puts flames, smoke and bursts on damaged buildings, stepping 17.5 times a second. Each step
 * first refreshes a BuildingDamageFx record for every non-bridge building with health, then
 * compares the health lost with the bands of the table for its kind. An entry whose band is
 * reached starts, and from the next step on it adds its current frame to the record's sprite list,
 * which is rebuilt every step. Repair can stop an entry again. Starting entries and smoke may also
 * throw fireballs and steam puffs through spawn_building_fx_burst.
 */
#include "game/effects/building_damage.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "ecs/registry.hpp"
#include "game/effects/blast_fireballs.hpp"
#include "game/effects/factory_smoke.hpp"
#include "game/effects/steam_puffs.hpp"
#include "world/components/death_components.hpp"
#include "world/components/effect_clocks.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// One flame or smoke strip on a building. sprite < 0: a looping strip from -sprite; > 0: played
// once. band: the damage band that starts it (negative: with a burst; -2: only once destroyed).
struct BuildingFxEntry {
  // Offsets from the building's Transform; 32 is taken off dy wherever it is used.
  std::int32_t dx;
  std::int32_t dy;
  std::int32_t sprite;
  std::int32_t band;
  std::int32_t frames;
  // Clock steps each frame stays up: 4 frames with a delay of 2 make an eight-step loop.
  std::int32_t delay;
};

constexpr std::int32_t kDestroyedBand = -2;
constexpr std::int32_t kSmokeSprite = 1569;
constexpr std::int32_t kFirstBridgeKind = 6;

// An entry's position in its table is also its index into fx.states, so reordering a table hands
// running effects the state of another entry. Forts have no destroyed-only entries, because
// building_effects does not split their table into two groups.
constexpr std::array<BuildingFxEntry, 32> kFortEffects{{
    {117, 36, -1569, -5, 4, 2},
    {29, 69, -1569, -7, 4, 2},
    {110, 74, -1569, -6, 4, 2},
    {38, 58, -1569, -8, 4, 2},
    {78, 52, -1569, -8, 4, 2},
    {84, 69, -1555, 8, 8, 2},
    {95, 73, -1573, 8, 4, 2},
    {92, 79, -1581, 8, 4, 2},
    {135, 86, -1599, 6, 4, 2},
    {135, 97, -1573, 6, 4, 2},
    {110, 113, -1599, 8, 4, 2},
    {118, 123, -1573, 8, 4, 2},
    {48, 46, -1599, 5, 4, 2},
    {58, 54, -1587, 5, 6, 2},
    {78, 105, -1599, 3, 4, 2},
    {80, 113, -1587, 3, 6, 2},
    {12, 39, -1599, 1, 4, 2},
    {122, 60, -1599, 2, 4, 2},
    {86, 47, -1599, 7, 4, 2},
    {11, 86, -1599, 4, 4, 2},
    {41, 48, -1573, 1, 4, 2},
    {73, 55, -1573, 1, 4, 2},
    {66, 61, -1573, 5, 4, 2},
    {103, 55, -1573, 2, 4, 2},
    {22, 105, -1573, 8, 4, 2},
    {34, 123, -1573, 2, 4, 2},
    {58, 123, -1573, 6, 4, 2},
    {67, 115, -1573, 3, 4, 2},
    {99, 101, -1573, 3, 4, 2},
    {77, 122, -1573, 7, 4, 2},
    {88, 117, -1573, 4, 4, 2},
    {106, 122, -1573, 4, 4, 2},
}};
// Entries with band -2 replace the others once the building is destroyed; building_effects handles
// one group or the other in a step. A positive sprite such as 391 plays its 9 frames in nine steps
// and is then finished.
constexpr std::array<BuildingFxEntry, 20> kRadarEffects{{
    {17, 42, -1599, 3, 4, 2},
    {17, 43, 391, 3, 9, 1},
    {0, 18, -1569, 4, 4, 2},
    {7, 35, -1555, 4, 8, 2},
    {31, 38, -1599, 2, 4, 2},
    {32, 45, -1587, 2, 6, 2},
    {31, 39, 391, 2, 9, 1},
    {2, 38, -1573, 1, 4, 2},
    {8, 44, -1573, 1, 4, 2},
    {22, 51, -1573, 3, 4, 2},
    {43, 36, -1573, 2, 4, 2},
    {0, 12, -1569, -2, 4, 2},
    {10, 35, -1587, -2, 6, 2},
    {29, 38, -1599, -2, 4, 2},
    {29, 39, 391, -2, 9, 1},
    {24, 28, -1573, -2, 4, 2},
    {43, 37, -1573, -2, 4, 2},
    {4, 40, -1573, -2, 4, 2},
    {3, 55, -1573, -2, 4, 2},
    {28, 51, -1573, -2, 4, 2},
}};
constexpr std::array<BuildingFxEntry, 25> kRepairBayEffects{{
    {17, 12, -1569, 1, 4, 2},
    {37, 24, -1569, 4, 4, 2},
    {45, 41, -1555, 4, 8, 2},
    {30, 40, -1599, 2, 4, 2},
    {31, 49, -1587, 2, 6, 2},
    {30, 41, 391, 2, 9, 1},
    {15, 50, -1599, 3, 4, 2},
    {15, 51, 391, 3, 9, 1},
    {13, 29, -1573, 1, 4, 2},
    {28, 58, -1573, 1, 4, 2},
    {39, 60, -1573, 2, 4, 2},
    {50, 55, -1573, 3, 4, 2},
    {59, 63, -1573, 4, 4, 2},
    {18, 17, -1569, -2, 4, 2},
    {28, 40, -1587, -2, 6, 2},
    {7, 29, -1569, -2, 4, 2},
    {46, 36, -1599, -2, 4, 2},
    {47, 44, -1587, -2, 6, 2},
    {46, 37, 391, -2, 9, 1},
    {5, 31, -1573, -2, 4, 2},
    {59, 32, -1573, -2, 4, 2},
    {40, 49, -1573, -2, 4, 2},
    {7, 50, -1573, -2, 4, 2},
    {22, 66, -1573, -2, 4, 2},
    {38, 69, -1573, -2, 4, 2},
}};
// The longest table: fx.states must have room for its 34 entries. Bands -4 and -3 start at the
// same loss as 4 and 3, but with a burst.
constexpr std::array<BuildingFxEntry, 34> kRobotFactoryEffects{{
    {3, 25, -1569, -4, 4, 2},
    {11, 43, -1555, 4, 8, 2},
    {19, 10, -1569, -3, 4, 2},
    {27, 30, -1555, 3, 8, 2},
    {47, 28, -1599, 4, 4, 2},
    {48, 38, -1587, 4, 6, 2},
    {47, 29, 391, 4, 9, 1},
    {43, 49, -1599, 2, 4, 2},
    {44, 57, -1587, 2, 6, 2},
    {44, 50, 391, 4, 9, 1},
    {4, 30, -1573, 3, 4, 2},
    {35, 39, -1573, 1, 4, 2},
    {39, 40, -1573, 1, 4, 2},
    {43, 40, -1573, 2, 4, 2},
    {4, 47, -1573, 1, 4, 2},
    {15, 66, -1573, 4, 4, 2},
    {19, 67, -1573, 2, 4, 2},
    {13, 92, -1573, 3, 4, 2},
    {17, 96, -1573, 4, 4, 2},
    {22, 92, -1573, 3, 4, 2},
    {29, 11, -1569, -2, 4, 2},
    {0, 14, -1569, -2, 4, 2},
    {8, 31, -1555, -2, 8, 2},
    {27, 56, -1599, -2, 4, 2},
    {28, 63, -1587, -2, 6, 2},
    {27, 57, 391, -2, 9, 1},
    {27, 56, -1599, -2, 4, 2},
    {27, 57, 391, -2, 9, 1},
    {22, 28, -1573, -2, 4, 2},
    {44, 37, -1573, -2, 4, 2},
    {17, 56, -1573, -2, 4, 2},
    {36, 70, -1573, -2, 4, 2},
    {52, 61, -1573, -2, 4, 2},
    {30, 81, -1573, -2, 4, 2},
}};
constexpr std::array<BuildingFxEntry, 29> kVehicleFactoryEffects{{
    {28, 10, -1569, 4, 4, 2},
    {16, 26, -1569, 3, 4, 2},
    {24, 43, -1555, 3, 8, 2},
    {6, 18, -1599, 4, 4, 2},
    {7, 25, -1587, 4, 6, 2},
    {6, 19, 391, 4, 9, 1},
    {42, 49, -1599, 2, 4, 2},
    {43, 56, -1587, 2, 6, 2},
    {42, 50, 391, 2, 9, 1},
    {7, 64, -1599, 3, 4, 2},
    {7, 65, 391, 3, 9, 1},
    {50, 38, -1573, 1, 4, 2},
    {36, 57, -1573, 3, 4, 2},
    {44, 72, -1573, 2, 4, 2},
    {46, 80, -1573, 4, 4, 2},
    {15, 80, -1573, 1, 4, 2},
    {11, 81, -1573, 2, 4, 2},
    {13, 15, -1569, -2, 4, 2},
    {24, 36, -1587, -2, 6, 2},
    {31, 35, -1569, -2, 4, 2},
    {39, 52, -1555, -2, 8, 2},
    {37, 25, -1573, -2, 4, 2},
    {40, 65, -1573, -2, 4, 2},
    {53, 39, -1573, -2, 4, 2},
    {20, 61, -1573, -2, 4, 2},
    {9, 81, -1573, -2, 4, 2},
    {15, 81, -1573, -2, 4, 2},
    {40, 79, -1573, -2, 4, 2},
    {46, 81, -1573, -2, 4, 2},
}};

struct KindTable {
  std::span<const BuildingFxEntry> entries;
  std::int32_t divisor;
};

// The divisor sets the width of a band: a reference health of 100 over 5 gives 20 per band, so
// band 4 starts at 80 lost. Bridge kinds are turned away before this call, which leaves kind 5 for
// the default.
KindTable table_of(std::uint8_t kind) {
  switch (kind) {
    case 0:
    case 1:
      return {kFortEffects, 9};
    case 2:
      return {kRadarEffects, 5};
    case 3:
      return {kRepairBayEffects, 5};
    case 4:
      return {kRobotFactoryEffects, 5};
    default:
      return {kVehicleFactoryEffects, 5};
  }
}

bool is_fort_kind(std::uint8_t kind) { return kind <= 1; }

// The health the bands are measured against this step.
std::int32_t seen_health(const Registry& r, Entity e, const BuildingDamageFx& fx) {
  // A burn health, when present, overrides the building's own. Forts are measured one point lower,
  // so a fort with 1 health left already reads 0 and counts as destroyed.
  if (const FortBurnHealth* burn = r.try_get<FortBurnHealth>(e)) return burn->health;
  if (const Health* health = r.try_get<Health>(e)) {
    const Building* b = r.try_get<Building>(e);
    return b != nullptr && is_fort_kind(b->kind) ? std::max(health->current, 1) - 1 : health->current;
  }
  // With no health left to read, a fort holds its last value while any other kind reads as
  // destroyed. The kind comes from the record, which keeps what upkeep last wrote.
  return is_fort_kind(fx.kind) ? fx.previous_health : 0;
}

void upkeep(Registry& r) {
  r.view<Building, Health>().each([&](Entity e, const Building& b, const Health& health) {
    if (b.kind >= kFirstBridgeKind) return;
    BuildingDamageFx& fx = r.all_of<BuildingDamageFx>(e) ? r.get<BuildingDamageFx>(e) : r.emplace<BuildingDamageFx>(e);
    fx.kind = b.kind;
    // Forts lose one point here too, to match seen_health; otherwise an undamaged fort would show
    // a loss of 1.
    fx.health_reference = is_fort_kind(b.kind) ? std::max(health.max, 1) - 1 : health.max;
  });
}

void play(BuildingBurst& burst, BuildingDamageFx& fx, const BuildingFxEntry& entry, BuildingFxState& state) {
  const std::int32_t sprite = std::abs(entry.sprite) + state.frame;
  // When the sprite list is full the frame is not shown, but its timing below still runs on.
  if (fx.sprite_count < static_cast<std::int32_t>(kBuildingFxSlots)) {
    fx.sprites[static_cast<std::size_t>(fx.sprite_count++)] = BuildingFxSprite{entry.dx, entry.dy - 32, sprite};
  }
  // Just the first frame of a strip from 1569 matches. It is up for two steps of the eight-step
  // loop, so each loop makes two draws with a 1 in 32 chance of a puff.
  if (sprite == kSmokeSprite) {
    // Now and then the smoke throws a puff, one draw per shown frame.
    if (((lcg_step(burst.generator) >> 16) & 0x1Fu) == 0) spawn_building_fx_burst(burst, entry.dx + 5, entry.dy - 32, false, true);
  }
  if (--state.countdown > 0) return;
  state.countdown = entry.delay;
  if (++state.frame < entry.frames) return;
  // A looping strip starts over. A strip played once is marked finished, and building_effects then
  // passes it by.
  if (entry.sprite < 0) {
    state.frame = 0;
  } else {
    state.finished = 1;
  }
}

void start_test(BuildingBurst& burst, const BuildingFxEntry& entry, BuildingFxState& state, std::int32_t threshold,
                std::int32_t loss) {
  // A loss equal to the threshold is enough to start.
  if (threshold > loss) return;
  state.running = 1;
  // An effect stopped by repair keeps its countdown and frame, so it resumes where it left off.
  if (state.countdown == 0) state.countdown = entry.delay;
  // Destroyed-only entries burst with a fireball alone; other negative bands add a puff.
  if (entry.band < 0) spawn_building_fx_burst(burst, entry.dx, entry.dy - 32, true, entry.band != kDestroyedBand);
}

void building_effects(World& world, FactoryEffectClock& clock, Entity e, BuildingDamageFx& fx, const Transform& at) {
  const std::int32_t h = seen_health(world.registry, e, fx);
  const std::int32_t p = fx.previous_health;
  // The old value stays in p for the repair test below, as the record must hold the new one for
  // the next step.
  fx.previous_health = h;
  fx.sprite_count = 0;
  fx.destroyed = h < 1 ? 1 : 0;
  if (fx.kind >= kFirstBridgeKind) return;
  const KindTable table = table_of(fx.kind);
  const bool fort = is_fort_kind(fx.kind);
  BuildingBurst burst{world, at.x, at.y, clock.generator};
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    const BuildingFxEntry& entry = table.entries[i];
    BuildingFxState& state = fx.states[i];
    const bool destroyed_only = entry.band == kDestroyedBand;
    // Skipped entries keep their state untouched. Forts run their whole table, destroyed or not.
    if (!fort && (fx.destroyed != 0) != destroyed_only) continue;
    // The division drops the remainder: a fort reference of 299 gives 33 per band, so band 8
    // starts at 264.
    const std::int32_t threshold = destroyed_only ? 2 : (fx.health_reference / table.divisor) * std::abs(entry.band);
    // For a destroyed building other than a fort, the large loss passes the fixed threshold of 2
    // whatever its reference health.
    const std::int32_t loss = !fort && fx.destroyed != 0 ? 65534 : fx.health_reference - h;
    if (state.finished != 0) continue;
    // With a reference of 100, a divisor of 5 and band 2, the threshold is 40. A rise from 55 to
    // 60 leaves a loss of exactly 40, so the effect stops and restarts, with a new burst if its
    // band is negative; a rise to 61 leaves 39 and it stays off.
    if (p < h && state.running != 0 && !destroyed_only && threshold >= loss) {
      // Repaired below the band: the effect stops (and may start again at once on the band's edge).
      state.running = 0;
      start_test(burst, entry, state, threshold, loss);
    } else if (state.running != 0) {
      play(burst, fx, entry, state);
    } else {
      start_test(burst, entry, state, threshold, loss);
    }
  }
}

// upkeep comes before the effects, so a new building gets its record and is tested in the same
// step. It is a separate loop because it adds the very component the second loop walks over. Steam
// puffs step last, after the effects that throw them.
void clock_step(World& world, FactoryEffectClock& clock, bool legacy) {
  clock.phase = clock.phase == 0 ? 1 : 0;
  if (legacy) run_factory_smoke_pass(world, clock.phase != 0);
  Registry& r = world.registry;
  upkeep(r);
  r.view<BuildingDamageFx, Transform>().each([&](Entity e, BuildingDamageFx& fx, const Transform& at) {
    building_effects(world, clock, e, fx, at);
  });
  step_steam_puffs(world);
}

}  // namespace

void spawn_building_fx_burst(BuildingBurst& burst, std::int32_t dx, std::int32_t dy, bool fireball, bool puff) {
  const std::int32_t x = burst.x + dx;
  const std::int32_t y = burst.y + dy;
  // Damage 0 gives the smallest fireball, and without a splash the terrain set is not looked at.
  // At that size the 16 added to x cancels the 16 spawn_death_effect takes off. When all fireball
  // slots are busy, this one is left out.
  if (fireball) spawn_death_effect(burst.world.registry, x + 16, y + 26, 0, false, 3);
  // The cap is tested before the draw, so a puff that is refused does not advance the generator.
  if (!puff || count_steam_and_explosions(burst.world, false) > kSteamPuffCap - 1) return;
  // Two bits of the draw choose a variant from 0 to 3.
  const auto variant = static_cast<std::int32_t>((lcg_step(burst.generator) >> 16) & 3u);
  make_steam_puff(burst.world, x, y + 24, variant);
}

void run_building_damage_fx_pass(World& world, float elapsed, bool legacy) {
  FactoryEffectClock& clock = world.registry.ctx().emplace<FactoryEffectClock>();
  clock.accumulator += static_cast<double>(elapsed) * 17.5;
  // A long frame runs several steps: one second gives 17 and leaves half a step in the
  // accumulator. The small tolerance lets a sum just under 1 count as a whole step.
  while (clock.accumulator + 0.000001 >= 1.0) {
    clock.accumulator -= 1.0;
    clock_step(world, clock, legacy);
  }
}

}  // namespace vorn
