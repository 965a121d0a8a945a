/*
 * Steps the animation of robot and vehicle factories once per pass and makes their chimney puffs.
 * A pass pairs chimney entities with their factories, then walks the factories: unit totals and
 * production records give each one's work state, which moves its counters and its phase, and the
 * layer list is rebuilt for the drawing. The animation asks for smoke through a callback that
 * holds the chimney pairing and the countdown between puffs. Production records must be written
 * before the pass, since it empties them at its end. The order of factories and of draws matters,
 * because they share one random stream.
 */
#include "game/effects/factory_smoke.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "core/config/settings.hpp"
#include "ecs/registry.hpp"
#include "game/effects/steam_puffs.hpp"
#include "game/production/unit_census.hpp"
#include "game/units/production_model.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/effect_clocks.hpp"
#include "world/components/production_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint8_t kRobotFactory = 4;
constexpr std::uint8_t kVehicleFactory = 5;
// Compared with the living units of teams 1 to 4 together, minions included: at 233 spawning is
// still allowed, at 234 it stops for every team.
constexpr std::int32_t kActorLimit = 234;

// The per-team counts leave minions out, while the flag comes from a total that includes them, so
// a team far below its cap can still be barred from spawning.
struct TeamFigures {
  std::array<std::int32_t, 4> count{};
  bool spawning_allowed = true;
  std::int32_t cap = kDefaultUnitCap;
};

TeamFigures team_figures(Registry& r) {
  r.view<OwnerTeam, Health>(Exclude<Dying>{});  // the storages this count's walk has always made
  const Registry& cr = r;
  // The owner, health and dying storages are used without a null test because the view call above
  // creates them. Minion is not part of that view, so its pointer is tested.
  const Storage<OwnerTeam>* owners = cr.find_storage<OwnerTeam>();
  const Storage<Health>* healths = cr.find_storage<Health>();
  const StorageBase* dying = cr.find_storage<Dying>();
  const StorageBase* minions = cr.find_storage<Minion>();
  TeamFigures f;
  std::int32_t actors = 0;
  // Sums over the units: the order of the walk does not matter.
  for_each_unit_once(cr, [&](Entity e, const Robot*, const Vehicle*, const Cannon*) {
    const OwnerTeam* owner = owners->try_get(e);
    const Health* health = healths->try_get(e);
    if (owner == nullptr || health == nullptr || dying->contains(e)) return;
    // Units without health or outside teams 1 to 4 count neither for a team nor towards the shared
    // limit; the team test also keeps the array index below within 0 to 3.
    if (health->current < 1 || owner->team < 1 || owner->team > 4) return;
    ++actors;
    if (minions == nullptr || !minions->contains(e)) ++f.count[owner->team - 1];
  });
  f.spawning_allowed = actors < kActorLimit;
  f.cap = team_unit_cap();
  return f;
}

struct FactoryRef {
  std::int32_t record;
  Entity entity;
};

// Away from native mode the factories go by record number, so that each takes its random draws at
// a fixed place in the stream whatever the storage order; native mode keeps the order of the view.
std::vector<Entity> factories_in_order(World& world) {
  Registry& r = world.registry;
  std::vector<FactoryRef> list;
  r.view<Building, Health, Transform, OwnerTeam>().each([&](Entity e, const Building& b, const Health&,
                                                             const Transform&, const OwnerTeam&) {
    if (b.kind == kRobotFactory || b.kind == kVehicleFactory) list.push_back(FactoryRef{b.record, e});
  });
  if (!is_native_mode(world)) {
    std::stable_sort(list.begin(), list.end(), [](const FactoryRef& a, const FactoryRef& b) { return a.record < b.record; });
  }
  std::vector<Entity> out;
  out.reserve(list.size());
  for (const FactoryRef& f : list) out.push_back(f.entity);
  return out;
}

struct WorkState {
  bool working = false;
  bool can_produce = false;
  std::int32_t rate = 0;
};

// A production record left for this pass wins over the live Production component. Without one the
// state is worked out here: working needs bit 0 of `active` and an expired cooldown, and producing
// needs an owner, a free actor slot and a team below its cap.
WorkState work_state(const Registry& r, Entity e, std::int32_t team_index, const TeamFigures& teams) {
  WorkState w;
  if (const FactoryProductionPass* pass = r.try_get<FactoryProductionPass>(e)) {
    w.working = pass->working != 0;
    w.can_produce = pass->can_produce != 0;
    w.rate = pass->rate;
  } else {
    const Production* production = r.try_get<Production>(e);
    w.working = production != nullptr && (production->active & 1) != 0 && production->cooldown <= 0.0f;
    w.can_produce = team_index >= 0 && teams.spawning_allowed && teams.count[static_cast<std::size_t>(team_index)] < teams.cap;
    w.rate = production != nullptr ? static_cast<std::int32_t>(production->rate) : 0;
  }
  // A zero rate makes `phase_step` do nothing and holds `counter_c` in `work_step`, so an idle
  // factory cannot move on a leftover rate.
  if (!w.working) w.rate = 0;
  return w;
}

// The margins let a factory whose origin lies up to 63 px left of the view or 111 px above it
// still count as shown. With no view, or one of no width, every factory is shown.
bool factory_shown(const Registry& r, const Transform& at) {
  const FactoryViewport* view = r.ctx().find<FactoryViewport>();
  if (view == nullptr || view->w < 1) return true;
  const std::int32_t dx = at.x - view->x;
  const std::int32_t dy = at.y - view->y;
  return dx >= -63 && dx <= view->w && dy >= -111 && dy <= view->h;
}

// The oscillator runs from 27 - rate down to rate - 26 and flips: 54 - 2 x rate steps a cycle.
void phase_step(FactoryAnimation& a, std::int32_t rate) {
  // With rate 20 the phase falls from 7 to -6 and then flips to 1 + 6 = 7, a cycle of 14 steps; a
  // higher rate gives a shorter cycle.
  if (rate < 1) return;
  const std::int32_t p = a.working_phase;
  a.working_phase = p <= rate - 26 ? 1 - p : p - 1;
}

// Lives for one factory's turn in the loop; it holds references to the animation and the callback,
// so it must not be kept beyond that.
struct FactoryStep {
  Entity entity;
  FactoryAnimation& anim;
  WorkState work;
  bool half;
  const FactoryChimney& chimney;
};

// The working step of a vehicle factory, used both in and out of view. The chimney is asked on
// every step that can produce, but `counter_c` moves on half steps only and wraps after 7.
void work_step(FactoryStep& s) {
  s.anim.smoke_shown = s.work.can_produce ? 1 : 0;
  if (s.work.can_produce) s.chimney(s.entity);
  if (s.work.rate >= 1 && s.half) s.anim.counter_c = (s.anim.counter_c + 1) & 7;
  phase_step(s.anim, s.work.rate);
}

// Layers past the capacity are dropped silently, and they keep the order in which they were added.
// The caller resets `layer_count` before each rebuild.
void add_layer(FactoryAnimation& a, std::int32_t sprite, std::int32_t dx, std::int32_t dy, std::int32_t palette = 0) {
  if (a.layer_count >= static_cast<std::int32_t>(kFactoryLayers)) return;
  a.layers[static_cast<std::size_t>(a.layer_count++)] = FactoryLayer{sprite, dx, dy, palette};
}

// Both thresholds come from a fifth of full health in whole numbers: a maximum of 103 gives a
// fifth of 20, so t1 = 103 - 80 = 23 and t2 = 103 - 60 = 43.
struct Strength {
  std::int32_t team_index;
  std::int32_t current;
  std::int32_t t1;  // above it: the lights are on
  std::int32_t t2;  // above it: the belt runs
};

// Each layer is added from the counters as they stood before this step, and the counters move
// afterwards. Moving an increment above its layer would show every picture one step early.
void vehicle_layers(FactoryStep& s, std::int32_t f, const Strength& k) {
  FactoryAnimation& a = s.anim;
  add_layer(a, 1866 + ((f >> 2) & 1), 16, 48);
  add_layer(a, 1856 + a.counter_a, 14, 32);
  if (k.team_index >= 0) a.counter_a = (a.counter_a + 1) & 3;
  add_layer(a, 1860 + (a.working_phase < 0 ? 1 : 0), 23, 39);
  add_layer(a, 1846 + a.counter_c, 10, -1);
  // A factory without a team shows the four layers above and nothing more; its phase is held at
  // zero.
  if (k.team_index < 0) {
    a.working_phase = 0;
    return;
  }
  if (k.current > k.t1) {
    add_layer(a, 1863, 13, 47);
    add_layer(a, 1863, 42, 47);
  }
  if (s.work.working) {
    work_step(s);
  } else {
    a.working_phase = 0;
  }
}

// Here the phase is read first and stepped last, so smoke, `counter_b` and the layers all follow
// the phase left by the previous step.
void robot_layers(FactoryStep& s, std::int32_t f, const Strength& k, const FactoryDraw& draw) {
  FactoryAnimation& a = s.anim;
  add_layer(a, (f & 8) != 0 ? 1854 : 1855, 16, 48);
  add_layer(a, 1838 + a.counter_c, 10, -2);
  // The low byte turns phase -1 into 255, so the test below catches phases 0 and -1. Smoke pauses
  // on those two steps of the cycle, and also on the first step after a stop, which leaves the
  // phase at zero.
  const std::uint8_t b = static_cast<std::uint8_t>(a.working_phase & 0xFF);
  if (b == 0 || b == 255) {
    a.smoke_shown = 0;
  } else {
    a.smoke_shown = s.work.can_produce ? 1 : 0;
    if (s.work.can_produce) {
      s.chimney(s.entity);
      // Unlike in `work_step`, this counter moves on every smoking step, not just on half steps.
      a.counter_c = (a.counter_c + 1) & 7;
    }
  }
  add_layer(a, 2356 + a.counter_a, 13, 13);
  const bool advance = k.team_index >= 0 && k.current > k.t2 && s.half;
  if (advance) a.counter_a = (a.counter_a + 1) % 12;
  // `running_bit` holds a single moving bit: the lamp at its position takes picture 2388 and the
  // others 2387. With the value 4, lamp 2 at x = 42 is lit; after 32 the bit returns to 1.
  for (std::int32_t i = 0; i < 6; ++i) add_layer(a, 2387 + ((a.running_bit >> i) & 1), 34 + 4 * i, 14);
  if (advance) a.running_bit = a.running_bit >= 32 ? 1 : a.running_bit << 1;
  if (k.team_index >= 0 && k.current > k.t1) add_layer(a, 1869, 16, 31);
  add_layer(a, 2381 + a.counter_b, 38, 39);
  if (b != 0 && s.half) a.counter_b = (a.counter_b + 1) % 6;
  // Drawn every 16 frames whether or not the lights below are shown.
  if (a.frame == 0) a.random_bits = draw(0x3dcd7) & 0xffu;
  if (k.team_index >= 0 && k.current > k.t2) {
    // The low six random bits choose between two pictures for each light, set from right to left
    // in steps of 3 px, and the pattern holds until the next draw.
    for (std::int32_t i = 0; i < 6; ++i) add_layer(a, 1870 + static_cast<std::int32_t>((a.random_bits >> i) & 1u), 26 - 3 * i, 68);
  }
  if (k.team_index < 0 || !s.work.working) {
    a.working_phase = 0;
  } else {
    phase_step(a, s.work.rate);
  }
}

}  // namespace

void run_factory_animation(World& world, bool half, const FactoryDraw& draw, const FactoryChimney& chimney) {
  Registry& r = world.registry;
  const TeamFigures teams = team_figures(r);
  for (const Entity e : factories_in_order(world)) {
    const std::uint8_t kind = r.get<Building>(e).kind;
    const std::uint8_t team = r.get<OwnerTeam>(e).team;
    // Teams outside 1 to 4 become -1, which the code below reads as no owner; it must be tested
    // before the index is used on the team counts.
    const std::int32_t team_index = team >= 1 && team <= 4 ? team - 1 : -1;
    const Health health = r.get<Health>(e);
    const Transform at = r.get<Transform>(e);
    FactoryAnimation& anim = r.all_of<FactoryAnimation>(e) ? r.get<FactoryAnimation>(e) : r.emplace<FactoryAnimation>(e);
    FactoryStep step{e, anim, work_state(r, e, team_index, teams), half, chimney};
    const bool shown = factory_shown(r, at);
    anim.layer_count = 0;
    anim.smoke_shown = 0;
    if (shown) {
      const std::int32_t m = health.max;
      const Strength k{team_index, health.current, m - 4 * (m / 5), m - 3 * (m / 5)};
      // This layer comes before the health test, so an owned factory at zero health still shows
      // its second picture, and that is its only layer.
      if (team_index >= 0) {
        add_layer(anim, (kind == kVehicleFactory ? 3694 : 3696) + (health.current < 1 ? 1 : 0),
                  kind == kVehicleFactory ? 32 : 16, kind == kVehicleFactory ? 48 : 64, team_index);
      }
      if (health.current < 1) {
        anim.working_phase = 0;
      } else {
        // `f` reaches 16 while the stored frame wraps to 0; the bit tests on `f` read bits 2 and
        // 3, which are clear in both.
        const std::int32_t f = anim.frame + 1;
        anim.frame = f & 15;
        if (kind == kVehicleFactory) {
          vehicle_layers(step, f, k);
        } else {
          robot_layers(step, f, k, draw);
        }
      }
    } else if (team_index < 0 || !step.work.working || health.current < 1) {
      anim.working_phase = 0;
    } else if (kind == kVehicleFactory) {
      // Off screen the counters keep, but the phase steps and a vehicle factory still smokes.
      work_step(step);
    } else {
      phase_step(anim, step.work.rate);
    }
    // Comes after the stepping so that a finished unit overrides it: the next cycle starts from
    // phase zero.
    const FactoryProductionPass* pass = r.try_get<FactoryProductionPass>(e);
    if (pass != nullptr && pass->finished == 1) anim.working_phase = 0;
  }
  // A record serves one pass. Were it kept, `work_state` would go on preferring it to the live
  // Production component.
  r.clear<FactoryProductionPass>();
}

void run_factory_smoke_pass(World& world, bool half) {
  Registry& r = world.registry;
  FactoryEffectClock& clock = r.ctx().emplace<FactoryEffectClock>();
  // Used for look-ups only; nothing walks it.
  std::unordered_map<Entity, Entity> chimney_of;
  std::vector<Entity> orphans;
  r.view<ChimneySmoke, Sprite>().each([&](Entity e, const ChimneySmoke& smoke, Sprite& sprite) {
    sprite.texture = nullptr;  // the chimney itself is never drawn, only its puffs
    const Entity f = smoke.factory;
    // A chimney is an orphan when its factory is null, destroyed or stripped of its Building or
    // Transform. If two chimneys name one factory, the one walked last is used.
    if (f != kNullEntity && r.valid(f) && r.all_of<Building, Transform>(f)) {
      chimney_of[f] = e;
    } else {
      orphans.push_back(e);
    }
  });
  // Destroyed after the walk, so that the view is not changed while it is being iterated.
  for (const Entity e : orphans) r.destroy(e);

  const bool dos = !is_native_mode(world);
  // Off native mode the value comes from the cosmetic stream under its site id. In native mode the
  // site is ignored and the upper 16 bits of the clock's own generator are used.
  auto draw_value = [&](std::uint32_t site) -> std::uint16_t {
    if (dos) return cosmetic_random_raw(cosmetic_random(r), site);
    return static_cast<std::uint16_t>(lcg_step(clock.generator) >> 16);
  };
  const FactoryDraw draw = draw_value;
  const FactoryChimney chimney = [&](Entity f) {
    const auto found = chimney_of.find(f);
    if (found == chimney_of.end()) return;
    if ((r.get<Building>(f).state & 1) != 0 || r.all_of<Dying>(f)) return;
    if (const Health* health = r.try_get<Health>(f); health != nullptr && health->current < 1) return;
    ChimneySmoke& smoke = r.get<ChimneySmoke>(found->second);
    // The countdown runs per request, not per pass, so it stands still while the factory does not
    // ask for smoke.
    if (smoke.frame != 0) {
      --smoke.frame;
      return;
    }
    const bool vehicle = r.get<Building>(f).kind == kVehicleFactory;
    // The wait is 8 to 11 refused requests: a draw of 6 gives 8 + 2 = 10, so the eleventh request
    // from now is the next to try. This draw and the next come before the cap and position tests,
    // so a refused puff still uses both draws and restarts the wait; testing first would shift
    // every later draw in the stream.
    smoke.frame = static_cast<std::uint8_t>(8 + (draw_value(vehicle ? 0x3ed6e : 0x3e56b) & 3));
    const std::int32_t variant = draw_value(0x28d29) & 3;
    if (count_steam_and_explosions(world, true) >= kSteamPuffCap) return;
    const Transform at = r.get<Transform>(f);
    const std::int32_t px = at.x + (vehicle ? 34 : 35);
    const std::int32_t py = at.y + (vehicle ? 11 : 14);
    if (steam_puff_waiting_at(world, px, py, true)) return;
    make_steam_puff(world, px, py, variant);
  };
  run_factory_animation(world, half, draw, chimney);
}

void drive_factory_smoke_pass(World& world) {
  if (is_native_mode(world)) return;
  // Put back after the pass, so that draws traced later carry the number they had before.
  const std::uint32_t trace_pass = world.trace_pass;
  world.trace_pass = world.dos_pass + 1;
  run_factory_smoke_pass(world, (world.dos_pass & 1u) == 0);
  world.trace_pass = trace_pass;
}

}  // namespace vorn
