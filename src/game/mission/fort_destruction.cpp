/*
 * Turns elapsed time into whole ticks for each fort under demolition and, on two of them, throws
 * particle bodies around it. The pass keeps the unused part of a tick in the fort's own record, so
 * a long step runs through several phases in order and a short one may run none. hail and rubble
 * draw places and hand a BodySpec to spawn_body, which adds the motion draws. The draws sit in
 * separate statements, which fixes their order.
 */
#include "game/mission/fort_destruction.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "ecs/registry.hpp"
#include "game/effects/effect_services.hpp"
#include "world/components/death_components.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::int32_t kLastPhase = 17;
constexpr std::array<int, 4> kHailSize{4, 6, 8, 12};
constexpr std::array<int, 4> kRubbleSize{8, 12, 16, 24};
constexpr std::array<std::int32_t, 5> kRubbleSprites{1479, 1491, 1503, 1515, 1527};

// Trace ids of the draws, one per place in the original code.
constexpr std::uint32_t kSiteHailX = 0x13323;
constexpr std::uint32_t kSiteHailY = 0x1332a;
constexpr std::uint32_t kSiteRubbleSprite = 0x1340b;
constexpr std::uint32_t kSiteRubbleY = 0x13428;
constexpr std::uint32_t kSiteRubbleX = 0x13432;
constexpr std::uint32_t kSiteSpeed = 0x623c0;
constexpr std::uint32_t kSiteSpeedZ = 0x623d5;
constexpr std::uint32_t kSiteSpin = 0x62881;

struct BodySpec {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t sprite = 0;
  std::int32_t frames = 1;
  std::int32_t life = 0;
  std::int32_t frame_delay = 0;
  std::int32_t kind = 0;
  std::int32_t speed_z_base = 0;
};

// The position draws are made for every body; the body itself only below the particle cap (of the
// raw detail level), and only then its motion draws.
void spawn_body(World& world, const BodySpec& spec) {
  if (live_particle_count(world.registry) >= particle_cap(world)) return;
  const std::uint32_t r4 = dos_fx_random(world, kSiteSpeed);
  const std::uint32_t r5 = dos_fx_random(world, kSiteSpeedZ);
  const std::uint32_t r6 = dos_fx_random(world, kSiteSpin);
  BlastBody body;
  body.base_x = spec.x;
  body.base_y = spec.y;
  body.x = 0;
  body.y = 0;
  body.z = 0;
  // One draw serves both axes: bits 0 to 4 give vx and bits 8 to 12 vy, each from -16 to 15. With
  // r4 = 0x0a1f, vx is 31 - 16 = 15 and vy is 10 - 16 = -6.
  body.vx = static_cast<std::int32_t>(r4 & 0x1f) - 16;
  body.vy = static_cast<std::int32_t>((r4 >> 8) & 0x1f) - 16;
  body.vz = spec.speed_z_base - static_cast<std::int32_t>(r5 & 3);
  body.gravity_countdown = 4;
  body.life = spec.life;
  body.frame = 0;
  body.sprite_base = spec.sprite;
  body.frame_count = spec.frames;
  body.gravity_period = 4;
  body.frame_delay = spec.frame_delay;
  body.frame_delay_counter = spec.frame_delay;
  const std::int32_t spin = static_cast<std::int32_t>(r6 & 0x3f) - 32;
  // Spin runs from -32 to 31; exactly 0 becomes 6, so no body starts with zero spin.
  body.spin = spin == 0 ? 6 : spin;
  body.angle = 0;
  body.friction = 1;
  body.turning = 1;
  body.kind = spec.kind;
  body.team = 1;
  body.terrain_class = 0;
  body.bounce = 0;
  body.pool_slot = -1;
  body.step_accumulator = 0.0;
  spawn_blast_body(world.registry, body, 0);
}

void hail(World& world, std::int32_t x, std::int32_t y, int detail) {
  for (int i = 0; i < kHailSize[static_cast<std::size_t>(detail)]; ++i) {
    const std::uint32_t r1 = dos_fx_random(world, kSiteHailX);
    const std::uint32_t r2 = dos_fx_random(world, kSiteHailY);
    // The two parts add up to 0 to 94, which puts bx between x - 128 and x - 34; by lies between y
    // - 76 and y - 13. With r1 = 0x2010 the offset is 16 + 32 - 128 = -80.
    const std::int32_t bx = x + static_cast<std::int32_t>(r1 & 0x1f) + static_cast<std::int32_t>((r1 >> 8) & 0x3f) - 128;
    const std::int32_t by = y + static_cast<std::int32_t>(r2 & 0x3f) - 76;
    // sprite, frames, life, frame delay, kind, speed z base
    const BodySpec spec{bx, by, 457, 8, 28, 4, 7, -3};
    spawn_body(world, spec);
  }
}

void rubble(World& world, std::int32_t x, std::int32_t y, std::uint8_t team, int detail) {
  for (int i = 0; i < kRubbleSize[static_cast<std::size_t>(detail)]; ++i) {
    const std::uint32_t r1 = dos_fx_random(world, kSiteRubbleSprite);
    const std::uint32_t r2 = dos_fx_random(world, kSiteRubbleY);
    const std::uint32_t r3 = dos_fx_random(world, kSiteRubbleX);
    // A 0..1 part plus a 0..3 part gives 0 to 4, which stays inside the five sprites and favours
    // the middle three. r1 = 0x0301 gives 1 + 3 = 4, sprite 1527.
    const std::int32_t sprite = kRubbleSprites[(r1 & 1) + ((r1 >> 8) & 3)];
    const std::int32_t by = y + static_cast<std::int32_t>(r2 & 0x7f) - 92;
    const std::int32_t bx = x + static_cast<std::int32_t>(r3 & 0x7f) - 160;
    const BodySpec spec{bx, by, sprite, 12, 400, 0, 5, -4};
    spawn_body(world, spec);
  }
  // The wrecked fort itself, in the red side's picture or the other one.
  const BodySpec last{x - 83, y - 59, team == 1 ? 1145 : 1149, 1, 400, 0, 5, -4};
  // The wreck passes the same cap test as the rubble, so it too is dropped when the cap is
  // reached.
  spawn_body(world, last);
}

}  // namespace

void run_fort_destruction_pass(World& world, float step_seconds) {
  Registry& r = world.registry;
  // In single precision as the original counts it, then widened.
  const float ticks = std::max(step_seconds, 0.0f) * 17.5f;
  // A NaN step passes through std::max unchanged; this comparison is what turns it into 0.
  const double increment = static_cast<double>(ticks > 0.0f ? ticks : 0.0f);
  // Bodies are new entities: walk a copy of the forts.
  std::vector<Entity> forts;
  for (const Entity e : r.view<FortDestruction, Transform>()) forts.push_back(e);
  for (const Entity e : forts) {
    if (!r.valid(e) || !r.all_of<FortDestruction, Transform>(e)) continue;
    r.get<FortDestruction>(e).tick_fraction += increment;
    while (true) {
      FortDestruction& d = r.get<FortDestruction>(e);
      // The small tolerance counts a fraction that rounding left just short of 1 as a full tick. A
      // 0.1 second step adds 1.75: one phase now with 0.75 left, then two phases on the next such
      // step with 0.5 left.
      if (!(d.tick_fraction + 0.000001 >= 1.0 && d.phase < kLastPhase)) break;
      d.tick_fraction -= 1.0;
      d.phase += 1;
      const bool hail_now = d.phase == 15 && d.builtin_sequence != 0;
      const bool rubble_now = d.phase == 16 && d.builtin_debris != 0;
      if (!hail_now && !rubble_now) continue;
      const Transform t = r.get<Transform>(e);
      // The viewport test comes first, so a fort out of view does not claim the sound gate.
      if (in_sound_viewport(r, t.x, t.y) && claim_dos_sound_gate(world, 0, true)) play_dos_fx_sound(r, 1);
      // Clamped because it indexes the four-entry size tables.
      const int detail = std::clamp(world.fx_detail, 0, 3);
      if (hail_now) {
        hail(world, t.x, t.y, detail);
      } else {
        const OwnerTeam* owner = r.try_get<OwnerTeam>(e);
        rubble(world, t.x, t.y, owner != nullptr ? owner->team : 0, detail);
      }
    }
  }
}

}  // namespace vorn
