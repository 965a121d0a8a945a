#pragma once
// Settings of the map decorations, the fort and territory flags, the selection range ring and
// the ambient life.
#include <cstdint>

#include "core/config/config.hpp"

namespace vorn {

// Configurable decoration kinds, in record order, with the original object kind each one draws.
enum DecorKind : int {
  kDecorGrenade,       // object kind 10
  kDecorHut,           // 17
  kDecorItem15,        // 52
  kDecorItem16,        // 53
  kDecorLarva,         // 13
  kDecorVolcanoHuge,   // 14
  kDecorVolcanoBig,    // 15
  kDecorVolcanoSmall,  // 16
  kDecorKindCount
};

struct DecorOffset {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
};

struct DecorSettings {
  std::int32_t sprite[kDecorKindCount] = {335, 2423, 3668, 3669, 2152, 2160, 2168, 2176};
  float volcano_frame_s = 12.0f / 70.0f;
  float volcano_dwell = 127.0f / 17.5f;  // the longest pause, 127 passes
  float volc_dormant_dim = 1.0f;
  DecorOffset offset[kDecorKindCount];
};

struct FortSettings {
  std::int32_t flag_x = 72;
  std::int32_t flag_y = 24;
  float flag_scale = 1.0f;
  float zone_scale = 0.6f;
};

struct RingSettings {
  bool show = true;
  bool use_aggro = false;
  float radius_scale = 1.0f;
  Rgb color{220, 30, 30};
  float speed = 1.0f;
};

struct AmbientConfig {
  float animal_speed = 15.0f;
  float walk_frame = 0.2f;
  float look_frame = 0.35f;
  float roam_px = 80.0f;
  float idle_min = 0.1f;
  float idle_range = 1.0f;
  float idle_retry = 0.5f;
  float idle_coll = 0.3f;
  float effect_period = 0.5f;
  float effect_jitter = 0.033f;
};

namespace cfg {
extern DecorSettings decor;
extern FortSettings fort;
extern RingSettings ring;
extern AmbientConfig ambient;
}  // namespace cfg

}  // namespace vorn
