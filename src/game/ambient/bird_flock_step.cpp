/*
 * Advances and draws the birds, one record at a time. run_bird_flock puts a live bird's picture on
 * the draw list first, then, when its tick is due, moves it through ground_phase or fly. Inside
 * fly the turn, wing frame, altitude and position advance, and only a bird that is not turning,
 * climbing or sinking may begin something new in steer and choose_altitude. The state and
 * altitude_mode bits carry a manoeuvre from step to step. Movement draws from the world's
 * generator, so adding, dropping or reordering a draw changes what happens later; bird calls use
 * the cosmetic generator.
 */
#include "game/ambient/bird_flock_step.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "ecs/registry.hpp"
#include "game/dos_pass/small_ops.hpp"
#include "game/effects/effect_services.hpp"
#include "game/effects/particle_spawners.hpp"
#include "game/groups/infantry_idle.hpp"
#include "game/mission/mission_start.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// state bits
constexpr std::uint8_t kTurning = 0x01;
constexpr std::uint8_t kTurnLeft = 0x02;
constexpr std::uint8_t kLanding = 0x08;
constexpr std::uint8_t kTakingOff = 0x10;
constexpr std::uint8_t kWalking = 0x20;
constexpr std::uint8_t kGliding = 0x40;
constexpr std::uint8_t kFalling = 0x80;
// altitude_mode bits
constexpr std::uint8_t kSinking = 0x01;
constexpr std::uint8_t kClimbing = 0x02;
constexpr std::uint8_t kShadow = 0x0C;
constexpr std::uint8_t kMoving = 0x40;

constexpr std::int16_t kTopAltitude = 34;
constexpr int kBirdCallSound = 122;
constexpr std::int32_t kFeatherSprite = 250;
constexpr std::int32_t kFeatherKind = 6;

// Flight steps of magnitude 3 by direction >> 3, clockwise from north.
constexpr std::array<std::array<std::int8_t, 2>, 32> kFlightStep{{
    {0, -3}, {1, -3}, {2, -3}, {2, -3}, {3, -3}, {3, -2}, {3, -2}, {3, -1},
    {3, 0},  {3, 1},  {3, 2},  {3, 2},  {3, 3},  {2, 3},  {2, 3},  {1, 3},
    {0, 3},  {-1, 3}, {-2, 3}, {-2, 3}, {-3, 3}, {-3, 2}, {-3, 2}, {-3, 1},
    {-3, 0}, {-3, -1}, {-3, -2}, {-3, -2}, {-3, -3}, {-2, -3}, {-2, -3}, {-1, -3},
}};
// Ground steps of landing and take-off by direction >> 5, read as (L[k], L[k + 1]).
constexpr std::array<std::int32_t, 9> kGroundStep{0, 1, 1, 1, 0, 1, -1, 1, 0};
// The landing probe by direction >> 5, read as (P[k], P[k + 1]).
constexpr std::array<std::int32_t, 8> kLandingProbe{0, 0, 48, 32, 0, 32, -48, 32};

struct Flock {
  World& world;
  DosBirdFlock& flock;
  const UnitSpeechViewport* view;
  DosCosmeticRandom* cosmetic;  // taken when a bird in view first calls
  std::int32_t width;
  std::int32_t height;
  std::uint8_t interval;
};

// Each quarter of the compass has its own run of pictures, and flight_frame_end is one past the
// last. With 8 frames per quarter, direction 64 gives q = 1 and the run from flight_sprite + 8 up
// to but not including flight_sprite + 16.
void set_frame_quarter(DosBird& b) {
  const std::int32_t q = b.direction >> 6;
  b.flight_frame_first = static_cast<std::int16_t>(b.flight_sprite + q * b.frames_per_quarter);
  b.flight_frame_end = static_cast<std::int16_t>(b.flight_sprite + b.frames_per_quarter * (q + 1));
}

void show(Flock& f, const DosBird& b) {
  std::int32_t sprite = 0;
  std::int32_t dx = b.x;
  std::int32_t dy = b.y;
  // Tested first because a sinking or gliding bird holds one still picture per quarter and ignores
  // b.frame.
  if ((b.altitude_mode & kSinking) != 0 || (b.state & kGliding) != 0) {
    sprite = b.glide_sprite + (b.direction >> 6);
  } else if ((b.state & (kLanding | kTakingOff)) != 0) {
    sprite = b.landing_sprite + b.frame;
    dy = b.y + 4;
    if ((b.direction & 0x7F) == 64) dx = b.x + 4;
  } else {
    // w is 1 for a walking bird and 0 for a flying one, so the 4-pixel shift below applies on the
    // ground only.
    const std::int32_t w = (b.state >> 5) & 1;
    sprite = (w != 0 ? b.walk_sprite : b.flight_frame_first) + b.frame;
    dx = b.x + 4 * w;
    dy = b.y + 4 * w;
  }
  // Without a viewport no bird is drawn or calls, but the caller still moves it.
  if (f.view == nullptr) return;
  const std::int32_t vx = static_cast<std::int16_t>(dx - f.view->x);
  const std::int32_t vy = dy - f.view->y;
  // The margin of 128 on the left and top keeps a picture whose corner lies outside the view while
  // its body may reach into it.
  if (vx < -128 || vx > f.view->w || vy < -128 || vy > f.view->h) return;
  Registry& r = f.world.registry;
  if (f.cosmetic == nullptr) f.cosmetic = &cosmetic_random(r);
  // One value in 128 makes a bird in view call. This line runs only for birds in view, so a draw
  // from the world's generator here would make the simulation depend on the camera.
  if ((cosmetic_random_raw(*f.cosmetic, 518602) & 0x7F) == 0) play_dos_fx_sound(r, kBirdCallSound);
  DosBirdDraw draw;
  draw.sprite = static_cast<std::uint16_t>(sprite);
  draw.x = dx;
  if ((b.altitude_mode & kShadow) != 0) {
    draw.y = static_cast<std::int8_t>(b.draw_offset - 96) + dy + 96;
    draw.height = (b.altitude >> 1) & 0xFF;
    draw.shadow = (b.altitude_mode >> 2) & 1;
    draw.shadow_frame = b.shadow_frame;
  } else {
    draw.y = dy + static_cast<std::int8_t>(b.draw_offset - 64);
  }
  f.flock.draws.push_back(draw);
}

// A falling bird that reached the ground: feathers, and a new bird in the first free record.
void crash(Flock& f, std::size_t i) {
  DosBird& b = f.flock.slots[i];
  const std::uint16_t r = dos_rng_next(f.world, 404421);
  const std::int32_t x = b.x;
  const std::int32_t y = b.y;
  // The low four bits of the draw give 32 to 47 feathers.
  for (std::uint32_t n = 32 + (r & 15u); n > 0; --n) {
    spawn_fx_particles(f.world, x - 154, y - 80, 1, kFeatherSprite, kFeatherKind, false);
  }
  // The record must be free before the allocation, so that the new bird can take it.
  b.x = -1;
  alloc_dos_effect_slot(f.flock, 256, -64, 128, f.interval,
                        dos_bird_sprites(f.world.terrain_index, f.flock.full_bank == 1), true);
  // A new bird that took this record waits before it is drawn or moves.
  f.flock.slots[i].wait = 100;
}

// Landing, walking and take-off; true when a finished take-off goes on flying in this pass.
bool ground_phase(Flock& f, DosBird& b) {
  // choose_altitude starts a landing only on a multiple of 64, which makes k even and sy 1:
  // landing moves down the screen and take-off moves up it, whatever the heading.
  const std::size_t k = b.direction >> 5;
  const std::int32_t sx = kGroundStep[k];
  const std::int32_t sy = kGroundStep[k + 1];
  const std::uint8_t old = b.frame;
  if ((b.state & kLanding) != 0) {
    // The approach slows as the count runs down. From 6, counts 6 to 4 move 3 pixels sideways a
    // step and counts 3 to 1 move 1; at four steps a count an eastward landing covers 36 + 12 = 48
    // pixels, the x of its landing probe.
    const std::int32_t s = b.step_count;
    const std::int32_t m = s < 4 ? 1 : s < 8 ? 2 : 3;
    const std::int32_t n = m - 1;
    b.x = static_cast<std::int16_t>(b.x + sx * (m + n));
    b.y = static_cast<std::int16_t>(b.y + sy * n);
    ++b.draw_offset;
    ++b.frame;
    if (old != ((b.direction >> 4) | 3)) return false;
    b.frame = static_cast<std::uint8_t>(((b.direction >> 6) & 3) * 4);
    if (b.step_count-- != 1) return false;
    // The mask clears the landing, walking and falling bits first, so adding kWalking cannot carry
    // into another bit.
    b.state = static_cast<std::uint8_t>((b.state & 0x57) + kWalking);
    b.y = static_cast<std::int16_t>(b.y + 1);
    const std::uint16_t r = dos_rng_next(f.world, 520312);
    // Gives a walk of 3, 7, 11 or 15 counts.
    b.step_count = static_cast<std::uint8_t>(((r >> 2) & 3) * 4 + 3);
    return false;
  }
  if ((b.state & kWalking) != 0) {
    ++b.frame;
    if (old != ((b.direction >> 4) | 3) - 1) return false;
    const std::uint16_t r = dos_rng_next(f.world, 520120);
    // Restarting at the first picture makes the next count last three steps; restarting two
    // pictures on makes it last one.
    b.frame = static_cast<std::uint8_t>(((b.direction >> 6) & 3) * 4 + 2 * ((r >> 1) & 1));
    if (b.step_count-- != 1) return false;
    b.state = static_cast<std::uint8_t>((b.state & 0xCF) + kTakingOff);
    if (b.direction == 64) b.x = static_cast<std::int16_t>(b.x + 2);
    if (b.direction == 192) b.x = static_cast<std::int16_t>(b.x - 2);
    b.step_count = b.walk_length;
    b.frame = static_cast<std::uint8_t>((b.direction >> 4) | 3);
    return false;
  }
  // The unsigned subtraction makes this true for counts 5 to 9 only. A take-off of 6 counts so
  // starts with 2 pixels sideways and 1 up, and from count 4, where the subtraction wraps to 255,
  // goes on with 3 and 2.
  const bool late = static_cast<std::uint8_t>(b.step_count - 5) <= 4;
  b.x = static_cast<std::int16_t>(b.x + sx * (late ? 2 : 3));
  b.y = static_cast<std::int16_t>(b.y - sy * (late ? 1 : 2));
  --b.draw_offset;
  --b.frame;
  if (old != (b.direction >> 6) * 4 + 1) return false;
  b.frame = static_cast<std::uint8_t>((b.direction >> 4) | 3);
  if (b.step_count-- != 1) return false;
  // Landing adds 24 to draw_offset but the 18 steps of take-off remove only 18. Heading north the
  // remaining 6 go into y here, since fly sets draw_offset back to 0.
  if (b.direction == 0) b.y = static_cast<std::int16_t>(b.y + b.draw_offset);
  b.state &= 0x6F;
  // choose_altitude counts these 20 down at altitude 0 before the bird may look for a landing
  // place again.
  b.step_count = 20;
  b.frame = 0;
  // Overrides the interval set by the caller, so the bird is due again in the very next pass.
  b.tick = 1;
  return true;
}

// The turn only starts here; fly carries it out by 2 units a step, downwards because of kTurnLeft.
void turn_toward(DosBird& b, std::uint8_t direction) {
  b.target_direction = direction;
  b.state |= kTurning | kTurnLeft;
}

// Turns away from the map edges, else now and then a random turn.
void steer(Flock& f, DosBird& b) {
  const std::int32_t x = b.x;
  const std::int32_t y = b.y;
  const std::uint8_t d = b.direction;
  // Each edge reacts only to a bird heading towards it, and its target lies below the present
  // direction, modulo 256, to suit the left turn. At the left edge a bird flying west at 192 turns
  // down towards 128, south. Inside the left or right margin the top and bottom edges are not
  // tested.
  if (x < 65) {
    if (d >= 129) return turn_toward(b, 128);
  } else if (x + 32 < f.width - 64) {
    if (y >= 65) {
      if (d >= 65 && d <= 192 && y + 32 >= f.height - 64) return turn_toward(b, 64);
    } else if (d >= 193 || d <= 63) {
      return turn_toward(b, 192);
    }
  } else if (d >= 1 && d <= 128) {
    return turn_toward(b, 0);
  }
  // 2176 of the 65536 possible values pass, about one in 30.
  if (dos_rng_next(f.world, 519314) >= 2176) return;
  const std::uint16_t r = dos_rng_next(f.world, 519325);
  // Drops what a left turn leaves over, such as 134 back to 128. With a draw of 1 the target is
  // then ((128 + 32) & 0xC0) - 64 = 64; a masked value of 0 wraps to 192.
  b.direction &= 0xF0;
  b.target_direction = static_cast<std::uint8_t>(((b.direction + ((r >> 4) & 3) * 32) & 0xC0) - 64);
  b.state = ((r >> 5) & 1) != 0 ? static_cast<std::uint8_t>((b.state & ~3) + 1) : static_cast<std::uint8_t>(b.state | 3);
}

// All four corners of a 16-pixel square must have terrain class 2, so one bad corner rejects the
// place.
bool landing_ground(const World& world, std::int32_t x, std::int32_t y) {
  for (const auto& [ox, oy] : {std::pair{0, 0}, std::pair{16, 0}, std::pair{0, 16}, std::pair{16, 16}}) {
    if (dos_terrain_class_at(world, static_cast<std::uint16_t>(x + ox), static_cast<std::uint16_t>(y + oy)) != 2) {
      return false;
    }
  }
  return true;
}

void choose_altitude(Flock& f, DosBird& b) {
  const std::uint16_t v = dos_rng_next(f.world, 519396) & 0x1FF;
  if (v < 17 && b.altitude != kTopAltitude) {
    const std::uint16_t r = dos_rng_next(f.world, 519427);
    // Scales the 16-bit draw to 0 to 16. From altitude 20 a draw of 32768 adds 8, so a is 28 and
    // the target 32; from a = 30 on the target is the top altitude.
    const std::int32_t a = b.altitude + static_cast<std::int32_t>((static_cast<std::uint32_t>(r) * 4351u) >> 24);
    b.target_altitude = static_cast<std::int16_t>(a >= 30 ? kTopAltitude : a + 4);
    b.altitude_mode = static_cast<std::uint8_t>((b.altitude_mode & ~3) + kClimbing);
    b.state &= static_cast<std::uint8_t>(~kGliding);
    return;
  }
  // Sinking and gliding start only at frame 0, when a wing beat has just ended.
  if (b.altitude != 0 && b.frame == 0) {
    const std::uint16_t w = dos_rng_next(f.world, 519492) & 0x1FF;
    if (w < 17) {
      b.target_altitude = static_cast<std::int16_t>(std::max(b.altitude - dos_random_upto20(f.world, 519515, 12), 0));
      b.altitude_mode = static_cast<std::uint8_t>((b.altitude_mode & ~3) + kSinking);
      b.state &= static_cast<std::uint8_t>(~kGliding);
      b.frame = 0;
      return;
    }
    if (w < 33) {
      // A glide aims at a lower altitude too, but without kSinking: fly then loses one unit every
      // fourth step instead of one each step.
      b.target_altitude = static_cast<std::int16_t>(std::max(b.altitude - dos_random_upto20(f.world, 519576, 2), 0));
      b.altitude_mode &= static_cast<std::uint8_t>(~3);
      b.state |= kGliding;
      b.glide_timer = 4;
      b.frame = 3;
      return;
    }
  }
  if ((b.altitude & 0xFF) != 0 || (b.state & (kTurning | kTakingOff | kWalking)) != 0) return;
  if (b.step_count != 0) {
    --b.step_count;
    return;
  }
  // The test for a multiple of 64 also keeps k + 1 inside the eight entries of kLandingProbe.
  if ((b.state & kGliding) != 0 || (b.altitude_mode & 3) != 0 || b.landing_sprite == -1 || (b.direction & 0x3F) != 0) {
    return;
  }
  const std::size_t k = b.direction >> 5;
  if (!landing_ground(f.world, b.x + kLandingProbe[k], b.y + kLandingProbe[k + 1])) return;
  // Set before the coin toss on purpose of the countdown above: a bird that fails the toss waits
  // six more steps before it tries again.
  b.step_count = 6;
  b.walk_length = 6;
  if ((dos_rng_next(f.world, 519842) & 0x40) == 0) {
    b.frame = static_cast<std::uint8_t>((b.direction >> 6) * 4);
    b.state |= kLanding;
  }
}

// The idle infantry under a swooping bird into `out`, in actor-slot order.
void swoop_targets_into(Registry& r, std::int32_t x, std::int32_t y, std::vector<Entity>& out) {
  thread_local std::vector<std::pair<std::int32_t, Entity>> under;
  under.clear();
  for (const Entity e : r.view<DosActorSlot, Transform, DosInfantry>(exclude<Dying>)) {
    if (r.get<DosInfantry>(e).action_code >= 2) continue;
    const Transform& at = r.get<Transform>(e);
    const std::int32_t dx = static_cast<std::int16_t>(at.x - x);
    const std::int32_t dy = static_cast<std::int16_t>(at.y - y);
    // The distance limit is inclusive: offsets of 9 and 13 give 250 and count, 12 and 12 give 288
    // and do not.
    if (dx * dx + dy * dy <= 256) under.emplace_back(r.get<DosActorSlot>(e).slot, e);
  }
  // The slot order makes the result independent of how the registry stores its entities; the
  // entity value settles equal slots.
  std::sort(under.begin(), under.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : to_integral(a.second) < to_integral(b.second);
  });
  out.clear();
  for (const auto& [slot, e] : under) out.push_back(e);
}

void fly(Flock& f, DosBird& b) {
  if ((dos_rng_next(f.world, 520671) & 0x7F) < 5) {
    // Kept for its capacity only: a swoop allocates nothing once it grew.
    thread_local std::vector<Entity> targets;
    // The targets are gathered before the first flinch, so the registry view is not being walked
    // while infantry_flinch works.
    swoop_targets_into(f.world.registry, b.x, b.y, targets);
    for (const Entity e : targets) infantry_flinch(f.world, e);
  }
  b.shadow_frame = b.direction & 0x3F;
  b.draw_offset = 0;
  set_frame_quarter(b);
  if ((b.state & kTurning) != 0) {
    // The comparison ignores the low three bits. A right turn ends exactly on its target, but a
    // left turn from 192 to 128 already stops at 134, and such a heading is no multiple of 64, so
    // the bird cannot land on it.
    if ((b.direction >> 3) * 8 != b.target_direction) {
      b.direction = static_cast<std::uint8_t>(b.direction + ((b.state & kTurnLeft) != 0 ? -2 : 2));
    } else {
      b.state &= static_cast<std::uint8_t>(~kTurning);
    }
  }
  const bool gliding = (b.state & kGliding) != 0;
  if ((b.altitude_mode & kSinking) == 0) {
    if ((b.altitude_mode & kClimbing) != 0) {
      if (!gliding) ++b.frame;
    } else {
      // In level flight the wings advance on every second step, against every step in a climb.
      const std::uint8_t toggle = b.flap_toggle;
      b.flap_toggle ^= 1;
      if (!gliding && toggle != 1) ++b.frame;
    }
  }
  if (b.flight_frame_first + b.frame == b.flight_frame_end) b.frame = 0;

  if ((b.altitude_mode & kClimbing) != 0) {
    if (++b.altitude >= b.target_altitude) {
      b.altitude = b.target_altitude;
      b.altitude_mode &= static_cast<std::uint8_t>(~kClimbing);
    }
  } else if ((b.altitude_mode & kSinking) != 0) {
    if (--b.altitude <= b.target_altitude) {
      b.altitude = b.target_altitude;
      b.altitude_mode &= static_cast<std::uint8_t>(~kSinking);
    }
  } else if (gliding && b.glide_timer-- == 1) {
    // Restarts the four-step count, so a glide from altitude 20 to 18 takes eight steps.
    b.glide_timer = 4;
    if (b.altitude > b.target_altitude) --b.altitude;
    if (b.altitude <= b.target_altitude) b.state &= static_cast<std::uint8_t>(~kGliding);
  }
  if ((b.altitude_mode & kMoving) == 0) return;

  const auto& [fx, fy] = kFlightStep[b.direction >> 3];
  const std::int32_t h = static_cast<std::int8_t>(b.altitude & 0xFF);
  // Height adds speed: at altitude 34 a step of (3, -2) doubles to (6, -4), at 17 it becomes (4,
  // -3) because the division drops the fraction.
  b.x = static_cast<std::int16_t>(b.x + fx + static_cast<std::int8_t>(fx * h / 34));
  b.y = static_cast<std::int16_t>(b.y + fy + static_cast<std::int8_t>(fy * h / 34));
  auto settled = [&] { return (b.state & kTurning) == 0 && (b.altitude_mode & (kSinking | kClimbing)) == 0; };
  if (settled()) steer(f, b);
  // Asked again because steer may just have started a turn, and a turning bird must not change
  // altitude or land.
  if (settled()) choose_altitude(f, b);
}

}  // namespace

std::vector<Entity> swoop_targets(Registry& r, std::int32_t x, std::int32_t y) {
  std::vector<Entity> out;
  swoop_targets_into(r, x, y, out);
  return out;
}

void run_bird_flock(World& world) {
  Registry& r = world.registry;
  DosBirdFlock* flock = r.ctx().find<DosBirdFlock>();
  if (flock == nullptr) return;
  // Cleared before the detail test, so lowering the detail leaves no old birds in the list.
  flock->draws.clear();
  if (world.fx_detail != 3) return;
  // Clearing bit 4 of the map sizes rounds them down to an even number of tiles: 65 tiles give
  // 1040, which becomes 1024.
  Flock f{world,
          *flock,
          r.ctx().find<UnitSpeechViewport>(),
          nullptr,
          static_cast<std::int32_t>(world.nav_grid.width * 16) & ~16,
          static_cast<std::int32_t>(world.nav_grid.height * 16) & ~16,
          static_cast<std::uint8_t>(world.terrain_index == 2 ? 1 : 2)};
  for (std::size_t i = 0; i < flock->slots.size(); ++i) {
    DosBird& b = flock->slots[i];
    if (b.x == -1) continue;
    if (b.wait != 0) {
      --b.wait;
      continue;
    }
    if (b.altitude < 0) b.altitude = 0;
    // Drawing comes before the tick test because the list is rebuilt every pass, while a bird
    // moves only when due.
    show(f, b);
    const std::uint8_t t = b.tick;
    b.tick = static_cast<std::uint8_t>(t - 1);
    // Values 2 to 128 wait. With an interval of 2 the bird moves every second pass; 0 and values
    // above 128 count as due.
    if (t > 1 && t <= 128) continue;
    b.tick = static_cast<std::uint8_t>((b.state & kWalking) != 0 ? b.tick_interval * 2 : b.tick_interval);
    if ((b.state & kFalling) != 0) {
      b.shadow_frame = static_cast<std::uint8_t>(b.shadow_frame + 16);
      b.altitude = static_cast<std::int16_t>(b.altitude - 2);
      if (b.altitude < 0) {
        crash(f, i);
        // The record is now free or holds the new bird. Going on to fly could move x away from -1
        // and make a free record look live.
        continue;
      }
    } else if ((b.state & (kLanding | kTakingOff | kWalking)) != 0 && !ground_phase(f, b)) {
      continue;
    }
    fly(f, b);
  }
}

}  // namespace vorn
