#pragma once
// Small geometry of aiming: the terrain line of sight on the DOS map, the reach of a vehicle's gun,
// the lead of its shot, the 8-way direction between two points, the stepwise turn of a facing and
// the jeep-or-APC test. Positions are Transform positions (a unit's top-left).
#include <cstdint>

#include "ecs/entity.hpp"
#include "game/combat/target_lead.hpp"

namespace vorn {

class Registry;
struct World;

// Two DOS turn ticks, the time one facing step takes.
inline constexpr float kTurnStepSeconds = 0.114285715f;

// A three-dimensional line walk over the 16-pixel cells between the two units: every cell it passes
// must be on the map, walkable terrain class, and no higher than the line. Always false without a
// DOS map.
bool line_of_sight(const World& world, Entity from, Entity to);

// line_of_sight from one unit to many, with the unit's own end measured once.
class SightLineFrom {
 public:
  SightLineFrom(const World& world, Entity from);
  bool to(Entity target) const;
  // The same for a target known to be alive with this position and kind.
  bool to_position(std::int32_t x, std::int32_t y, bool vehicle) const;

  // One end of a line: its cell for the line and its height.
  struct End {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
  };

 private:
  const World* world_;
  bool usable_ = false;
  End from_;
};

// The line walk itself between two ends, from `from` (the end with the smaller x) to `to`: the end
// it starts from is not tested, every cell after it is. Which end starts matters when both share x.
bool sight_line_clear(const World& world, const SightLineFrom::End& from, const SightLineFrom::End& to);

// Whether the target lies within the shooter's weapon range (whole 8-pixel steps, one step more
// except for an armed APC), scaled by combat.range_scale.
bool vehicle_target_in_range(const Registry& registry, Entity shooter, Entity target);

struct MapPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The lead of a vehicle's shot at a unit: jeeps, APCs and missile launchers lead, tanks only on DOS
// maps. `from` replaces the shooter's position when given; shot_speed is in pixels per second.
TargetLead vehicle_shot_lead(World& world, Entity shooter, Entity target, std::uint8_t retaliation,
                             const MapPosition* from, float shot_speed);

// The 8-way Heading direction (0 east, clockwise) from the first point to the second; the same
// point gives south-west.
std::uint8_t direction_to(float x1, float y1, float x2, float y2);

// One facing step toward `wanted` every two DOS ticks; opposite facings turn clockwise.
std::uint8_t turn_toward(float dt, std::uint8_t facing, std::uint8_t wanted, float& timer);

bool is_jeep_or_apc(const Registry& registry, Entity entity);

}  // namespace vorn
