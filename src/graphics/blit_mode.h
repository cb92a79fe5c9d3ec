// The blend modes shared by copies, scaled blits and sprites.
//
// Each row: mode number, name, kernel row, and whether a level of 0 means
// "draw nothing". Modes 26-34 share two kernel rows and differ by table:
// even modes blend toward a table value with the level, odd modes weight the
// same kind of table blend per pixel by the source alpha.
#pragma once

#include <cstdint>

#include "blend_tables.h"
#include "vm/arena.h"

namespace zav::gfx {

#define ZAV_BLEND_MODES(X)         \
  X(0, Copy, 0, false)             \
  X(1, SourceKey, 1, false)        \
  X(2, DestKey, 2, false)          \
  X(3, Blend, 3, true)             \
  X(4, BlendKey, 4, true)          \
  X(5, Tint, 5, false)             \
  X(6, TintKey, 6, false)          \
  X(7, Alpha, 7, true)             \
  X(8, Behind, 8, false)           \
  X(9, BehindTable, 9, false)      \
  X(10, TintedAlpha, 10, true)     \
  X(11, AlphaThreshold, 11, false) \
  X(12, AlphaRamp, 12, false)      \
  X(13, Add, 13, true)             \
  X(14, Subtract, 14, true)        \
  X(15, Multiply, 15, true)        \
  X(16, And, 16, true)             \
  X(17, Or, 17, true)              \
  X(18, Xor, 18, true)             \
  X(19, Screen, 19, true)          \
  X(20, Lighten, 20, true)         \
  X(21, Darken, 21, true)          \
  X(22, ChannelCopy, 22, false)    \
  X(23, AlphaCopy, 23, false)      \
  X(24, Stencil, 24, true)         \
  X(25, MonoTint, 25, true)        \
  X(26, Overlay, 26, true)         \
  X(27, SoftLightAlpha, 27, true)  \
  X(28, SoftLight, 26, true)       \
  X(29, HardLightAlpha, 27, true)  \
  X(30, HardLight, 26, true)       \
  X(31, DodgeAlpha, 27, true)      \
  X(32, Dodge, 26, true)           \
  X(33, BurnAlpha, 27, true)       \
  X(34, Burn, 26, true)

enum BlendMode : uint8_t {
#define X(n, name, row, lvl) kMode##name = n,
  ZAV_BLEND_MODES(X)
#undef X
      kModeCount
};

constexpr int kKernelRows = 28;                  // rows for modes 0-27
constexpr int kMaskRowBase = kKernelRows - 7;    // mask row of mode m (7..12) is m + 21
constexpr int kAllKernelRows = kKernelRows + 6;  // plus mask rows for modes 7-12

constexpr int kKernelRowOf[kModeCount] = {
#define X(n, name, row, lvl) row,
    ZAV_BLEND_MODES(X)
#undef X
};
constexpr bool kLevelZeroDrawsNothing[kModeCount] = {
#define X(n, name, row, lvl) lvl,
    ZAV_BLEND_MODES(X)
#undef X
};

// The table modes 26-34 blend toward, or -1.
constexpr int blend_table_of(int mode) {
  switch (mode) {
    case 26: return kOverlay;
    case 27:
    case 28: return kSoftLight;
    case 29:
    case 30: return kHardLight;
    case 31:
    case 32: return kDodge;
    case 33:
    case 34: return kBurn;
    default: return -1;
  }
}

// The 12-byte record scripts pass by pointer.
struct BlitMode {
  uint8_t mode = 0;
  uint8_t channels = 0;  // mode 22: bit 0 blue, bit 1 green, bit 2 red
  uint8_t level = 0;
  uint8_t level2 = 0;
  uint32_t key = 0;    // a colour value
  uint32_t color = 0;  // a colour value
};
static_assert(sizeof(BlitMode) == 12);

// Reads a script's BlitMode; a null address gives mode 0. False for an
// address that is not readable script memory.
bool read_blit_mode(Addr a, BlitMode& out);

// Applies the parameter checks: false when nothing is to be drawn, else the
// mode the kernels should run (3 at level 255 runs as 0, 4 as 1, 10 with
// level2 0 as 7).
bool effective_mode(BlitMode& m);

}  // namespace zav::gfx
