#pragma once
// The effect steps of one DOS pass as the scripted scenarios run them: fireball impacts on even
// passes, the effect pool, blast particles, sprite lifetimes and debris, one pass of 1/17.5 s each.
#include <cstdint>

#include "game/effects/blast_fireballs.hpp"
#include "game/effects/dos_effect_steps.hpp"
#include "game/effects/short_effects.hpp"
#include "world/world.hpp"

namespace vorn::test {

inline void step_dos_effects(World& w, std::uint32_t pass) {
  constexpr float kPass = 1.0f / 17.5f;
  if ((pass & 1) == 0) step_blast_impacts(w);
  step_fx_pool(w);
  run_blast_pass(w, kPass);
  run_sprite_lifetime_pass(w, kPass, 0);
  run_debris_pass(w, kPass);
}

}  // namespace vorn::test
