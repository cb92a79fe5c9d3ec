// The fast family: 1:1 copies that walk both planes directly. Row copies
// between equal formats and the commonest blends between equal pixel sizes
// go to the blitter object when the configuration allows it; everything
// else runs the shared per-pixel arithmetic.
#include <algorithm>
#include <cstring>
#include <utility>

#include "blitter.h"
#include "kernel_table.h"
#include "pixel_ops.h"

namespace zav::gfx {
namespace {

constexpr int blitter_slot(int mode, int n) {
  // Slot of (mode, bytes per pixel) for modes 1, 3, 4, 5; -1 when none.
  int base = n == 4 ? 0 : n == 3 ? 5 : n == 2 ? 15 : -1;
  if (base < 0) return -1;
  switch (mode) {
    case 1: return n == 4 ? kBltKeyCopy32 : n == 3 ? kBltKeyCopy24 : kBltKeyCopy555;
    case 3: return base + 3;
    case 4: return base + 0;
    case 5: return base + 4;
    default: return -1;
  }
}

// True when the source and destination rows share no byte, so that each
// output row depends only on its own source row.
bool apart(const FastArgs& a, int d, int s) {
  auto span = [&](const uint8_t* p, ptrdiff_t step, int n) {
    uintptr_t first = uintptr_t(p), last = uintptr_t(p + (a.h - 1) * step);
    return std::pair{std::min(first, last), std::max(first, last) + uintptr_t(a.w) * n};
  };
  auto [d_lo, d_hi] = span(a.dst, a.dst_row_step, d);
  auto [s_lo, s_hi] = span(a.src, a.src_row_step, s);
  return d_hi <= s_lo || s_hi <= d_lo;
}

template <int Row, int S, int D>
struct FastLoop {
  static void run(const FastArgs& a) {
    const BlitContext& c = *a.c;
    if constexpr (Row == 7 && S == 4 && (D == 3 || D == 4)) {
      AlphaRow vec = blitter_enabled() ? alpha_row_simd(D) : nullptr;
      // Rows of planes that do not overlap go in ascending address order:
      // bottom-up planes otherwise walk memory backwards a row at a time,
      // which the hardware prefetchers follow poorly.
      bool up = a.dst_row_step < 0 && apart(a, D, S);
      if (c.w == 256) {
        for (int i = 0; i < a.h; ++i) {
          int y = up ? a.h - 1 - i : i;
          px::alpha_full_strength_row<D>(a.dst + y * a.dst_row_step, a.src + y * a.src_row_step,
                                         a.w, c, vec);
        }
        return;
      }
      if (vec) {
        for (int i = 0; i < a.h; ++i) {
          int y = up ? a.h - 1 - i : i;
          uint8_t* dp = a.dst + y * a.dst_row_step;
          const uint8_t* sp = a.src + y * a.src_row_step;
          for (int x = vec(dp, sp, a.w, c.w); x < a.w; ++x)
            px::pixel<Row, S, D>(dp + D * x, sp + S * x, nullptr, c);
        }
        return;
      }
    }
    if constexpr (Row == 0 && S == D) {
      if (S > 1 || c.index_domain) {
        // Full-width rows of two planes with the same pitch are one block.
        size_t row = size_t(a.w) * S;
        if (a.dst_row_step == a.src_row_step && size_t(-a.dst_row_step) == row) {
          ptrdiff_t last = (a.h - 1) * a.dst_row_step;
          std::memmove(a.dst + last, a.src + last, row * a.h);
          return;
        }
        for (int y = 0; y < a.h; ++y)
          std::memmove(a.dst + y * a.dst_row_step, a.src + y * a.src_row_step, size_t(a.w) * S);
        return;
      }
    }
    if constexpr (S == D && blitter_slot(Row, S) >= 0) {
      if (blitter_enabled()) {
        BltRows r{a.dst,   a.dst_row_step, a.dst, a.dst_row_step, a.src, a.src_row_step, a.w, a.h,
                  c.level, c.key_src,      0};
        if (Row == 5) {
          r.src1 = a.src, r.src1_step = a.src_row_step;
          r.color = uint32_t(c.color[2]) << 16 | uint32_t(c.color[1]) << 8 | uint32_t(c.color[0]);
        }
        if (CDxBlt0::instance().run(blitter_slot(Row, S), r)) return;
      }
    }
    for (int y = 0; y < a.h; ++y) {
      uint8_t* dp = a.dst + y * a.dst_row_step;
      const uint8_t* sp = a.src + y * a.src_row_step;
      const uint8_t* mp = Row >= kKernelRows ? a.mask + y * a.mask_row_step : nullptr;
      for (int x = 0; x < a.w; ++x, dp += D, sp += S) {
        px::pixel<Row, S, D>(dp, sp, Row >= kKernelRows ? mp + x : nullptr, c);
      }
    }
  }
};

constexpr auto kTable = kernel_table<FastKernel, FastLoop, fast_coverage>();

}  // namespace

FastKernel fast_kernel(int mode, bool masked, int pair) {
  if (mode < 0 || mode >= kModeCount) return nullptr;
  masked = masked && (mode == 7 || mode == 10 || mode == 11 || mode == 12);
  int row = masked ? mask_row(mode) : kKernelRowOf[mode];
  // Rows 26 and 27 serve modes 26-34, all of class 8, which has none.
  if (row >= 26 && row < kKernelRows) return nullptr;
  if ((fast_coverage(row) >> pair & 1) == 0) return nullptr;
  return kTable[row][pair];
}

}  // namespace zav::gfx
