#pragma once
// Buildings, bridges, their satellites, animals and decoration.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct Building {
  std::uint8_t kind = 2;
  std::uint8_t level = 1;
  std::uint8_t terrain = 0;
  std::uint8_t state = 0;
  std::int32_t record = -1;
  std::int32_t value = 0;
  std::int32_t site_x = -1;
  std::int32_t site_y = -1;
};

struct BridgeState {
  std::int32_t state = 0;
  std::int32_t words[7] = {};
  std::int32_t segment = -1;
  std::uint8_t bytes[50] = {};
  std::int32_t rebuild = -1;
  std::int32_t tail = 0;
};

// What a destroyed building or bridge keeps for a crane rebuild.
struct BuildingRuin {
  std::int32_t record = -1;
  Building building{};
};

struct FortFlag {
  Entity fort = kNullEntity;
  std::uint8_t frame = 0;
  std::int32_t timer = 0;
};

struct ChimneySmoke {
  Entity factory = kNullEntity;
  std::uint8_t frame = 0;
  std::int32_t timer = 0;
};

struct Animal {
  std::uint8_t type = 0;
  std::uint8_t bytes_1[7] = {};
  std::int32_t word = 0;
  std::int32_t home_x = 0;
  std::int32_t home_y = 0;
  float pos_x = 0.0f;
  float pos_y = 0.0f;
  std::uint8_t state = 0;
  std::uint8_t code = 255;
};

struct DosAnimalMotion {
  std::uint8_t bytes_0[3] = {64, 64, 64};
  std::uint8_t byte_3 = 0;
  std::uint8_t bytes_4[2] = {2, 2};
  std::uint8_t byte_6 = 16;
  std::uint8_t byte_7 = 0;
  std::uint16_t step = 68;
  std::uint16_t pace = 0;
  std::uint16_t word_12 = 0;
  std::uint8_t wanders_a = 1;
  std::uint8_t wanders_b = 1;
  std::uint8_t byte_16 = 1;
  std::uint8_t byte_17 = 4;
  std::uint8_t bytes_18[2] = {};
  std::uint16_t id = 0;
};

struct DecorAnim {
  std::int32_t base_frame = -1;
  std::uint8_t frames = 1;
  std::uint8_t frame = 0;
  float phase = 0.0f;
  float frame_time = 0.12f;
  float hold_base = 0.0f;
  float hold_jitter = 0.0f;
  float hold = -1.0f;
  float brightness = 1.0f;
};

}  // namespace vorn
