#pragma once
// The end-of-turn upkeep of a sliding vehicle's facing.

namespace vorn {

struct World;
struct TurnEndReport;

// After a turn that walked a vehicle: a slide holds the stored facing for 6 more turns; without
// one the countdown runs down, and when it runs out the stored facing becomes the heading.
void update_slide_facing(World& world, const TurnEndReport& report);

}  // namespace vorn
