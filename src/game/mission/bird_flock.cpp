/*
 * Startles the birds of the flock when a unit comes under them. start_bird_flock compares the
 * unit's position with the slots of the shared DosBirdFlock record in two boxes: a bird in the
 * wide one makes the unit look up and may set off sounds, and one in the narrow one is also marked
 * in its state and loses feathers through throw_feathers.
 */
#include <cstdlib>

#include "dos/graphics/sprite_bank.hpp"
#include "ecs/registry.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "game/effects/effect_services.hpp"
#include "game/groups/infantry_idle.hpp"
#include "game/mission/mission_start.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Flock sprite per terrain in the original order; city and volcanic birds never take off.
constexpr std::int32_t kFlockSprite[5] = {2409, 2411, -1, -1, 2410};
constexpr std::uint32_t kParticleSites[5] = {0x6295f, 0x62974, 0x629b2, 0x629bf, 0x629cc};

// |d| <= 6 as the original tested it: negate when bit 15 is set, then read the low half as an i16.
bool within_six(std::int32_t d) {
  // The test works on 16 bits: -4 has bit 15 set and is negated to 4, which passes, and 65533
  // turns into 3 and passes too.
  const std::uint32_t u = static_cast<std::uint32_t>(d);
  const std::uint32_t m = (u & 0x8000u) != 0 ? 0u - u : u;
  return static_cast<std::int16_t>(m & 0xFFFFu) <= 6;
}

void throw_feathers(World& world, const DosBird& slot, std::int32_t sprite) {
  for (int i = 0; i < 16; ++i) {
    // A refused feather is skipped together with its five draws, and the next one asks again.
    if (!particle_room(world)) continue;
    const std::uint32_t v1 = dos_fx_random(world, kParticleSites[0]);
    const std::uint32_t v2 = dos_fx_random(world, kParticleSites[1]);
    const std::uint32_t v3 = dos_fx_random(world, kParticleSites[2]);
    const std::uint32_t v4 = dos_fx_random(world, kParticleSites[3]);
    const std::uint32_t v5 = dos_fx_random(world, kParticleSites[4]);
    BlastBody body;
    body.base_x = static_cast<std::int16_t>(slot.x - 160);
    body.base_y = static_cast<std::int16_t>(slot.y - 92);
    body.x = 0;
    body.y = 0;
    body.z = static_cast<std::int16_t>(-slot.altitude);
    // One draw serves both directions, each -7 to 8: 0x5A2 gives vx 2 - 7 = -5 and vy 5 - 7 = -2.
    body.vx = static_cast<std::int32_t>(v1 & 0xF) - 7;
    body.vy = static_cast<std::int32_t>((v1 >> 8) & 0xF) - 7;
    body.vz = -static_cast<std::int32_t>(v2 & 7);
    body.gravity_countdown = 2;
    body.life = 500;
    body.frame = 0;
    body.sprite_base = sprite + kRawSpriteIndexBase;
    body.frame_count = 1;
    body.gravity_period = 2;
    body.frame_delay = 1;
    body.frame_delay_counter = static_cast<std::int32_t>(v5 & 7);
    body.spin = static_cast<std::int32_t>(v4 & 0x1F);
    body.angle = static_cast<std::int32_t>(v3 & 0x7F);
    body.friction = 1;
    body.turning = 1;
    body.kind = 15;
    body.team = 0;
    body.bounce = 0;
    body.pool_slot = -1;
    body.step_accumulator = 0.0;
    spawn_blast_body(world.registry, body, 0);
  }
}

}  // namespace

void start_bird_flock(World& world, Entity entity) {
  Registry& r = world.registry;
  DosBirdFlock* flock = r.ctx().find<DosBirdFlock>();
  if (flock == nullptr || flock->full_bank != 1) return;
  // An index out of range falls back to 3, whose sprite is -1, so nothing happens.
  const int terrain = world.terrain_index >= 0 && world.terrain_index < 5 ? world.terrain_index : 3;
  const std::int32_t sprite = kFlockSprite[terrain];
  if (sprite < 0 || !r.valid(entity)) return;
  const Transform* t = r.try_get<Transform>(entity);
  if (t == nullptr) return;
  const std::int32_t x = t->x;
  const std::int32_t y = t->y;
  const std::uint32_t X = static_cast<std::uint32_t>(x) & 0xFFFFu;
  const std::int32_t Y = static_cast<std::int32_t>(static_cast<std::uint32_t>(y) & 0xFFFFu);

  int near = 0;
  for (DosBird& slot : flock->slots) {
    // The mask includes 0x80, the bit set below, so a bird gives its feathers only once while that
    // bit stays.
    if (slot.x == -1 || (slot.state & 0xB8) != 0) continue;
    const std::uint32_t H = static_cast<std::uint16_t>(slot.x);
    // The start test adds the draw offset as an unsigned byte; flying birds, the only ones it
    // looks at, have it at 0.
    const std::int32_t L = static_cast<std::uint16_t>(slot.y + static_cast<std::uint8_t>(slot.draw_offset));
    // Two sums stand in for |X - H| <= 8, since an unsigned difference would wrap. For a unit at
    // (100, 200) the bird must be at x 92 to 108 and y 168 to 184.
    if (!(H <= X + 8 && X <= H + 8 && Y - 32 <= L && L <= Y - 16)) continue;
    ++near;
    // For the same unit this narrows to x 94 to 106 and y 170 to 182.
    if (!within_six(x - static_cast<std::int32_t>(H)) || !within_six(y - 24 - slot.y)) continue;
    slot.state |= 0x80;
    throw_feathers(world, slot, sprite);
  }
  if (near == 0) return;
  infantry_start_look(world, entity);
  // The gate is claimed only for a unit within earshot, so one elsewhere does not use it up.
  if (in_sound_viewport(r, x, y) && claim_dos_sound_gate(world, 1, true)) {
    play_dos_fx_sound(r, 27);
    play_dos_fx_sound(r, 121);
  }
}

}  // namespace vorn
