// The general family: scaled and mirrored copies. Column and row tables,
// computed once per call, hold the source of every output pixel, so the
// inner loop only adds offsets.
#include <cstring>

#include "blitter.h"
#include "kernel_table.h"
#include "pixel_ops.h"

namespace zav::gfx {
namespace {

// True when the column table walks the source one pixel at a time.
template <int S>
bool unit_columns(const GeneralArgs& a) {
  for (int x = 1; x < a.w; ++x)
    if (a.src_cols[x] != a.src_cols[x - 1] + S) return false;
  return true;
}

template <int Row, int S, int D>
struct GeneralLoop {
  static void run(const GeneralArgs& a) {
    const BlitContext& c = *a.c;
    // Unscaled alpha from a 32-bit plane goes to the vector composite; it
    // computes the same values and leaves the row tails to the loop below.
    AlphaRow composite = nullptr;
    if constexpr (Row == kModeAlpha && S == 4 && (D == 3 || D == 4)) {
      if (blitter_enabled() && unit_columns<S>(a)) composite = alpha_row_simd(D);
      // At full strength opaque and transparent runs need no arithmetic.
      if (c.w == 256 && unit_columns<S>(a)) {
        for (int y = 0; y < a.h; ++y)
          px::alpha_full_strength_row<D>(a.dst + y * a.dst_row_step, a.src_rows[y] + a.src_cols[0],
                                         a.w, c, composite);
        return;
      }
    }
    for (int y = 0; y < a.h; ++y) {
      uint8_t* dp = a.dst + y * a.dst_row_step;
      const uint8_t* srow = a.src_rows[y];
      // A copy's row depends only on its source row: an enlarged image
      // repeats rows, and a repeated row is the previous output row again.
      if constexpr (Row == 0) {
        if (y > 0 && srow == a.src_rows[y - 1]) {
          std::memcpy(dp, dp - a.dst_row_step, size_t(a.w) * D);
          continue;
        }
      }
      const uint8_t* mrow = Row >= kKernelRows ? a.mask_rows[y] : nullptr;
      int x = 0;
      if (composite) {
        x = composite(dp, srow + a.src_cols[0], a.w, c.w);
        dp += x * D;
      }
      for (; x < a.w; ++x, dp += D) {
        const uint8_t* mp = Row >= kKernelRows ? mrow + a.mask_cols[x] : nullptr;
        px::pixel<Row, S, D>(dp, srow + a.src_cols[x], mp, c);
      }
    }
  }
};

constexpr auto kTable = kernel_table<GeneralKernel, GeneralLoop>();

}  // namespace

GeneralKernel general_kernel(int row, int pair) { return kTable[row][pair]; }

}  // namespace zav::gfx
