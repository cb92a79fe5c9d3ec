// The blitter object: row operations for the commonest 1:1 blends, in a
// plain-integer implementation (`CDxBltASM`) and a SIMD one (`CDxBltMMX`:
// SSE2, or AVX2 when the processor has it) that give identical results.
//
// Blending uses the kernels' arithmetic, out = (new * W + old * (256 - W)) >> 8
// with W = level + 1, which equals old + (W * (new - old) >> 8). 16-bit
// formats are 5-5-5; their channels are widened as the kernels widen them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zav::gfx {

struct BltRows {
  uint8_t* dst;
  ptrdiff_t dst_step;
  const uint8_t* src1;  // first source: what a key or a weight of 0 keeps
  ptrdiff_t src1_step;
  const uint8_t* src2;  // second source: the new pixels
  ptrdiff_t src2_step;
  int w, h;        // pixels per row, rows
  int level;       // 0-255, weight level + 1
  uint32_t key;    // compared on the colour bits
  uint32_t color;  // 0x00RRGGBB
};

using BltOp = void (*)(const BltRows&);

// Operation slots (the interface has 56; the ones below are provided).
enum BltSlot : int {
  kBltKeyBlend32 = 0,  // blend src2 over src1, src1 where src2 is the key
  kBltBlend32 = 3,     // blend src2 over src1 (alpha too)
  kBltTint32 = 4,      // src1 toward the colour (alpha toward 255)
  kBltKeyBlend24 = 5,
  kBltBlend24 = 8,
  kBltTint24 = 9,
  kBltKeyBlend555 = 15,
  kBltBlend555 = 18,
  kBltTint555 = 19,
  kBltKeyCopy32 = 20,  // copy src2 over src1 except key pixels
  kBltKeyCopy24 = 21,
  kBltKeyCopy555 = 23,
  kBltSlotCount = 56,
};

struct BltOps {
  const char* name;
  BltOp op[kBltSlotCount];
};

const BltOps& CDxBltASM();
// The best SIMD table the processor supports (SSE2 or AVX2; NEON on ARM64).
const BltOps& CDxBltMMX();
#if defined(__x86_64__)
const BltOps& CDxBltSSE2();
#elif defined(__aarch64__)
const BltOps& CDxBltNEON();
#endif
const BltOps* CDxBltAVX2();  // null when the processor lacks AVX2

// The alpha mode of 32-bit source pixels at weight w (1-256) over pixels
// of `dst_bytes` (3 or 4) bytes, exactly as the kernels compute it, for the
// leading multiple of its vector width; returns how many pixels it did.
using AlphaRow = int (*)(uint8_t* dst, const uint8_t* src, int count, int w);
AlphaRow alpha_row_sse2(int dst_bytes);  // null on ARM64
AlphaRow alpha_row_avx2(int dst_bytes);  // null when the processor lacks AVX2
AlphaRow alpha_row_neon(int dst_bytes);  // null on x86-64
// The best of them here; null where none is (the plain loop does the row).
AlphaRow alpha_row_simd(int dst_bytes);

// The one blitter of the process.
class CDxBlt0 {
 public:
  static CDxBlt0& instance();
  const BltOps& impl() const { return *impl_; }
  void use(const BltOps& ops) { impl_ = &ops; }
  // Runs a slot; false when the implementation leaves it out.
  bool run(int slot, const BltRows& r) const {
    BltOp f = impl_->op[slot];
    if (!f) return false;
    f(r);
    return true;
  }

 private:
  CDxBlt0();
  const BltOps* impl_;
};

// The configuration key `MMX`: non-zero lets the 1:1 kernels use the
// blitter (and its SIMD implementation); 0 keeps them on the per-pixel code.
void set_mmx_config(int value);
bool blitter_enabled();

}  // namespace zav::gfx
