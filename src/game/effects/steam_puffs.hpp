#pragma once
// The smoke puffs of wrecks, factory chimneys and burning buildings: drawn-only entities of the
// World's drawn registry. Making one, counting them against the cap and moving them all.
#include <cstddef>
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

inline constexpr std::size_t kSteamPuffCap = 150;

// The demolition explosions plus the puffs; `unfinished_only` leaves out puffs already done.
std::size_t count_steam_and_explosions(const World& world, bool unfinished_only);

// True when an unfinished puff started at (x, y) and still has that x (and that y too when
// `same_y`): a chimney refuses a puff only beside one that has not risen yet, a wreck beside any
// puff of its spot that has not drifted sideways.
bool steam_puff_waiting_at(const World& world, std::int32_t x, std::int32_t y, bool same_y);

// A new puff at (x, y): its FactorySteam, a Transform there and an untextured Sprite at draw order 900.
Entity make_steam_puff(World& world, std::int32_t x, std::int32_t y, std::int32_t variant);

// One 17.5 Hz step of every puff: done puffs are removed, waiting ones count down, the others
// rise through their three stages (textured from the match's sprite bank when one is loaded).
void step_steam_puffs(World& world);

}  // namespace vorn
