#include "wave.h"

#include <algorithm>
#include <cstring>

namespace zav::audio {
namespace {

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return u16(p) | static_cast<uint32_t>(u16(p + 2)) << 16; }

bool is_id(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// The ADPCM extension after the 16 bytes of the basic format:
// cbSize, samples per block, coefficient count, then the pairs.
bool read_adpcm_extension(const uint8_t* fmt, size_t size, WaveInfo& info) {
  if (size < 22) return false;
  info.samples_per_block = u16(fmt + 18);
  uint16_t count = u16(fmt + 20);
  if (count == 0) return false;
  size_t room = (size - 22) / 4;
  info.coef_count = static_cast<uint16_t>(std::min<size_t>({count, room, kMaxAdpcmCoefs}));
  if (info.coef_count == 0) return false;
  for (int i = 0; i < info.coef_count; ++i) {
    info.coefs[i][0] = static_cast<int16_t>(u16(fmt + 22 + 4 * i));
    info.coefs[i][1] = static_cast<int16_t>(u16(fmt + 24 + 4 * i));
  }
  return true;
}

}  // namespace

bool parse_wave(const uint8_t* bytes, size_t size, WaveInfo& info) {
  info = WaveInfo{};
  if (size < 12 || !is_id(bytes, "RIFF") || !is_id(bytes + 8, "WAVE")) return false;
  // The form ends where RIFF says or where the file does, whichever is first.
  size_t end = std::min<size_t>(size, 8 + static_cast<size_t>(u32(bytes + 4)));
  bool have_fmt = false, have_data = false;
  size_t pos = 12;
  while (pos + 8 <= end && !(have_fmt && have_data)) {
    const uint8_t* id = bytes + pos;
    size_t body = pos + 8;
    size_t len = std::min<size_t>(u32(bytes + pos + 4), end - body);
    if (is_id(id, "fmt ") && !have_fmt) {
      if (len < 16) return false;
      const uint8_t* f = bytes + body;
      info.tag = u16(f);
      info.channels = u16(f + 2);
      info.rate = u32(f + 4);
      info.avg_bytes_per_second = u32(f + 8);
      info.block_align = u16(f + 12);
      info.bits = u16(f + 14);
      if (info.tag == kWaveAdpcm && !read_adpcm_extension(f, len, info)) return false;
      have_fmt = true;
    } else if (is_id(id, "data") && !have_data) {
      info.data_offset = body;
      info.data_size = len;
      have_data = true;
    }
    // Chunks are padded to an even length.
    pos = body + len + (len & 1);
  }
  return have_fmt && have_data && (info.tag == kWavePcm || info.tag == kWaveAdpcm);
}

bool wave_format_playable(const WaveInfo& w) {
  if (w.channels < 1 || w.channels > 2 || w.rate < 100 || w.rate > 200000) return false;
  if (w.tag == kWavePcm)
    return (w.bits == 8 || w.bits == 16) && w.block_align == w.channels * w.bits / 8;
  if (w.tag != kWaveAdpcm || w.block_align == 0) return false;
  // A block: 7 header bytes per channel holding two samples, then one
  // nibble per further sample.
  size_t header = 7u * w.channels;
  if (w.block_align < header || w.samples_per_block < 2) return false;
  size_t nibbles = (w.block_align - header) * 2;
  return static_cast<size_t>(w.samples_per_block - 2) * w.channels <= nibbles;
}

}  // namespace zav::audio
