#pragma once
// The demo-numbered sprite index of a full-game bank record, through the translation table in use
// (the last full bank loaded chooses it). A record no translation row covers comes back as a raw
// record index (kRawSpriteIndexBase + record), which the bank never translates.
#include <cstdint>

namespace vorn {

std::int32_t sprite_index_of_full_record(std::int32_t record);

}  // namespace vorn
