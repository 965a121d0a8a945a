#pragma once
// DOS samples (<NAME>.RAW: headerless unsigned 8-bit mono PCM, silence at 128, 11025 Hz unless the
// caller says otherwise) and the in-memory WAV files the mixer loads them from. Everything here
// works on bytes; the audio manager hands the WAV to the mixer and caches the result.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

inline constexpr int kDosSampleRate = 11025;
inline constexpr int kDosSampleFullVolume = 127;
inline constexpr int kDosSampleMaxRate = 96000;
inline constexpr std::size_t kWavHeaderSize = 44;

// Appends the 44-byte header of an 8-bit PCM WAV with `data_length` bytes of samples. A length
// whose RIFF size (length + 36) does not fit 32 bits is refused: false, and nothing is appended,
// so no length is ever written wrapped.
bool build_wav_header(std::vector<std::uint8_t>& out, std::uint64_t data_length, int channels, int rate);

// Volume clamped to 0..127 and sample rate to 1..96000.
int clamp_sample_volume(int volume);
int clamp_sample_rate(int rate);

// Cache keys: "RAW:<name>[@volume][:rate]" (volume only when not 127 after clamping, rate only
// when the requested one is not 11025) and "STEREO:<left>:<right>@<volume>".
std::string dos_sample_key(std::string_view name, int volume, int rate);
std::string menu_stereo_key(std::string_view left, std::string_view right, int volume);

// A mono WAV of the samples at the (clamped) rate, each sample scaled around 128 by volume/127
// (clamped, truncating toward zero) unless the volume is full. Empty when there are no samples or
// too many for the header.
std::vector<std::uint8_t> dos_sample_wav(std::span<const std::uint8_t> samples, int volume, int rate);

// A stereo WAV at 11025 Hz of two mono samples, left then right per frame, as long as the longer
// one (the shorter is padded with silence) and scaled by volume/127 on both sides. Empty when
// either side is empty or the data would not fit the header.
std::vector<std::uint8_t> menu_stereo_wav(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right,
                                          int volume);

// The whole file AUDIO/<name>.RAW of the DOS install; empty when there is none or it cannot be read.
std::vector<std::uint8_t> read_dos_audio_raw(std::string_view name);

// A DOS sample's file inside `install`: AUDIO/<name>.RAW, else <name>.RAW at the root. Nothing when
// the install is empty, the name leaves the folder, or the file cannot be read (folders, pipes and
// devices are refused).
std::optional<std::vector<std::uint8_t>> read_dos_sample_file(const std::filesystem::path& install,
                                                              std::string_view name);

}  // namespace vorn
