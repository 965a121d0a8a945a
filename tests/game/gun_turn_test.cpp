// A gun emplacement's turn in the DOS pass: start-up wait, crew unloading, unmanned guns, turning
// toward an ordered point, the sweep of its field of fire and its engage step.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ecs/registry.hpp"
#include "game/combat_support.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "game/hulls/crewing.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"

namespace vorn {
namespace {

using test::make_armed;
using test::UnitKind;

constexpr std::int32_t kGunX = 400;
constexpr std::int32_t kGunY = 400;
// The gun's centre, from which it measures the direction of a point.
constexpr std::int32_t kCentreX = kGunX + 14;
constexpr std::int32_t kCentreY = kGunY + 12;

// Raised ground (class 1) is ground a gun may shell; the guns here never walk.
struct GunWorld {
  World world;
  Registry& r = world.registry;
  GunWorld() { test::make_dos_world(world, 128, 128, 1); }

  Entity gun(std::uint8_t compass = 2, std::uint8_t team = 1) {
    const Entity g = make_armed(world, kGunX, kGunY, team, UnitKind::kGun, 0, 5);
    r.emplace<DosGunState>(g);
    r.emplace<DosVehicleTier>(g, DosVehicleTier{60, 60});
    r.emplace<Animation>(g);
    r.get<Heading>(g).direction = static_cast<std::uint8_t>((compass + 6) & 7);
    Combat& c = r.get<Combat>(g);
    c.range = 160.0f;
    c.shot_speed = 140.0f;
    return g;
  }
  std::uint8_t compass(Entity g) { return static_cast<std::uint8_t>((r.get<Heading>(g).direction + 2) & 7); }
  DosGunState& state(Entity g) { return r.get<DosGunState>(g); }

  // An ordered point-fire target at `distance` pixels from the gun's centre in compass direction c.
  void order_point(Entity g, std::uint8_t c, std::int32_t distance = 64) {
    static constexpr std::int32_t kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    static constexpr std::int32_t kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    r.emplace_or_replace<DosAttackPoint>(g, DosAttackPoint{0, kCentreX + kDx[c] * distance, kCentreY + kDy[c] * distance});
    CombatTarget& t = r.get<CombatTarget>(g);
    t.active = 1;
    t.held = 1;
  }
  std::size_t projectiles() { return r.storage<Projectile>().size(); }

  // Runs turns on the given DOS pass numbers; returns the turns (1-based) after which the gun's
  // facing had changed.
  std::vector<int> turns_that_turned(Entity g, const std::vector<std::uint32_t>& passes) {
    std::vector<int> out;
    for (std::size_t i = 0; i < passes.size(); ++i) {
      const std::uint8_t before = r.get<Heading>(g).direction;
      world.dos_pass = passes[i];
      gun_turn(world, g);
      if (r.get<Heading>(g).direction != before) out.push_back(static_cast<int>(i + 1));
    }
    return out;
  }
};

std::vector<std::uint32_t> odd_passes(int n) {
  std::vector<std::uint32_t> out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint32_t>(2 * i + 1));
  return out;
}

TEST(GunTurn, StartUpCounterFromZeroActsOnTheSeventhTurn) {
  GunWorld w;
  const Entity g = w.gun();
  w.state(g).startup_counter = 0;
  // Even passes: an acting gun looks one direction further round each turn.
  for (int turn = 1; turn <= 7; ++turn) {
    w.world.dos_pass = 2;
    gun_turn(w.world, g);
    EXPECT_EQ(w.state(g).look_direction, turn == 7 ? 1 : 0) << "turn " << turn;
  }
  EXPECT_EQ(w.state(g).startup_counter, 0xFFFF);
}

TEST(GunTurn, UnmannedOrTargetlessGunOnlyCountsDownItsCooldown) {
  struct Case {
    std::uint8_t team;
    bool combat_target;
  } cases[] = {{0, true}, {1, false}};
  for (const Case& c : cases) {
    GunWorld w;
    const Entity g = w.gun(2, c.team);
    if (!c.combat_target) w.r.remove<CombatTarget>(g);
    w.state(g).cooldown = 5;
    w.state(g).startup_counter = 0;
    w.world.dos_pass = 2;
    gun_turn(w.world, g);
    EXPECT_EQ(w.state(g).cooldown, 4) << int(c.team);
    EXPECT_EQ(w.state(g).startup_counter, 0) << int(c.team);
    EXPECT_EQ(w.state(g).look_direction, 0) << int(c.team);
  }
}

TEST(GunTurn, UnloadOrderEndsTheTurnOnlyWhenTheCrewComesOut) {
  for (const bool crew : {true, false}) {
    GunWorld w;
    const Entity g = w.gun();
    w.r.get<Health>(g) = Health{24, 100};
    w.r.emplace<DosApcUnloadOrder>(g);
    w.state(g).cooldown = 5;
    Entity robot = kNullEntity;
    if (crew) {
      robot = w.r.create();
      w.r.emplace<Transform>(robot, Transform{kParkedX, 0});
      w.r.emplace<DosInfantry>(robot);
      w.r.emplace<DosParkedCrew>(robot, DosParkedCrew{2, 1, g, 0});
    }
    w.world.dos_pass = 2;
    gun_turn(w.world, g);
    EXPECT_FALSE(w.r.all_of<DosApcUnloadOrder>(g)) << crew;
    if (crew) {
      // The crew is out and the gun an abandoned hull; nothing else of the turn ran.
      EXPECT_FALSE(w.r.all_of<DosParkedCrew>(robot));
      EXPECT_FALSE(w.r.all_of<DosGunState>(g));
      EXPECT_EQ(w.r.get<OwnerTeam>(g).team, 0);
    } else {
      EXPECT_EQ(w.state(g).cooldown, 4);
      EXPECT_EQ(w.state(g).look_direction, 1);
    }
  }
}

TEST(GunTurn, TurnsTheShortWayOneStepPerActingOddPass) {
  // From the start compass toward an ordered point: the compass after each facing change. A
  // turn step sets the delay to 2, so the gun steps on every other odd pass.
  struct Case {
    std::uint8_t from;
    std::uint8_t toward;
    std::vector<std::uint8_t> path;
  } cases[] = {
      {0, 6, {7, 6}},        // north to west via north-west
      {2, 5, {3, 4, 5}},     // three steps clockwise
      {2, 7, {1, 0, 7}},     // three steps counter-clockwise
      {6, 2, {5, 4, 3, 2}},  // half a turn goes counter-clockwise
      {4, 4, {}},            // already facing
  };
  for (const Case& c : cases) {
    GunWorld w;
    const Entity g = w.gun(c.from);
    w.state(g).turn_delay = 0;
    w.state(g).cooldown = 200;  // no shot to get in the way
    w.order_point(g, c.toward);
    std::vector<std::uint8_t> path;
    std::vector<std::uint32_t> turned_on;
    for (std::uint32_t pass = 1; pass <= 20; ++pass) {
      const std::uint8_t before = w.compass(g);
      w.world.dos_pass = pass;
      gun_turn(w.world, g);
      if (w.compass(g) != before) {
        path.push_back(w.compass(g));
        turned_on.push_back(pass);
      }
    }
    EXPECT_EQ(path, c.path) << int(c.from) << "->" << int(c.toward);
    for (const std::uint32_t p : turned_on) EXPECT_EQ(p & 1, 1u) << "turned on even pass " << p;
    if (c.path.size() == 3) {
      EXPECT_EQ(turned_on, (std::vector<std::uint32_t>{1, 5, 9}));
    }
  }
}

TEST(GunTurn, OrderedTargetWaitsOutTheTurnDelay) {
  // Turn delay 15 (the default): the ordered gun first acts, turning, on its sixteenth turn.
  GunWorld w;
  const Entity g = w.gun(2);
  w.state(g).cooldown = 200;
  w.order_point(g, 4);
  EXPECT_EQ(w.turns_that_turned(g, odd_passes(20)), (std::vector<int>{16, 19}));
}

TEST(GunTurn, SweepStepsOnlyAcrossItsFieldOfFire) {
  struct Case {
    const char* name;
    std::uint8_t mask;
    std::vector<int> turned;
  } cases[] = {
      {"all directions: a step every 16 odd passes", 255, {16, 32}},
      {"only its own direction: never turns", 1u << 2, {}},
      // East (2) and south (4): the step to south-east leaves the field, so the next odd pass steps
      // on at once.
      {"two directions with a gap", (1u << 2) | (1u << 4), {16, 17, 33, 34}},
  };
  for (const Case& c : cases) {
    GunWorld w;
    const Entity g = w.gun(2);
    w.state(g).sweep_mask = c.mask;
    w.state(g).search_delay = 3;
    std::vector<int> turned = w.turns_that_turned(g, odd_passes(34));
    EXPECT_EQ(turned, c.turned) << c.name;
    EXPECT_EQ(w.state(g).search_delay, 0) << c.name;
  }
}

TEST(GunTurn, OneDirectionGunStillSearchesAlongItsFacing) {
  GunWorld w;
  const Entity g = w.gun(2);
  w.state(g).sweep_mask = 1u << 2;
  make_armed(w.world, kGunX + 90, kGunY, 2, UnitKind::kRobot, 0, 9);
  w.world.dos_pass = 1;
  gun_turn(w.world, g);
  EXPECT_EQ(w.compass(g), 2);
  EXPECT_GT(w.projectiles(), 0u);
  EXPECT_NE(w.state(g).cooldown, 0);
}

// A gun only reads positions and teams: a turn that counted a write of them would send the
// sighting index to compare them again before the next gun looks. Searching on both kinds of
// pass, with nobody in sight and with an enemy engaged while reloading (a shot made would add a
// position of its own). The threat note of an engage is not the gun's and may count its team.
TEST(GunTurn, ASearchingGunCountsNoWriteOfPositionsOrTeams) {
  for (const bool enemy : {false, true}) {
    for (const std::uint32_t pass : {1u, 2u}) {
      GunWorld w;
      const Entity g = w.gun(2);
      w.state(g).look_direction = 1;  // the even pass looks east next
      w.state(g).cooldown = 9;
      if (enemy) make_armed(w.world, kGunX + 90, kGunY, 2, UnitKind::kRobot, 0, 9);
      const std::uint64_t positions = w.r.storage<Transform>().write_count();
      const std::uint64_t teams = w.r.storage<OwnerTeam>().write_count();
      w.world.dos_pass = pass;
      gun_turn(w.world, g);
      EXPECT_EQ(w.r.storage<Transform>().write_count(), positions) << enemy << " pass " << pass;
      if (!enemy) EXPECT_EQ(w.r.storage<OwnerTeam>().write_count(), teams) << "pass " << pass;
    }
  }
}

TEST(GunTurn, EngageTakesItsAimDrawsEvenWhileReloading) {
  for (const std::uint8_t cooldown : {0, 9}) {
    GunWorld w;
    const Entity g = w.gun(2);
    w.state(g).cooldown = cooldown;
    w.state(g).look_direction = 1;  // the even pass looks east next
    make_armed(w.world, kGunX + 120, kGunY + 4, 2, UnitKind::kRobot, 0, 9);
    test::TraceCapture trace(w.world);
    w.world.dos_pass = 2;
    gun_turn(w.world, g);
    EXPECT_FALSE(trace.lines().empty()) << int(cooldown);
    EXPECT_EQ(w.projectiles() > 0, cooldown == 0) << int(cooldown);
  }
}

TEST(GunTurn, PointFireOutOfRange) {
  // Out of range, an engaged gun drops the order; one that was only ordered keeps turning toward it.
  for (const std::uint8_t engaged : {1, 0}) {
    GunWorld w;
    const Entity g = w.gun(2);
    w.state(g).turn_delay = 0;
    w.order_point(g, 4, 400);
    w.r.get<CombatTarget>(g).engaged = engaged;
    w.world.dos_pass = 1;
    gun_turn(w.world, g);
    const CombatTarget& t = w.r.get<CombatTarget>(g);
    if (engaged == 1) {
      EXPECT_FALSE(w.r.all_of<DosAttackPoint>(g));
      EXPECT_EQ(t.active + t.held + t.engaged, 0);
      EXPECT_EQ(w.compass(g), 2);
    } else {
      EXPECT_TRUE(w.r.all_of<DosAttackPoint>(g));
      EXPECT_EQ(w.compass(g), 3);
    }
  }
}

TEST(GunTurn, PointFireInRangeFiresWhenFacingAndReady) {
  GunWorld w;
  const Entity g = w.gun(2);
  w.state(g).turn_delay = 0;
  w.order_point(g, 2, 96);
  w.world.dos_pass = 2;
  gun_turn(w.world, g);
  EXPECT_GT(w.projectiles(), 0u);
  EXPECT_GT(w.state(g).cooldown, 0);
  EXPECT_EQ(w.state(g).turn_delay, 0);
}

}  // namespace
}  // namespace vorn
