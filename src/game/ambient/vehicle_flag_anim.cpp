/*
 * Picks the pictures that vehicles, zone flags and fort flags show, in three passes over the
 * world's entities. The vehicle pass advances the tread frame kept in Animation, resolves a hull
 * picture from kind, team, heading and frame, then lets special cases replace it, so the last
 * matching case wins. Both flag passes share one wave stepper and one recolouring helper, but each
 * flag keeps its own frame and timer. The fort flag pass also moves each flag along with its fort
 * and destroys it once the fort is gone or far enough into its demolition.
 */
#include "game/ambient/vehicle_flag_anim.hpp"

#include <cstdint>
#include <vector>

#include "core/config/settings.hpp"
#include "core/config/settings_anim.hpp"
#include "core/config/settings_decor.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "dos/tables/unit_frame_table.hpp"
#include "ecs/registry.hpp"
#include "game/effects/particle_spawners.hpp"
#include "game/units/vehicle_sprites.hpp"
#include "world/components/death_components.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

constexpr int kJeep = 0;
constexpr int kLightTank = 1;
constexpr int kMediumTank = 2;
// The hull item type whose two frame bytes pick its own picture (the carrier's open hatch).
constexpr int kFramedItemType = 31;
// A fort flag stays through the demolition until its rubble burst.
constexpr std::int32_t kFlagLastFortStep = 16;
// The jeep's underside strip by facing slot; 0 where the slot shows none.
constexpr std::int32_t kJeepUnderside[8] = {0, 3499, 3503, 3507, 0, 3511, 3515, 3519};

// The wave of both kinds of flag: frames advance every frame time; the picture of the frame.
std::int32_t wave(std::uint8_t& frame, float& timer, float elapsed) {
  // With no usable frame count the wave has four frames. Leftover time stays in the timer: with a
  // frame time of 0.1, an elapsed 0.25 on an empty timer steps twice and keeps 0.05, taking frame
  // 3 of 4 to 1. A frame time of zero or less holds the frame, and would otherwise loop forever.
  const std::int32_t frames = sim_settings().unit_anim.flag.frames < 1 ? 4 : sim_settings().unit_anim.flag.frames;
  const float t = sim_settings().unit.flag_wave_frame;
  timer += elapsed;
  if (t > 0.0f) {
    while (timer >= t) {
      timer -= t;
      frame = static_cast<std::uint8_t>((frame + 1) % frames);
    }
  }
  // The modulo keeps the picture inside the strip even if the stored frame came from a longer one.
  return sim_settings().unit_anim.flag.base + frame % frames;
}

SDL_Texture* cloth(DSprites* bank, std::int32_t picture, int team) {
  return bank == nullptr ? nullptr : bank->texture_recoloured(picture, flag_ramp_base(team));
}

// One tread step of a moving vehicle: forward or backward, held at the ends or wrapping.
void step_tread(Animation& a, int kind, int heading, std::int32_t clip_mode) {
  // Kinds 1 to 3 run their frames backward at headings 0, 1, 6 and 7; the other kinds listed here
  // run forward at every heading.
  const bool forward = kind == 0 || kind == 4 || kind == 5 || kind == 6 || (heading >= 2 && heading <= 5);
  const int count = a.frame_count;
  if (clip_mode > 1) {
    if (forward && a.frame + 1 < count) ++a.frame;
    if (!forward && a.frame > 0) --a.frame;
    return;
  }
  // Adding count before the modulo keeps a backward step from going negative: frame 0 of 3 becomes
  // 2. The count must not be zero, which the caller checks.
  a.frame = static_cast<std::uint8_t>(forward ? (a.frame + 1) % count : (a.frame + count - 1) % count);
}

SDL_Texture* jeep_underside(DSprites* bank, int heading, int tread_frame, int team) {
  if (team == 0 || bank == nullptr) return nullptr;
  // The slot may be negative, and the masks fold it into range: heading 3, not clockwise, with
  // offset 0 gives -3, so slot 5, and tread frame 2 then picks 3511 + 2 = 3513. Slots 0 and 4
  // leave early, so their zero entries are never used as a picture.
  const int s = (cfg::facing.jeep.cw ? heading : -heading) + cfg::facing.jeep.offset;
  if ((s & 3) == 0) return nullptr;
  return bank->texture(kJeepUnderside[s & 7] + (tread_frame & 3), team_palette(team));
}

}  // namespace

// Teams 1 to 4 get ramps starting at 16, 32, 48 and 64; any other team, including 0, shares 77.
int flag_ramp_base(int team) { return team >= 1 && team <= 4 ? 16 * team : 77; }

void run_vehicle_anim_pass(World& world, DSprites* bank, float elapsed) {
  const MatchSettingsScope settings(world.registry);
  Registry& r = world.registry;
  AnimationClock& clock = r.ctx().emplace<AnimationClock>();
  clock.steps += static_cast<double>(elapsed) * 17.5;
  const bool native = is_native_mode(world);

  for (const Entity e :
       r.view<Vehicle, OwnerTeam, Heading, Animation, Velocity, Sprite>(exclude<Dying>)) {
    // Kinds above 6 are handled as a jeep throughout, which keeps the clip row within the vehicle
    // rows.
    const int kind = r.get<Vehicle>(e).kind > 6 ? 0 : r.get<Vehicle>(e).kind;
    const int team = r.get<OwnerTeam>(e).team;
    const int heading = r.get<Heading>(e).direction;
    const Velocity& v = r.get<Velocity>(e);
    Animation& a = r.get<Animation>(e);
    Sprite& sprite = r.get<Sprite>(e);

    const AnimClip& clip = sim_settings().unit_anim.units[kFirstVehicleRow + kind][kPartChassis];
    const std::int32_t count = clip.frames >= 1 ? clip.frames : (kind == kJeep ? 4 : 3);
    a.frame_count = static_cast<std::uint8_t>(count);
    a.frame_time = clip.frame_s > 0.0f ? clip.frame_s : sim_settings().unit.vehicle_tread_frame;
    // A clip with fewer frames than before would leave the stored frame past its end, so it is
    // pulled back to the last one.
    if (a.frame >= a.frame_count) a.frame = static_cast<std::uint8_t>(a.frame_count - 1);

    const bool moving = v.x != 0.0f || v.y != 0.0f;
    // On DOS maps the end-of-turn step moves the treads at the DOS pace.
    if (native && moving && a.frame_time > 0.0f && a.frame_count > 0) {
      a.timer += elapsed;
      // The tiny margin lets a timer that falls just short through float rounding still count as a
      // full frame.
      while (a.timer + 0.0000001f >= a.frame_time) {
        a.timer -= a.frame_time;
        step_tread(a, kind, heading, clip.finish);
      }
    }

    // A standing jeep alternates between frames 0 and 1, changing every two clock steps, without
    // touching its stored tread frame.
    const int shown = kind == kJeep && !moving ? static_cast<int>((static_cast<std::int64_t>(clock.steps) >> 1) & 1)
                                               : a.frame;
    // The resolver's extra result has no home in our Sprite yet (it carries no flip mode).
    sprite.texture = resolve_vehicle_part_texture(bank, kind, team, heading, shown);

    const DosItem* item = r.try_get<DosItem>(e);
    if (item != nullptr && item->kind == kFramedItemType && (item->facing_frame != 0 || item->lid_frame != 0) &&
        !dos_unit_frame_table.empty()) {
      sprite.texture = dos_sprite_index(kFramedItemType, item->facing_frame + item->lid_frame);
    }

    const Health* hp = r.try_get<Health>(e);
    // At a quarter of full health or less, such as 25 of 100, an owned light or medium tank swaps
    // to its damaged picture, a fixed distance after the normal one. This replaces the texture
    // chosen above; a negative frame leaves that one in place.
    if ((kind == kLightTank || kind == kMediumTank) && team != 0 && hp != nullptr && hp->current <= hp->max / 4) {
      const std::int32_t frame = resolve_vehicle_chassis_frame(kind, heading, shown);
      if (frame >= 0) {
        const std::int32_t damaged = frame + (kind == kLightTank ? 28 : 12);
        sprite.texture = bank == nullptr ? nullptr
                         : team <= 4     ? bank->texture(damaged, team_palette(team))
                                         : bank->texture_luma_ramp(damaged);
      }
    }

    if (kind == kJeep) {
      // Uses the stored tread frame rather than the shown one, so the underside stays still while
      // a standing jeep's hull alternates.
      if (VehicleUnder* under = r.try_get<VehicleUnder>(e)) under->texture = jeep_underside(bank, heading, a.frame, team);
    }
  }
}

void run_flag_anim_pass(World& world, DSprites* bank, float elapsed) {
  const MatchSettingsScope settings(world.registry);
  Registry& r = world.registry;
  for (const Entity e : r.view<Flag, OwnerTeam, Sprite>(exclude<Dying>)) {
    Flag& flag = r.get<Flag>(e);
    flag.wave_frame_time = sim_settings().unit.flag_wave_frame;
    const std::int32_t picture = wave(flag.wave_frame, flag.wave_timer, elapsed);
    Sprite& sprite = r.get<Sprite>(e);
    sprite.texture = cloth(bank, picture, r.get<OwnerTeam>(e).team);
    sprite.scale = cfg::fort.zone_scale;
  }
}

void run_fort_flag_pass(World& world, float elapsed) {
  const MatchSettingsScope settings(world.registry);
  DSprites* bank = native_sprite_bank();
  if (bank == nullptr) return;
  Registry& r = world.registry;
  // Flags to remove are gathered first and destroyed after the loop, so the view isn't changed
  // while it is being walked.
  std::vector<Entity> gone;
  for (const Entity e : r.view<FortFlag, Sprite>()) {
    FortFlag& flag = r.get<FortFlag>(e);
    const Entity fort = flag.fort;
    if (!r.valid(fort)) {
      gone.push_back(e);
      continue;
    }
    // A dying fort keeps its flag only while it has a demolition record at phase 16 or lower;
    // phase 17, or no record, removes it.
    if (r.all_of<Dying>(fort)) {
      const FortDestruction* demolition = r.try_get<FortDestruction>(fort);
      if (demolition == nullptr || demolition->phase > kFlagLastFortStep) {
        gone.push_back(e);
        continue;
      }
    }
    const Transform* at = r.try_get<Transform>(fort);
    if (Transform* t = r.try_get<Transform>(e); t != nullptr && at != nullptr) {
      *t = Transform{at->x + cfg::fort.flag_x, at->y + cfg::fort.flag_y};
    }
    const std::int32_t picture = wave(flag.frame, flag.timer, elapsed);
    // The owner is read from the fort on each pass, so the cloth follows a change of team; a fort
    // without an owner shows team 0's colours.
    const OwnerTeam* owner = r.try_get<OwnerTeam>(fort);
    Sprite& sprite = r.get<Sprite>(e);
    sprite.texture = cloth(bank, picture, owner != nullptr ? owner->team : 0);
    sprite.scale = cfg::fort.flag_scale;
  }
  for (const Entity e : gone) r.destroy(e);
}

}  // namespace vorn
