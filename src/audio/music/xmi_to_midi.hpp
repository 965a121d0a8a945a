#pragma once
// Turns one DOS XMI song (an IFF container whose EVNT chunk holds the events, with note durations
// instead of note-offs and a 120 Hz tick) into a standard MIDI file of format 0 with one track,
// 480 ticks per quarter note and a single tempo of 666,667 µs, so 6 output ticks per XMI tick.
// A pure function of the bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorn {

// The MIDI file, or an empty vector when the input has 7 bytes or fewer or holds no EVNT chunk.
std::vector<std::uint8_t> xmi_to_midi(const std::uint8_t* data, std::size_t length);

// A MIDI variable-length value read at `pos`, which moves past it. Empty when the bytes end inside
// it or when it runs longer than 4 bytes: both end the caller's walk.
std::optional<std::uint64_t> read_midi_varlen(std::span<const std::uint8_t> bytes, std::size_t& pos);
void write_midi_varlen(std::vector<std::uint8_t>& out, std::uint64_t value);

}  // namespace vorn
