#pragma once
// A match sprite bank of tiny records drawn by a software renderer, installed while in scope.
#include <gtest/gtest.h>

#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "fixtures/sprite_bank_builder.hpp"
#include "support/software_canvas.hpp"

namespace vorn::test {

struct BankScope {
  explicit BankScope(int records) {
    fixtures::SpriteBankBuilder builder;
    builder.test_palette().tiny_records(records);
    EXPECT_TRUE(bank.load_bytes("TEST.RSC", builder.build()));
    bank.renderer = canvas.renderer();
    set_native_sprite_bank(&bank);
  }
  ~BankScope() {
    set_native_sprite_bank(nullptr);
    bank.destroy_all_textures();
  }
  BankScope(const BankScope&) = delete;
  BankScope& operator=(const BankScope&) = delete;
  SoftwareCanvas canvas{16, 16};
  DSprites bank;
};

}  // namespace vorn::test
