// Fuzzes the Ogg path: the Vorbis decoder reading arbitrary bytes through
// our memory callbacks, decoding, seeking and the comment lookup. Inputs
// that do not begin with "OggS" get it put in front, and every whole page
// gets its checksum recomputed, so that mutations reach the decoder rather
// than stopping at the page checks.
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/source.h"
#include "ogg_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes;
  if (size < 4 || std::memcmp(data, "OggS", 4) != 0) bytes.assign({'O', 'g', 'g', 'S'});
  bytes.insert(bytes.end(), data, data + size);
  zav::test::ogg_fix_checksums(bytes.data(), bytes.size());
  auto s = zav::audio::Source::open(std::move(bytes));
  if (!s) return 0;
  uint8_t out[16384];
  for (int i = 0; i < 32 && s->decode(out, sizeof out) == sizeof out; ++i) {
  }
  s->comment();
  uint64_t total = s->decoded_bytes();
  const int frame = s->format().frame_bytes();
  for (uint64_t at : {total / 2, uint64_t(0), total + 4096}) {
    s->seek(at - at % frame);
    s->decode(out, 4096);
  }
  return 0;
}
