// Fuzzes the Standard MIDI File reader: the header and chunk walk, variable
// lengths, running status, meta and system-exclusive events, and the tempo
// map with metrical and SMPTE time.
#include <cstdint>
#include <string>

#include "audio/smf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zav::audio::MidiSong song;
  std::string error;
  if (!zav::audio::parse_smf(data, size, song, error)) return 0;
  // Events come out in time order and within the song.
  uint64_t last = 0;
  for (const auto& e : song.events) {
    if (e.time_us < last || e.time_us > song.length_us || e.status < 0x80 || e.status > 0xEF)
      __builtin_trap();
    last = e.time_us;
  }
  return 0;
}
