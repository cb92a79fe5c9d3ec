// Fuzzes the wave side of the decoders: the RIFF chunk walk, the format
// checks and PCM and MS-ADPCM decoding from arbitrary bytes, with seeks to
// the middle of the data and past it. Ogg input goes to ogg_fuzz.
#include <cstdint>
#include <vector>

#include "audio/source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 4 && data[0] == 'O' && data[1] == 'g' && data[2] == 'g' && data[3] == 'S') return 0;
  auto s = zav::audio::Source::open(std::vector<uint8_t>(data, data + size));
  if (!s) return 0;
  // Decoding is bounded by the bytes present, whatever the header says.
  uint8_t out[8192];
  uint64_t total = s->decoded_bytes();
  for (int i = 0; i < 64 && s->decode(out, sizeof out) == sizeof out; ++i) {
  }
  const int frame = s->format().frame_bytes();
  for (uint64_t at : {total / 2, total / 3 + 1, total, total + 1000}) {
    s->seek(at - at % frame);
    s->decode(out, 1000);
  }
  s->length_ms();
  return 0;
}
