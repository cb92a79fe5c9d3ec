#include "adpcm.h"

#include <algorithm>
#include <cstring>

namespace zav::audio {
namespace {

// How the delta adapts to each code.
constexpr int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                 768, 614, 512, 409, 307, 230, 230, 230};

struct Channel {
  int coef1, coef2;
  int delta;
  int sample1, sample2;  // the last sample and the one before it
};

// A damaged block can drive the delta without bound; valid streams stay far
// below this ceiling.
constexpr int64_t kMaxDelta = 1 << 24;

int16_t step(Channel& c, int code) {
  int64_t predicted = (int64_t(c.sample1) * c.coef1 + int64_t(c.sample2) * c.coef2) >> 8;
  int signed_code = code >= 8 ? code - 16 : code;
  int value = static_cast<int>(
      std::clamp<int64_t>(predicted + int64_t(signed_code) * c.delta, -32768, 32767));
  c.delta = static_cast<int>(
      std::clamp<int64_t>((int64_t(c.delta) * kAdaptation[code]) >> 8, 16, kMaxDelta));
  c.sample2 = c.sample1;
  c.sample1 = value;
  return static_cast<int16_t>(value);
}

int16_t s16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

}  // namespace

bool decode_adpcm_block(const WaveInfo& info, const uint8_t* block, int16_t* out) {
  const int ch = info.channels;
  const int n = info.samples_per_block;
  Channel c[2];
  for (int k = 0; k < ch; ++k) {
    int index = block[k];
    if (index >= info.coef_count) {
      std::memset(out, 0, sizeof(int16_t) * n * ch);
      return false;
    }
    c[k].coef1 = info.coefs[index][0];
    c[k].coef2 = info.coefs[index][1];
    c[k].delta = s16(block + ch + 2 * k);
    c[k].sample1 = s16(block + 3 * ch + 2 * k);
    c[k].sample2 = s16(block + 5 * ch + 2 * k);
  }
  // The older sample comes out first.
  for (int k = 0; k < ch; ++k) {
    out[k] = static_cast<int16_t>(c[k].sample2);
    out[ch + k] = static_cast<int16_t>(c[k].sample1);
  }
  const uint8_t* codes = block + 7 * ch;
  int16_t* o = out + 2 * ch;
  int total = (n - 2) * ch;  // fits the block: checked with the format
  for (int i = 0; i < total; ++i) {
    int byte = codes[i >> 1];
    int code = (i & 1) ? byte & 15 : byte >> 4;
    *o++ = step(c[i % ch], code);
  }
  return true;
}

}  // namespace zav::audio
