// Plain row loops of the blitter, shared by the plain implementation and by
// the SIMD ones for their row tails and the formats they leave to plain code.
// The helpers are static: the AVX2 file includes them, and its copies must
// never be the ones other files link to.
#pragma once

#include "blitter.h"

namespace zav::gfx::blt {

static inline int mixw(int n, int o, int w) { return (n * w + o * (256 - w)) >> 8; }

static inline void blend_bytes(uint8_t* d, const uint8_t* o, const uint8_t* n, int count, int w) {
  for (int i = 0; i < count; ++i) d[i] = static_cast<uint8_t>(mixw(n[i], o[i], w));
}
// Bytes toward a repeating colour pattern starting at pattern[phase].
static inline void tint_bytes(uint8_t* d, const uint8_t* s, int count, const uint8_t* pattern,
                              int period, int phase, int w) {
  for (int i = 0; i < count; ++i) {
    d[i] = static_cast<uint8_t>(mixw(pattern[phase], s[i], w));
    if (++phase == period) phase = 0;
  }
}

void blend32(const BltRows& r);
void blend24(const BltRows& r);
void tint32(const BltRows& r);
void tint24(const BltRows& r);
void key_blend32(const BltRows& r);
void key_blend24(const BltRows& r);
void key_copy32(const BltRows& r);
void key_copy24(const BltRows& r);
void blend555(const BltRows& r);
void tint555(const BltRows& r);
void key_blend555(const BltRows& r);
void key_copy555(const BltRows& r);

// Row pointers of row y.
struct RowPtrs {
  uint8_t* d;
  const uint8_t* a;
  const uint8_t* b;
};
static inline RowPtrs rows(const BltRows& r, int y) {
  return {r.dst + y * r.dst_step, r.src1 + y * r.src1_step,
          r.src2 ? r.src2 + y * r.src2_step : nullptr};
}

}  // namespace zav::gfx::blt
