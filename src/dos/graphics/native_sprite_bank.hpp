#pragma once
// The sprite bank of the running match, published process-wide for the simulation passes and the
// unit pictures. The match scene owns the bank; null when no match bank is loaded.
namespace vorn {

class DSprites;

DSprites* native_sprite_bank();
void set_native_sprite_bank(DSprites* bank);

}  // namespace vorn
