// Standard MIDI Files of format 0 and 1, read into one list of channel
// events in time order (every track merged, times through the tempo map).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zav::audio {

struct MidiEvent {
  uint64_t time_us;  // from the start of the song
  uint8_t status;    // 0x80-0xEF: a channel message
  uint8_t data1;
  uint8_t data2;
};

struct MidiSong {
  std::vector<MidiEvent> events;  // ordered by time, stable within a track
  uint64_t length_us = 0;         // the latest end of a track
};

// false with the reason in `error` for anything but a well-formed file of
// format 0 or 1. Unknown chunks are skipped; a track that runs out of bytes
// without its end marker ends there.
bool parse_smf(const uint8_t* data, size_t size, MidiSong& song, std::string& error);

}  // namespace zav::audio
