/*
 * Drives the config parser and loader through a small private schema, one row for each kind of
 * value. Two registration objects add its rows during static initialisation, ahead of the tests
 * that look them up. Each test feeds text to load_config_text or a single value to
 * config_parse_value, then reads the outcome from the shared settings object, the hook counter or
 * the captured log. That state carries over from test to test, so checks rely on a load resetting
 * unnamed keys or on differences from a starting count.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "audio/audio_manager.hpp"
#include "core/config/config.hpp"
#include "core/config/settings.hpp"
#include "support/log_capture.hpp"

namespace vorn {
namespace {

// A small schema of our own, registered after every built-in provider, to exercise each value type.
struct TestSettings {
  // These initialisers serve as the defaults too: kDefaults is built from them, so a key reset by
  // a load returns to the number written here.
  std::int32_t i = 7;
  float f = 2.5f;
  bool b = false;
  std::string text = "dflt";
  std::int8_t tri = 0;
  Rgb color{1, 2, 3};
  std::int32_t sprite = -1;
  std::int32_t first = 0;
  std::int32_t second = 0;
};
// Schema entries keep pointers to this object and to kDefaults, so both need static storage.
TestSettings settings;
const TestSettings kDefaults{};
int hook_runs = 0;
void count_hook() { ++hook_runs; }
// Position decides the meaning: the first three set red, green and blue, a fourth has no component
// to set, and nullptr ends the list.
const char* const kColorAliases[] = {"test.c.r", "test.c.g", "test.c.b", "test.c.extra", nullptr};

void provide_test_rows(ConfigSchemaBuilder& b) {
  b.use_section({"test:values", "Test", "Tests", nullptr, nullptr, nullptr});
  b.row("test.int", "int", settings.i, kDefaults.i).on_change = count_hook;
  b.row("test.float", "float", settings.f, kDefaults.f);
  b.row("test.bool", "bool", settings.b, kDefaults.b).on_change = count_hook;  // one hook, run once
  b.row("test.text", "text", settings.text, kDefaults.text);
  b.row("test.tri", "tri", settings.tri, kDefaults.tri);
  b.row("test.color", "color", settings.color, kDefaults.color).aliases = kColorAliases;
  // A sprite is stored as a plain 32-bit integer, so the C++ type alone cannot mark the row and
  // its type is set by hand.
  b.row("test.sprite", "sprite", settings.sprite, kDefaults.sprite).type = kConfigSprite;
  b.row("test.order", "first", settings.first, kDefaults.first);
}
// Same order number as the provider above: must run after it (stable order among equals).
void provide_more_test_rows(ConfigSchemaBuilder& b) {
  b.row("test.order", "second", settings.second, kDefaults.second);  // duplicate key: the first keeps it
  b.row("test.after", "after", settings.second, kDefaults.second);
}
// Objects in one file are initialised in the order they are defined, so A registers before B. With
// both at 1000, that is what decides which runs first.
const ConfigProviderRegistration kRegisterA(1000, provide_test_rows);
const ConfigProviderRegistration kRegisterB(1000, provide_more_test_rows);

// An unknown key gives -1, which at() receives as a huge index and answers with an exception, so a
// mistyped key ends the test instead of reading outside the table.
const ConfigEntry& entry(const char* key) {
  const int index = config_key_index(key);
  EXPECT_GE(index, 0) << key;
  return config_schema().entries.at(index);
}

TEST(ConfigTrim, RemovesSpacesTabsAndLineEnds) {
  EXPECT_EQ(config_trim("  a b\t\r\n"), "a b");
  EXPECT_EQ(config_trim(" \t\r\n "), "");
  EXPECT_EQ(config_trim(""), "");
}

TEST(ConfigParseValue, ValuesByType) {
  struct Case {
    const char* key;
    const char* text;
    bool parsed;
  };
  // Expected results are checked below per case by reading the setting.
  const Case cases[] = {
      {"test.int", "12abc", true},   {"test.int", "abc", false},     {"test.int", "", false},
      {"test.int", "-5", true},      {"test.int", "+9", true},       {"test.int", "2147483648", false},
      {"test.int", "1 # note", true}, {"test.bool", "TRUE", false},   {"test.bool", "2", true},
      {"test.bool", "off", true},    {"test.tri", "-5", true},       {"test.float", "1e40", false},
      {"test.float", "1e-50", false}, {"test.float", "0x1p-2", true}, {"test.float", "3.5px", true},
      {"test.text", "", true},       {"test.text", "1 # note", true}, {"test.color", "1,2", false},
      {"test.color", "220, 30, 30", true}, {"test.color", "10 ,20,30", false}, {"test.sprite", "42", true},
  };
  // The order of the cases matters, because the checks after the loop expect the last accepted
  // text of each key. Numbers may have trailing text, as in "12abc" or "3.5px", but must fit the
  // type: 2147483648 is one above the 32-bit maximum.
  for (const Case& c : cases) {
    EXPECT_EQ(config_parse_value(entry(c.key), c.text), c.parsed) << c.key << " = " << c.text;
  }
  // The last successful parse of each key is what the settings hold now.
  EXPECT_EQ(settings.i, 1);
  // "off" counts as parsed because it was understood; the value it stores is false.
  EXPECT_FALSE(settings.b);
  // A tri holds only -1, 0 or 1, so -5 is stored as -1.
  EXPECT_EQ(settings.tri, -1);
  EXPECT_FLOAT_EQ(settings.f, 3.5f);
  EXPECT_EQ(settings.text, "1 # note");
  // The refused "10 ,20,30" came after this colour, so a failed parse leaves the setting as it
  // was. A space after a comma is accepted, one before it is not.
  EXPECT_EQ(settings.color, (Rgb{220, 30, 30}));
  EXPECT_EQ(settings.sprite, 42);
  ASSERT_TRUE(config_parse_value(entry("test.bool"), "2"));
  EXPECT_TRUE(settings.b);
  ASSERT_TRUE(config_parse_value(entry("test.float"), "0x1p-2"));
  // Hexadecimal float notation: 1 times 2 to the power -2 is 0.25.
  EXPECT_FLOAT_EQ(settings.f, 0.25f);
  // Infinity is accepted when spelled out, although a number too large for a float, such as 1e40,
  // is refused.
  ASSERT_TRUE(config_parse_value(entry("test.float"), "-inf"));
  EXPECT_TRUE(std::isinf(settings.f));
}

TEST(LoadConfig, ValuesThatDoNotParseFallBackToDefaults) {
  load_config_text("test.int = abc\ntest.bool = TRUE\ntest.float = 1e40\ntest.text =\ntest.tri = -5\n", "t");
  EXPECT_EQ(settings.i, 7);
  EXPECT_FALSE(settings.b);
  EXPECT_FLOAT_EQ(settings.f, 2.5f);
  EXPECT_EQ(settings.text, "");  // an empty text is a value, not a failure
  EXPECT_EQ(settings.tri, -1);
  load_config_text("", "t");  // missing keys go back to their defaults
  EXPECT_EQ(settings.text, "dflt");
  EXPECT_EQ(settings.tri, 0);
}

TEST(LoadConfig, LineSyntax) {
  test::LogCapture capture;
  load_config_text(
      "# comment = 1\n"
      "test.int = 1\r\n"
      "test.int = 2\r\n"
      "   \n"
      "no equals sign here\n"
      "test.text =  a = b # not a comment  \n"
      "=5\n"
      "zeta = 1\n"
      "alpha.b = 1\n"
      "alpha = 1\n"
      "test.float = 0.5",  // no final line feed
      "demo.cfg");
  // The later of two lines for one key wins.
  EXPECT_EQ(settings.i, 2);
  // Only the first equals sign separates key from value, and a # begins a comment only at the
  // start of a line.
  EXPECT_EQ(settings.text, "a = b # not a comment");
  EXPECT_FLOAT_EQ(settings.f, 0.5f);
  const std::vector<std::string> texts = capture.texts();
  ASSERT_EQ(texts.size(), 2u);
  // The seven are test.int, test.text, test.float, the empty key, zeta, alpha.b and alpha. The
  // repeated test.int counts once, and the comment, blank and equals-free lines do not count.
  EXPECT_EQ(texts[0], "config: using embedded release defaults (7 keys)");
  // The empty key sorts first; one warning line however many keys are unknown.
  EXPECT_EQ(texts[1], "config: 4 unknown key(s) in demo.cfg (first: )");
  EXPECT_EQ(capture.lines()[1].priority, SDL_LOG_PRIORITY_WARN);
}

TEST(LoadConfig, UnknownKeysSortByBytes) {
  test::LogCapture capture;
  load_config_text("zeta = 1\nalpha.b = 1\nalpha = 1\n", "");
  // The text lists zeta first, so the name reported comes from sorting; alpha precedes alpha.b
  // because a prefix sorts before anything longer.
  EXPECT_THAT(capture.texts(), testing::Contains("config: 3 unknown key(s) in  (first: alpha)"));
}

TEST(LoadConfig, ColourAliasesWinOverThePrimaryKey) {
  load_config_text("test.c.r = 200\ntest.color = 10,20,30\n", "");
  EXPECT_EQ(settings.color, (Rgb{200, 20, 30}));
  // Without a primary line the colour is reset first, then the aliases set their components.
  load_config_text("test.c.g = 99\ntest.c.b = nope\ntest.c.extra = 5\n", "");
  // Starting from the default {1, 2, 3}, green becomes 99, "nope" is refused and leaves blue at 3,
  // and the fourth alias changes nothing.
  EXPECT_EQ(settings.color, (Rgb{1, 99, 3}));
  load_config_text("test.color = 1,2\n", "");
  EXPECT_EQ(settings.color, kDefaults.color);
  test::LogCapture capture;
  load_config_text("test.c.r = 1\n", "");
  // An alias has no row of its own but still counts as a known key.
  EXPECT_THAT(capture.texts(), testing::Not(testing::Contains(testing::HasSubstr("unknown"))));
}

TEST(LoadConfig, HooksRunOnceEveryLoadAndTheGenerationRises) {
  const std::uint32_t generation = config_generation;
  const int runs = hook_runs;
  load_config_text("test.int = 3\n", "");
  load_config_text("test.int = 3\n", "");
  EXPECT_EQ(config_generation, generation + 2);
  // Two rows share the hook, yet two loads add 2 and not 4. The second load runs it even though
  // test.int already held 3.
  EXPECT_EQ(hook_runs, runs + 2);
}

TEST(ConfigSchema, ProvidersRunInOrderWithStableTies) {
  EXPECT_EQ(config_key_index("test.order"), config_key_index("test.sprite") + 1);
  // The duplicate row keeps its place in the table although lookups never reach it, so test.after
  // is two rows further on, not one.
  EXPECT_EQ(config_key_index("test.after"), config_key_index("test.order") + 2);
  EXPECT_STREQ(entry("test.order").label, "first");
  EXPECT_STREQ(entry("test.after").section, "test:values");  // the section carries over between providers
  EXPECT_EQ(config_key_index("no.such.key"), -1);
  int position = -1;
  EXPECT_EQ(config_find_alias("test.c.b", &position), &entry("test.color"));
  EXPECT_EQ(position, 2);
  EXPECT_EQ(config_find_alias("test.color"), nullptr);
}

TEST(ConfigSchema, InternedTextsStayPut) {
  const char* a = config_add_entry_parts("anim.die", "12", ".base", "");
  // Entries hold bare char pointers into this store, so growing it must not move earlier texts. A
  // thousand additions would expose a buffer that reallocates.
  for (int i = 0; i < 1000; ++i) config_add_entry_parts("filler", std::to_string(i));
  EXPECT_STREQ(a, "anim.die12.base");
}

TEST(AudioGainHook, ClampsForTheManagerAndKeepsTheSetting) {
  load_config_text("audio.gain = 0.5\n", "");  // no manager: only the setting changes
  EXPECT_FLOAT_EQ(cfg::audio.gain, 0.5f);
  AudioManager manager;
  // From here each load's gain hook reaches this local manager, which limits 1.5 to 1 and -2 to 0
  // while the setting keeps the raw number.
  global_audio_manager = &manager;
  load_config_text("audio.gain = 1.5\n", "");
  EXPECT_FLOAT_EQ(cfg::audio.gain, 1.5f);
  EXPECT_FLOAT_EQ(manager.get_master_gain(), 1.0f);  // not ready: recorded, mixer untouched
  load_config_text("audio.gain = -2\n", "");
  EXPECT_FLOAT_EQ(manager.get_master_gain(), 0.0f);
  // The pointer must be cleared before the manager goes out of scope, or the hook in the next load
  // would use a destroyed object.
  global_audio_manager = nullptr;
}

}  // namespace
}  // namespace vorn
