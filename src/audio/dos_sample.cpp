/*
 * Turns headerless DOS sample bytes into complete WAV files in memory and makes the cache keys
 * that go with them. The readers fetch raw bytes from the install; the builders write the header
 * first, then append samples scaled about the midpoint 128. Keys and builders pass volume and rate
 * through the same clamps, so two requests that clamp alike share one key and one sound. Failure
 * comes back as an empty vector or no value.
 */
#include "audio/dos_sample.hpp"

#include <algorithm>
#include <limits>

#include "dos/files/file_lookup.hpp"
#include "dos/files/install.hpp"
#include "dos/files/original_file_io.hpp"
#include "dos/files/resource_input.hpp"

namespace vorn {
namespace {

// The array type accepts a literal of exactly four characters; its terminating zero is not
// written.
void put_text(std::vector<std::uint8_t>& out, const char (&text)[5]) { out.insert(out.end(), text, text + 4); }

// WAV fields are little-endian, so the low byte goes first: 11025 (0x2B11) becomes 11 2B. The
// casts drop bits above the sixteenth.
void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put_u16(out, v & 0xFFFF);
  put_u16(out, v >> 16);
}

// 128 + (s − 128) × volume / 127, truncating toward zero; the result stays in 1..255.
std::uint8_t scale_sample(int sample, int volume) {
  // Multiplying before dividing keeps the precision: at volume 64, sample 0 gives 128 - 8192 / 127
  // = 64 and sample 255 gives 192.
  return static_cast<std::uint8_t>(128 + (sample - 128) * volume / kDosSampleFullVolume);
}

constexpr std::uint64_t kMaxWavData = std::numeric_limits<std::uint32_t>::max() - 36u;

}  // namespace

bool build_wav_header(std::vector<std::uint8_t>& out, std::uint64_t data_length, int channels, int rate) {
  if (data_length > kMaxWavData) return false;
  const auto length = static_cast<std::uint32_t>(data_length);
  const auto ch = static_cast<std::uint32_t>(channels);
  const auto hz = static_cast<std::uint32_t>(rate);
  put_text(out, "RIFF");
  // The RIFF size leaves out its own eight leading bytes: 44 - 8 = 36, so 1000 samples give 1036.
  put_u32(out, length + 36);
  put_text(out, "WAVE");
  put_text(out, "fmt ");
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, ch);
  put_u32(out, hz);
  put_u32(out, ch * hz);  // bytes per second at 8 bits
  put_u16(out, ch);       // block alignment
  put_u16(out, 8);
  put_text(out, "data");
  put_u32(out, length);
  return true;
}

int clamp_sample_volume(int volume) { return std::clamp(volume, 0, kDosSampleFullVolume); }

int clamp_sample_rate(int rate) { return std::clamp(rate, 1, kDosSampleMaxRate); }

std::string dos_sample_key(std::string_view name, int volume, int rate) {
  const int v = clamp_sample_volume(volume);
  std::string key;
  // The suffixes need at most ten characters, as in "@126:96000".
  key.reserve(4 + name.size() + 12);
  key.append("RAW:").append(name);
  if (v != kDosSampleFullVolume) key.append("@").append(std::to_string(v));
  // Testing the unclamped rate cannot mix up two sounds: 11025 lies inside the range, so no other
  // rate clamps to it.
  if (rate != kDosSampleRate) key.append(":").append(std::to_string(clamp_sample_rate(rate)));
  return key;
}

std::string menu_stereo_key(std::string_view left, std::string_view right, int volume) {
  std::string key("STEREO:");
  key.append(left).append(":").append(right).append("@").append(std::to_string(clamp_sample_volume(volume)));
  return key;
}

std::vector<std::uint8_t> dos_sample_wav(std::span<const std::uint8_t> samples, int volume, int rate) {
  std::vector<std::uint8_t> wav;
  if (samples.empty() || !build_wav_header(wav, samples.size(), 1, clamp_sample_rate(rate))) return {};
  wav.reserve(kWavHeaderSize + samples.size());
  const int v = clamp_sample_volume(volume);
  // Scaling by 127/127 would give back the same bytes, so full volume copies them in one go.
  if (v == kDosSampleFullVolume) {
    wav.insert(wav.end(), samples.begin(), samples.end());
  } else {
    for (std::uint8_t s : samples) wav.push_back(scale_sample(s, v));
  }
  return wav;
}

std::vector<std::uint8_t> menu_stereo_wav(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right,
                                          int volume) {
  if (left.empty() || right.empty()) return {};
  const std::size_t frames = std::max(left.size(), right.size());
  std::vector<std::uint8_t> wav;
  // Comparing with half the limit comes first, so doubling the frame count cannot overflow or pass
  // the header's limit.
  if (frames > kMaxWavData / 2 || !build_wav_header(wav, 2 * static_cast<std::uint64_t>(frames), 2, kDosSampleRate)) {
    return {};
  }
  wav.reserve(kWavHeaderSize + 2 * frames);
  const int v = clamp_sample_volume(volume);
  // Past the end of the shorter side its samples are silence (128), which scales to 128.
  for (std::size_t i = 0; i < frames; ++i) {
    wav.push_back(scale_sample(i < left.size() ? left[i] : 128, v));
    wav.push_back(scale_sample(i < right.size() ? right[i] : 128, v));
  }
  return wav;
}

std::optional<std::vector<std::uint8_t>> read_dos_sample_file(const std::filesystem::path& install,
                                                              std::string_view name) {
  if (install.empty()) return std::nullopt;
  const std::string file_name = std::string(name) + ".RAW";
  std::filesystem::path path = dos_find_file(install, "AUDIO/" + file_name);
  // Only a failed existence test leads to the root folder; a file found in AUDIO that then fails
  // to read yields nothing.
  if (!resource_exists(path)) path = dos_find_file(install, file_name);
  return read_original_file(path);
}

// Has no fallback to the root, and turns a failed read into an empty vector, which menu_stereo_wav
// refuses.
std::vector<std::uint8_t> read_dos_audio_raw(std::string_view name) {
  const std::filesystem::path install = dos_install_dir();
  if (install.empty()) return {};
  auto bytes = read_original_file(dos_find_file(install, "AUDIO/" + std::string(name) + ".RAW"));
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

}  // namespace vorn
