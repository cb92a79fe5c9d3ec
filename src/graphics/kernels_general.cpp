// The general family: scaled and mirrored copies. Column and row tables,
// computed once per call, hold the source of every output pixel, so the
// inner loop only adds offsets.
#include "kernel_table.h"
#include "pixel_ops.h"

namespace zav::gfx {
namespace {

template <int Row, int S, int D>
struct GeneralLoop {
  static void run(const GeneralArgs& a) {
    const BlitContext& c = *a.c;
    for (int y = 0; y < a.h; ++y) {
      uint8_t* dp = a.dst + y * a.dst_row_step;
      const uint8_t* srow = a.src_rows[y];
      const uint8_t* mrow = Row >= kKernelRows ? a.mask_rows[y] : nullptr;
      for (int x = 0; x < a.w; ++x, dp += D) {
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
