// Renders music without a sound device:
//   vorn_render_music song SONG.XMI SAMPLE.OPL SECONDS OUT.wav [OUT.log]
//   vorn_render_music log IN.log SECONDS OUT.wav
// The song form writes the frames the player renders (49716 Hz, 16-bit stereo, before any gain) and,
// when asked, the register-write log of the song; the log form renders a WAV from such a log. The
// same input gives the same bytes in every build. Speed goes to stderr.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/music/opl3_write_log.hpp"
#include "audio/music/opl_music_player.hpp"
#include "audio/music/opl_timbre_bank.hpp"
#include "core/atomic_file.hpp"
#include "dos/files/original_file_io.hpp"

namespace {

using vorn::kOplRate;

// Appends the low `bytes` bytes of v, lowest first, as WAV headers and samples need them: 49716
// (0xC234) in 4 bytes goes out as 34 C2 00 00.
void put_le(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Builds the whole WAV in memory, a 44-byte header and then the samples. `samples` holds two
// values per frame, one for each channel.
std::vector<std::uint8_t> wav_file(const std::vector<std::int16_t>& samples) {
  const std::uint32_t data_size = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> out;
  out.reserve(44 + data_size);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own tag and length field, so it is 44 - 8 = 36 header bytes plus
  // the data. One second has 198864 data bytes, which gives 198900 here.
  put_le(out, 36 + data_size, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // Length of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
  put_le(out, 16, 4);
  put_le(out, 1, 2);                  // PCM
  put_le(out, 2, 2);                  // stereo
  put_le(out, kOplRate, 4);
  put_le(out, kOplRate * 4, 4);       // bytes per second
  put_le(out, 4, 2);                  // bytes per frame
  // Bits per sample.
  put_le(out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put_le(out, data_size, 4);
  for (const std::int16_t s : samples) put_le(out, static_cast<std::uint16_t>(s), 2);
  return out;
}

// Prints the reason for a failed write itself, so callers only have to turn false into exit code
// 1.
bool save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const vorn::Status st = vorn::write_file_atomic(path, bytes);
  if (!st) std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), st.error().c_str());
  return st.ok();
}

// Turns a length in seconds into whole frames, dropping the fraction: "0.5" gives 24858. The text
// must be a number to its last character, above 0 and at most a day.
bool parse_seconds(const char* text, std::size_t& frames) {
  char* end = nullptr;
  const double s = std::strtod(text, &end);
  // Written as !(s > 0.0) so that NaN is refused too; infinity fails the upper limit.
  if (end == text || *end != '\0' || !(s > 0.0) || s > 24 * 3600.0) return false;
  frames = static_cast<std::size_t>(s * kOplRate);
  // A tiny positive length can still round down to no frames: 0.00001 s is 0.497 of a frame.
  return frames > 0;
}

void report_speed(std::size_t frames, std::chrono::steady_clock::duration took) {
  // The floor keeps the division below finite when the clock shows no time passed.
  const double seconds = std::max(1e-9, std::chrono::duration<double>(took).count());
  const double fps = static_cast<double>(frames) / seconds;
  std::fprintf(stderr, "%.0f frames per second, %.1f times real time\n", fps, fps / kOplRate);
}

// Collects the register writes as log text. `observe` is static because the chip takes a plain
// function pointer; the object comes back through `self`.
struct LogLines {
  std::string text;
  static void observe(void* self, std::uint64_t n, std::uint16_t reg, std::uint8_t data) {
    auto& lines = static_cast<LogLines*>(self)->text;
    lines += vorn::format_opl3_log_line({n, reg, data});
    lines += '\n';
  }
};

// Returns the process exit code: 2 for a bad length, which is checked before any file is read, and
// 1 when an input can't be used or an output can't be written. A null `log_path` means no log is
// wanted.
int render_song(const char* song_path, const char* bank_path, const char* seconds, const char* wav_path,
                const char* log_path) {
  std::size_t frames = 0;
  if (!parse_seconds(seconds, frames)) {
    std::fprintf(stderr, "bad length in seconds: %s\n", seconds);
    return 2;
  }
  vorn::OplTimbreBank bank;
  if (!vorn::load_opl_timbre_bank(std::filesystem::path(bank_path), bank)) {
    std::fprintf(stderr, "no timbres in %s\n", bank_path);
    return 1;
  }
  const auto song = vorn::read_original_file(song_path);
  if (!song) {
    std::fprintf(stderr, "cannot read %s\n", song_path);
    return 1;
  }
  // The player gets the bank's address, so the bank is declared first and outlives it.
  auto player = std::make_unique<vorn::OplMusicPlayer>(&bank);
  LogLines log;
  if (!player->load_song(song->data(), song->size())) {
    std::fprintf(stderr, "no playable song in %s\n", song_path);
    return 1;
  }
  if (log_path) {
    player->chip().observer = &LogLines::observe;
    player->chip().observer_user = &log;
    // The mode writes the song load queued are still pending; the observer sees them applied.
  }
  // Two samples per frame: 10 seconds are 497160 frames and 994320 samples.
  std::vector<std::int16_t> samples(frames * 2);
  const auto start = std::chrono::steady_clock::now();
  player->render(samples.data(), frames);
  // The clock is read before the WAV is built and saved, so the speed covers rendering alone.
  report_speed(frames, std::chrono::steady_clock::now() - start);
  if (!save(wav_path, wav_file(samples))) return 1;
  // The log is complete only after render, which triggers the observed writes. If saving it fails,
  // the WAV already written stays.
  if (log_path && !save(log_path, std::vector<std::uint8_t>(log.text.begin(), log.text.end()))) return 1;
  return 0;
}

// Needs no song or timbre bank, since the log already holds the register writes. Exit codes are
// those of render_song.
int render_log(const char* log_path, const char* seconds, const char* wav_path) {
  std::size_t frames = 0;
  if (!parse_seconds(seconds, frames)) {
    std::fprintf(stderr, "bad length in seconds: %s\n", seconds);
    return 2;
  }
  const auto bytes = vorn::read_original_file(log_path);
  if (!bytes) {
    std::fprintf(stderr, "cannot read %s\n", log_path);
    return 1;
  }
  // The view only points into `bytes`, which therefore has to stay alive while it is parsed.
  const auto writes = vorn::parse_opl3_write_log(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!writes) {
    std::fprintf(stderr, "%s: %s\n", log_path, writes.error().c_str());
    return 1;
  }
  std::vector<std::int16_t> samples(frames * 2);
  const auto start = std::chrono::steady_clock::now();
  vorn::render_opl3_write_log(*writes, samples.data(), frames);
  report_speed(frames, std::chrono::steady_clock::now() - start);
  return save(wav_path, wav_file(samples)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // The counts include the program name and the mode, so 6 is the song form without a log and 7
  // with one. A known mode with a wrong count falls through to the usage text.
  if (mode == "song" && (argc == 6 || argc == 7)) return render_song(argv[2], argv[3], argv[4], argv[5], argc == 7 ? argv[6] : nullptr);
  if (mode == "log" && argc == 5) return render_log(argv[2], argv[3], argv[4]);
  std::fprintf(stderr,
               "usage: %s song SONG.XMI SAMPLE.OPL SECONDS OUT.wav [OUT.log]\n"
               "       %s log IN.log SECONDS OUT.wav\n",
               argv[0], argv[0]);
  return 2;
}
