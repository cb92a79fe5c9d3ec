// The rotated family: every pixel of the destination box is mapped back to
// the source in 16.16 steps; pixels whose source falls outside the source
// rectangle are left alone.
#include "kernel_table.h"
#include "pixel_ops.h"

namespace zav::gfx {
namespace {

template <int Row, int S, int D>
struct RotatedLoop {
  static void run(const RotatedArgs& a) {
    const BlitContext& c = *a.c;
    const Plane& src = *a.src;
    const Rect r = a.src_rect;
    for (int y = 0; y < a.h; ++y) {
      uint8_t* dp = a.dst + y * a.dst_row_step;
      int64_t u = a.u0 + y * a.du_y, v = a.v0 + y * a.dv_y;
      for (int x = 0; x < a.w; ++x, dp += D, u += a.du_x, v += a.dv_x) {
        int32_t sx = static_cast<int32_t>(u >> 16), sy = static_cast<int32_t>(v >> 16);
        if (sx < r.left || sx >= r.right || sy < r.top || sy >= r.bottom) continue;
        const uint8_t* mp = nullptr;
        if constexpr (Row >= kKernelRows) mp = row_ptr(*a.mask, sy) + sx;
        px::pixel<Row, S, D>(dp, row_ptr(src, sy) + sx * S, mp, c);
      }
    }
  }
};

constexpr auto kTable = kernel_table<RotatedKernel, RotatedLoop>();

}  // namespace

RotatedKernel rotated_kernel(int row, int pair) { return kTable[row][pair]; }

}  // namespace zav::gfx
