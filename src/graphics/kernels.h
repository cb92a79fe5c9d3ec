// The pixel kernel families: one inner loop per blend-mode row and per pair
// of source and destination pixel sizes. All three families share the
// per-pixel arithmetic of pixel_ops.h and differ only in addressing:
//
//   general   scaled and mirrored copies through column and row tables
//   rotated   every destination pixel of a box mapped back in 16.16 steps
//   fast      1:1 copies walking both planes directly
//
// An empty table entry means the pair is not supported: nothing is drawn and
// the call still succeeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "blend_tables.h"
#include "blit_mode.h"
#include "plane.h"

namespace zav::gfx {

// Depth pair index from source and destination bytes per pixel (1-4).
constexpr int pair_index(int s, int d) { return (s - 1) * 4 + (d - 1); }

// Mask rows follow the 28 plain rows: mode m (7, 10, 11, 12) with an
// attached plane uses row m + kMaskRowBase.
constexpr int mask_row(int mode) { return mode + kMaskRowBase; }

// Everything a kernel needs besides addresses, prepared once per call.
struct BlitContext {
  int mode = 0;       // effective mode
  int row = 0;        // kernel row
  int w = 0, w2 = 0;  // weights from level and level2 (L + 1, or 0 for L = 0)
  int level = 0, level2 = 0;
  uint8_t channels = 0;
  uint32_t key_src = 0;            // key as a stored source pixel (colour bits only)
  uint32_t key_dst = 0;            // key as a stored destination pixel
  int color[3] = {};               // tint colour b, g, r in the destination's arithmetic domain
  const uint8_t* table = nullptr;  // blend table of modes 26-34
  const uint32_t* src_pal = nullptr;
  const uint32_t* dst_pal = nullptr;
  const uint32_t* alpha16_pal = nullptr;  // colours of 16-bit alpha-layout sources
  // 8-bit destination whose arithmetic runs on index values (no colour mapping).
  bool index_domain = false;
  const BlendTables* t = nullptr;
  uint8_t ramp[256] = {};
};

// Colour mapping of blits into 8-bit planes (the system variable
// "color_mapping"): on, colours go through the colour tables and the
// inverse map; off, arithmetic runs on the index values.
void set_color_mapping(bool on);
bool color_mapping();

// Fills `c` for a mode that passed the parameter checks.
void prepare_context(BlitContext& c, const BlitMode& m, const Plane& src, const Plane& dst);

struct GeneralArgs {
  uint8_t* dst;                     // first output pixel
  ptrdiff_t dst_row_step;           // bytes from one output row to the next
  const uint8_t* const* src_rows;   // source row address per output row
  const int32_t* src_cols;          // source byte offset per output column
  const uint8_t* const* mask_rows;  // mask rows: mask row address per output row
  const int32_t* mask_cols;         // mask rows: mask byte offset per output column
  int w, h;
  const BlitContext* c;
};

struct RotatedArgs {
  uint8_t* dst;  // first pixel of the clipped box
  ptrdiff_t dst_row_step;
  int w, h;
  const Plane* src;
  const Plane* mask;
  Rect src_rect;
  int64_t u0, v0;      // 16.16 source position of the first pixel
  int64_t du_x, dv_x;  // per destination column
  int64_t du_y, dv_y;  // per destination row
  const BlitContext* c;
};

struct FastArgs {
  uint8_t* dst;
  ptrdiff_t dst_row_step;
  const uint8_t* src;
  ptrdiff_t src_row_step;
  const uint8_t* mask;
  ptrdiff_t mask_row_step;
  int w, h;
  const BlitContext* c;
};

using GeneralKernel = void (*)(const GeneralArgs&);
using RotatedKernel = void (*)(const RotatedArgs&);
using FastKernel = void (*)(const FastArgs&);

// The entry for a kernel row (rows 28-33 are the mask rows of modes 7-12)
// and pair_index, or null where the pair is not supported.
GeneralKernel general_kernel(int row, int pair);
RotatedKernel rotated_kernel(int row, int pair);

// The fast kernel for a mode (with or without a mask plane) and pair, or
// null when its class has no kernel for the pair.
FastKernel fast_kernel(int mode, bool masked, int pair);

// Coverage of the general and rotated tables, one bit per pair index.
constexpr uint16_t kernel_coverage(int row) {
  if (row >= kKernelRows) {
    int mode = row - kMaskRowBase;
    return (mode == 8 || mode == 9) ? 0 : 0xFFFF;
  }
  switch (row) {
    case 7:
    case 10:
    case 11:
    case 12:
    case 25:
    case 26:
    case 27: return 0xFFF0;
    case 8: return 0xEEEE;
    case 9: return 0xEEE0;
    case 24: return 0x000F;
    default: return 0xFFFF;
  }
}

// Fast classes: which pairs have a 1:1 kernel.
constexpr uint16_t pairs(std::initializer_list<std::pair<int, int>> bits) {
  uint16_t m = 0;
  for (auto [s, d] : bits) m |= uint16_t(1u << pair_index(s / 8, d / 8));
  return m;
}
constexpr uint16_t kFastClassPairs[11] = {
    pairs({{8, 8}, {16, 16}, {24, 24}, {24, 32}, {32, 24}, {32, 32}}),
    pairs({{8, 8}, {8, 24}, {8, 32}, {16, 16}, {24, 24}, {24, 32}, {32, 24}, {32, 32}}),
    pairs({{8, 24}, {8, 32}, {16, 16}, {24, 24}, {24, 32}, {32, 24}, {32, 32}}),
    pairs({{24, 16}, {32, 24}}),
    pairs({{16, 24}, {24, 32}, {32, 32}}),
    pairs({{24, 24}, {32, 32}}),
    pairs({{24, 16}, {32, 24}, {32, 32}}),
    pairs({{8, 24}, {8, 32}, {16, 16}, {24, 24}, {24, 32}, {32, 24}, {32, 32}}),
    0,
    pairs({{16, 16}, {24, 24}, {32, 24}}),
    pairs({{8, 8}, {16, 16}, {24, 24}, {32, 32}}),
};
constexpr int fast_class(int mode, bool masked) {
  if (masked && (mode == 7 || mode == 12)) return 9;
  if (masked && mode == 11) return 10;
  if (masked && mode == 10) return 8;
  switch (mode) {
    case 0: return 0;
    case 1:
    case 2: return 1;
    case 3:
    case 4:
    case 5:
    case 6: return 2;
    case 7: return 3;
    case 8: return 4;
    case 9: return 5;
    case 11:
    case 12: return 6;
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18: return 7;
    default: return 8;
  }
}

// Coverage of the fast family by kernel row.
constexpr uint16_t fast_coverage(int row) {
  bool masked = row >= kKernelRows;
  return kFastClassPairs[fast_class(masked ? row - kMaskRowBase : row, masked)];
}

}  // namespace zav::gfx
