// Ten seconds of music on a running device, after a second of warm-up, with 50 song switches, fades
// and volume changes from the main thread: the audio thread allocates nothing. Allocations are
// counted through a replaced operator new and SDL's memory functions, per thread. A program of its
// own, because the replaced operator new covers the whole program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "audio/audio_manager.hpp"
#include "fixtures/byte_writer.hpp"
#include "fixtures/music_builders.hpp"
#include "support/config_with.hpp"
#include "support/env_var.hpp"
#include "support/temp_dir.hpp"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> other_thread_allocations{0};
std::thread::id main_thread;

void note_allocation() {
  if (counting.load(std::memory_order_relaxed) && std::this_thread::get_id() != main_thread) {
    other_thread_allocations.fetch_add(1, std::memory_order_relaxed);
  }
}

SDL_malloc_func sdl_malloc = nullptr;
SDL_calloc_func sdl_calloc = nullptr;
SDL_realloc_func sdl_realloc = nullptr;
SDL_free_func sdl_free = nullptr;

void* SDLCALL counted_malloc(size_t n) {
  note_allocation();
  return sdl_malloc(n);
}
void* SDLCALL counted_calloc(size_t a, size_t b) {
  note_allocation();
  return sdl_calloc(a, b);
}
void* SDLCALL counted_realloc(void* p, size_t n) {
  note_allocation();
  return sdl_realloc(p, n);
}

}  // namespace

// Libraries built before this program may pair the sanitizer's own new with this program's delete;
// both end in malloc and free, so the pairing check has nothing to say here.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

void* operator new(std::size_t n) {
  note_allocation();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  note_allocation();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vorn {
namespace {

TEST(MusicThread, AllocatesNothingWhileSongsChange) {
  main_thread = std::this_thread::get_id();
  // The counter sees an allocation on another thread.
  counting = true;
  std::thread([] { delete new int(1); }).join();
  counting = false;
  ASSERT_GE(other_thread_allocations.load(), 1);
  other_thread_allocations = 0;
  SDL_GetMemoryFunctions(&sdl_malloc, &sdl_calloc, &sdl_realloc, &sdl_free);
  SDL_SetMemoryFunctions(counted_malloc, counted_calloc, counted_realloc, sdl_free);
  test::EnvVar driver("SDL_AUDIODRIVER", "dummy");
  test::EnvVar enabled("VORN_NO_AUDIO", nullptr);
  test::TempDir dir;
  test::EnvVar install("VORN_DOS_DIR", dir.path().c_str());
  ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
  test::load_config_with("");
  fixtures::ByteWriter::write_file(dir.path() / "SAMPLE.OPL", fixtures::synthetic_sample_opl());
  int seed = 0;
  for (const char* name : {"AOPTIONS", "ABATTLE", "AV1", "AWIN", "ALOSE"}) {
    fixtures::ByteWriter::write_file(dir.path() / "AUDIO" / (std::string(name) + ".XMI"), fixtures::synthetic_song(seed++));
  }
  {
    AudioManager audio;
    if (!audio.is_ready() || !audio.has_music_stream()) GTEST_SKIP() << "no sound device here";
    audio.play_music("AOPTIONS.MID", 0.0f);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    counting = true;
    const char* roles[] = {"loading", "victory", "defeat", "music_volcanic.ogg", "AOPTIONS.MID"};
    for (int i = 0; i < 50; ++i) {
      audio.play_music(roles[i % 5], i % 3 == 0 ? 0.8f : 0.0f);
      if (i % 4 == 1) audio.fade_music(0.2f, 1.0f / 0.6f);
      audio.set_volumes(0.3f + 0.01f * static_cast<float>(i), 1.0f);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    counting = false;
  }
  SDL_Quit();
  EXPECT_EQ(other_thread_allocations.load(), 0);
}

}  // namespace
}  // namespace vorn
