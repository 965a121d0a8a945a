// Fire at a map point in the actor turn: the share-out of a point-fire order over a group, the tick
// by tick cadence of a unit's fire at a point, and its grenades and rockets.
#include <gtest/gtest.h>

#include <vector>

#include "ecs/registry.hpp"
#include "game/combat/infantry_weapons.hpp"
#include "fixtures/dos_turn.hpp"
#include "game/combat_support.hpp"
#include "game/dos_pass/point_fire.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "game/sound_recorder.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"

namespace vorn {
namespace {

using test::NoUnitTables;
using test::projectile_count;

// The tests below use kind 0 for riflemen, 1 for grenadiers, 3 for rockets, 4 for flamers and 5
// for lasers; slot tells the units of one world apart.
Entity robot(test::CombatWorld& w, std::int32_t x, std::int32_t y, std::uint8_t kind, std::int32_t slot) {
  return test::make_fire_infantry(w.world, x, y, kind, slot);
}

// The leader comes first in the list, at (400, 400). Member m stands at (400 + 12m, 412), and its
// Minion record carries the same offsets and its number: member 2 is at (424, 412) with offsets 24
// and 12.
std::vector<Entity> squad(test::CombatWorld& w, std::uint8_t kind, int size) {
  std::vector<Entity> out{robot(w, 400, 400, kind, 0)};
  for (int m = 1; m < size; ++m) {
    const Entity e = robot(w, 400 + 12 * m, 412, kind, m);
    w.r.emplace<Minion>(e, Minion{out.front(), 12 * m, 12, static_cast<std::uint8_t>(m)});
    out.push_back(e);
  }
  return out;
}

// Runs one turn step of a unit on a turn built just for this call. Nothing in the turn outlives
// the call, so successive steps pass state on only through the world.
TurnFlow step(test::CombatWorld& w, Entity e, TurnFlow (*fn)(ActorTurn&)) {
  fixtures::DosTurn t(w.world, e);
  return fn(t.turn);
}

// One turn's point-fire steps for each unit: the share-out, then the cadence.
void turns(test::CombatWorld& w, const std::vector<Entity>& units, int count) {
  for (int i = 0; i < count; ++i) {
    for (const Entity e : units) {
      // A unit destroyed in an earlier step stays in the caller's list, and its handle must not
      // reach a turn.
      if (!w.r.valid(e)) continue;
      // The share-out comes first, so a record it gives to this unit or to one later in the list
      // gets its first cadence tick in the same round; a unit earlier in the list waits for the
      // next round.
      step(w, e, &group_point_fire);
      step(w, e, &infantry_terrain_fire);
    }
  }
}

TEST(GroupPointFire, ARocketGroupFiresOnceFromItsLeader) {
  NoUnitTables tables;
  test::CombatWorld w;
  const std::vector<Entity> g = squad(w, 3, 3);
  // The order and its code 12 sit on the last member, yet the leader fires; both must be gone from
  // the member afterwards, or the group would take the order up again.
  w.r.emplace<DosPointFireOrder>(g[2], DosPointFireOrder{600, 400});  // given to a member
  w.r.get<Waypoint>(g[2]).order_code = 12;
  // Forty rounds leave room for a second launch, so the single rocket counted below shows that the
  // order is not repeated.
  turns(w, g, 40);
  EXPECT_FALSE(w.r.all_of<DosPointFireOrder>(g[2]));
  EXPECT_EQ(w.r.get<Waypoint>(g[2]).order_code, 0);
  EXPECT_EQ(projectile_count(w.r, 2), 1);
  for (const Entity e : g) EXPECT_FALSE(w.r.all_of<DosInfantryTerrainFire>(e));
  // The leader is at (400, 400) and the point at (600, 400), so the line runs due east, which is
  // direction 0.
  EXPECT_EQ(w.r.get<Heading>(g[0]).direction, 0) << "the leader turned east to the point";
  EXPECT_EQ(w.r.get<Combat>(g[0]).firing, 0);
  EXPECT_EQ(w.r.get<Animation>(g[0]).sequence, 0);
}

TEST(GroupPointFire, AFlamerGroupWithOneGrenadeThrowsItAndFiresNoFlame) {
  NoUnitTables tables;
  test::CombatWorld w;
  const std::vector<Entity> g = squad(w, 4, 3);
  // One grenade anywhere in the group decides for all of it: its holder throws, and the flamers
  // beside it get no fire record at all.
  w.r.emplace<Grenades>(g[2], Grenades{1});
  w.r.emplace<DosPointFireOrder>(g[0], DosPointFireOrder{600, 400});
  turns(w, g, 1);
  EXPECT_FALSE(w.r.all_of<DosInfantryTerrainFire>(g[0]));
  EXPECT_FALSE(w.r.all_of<DosInfantryTerrainFire>(g[1]));
  ASSERT_TRUE(w.r.all_of<DosInfantryTerrainFire>(g[2]));
  EXPECT_EQ(w.r.get<DosInfantryTerrainFire>(g[2]).mode, kTerrainFireGrenade);
  // The throw has frames 0 to 3, one for each phase of the fire record.
  EXPECT_EQ(w.r.get<Animation>(g[2]).frame_count, 4);
  turns(w, g, 40);
  // Projectile kind 4 is a grenade and kind 6 a flame.
  EXPECT_EQ(projectile_count(w.r, 4), 1);
  EXPECT_EQ(projectile_count(w.r, 6), 0);
  // Spending the last grenade removes the Grenades component instead of leaving a stock of 0, so
  // having the component means having something to throw.
  EXPECT_FALSE(w.r.all_of<Grenades>(g[2]));

  // Without grenades the flamers and lasers fire their own weapons, with their own DOS states.
  for (const std::uint8_t kind : {4, 5}) {
    test::CombatWorld v;
    const std::vector<Entity> h = squad(v, kind, 3);
    v.r.get<DosInfantry>(h[1]).action_code = 23;  // boarding: refuses the order
    v.r.emplace<DosPointFireOrder>(h[0], DosPointFireOrder{600, 400});
    // A single step on the leader has to arm the other members too, since no turn is run for them
    // here.
    step(v, h[0], &group_point_fire);
    EXPECT_FALSE(v.r.all_of<DosInfantryTerrainFire>(h[1]));
    for (const Entity e : {h[0], h[2]}) {
      ASSERT_TRUE(v.r.all_of<DosInfantryTerrainFire>(e));
      EXPECT_EQ(v.r.get<DosInfantryTerrainFire>(e).mode, kind == 4 ? kTerrainFireFlamer : kTerrainFireLaser);
      EXPECT_EQ(v.r.get<DosInfantry>(e).action_code, kind == 4 ? 73 : 74);
    }
  }
}

TEST(GroupPointFire, RiflemenFireVolleysInAlternatePhases) {
  NoUnitTables tables;
  test::CombatWorld w;
  const std::vector<Entity> g = squad(w, 0, 3);
  // Member 1 is given a walk in progress, so that the order has to interrupt it.
  w.r.get<Waypoint>(g[1]) = Waypoint{.x = 300, .y = 300, .active = 1};
  w.r.emplace<DosWalkSegment>(g[1]);
  w.r.emplace<DosPointFireOrder>(g[0], DosPointFireOrder{400, 200});
  step(w, g[0], &group_point_fire);
  const std::uint8_t start_phase[] = {2, 2, 1};  // the leader and odd members 2, even members 1
  for (std::size_t i = 0; i < g.size(); ++i) {
    // Riflemen hold their volley in a DosWildlifeShot record, not in the DosInfantryTerrainFire
    // record that the other weapons use.
    ASSERT_TRUE(w.r.all_of<DosWildlifeShot>(g[i])) << i;
    const DosWildlifeShot& shot = w.r.get<DosWildlifeShot>(g[i]);
    EXPECT_EQ(shot.start_phase, start_phase[i]) << i;
    EXPECT_EQ(shot.shots, 3);
    // The product is 10.5 and the half goes up, giving 11 passes between shots.
    EXPECT_EQ(shot.wait, 11) << "round(0.6 x 17.5)";
    EXPECT_EQ(w.r.get<DosInfantry>(g[i]).action_code, 20);
    const Animation& a = w.r.get<Animation>(g[i]);
    EXPECT_EQ(a.sequence, 2);
    EXPECT_EQ(a.frame, 3);
    // A frame lasts three ticks at 17.5 passes a second, about 0.171 s.
    EXPECT_FLOAT_EQ(a.frame_time, 3.0f / 17.5f);
  }
  // The walker stops on its waypoint, which is left as its route.
  EXPECT_EQ(w.r.get<Waypoint>(g[1]).active, 0);
  EXPECT_FALSE(w.r.all_of<DosWalkSegment>(g[1]));
  ASSERT_TRUE(w.r.all_of<PathFollow>(g[1]));
  EXPECT_EQ(w.r.get<PathFollow>(g[1]).nodes.size(), 1u);
}

// A rocket record whose weapon is five passes from ready: phase 1 is tried every tick, and the
// shot goes when the wait before the tick is below 2; three ticks later the fire is over.
TEST(InfantryTerrainFire, ARocketWaitsForItsWeaponThenEnds) {
  NoUnitTables tables;
  test::CombatWorld w;
  const Entity e = robot(w, 400, 400, 3, 0);
  // With countdown 1 the first phase runs out on the very first tick, so from then on only the
  // weapon's wait of 5 holds the rocket back.
  DosInfantryTerrainFire fire{.x = 600, .y = 400, .mode = kTerrainFireRocket, .countdown = 1, .wait = 5};
  w.r.emplace<DosInfantryTerrainFire>(e, fire);
  struct Tick {
    std::uint8_t phase;
    std::uint8_t wait;
    int rockets;
  };
  // State after each tick. The wait falls 5, 4, 3, 2, 1; the fifth tick starts with 1, fires,
  // moves to phase 1 and sets the wait to 11. Phase 2 then lasts three ticks while the wait runs
  // on down to 8.
  const Tick ticks[] = {{0, 4, 0}, {0, 3, 0}, {0, 2, 0}, {0, 1, 0}, {1, 11, 1},
                        {2, 10, 1}, {2, 9, 1}, {2, 8, 1}};
  for (std::size_t i = 0; i < std::size(ticks); ++i) {
    // Waiting ticks end the actor's turn just as the firing tick does, so no later step acts for
    // the unit while the record is there.
    EXPECT_EQ(step(w, e, &infantry_terrain_fire), TurnFlow::kEnd) << i;
    ASSERT_TRUE(w.r.all_of<DosInfantryTerrainFire>(e)) << i;
    const DosInfantryTerrainFire& f = w.r.get<DosInfantryTerrainFire>(e);
    EXPECT_EQ(f.phase, ticks[i].phase) << i;
    EXPECT_EQ(f.wait, ticks[i].wait) << i;
    EXPECT_EQ(projectile_count(w.r, 2), ticks[i].rockets) << i;
    EXPECT_EQ(w.r.get<Animation>(e).frame, ticks[i].phase) << i;
    // The weapon clock shows the record's wait.
    EXPECT_FLOAT_EQ(w.r.get<Combat>(e).elapsed, 0.6f - static_cast<float>(ticks[i].wait) / 17.5f) << i;
  }
  // The ninth tick runs out phase 2, which is the rocket's last, and clears the record, the firing
  // flag and the animation.
  step(w, e, &infantry_terrain_fire);
  EXPECT_FALSE(w.r.all_of<DosInfantryTerrainFire>(e));
  EXPECT_EQ(w.r.get<Combat>(e).firing, 0);
  EXPECT_EQ(w.r.get<Animation>(e).sequence, 0);
}

TEST(InfantryTerrainFire, AGrenadierWithoutGrenadesGoesThroughTheThrowAndSpawnsNothing) {
  NoUnitTables tables;
  test::CombatWorld w;
  const Entity e = robot(w, 400, 400, 1, 0);
  w.r.emplace<DosInfantryTerrainFire>(e, DosInfantryTerrainFire{.x = 500, .y = 400});
  std::vector<int> frames;
  // The cap of 20 turns a fire that never ends into a failed comparison instead of an endless
  // loop.
  while (w.r.all_of<DosInfantryTerrainFire>(e) && frames.size() < 20) {
    step(w, e, &infantry_terrain_fire);
    // The frame is read after the step, and -1 marks the step that left the firing animation.
    frames.push_back(w.r.get<Animation>(e).sequence == 2 ? w.r.get<Animation>(e).frame : -1);
  }
  // Frame 0 shows only twice because the third tick already moves on to frame 1; later frames show
  // for their full three ticks, and the twelfth step ends the fire.
  EXPECT_EQ(frames, (std::vector<int>{0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, -1}));
  EXPECT_EQ(projectile_count(w.r), 0u);
}

// At its end a leader whose group is on a move order takes it up again; an engaged one does not.
TEST(InfantryTerrainFire, TheEndReRaisesTheGroupsMoveOrder) {
  for (const bool engaged : {false, true}) {
    NoUnitTables tables;
    test::CombatWorld w;
    const Entity e = robot(w, 400, 400, 0, 0);
    w.r.emplace<DosGroupOrder>(e, DosGroupOrder{.kind = 1, .x = 800, .y = 640, .dispatch = 1});
    w.r.get<CombatTarget>(e).engaged = engaged ? 1 : 0;
    // Phase 3 with countdown 1 is the last tick of the last frame, so the single step below ends
    // the fire.
    w.r.emplace<DosInfantryTerrainFire>(e, DosInfantryTerrainFire{.x = 500, .y = 400, .phase = 3, .countdown = 1});
    step(w, e, &infantry_terrain_fire);
    EXPECT_FALSE(w.r.all_of<DosInfantryTerrainFire>(e));
    const Waypoint& wp = w.r.get<Waypoint>(e);
    // The order code comes back from the group's order of kind 1; for the engaged leader it stays
    // 0 and no dispatch is left pending.
    EXPECT_EQ(wp.order_code, engaged ? 0 : 1) << engaged;
    EXPECT_EQ(w.r.all_of<DosPendingDispatch>(e), !engaged) << engaged;
    if (!engaged) {
      EXPECT_EQ(wp.order_x, 800);
      EXPECT_EQ(w.r.get<DosPendingDispatch>(e).route_kind, 1);
    }
  }
}

TEST(TerrainFireProjectile, LaunchPointsAndArcClasses) {
  NoUnitTables tables;
  struct Case {
    bool grenade;
    // The d in the rows below is this heading turned by two and wrapped at eight: 0 gives 2, 6
    // gives 0 and 5 gives 7.
    std::uint8_t heading;
    std::int32_t tx, ty;
    std::int32_t launch_x, launch_y;
    // In the rows below, q is the square of the shifted distance along the one axis that differs.
    // East: the line starts at 412 + 8 = 420, 700 - 420 = 280, shifted 2, q 4, class 1. The shift
    // rounds down, so -64 counts as -1 where a division by 128 would give 0.
    std::int32_t arc_class;
  };
  // Launcher at (400, 400); a grenade's line starts 8 px right of and below its launch point.
  const Case cases[] = {
      {true, 6, 413, 340, 405, 396, 0},   // north (d 0): (5, -4); -64 >> 7 is -1, q 1
      {true, 0, 700, 411, 412, 403, 1},   // east (d 2): (12, 3); 280 >> 7 is 2, q 4
      {true, 4, 200, 410, 394, 402, 1},   // west (d 6): (-6, 2); -202 >> 7 is -2, q 4
      {true, 2, 410, 1000, 402, 406, 3},  // south (d 4): (2, 6); 586 >> 7 is 4, q 16
      {true, 2, 410, 1500, 402, 406, 4},  // 1086 >> 7 is 8, q 64: capped at 4
      {false, 0, 700, 400, 405, 395, 0},  // a rocket east: (5, -5), no arc
      {false, 5, 200, 200, 398, 395, 0},  // north-west (d 7): (-2, -5)
  };
  for (const Case& c : cases) {
    // Recorder and world are new for each row, so the counts of one projectile and one sound below
    // belong to that row alone.
    test::SoundRecorder sounds;
    test::CombatWorld w;
    // The launcher at (400, 400) must be in view for its sound to be played; the next test has no
    // viewport and hears nothing.
    w.r.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{300, 300, 200, 200});
    const Entity e = robot(w, 400, 400, c.grenade ? 1 : 3, 0);
    w.r.get<Heading>(e).direction = c.heading;
    // Two grenades, so that one is left and the component is still there for the stock check;
    // throwing a single one would remove it.
    if (c.grenade) w.r.emplace<Grenades>(e, Grenades{2});
    fire_terrain_projectile(w.world, e, c.tx, c.ty, c.grenade);
    ASSERT_EQ(projectile_count(w.r), 1u);
    const Entity p = *w.r.view<Projectile>().begin();
    const Projectile& shot = w.r.get<Projectile>(p);
    EXPECT_EQ(w.r.get<Transform>(p).x, c.launch_x) << c.tx << ',' << c.ty;
    EXPECT_EQ(w.r.get<Transform>(p).y, c.launch_y) << c.tx << ',' << c.ty;
    EXPECT_EQ(shot.kind, c.grenade ? 4 : 2);
    EXPECT_EQ(shot.damage, c.grenade ? 50 : 25);
    EXPECT_FLOAT_EQ(shot.range, 96.0f);
    EXPECT_EQ(shot.arc_target_x, c.tx);
    // Rocket rows skip these checks, so their arc class in the table is not compared.
    if (c.grenade) {
      EXPECT_EQ(shot.arc_class, c.arc_class) << c.tx << ',' << c.ty;
      EXPECT_EQ(shot.arc_start_x, c.launch_x + 8);
      EXPECT_EQ(w.r.get<Grenades>(e).stock, 1);
    }
    ASSERT_EQ(sounds.lines.size(), 1u);
    EXPECT_EQ(sounds.lines[0], c.grenade ? "sample GRENLOBX 50 11025" : "sample MOBIMISS 127 11025");
  }
}

TEST(TerrainFireProjectile, NothingWithoutAGrenadeOrForASlowRocketAndSilentOffScreen) {
  NoUnitTables tables;
  test::SoundRecorder sounds;
  test::CombatWorld w;
  const Entity grenadier = robot(w, 400, 400, 1, 0);
  // This grenadier was given no Grenades component, so the call returns without a projectile.
  fire_terrain_projectile(w.world, grenadier, 500, 400, true);
  const Entity rocket = robot(w, 400, 400, 3, 1);
  // The speed is divided by 17.5 passes a second and rounded to whole pixels. A rocket that would
  // move 0 pixels a pass is not launched.
  w.r.get<Combat>(rocket).shot_speed = 8.0f;  // round(0.457) = 0 pixels a pass
  fire_terrain_projectile(w.world, rocket, 500, 400, false);
  // One count covers both refused calls, the throw without a grenade and the slow rocket.
  EXPECT_EQ(projectile_count(w.r), 0u);
  w.r.get<Combat>(rocket).shot_speed = 9.0f;  // round(0.514) = 1
  fire_terrain_projectile(w.world, rocket, 500, 400, false);
  EXPECT_EQ(projectile_count(w.r), 1u);
  EXPECT_TRUE(sounds.lines.empty()) << "no speech viewport: nothing is audible";
}

}  // namespace
}  // namespace vorn
