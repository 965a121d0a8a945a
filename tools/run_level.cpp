// Runs a level of an install headless and prints one line per step, to compare two runs:
//   vorn_run_level (--install FOLDER --mission N | --map PATH | --demo) [--steps N] [--seed S]
//                  [--detail 0..3] [--camera X,Y,W,H] [--trace FILE|-] [--no-bank]
//                  [--orders FILE] [--random-orders SEED,EVERY] [--extra-squads N]
// Each line is "pass P fingerprint F" with the DOS pass number and the state fingerprint ({:016x}).
// The parity trace (one line per random draw) goes to FILE, or to standard output with "-".
// Orders come from a list (one "PASS KIND ARGS" a line, see game/simulation/order_injector.hpp) and/or
// one random legal order every EVERY passes from a generator seeded with SEED; each order given
// prints "order " and the order's line before the step it precedes.
// Exit codes: 0 done, 2 usage, 1 failure.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "dos/files/file_lookup.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "dos/level/dos_level.hpp"
#include "game/simulation/headless_match.hpp"
#include "game/simulation/order_injector.hpp"
#include "game/simulation/sim_step.hpp"
#include "platform/sdl.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace {

// A printf format whose one %s takes the program name.
constexpr const char* kUsage =
    "usage: %s (--install FOLDER --mission N | --map PATH | --demo) [--steps N] [--seed S] [--detail 0..3]\n"
    "          [--camera X,Y,W,H] [--trace FILE|-] [--no-bank] [--orders FILE] [--random-orders SEED,EVERY]\n"
    "          [--extra-squads N]\n";

// The command line after parsing, with the defaults for options not given. `mission`, `camera` and
// `random_seed` are optional so that an explicit 0 differs from an absent option.
struct Options {
  std::filesystem::path install;
  std::optional<int> mission;
  std::filesystem::path map;
  bool demo = false;
  long steps = 100;
  std::uint32_t seed = 0x00C0FFEE;
  int detail = 3;
  std::optional<vorn::CameraRect> camera;
  std::string trace;
  bool bank = true;
  std::filesystem::path orders;
  std::optional<std::uint64_t> random_seed;
  std::uint32_t random_every = 0;
  int extra_squads = 0;
};


// Reads "X,Y,W,H" by cutting one number off the front per turn: "10,20,320,200" gives 10 and
// leaves "20,320,200". Width and height must be positive; X and Y have no range check here. `out`
// may already be overwritten when a bad size returns false.
bool parse_camera(std::string_view text, vorn::CameraRect& out) {
  std::int32_t values[4] = {};
  for (int i = 0; i < 4; ++i) {
    // The first three numbers must end at a comma; the last one takes all the text that is left.
    const std::size_t comma = i < 3 ? text.find(',') : text.size();
    if (comma == std::string_view::npos || !vorn::parse_order_number(text.substr(0, comma), values[i])) return false;
    // No comma follows the last number, so skipping one there would step past the end of the view.
    text.remove_prefix(i < 3 ? comma + 1 : comma);
  }
  out = {values[0], values[1], values[2], values[3]};
  return out.w > 0 && out.h > 0;
}

// Returns nothing for any bad command line, and main then prints the usage. When an option is
// repeated, the later value replaces the earlier one.
std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    const std::string_view value = has_value ? std::string_view(argv[i + 1]) : std::string_view();
    if (arg == "--demo") {
      o.demo = true;
      continue;
    }
    if (arg == "--no-bank") {
      o.bank = false;
      continue;
    }
    // From here on every option takes a value. The next argument is used as it stands, even if it
    // starts with "--", and the extra step over it keeps the loop from reading it as an option.
    if (!has_value) return std::nullopt;
    ++i;
    if (arg == "--install") {
      o.install = value;
    } else if (arg == "--mission") {
      int m = 0;
      // The limit matches the two digits run() puts into the level's folder and file name.
      if (!vorn::parse_order_number(value, m) || m < 0 || m > 99) return std::nullopt;
      o.mission = m;
    } else if (arg == "--map") {
      o.map = value;
    } else if (arg == "--steps") {
      if (!vorn::parse_order_number(value, o.steps) || o.steps < 0) return std::nullopt;
    } else if (arg == "--seed") {
      if (!vorn::parse_order_number(value, o.seed)) return std::nullopt;
    } else if (arg == "--detail") {
      if (!vorn::parse_order_number(value, o.detail) || o.detail < 0 || o.detail > 3) return std::nullopt;
    } else if (arg == "--camera") {
      vorn::CameraRect rect;
      if (!parse_camera(value, rect)) return std::nullopt;
      o.camera = rect;
    } else if (arg == "--extra-squads") {
      if (!vorn::parse_order_number(value, o.extra_squads) || o.extra_squads < 0 || o.extra_squads > 200) return std::nullopt;
    } else if (arg == "--orders") {
      o.orders = value;
    } else if (arg == "--random-orders") {
      const std::size_t comma = value.find(',');
      std::uint64_t seed = 0;
      // "7,30" means seed 7 and an order every 30 passes. An interval of 0 is refused, and the
      // seed is stored only once both numbers are valid, because its presence is what asks for
      // random orders.
      if (comma == std::string_view::npos || !vorn::parse_order_number(value.substr(0, comma), seed) ||
          !vorn::parse_order_number(value.substr(comma + 1), o.random_every) || o.random_every == 0)
        return std::nullopt;
      o.random_seed = seed;
    } else if (arg == "--trace") {
      o.trace = value;
    } else {
      return std::nullopt;
    }
  }
  // Exactly one of demo, map and mission must be chosen, and a mission also needs the install
  // folder. --install may accompany the other two, where it names the folder searched for the
  // sprite bank.
  const int sources = (o.demo ? 1 : 0) + (o.map.empty() ? 0 : 1) + (o.mission ? 1 : 0);
  if (sources != 1 || (o.mission && o.install.empty())) return std::nullopt;
  return o;
}

// A software renderer for the sprite bank's textures: the simulation asks whether frames exist.
struct Canvas {
  // Doesn't throw when SDL fails: `renderer` stays null and run() goes on without a sprite bank.
  Canvas() {
    surface = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_ABGR8888);
    if (surface != nullptr) renderer = SDL_CreateSoftwareRenderer(surface);
  }
  // The renderer draws into the surface, so it has to go first.
  ~Canvas() {
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (surface != nullptr) SDL_FreeSurface(surface);
  }
  // A copy would destroy the same renderer and surface a second time.
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
};

// Loads all inputs, runs the steps and returns 0 or 1. Progress goes to standard output, errors to
// stderr, so that two runs' outputs can be compared directly.
int run(const Options& o) {
  std::filesystem::path map = o.map;
  std::filesystem::path folder = o.install;
  if (o.mission) {
    // Mission 3 becomes "03" and so LEVEL03/LEVEL03.MAP.
    const std::string digits = fmt::format("{:02}", *o.mission);
    map = vorn::dos_find_file(o.install, "LEVEL" + digits + "/LEVEL" + digits + ".MAP");
    if (map.empty()) {
      std::fprintf(stderr, "no level %s in %s\n", digits.c_str(), o.install.string().c_str());
      return 1;
    }
  }
  // Stays empty for the demo; the code below tests it to choose between the two kinds of match.
  std::optional<vorn::DosLevel> level;
  if (!o.demo) {
    level = vorn::load_dos_level(map);
    if (!level) {
      std::fprintf(stderr, "cannot read the level %s\n", map.string().c_str());
      return 1;
    }
    // The install is taken to be two levels above the map: for /games/LEVEL03/LEVEL03.MAP it is
    // /games. A relative LEVEL03/LEVEL03.MAP leaves the folder empty, and then no bank is loaded.
    if (folder.empty()) folder = map.parent_path().parent_path();
  }

  // The list is read in full before the trace is opened and any step runs, so a bad line ends the
  // program without a partial run.
  std::vector<vorn::InjectedOrder> orders;
  if (!o.orders.empty()) {
    std::ifstream in(o.orders);
    if (!in) {
      std::fprintf(stderr, "cannot read the order list %s\n", o.orders.string().c_str());
      return 1;
    }
    vorn::OrderListResult list = vorn::read_order_list(in);
    if (!list.error.empty()) {
      std::fprintf(stderr, "%s: %s\n", o.orders.string().c_str(), list.error.c_str());
      return 1;
    }
    orders = std::move(list.orders);
  }

  std::FILE* trace = nullptr;
  if (o.trace == "-") {
    // Shares standard output with the pass lines, so this handle must not be closed at the end.
    trace = stdout;
  } else if (!o.trace.empty()) {
    trace = std::fopen(o.trace.c_str(), "wb");
    if (trace == nullptr) {
      std::fprintf(stderr, "cannot write the trace %s: %s\n", o.trace.c_str(), std::strerror(errno));
      return 1;
    }
  }

  // The sprite bank decides which effects exist (ruins, rubble, splashes), so a run without it is
  // another simulation: the first line says which bank the run had.
  Canvas canvas;
  vorn::DSprites bank;
  bool bank_loaded = false;
  // A plain --demo has no folder and therefore runs without a bank, as does a run whose software
  // renderer couldn't be made.
  if (o.bank && !folder.empty() && canvas.renderer != nullptr) {
    static constexpr std::string_view kBanks[] = {"DSPRITES.RSC", "SPRITES.RSC",  "FSPRITES.RSC",
                                                  "GSPRITES.RSC", "SSPRITES.RSC", "ISPRITES.RSC"};
    const std::filesystem::path path = vorn::dos_find_first_of(folder, kBanks);
    if (!path.empty() && bank.load(path)) {
      bank.renderer = canvas.renderer;
      bank_loaded = true;
      std::printf("bank %s\n", path.filename().string().c_str());
    }
  }
  if (!bank_loaded) std::printf("bank none (a run without sprites is another simulation)\n");

  int code = 0;
  {
    // This scope ends the world and the context, which points at the bank, before the textures are
    // destroyed and the trace is closed.
    vorn::World world;
    vorn::SimStepContext context;
    // Null unless loading succeeded, so a bank object that failed to load never reaches the
    // simulation.
    context.bank = bank_loaded ? &bank : nullptr;
    float step = 1.0f / 60.0f;
    if (level) {
      vorn::HeadlessMatchOptions options;
      // Seed, detail and extra squads are used only here; with --demo they have no effect.
      options.seed = o.seed;
      options.detail = o.detail;
      // Handed over already at the start, since world.trace_file is set only after the match has
      // been set up.
      options.trace = trace;
      options.dos_folder = folder;
      options.bank = context.bank;
      options.extra_squads = o.extra_squads;
      const vorn::HeadlessMatch match = vorn::start_headless_match(world, *level, options);
      context.terrain_set = match.terrain_set;
      step = vorn::kDosStepSeconds;
    } else {
      vorn::start_demo_match(world, context.bank);
    }
    if (o.camera) {
      const vorn::CameraRect rect = *o.camera;
      // The rectangle is captured by value, and each call returns the same one, so the view stays
      // fixed for the whole run.
      context.hooks.camera = [rect] { return std::optional<vorn::CameraRect>(rect); };
    }
    world.trace_file = trace;
    vorn::OrderInjector injector(std::move(orders), o.random_seed, o.random_every);
    for (long i = 0; i < o.steps; ++i) {
      // Remembers the log's length so that only orders added for this step are printed: with 4
      // logged before and 6 after, entries 4 and 5 are shown.
      const std::size_t logged = injector.log().size();
      injector.before_step(world);
      for (std::size_t k = logged; k < injector.log().size(); ++k)
        std::printf("order %s\n", vorn::format_order(injector.log()[k]).c_str());
      vorn::run_simulation_step(world, step, context);
      // The pass number and the hash are both read after the step, so the line describes the state
      // the step left behind.
      std::printf("pass %u fingerprint %s\n", world.dos_pass,
                  fmt::format("{:016x}", vorn::world_state_hash(world)).c_str());
    }
    // Detaches the trace before the world is destroyed and the file closed.
    world.trace_file = nullptr;
  }
  // The textures belong to the canvas's renderer, which is destroyed when this function returns,
  // so they have to go first.
  if (bank_loaded) bank.destroy_all_textures();
  // Buffered trace data may only reach the disk on closing, so a full disk can show up here; the
  // result then becomes 1.
  if (trace != nullptr && trace != stdout && std::fclose(trace) != 0) {
    std::fprintf(stderr, "cannot finish the trace %s\n", o.trace.c_str());
    code = 1;
  }
  // Catches output that couldn't be written, so a cut-off listing isn't reported as a finished
  // run.
  if (std::fflush(stdout) != 0) code = 1;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr, kUsage, argv[0]);
    return 2;
  }
  // Exceptions from loading or from the simulation end as a message and exit code 1, apart from
  // the usage error's 2.
  try {
    return run(*options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
