// Lookup tables built once: the seven 256 x 256 blend tables indexed
// [s * 256 + d] (s the source channel, d the destination channel), the
// 5-5-5 expansion table, the saturation table and the rotation sine table.
#pragma once

#include <cstdint>

namespace zav::gfx {

enum BlendTable {
  kMultiply,
  kWeight,
  kOverlay,
  kHardLight,
  kSoftLight,
  kDodge,
  kBurn,
  kBlendTableCount
};

struct BlendTables {
  uint8_t table[kBlendTableCount][65536];
  uint32_t expand555[32768];  // 5-5-5 pixel -> 0x00RRGGBB
  uint8_t saturate[768];      // index v + 256 for v in -256..511 -> clamp(v, 0, 255)
  int32_t sine[2560];         // sin(i * 2pi / 2048) * 65536; cos(a) = sine[a + 512]
  // ceil(2^40 / f): n / f == (n * recip[f]) >> 40 exactly for n <= 255 * f,
  // which is all the alpha composite ever divides.
  uint64_t recip[65537];
};

// Built on first use; the reference stays valid for the process.
const BlendTables& blend_tables();

inline uint8_t sat(const BlendTables& t, int v) { return t.saturate[v + 256]; }

}  // namespace zav::gfx
