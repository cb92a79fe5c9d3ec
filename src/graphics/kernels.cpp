// Blend-mode parameters: reading a script's BlitMode, the parameter checks,
// and the per-call context every kernel reads.
#include "kernels.h"

#include <cstring>

#include "palette.h"
#include "vm/script_memory.h"

namespace zav::gfx {
namespace {
// Off by default, so blits into 8-bit planes do their arithmetic on index values until
// set_color_mapping(true) is called.
bool g_color_mapping = false;
}

void set_color_mapping(bool on) { g_color_mapping = on; }
bool color_mapping() { return g_color_mapping; }

// An address of 0 stands for the default BlitMode and succeeds. Otherwise 12 bytes are read: mode,
// channels, level and level2 as single bytes, then key and color as 4-byte values in host byte
// order. `out` is reset first, so a failed read leaves it at the defaults.
bool read_blit_mode(Addr a, BlitMode& out) {
  out = BlitMode{};
  if (a == 0) return true;
  uint8_t raw[12];
  if (!script_read(a, raw, 12)) return false;
  out.mode = raw[0], out.channels = raw[1], out.level = raw[2], out.level2 = raw[3];
  std::memcpy(&out.key, raw + 4, 4);
  std::memcpy(&out.color, raw + 8, 4);
  return true;
}

// Returning false means nothing is drawn. The mode may be rewritten in place (full-strength blends
// become plain copies), so callers must use `m` after this call.
bool effective_mode(BlitMode& m) {
  if (m.mode >= kModeCount) return false;
  if (kLevelZeroDrawsNothing[m.mode] && m.level == 0) return false;
  if (m.mode == kModeBlend && m.level == 255) m.mode = kModeCopy;
  if (m.mode == kModeBlendKey && m.level == 255) m.mode = kModeSourceKey;
  if (m.mode == kModeTintedAlpha && m.level2 == 0) m.mode = kModeAlpha;
  if (m.mode == kModeChannelCopy && (m.channels & 7) == 0) return false;
  return true;
}

void prepare_context(BlitContext& c, const BlitMode& m, const Plane& src, const Plane& dst) {
  c.mode = m.mode;
  c.row = kKernelRowOf[m.mode];
  c.level = m.level, c.level2 = m.level2;
  // A nonzero level L becomes weight L + 1, so level 255 gives 256 and level 127 gives 128, while
  // level 0 stays 0.
  c.w = m.level ? m.level + 1 : 0;
  c.w2 = m.level2 ? m.level2 + 1 : 0;
  c.channels = m.channels;
  c.t = &blend_tables();
  c.src_pal = color_table(src);
  c.dst_pal = color_table(dst);
  c.alpha16_pal = g_display_palette;  // 16-bit planes have no colour table of their own
  // Index arithmetic applies only when the destination is 8-bit and colour mapping is off.
  c.index_domain = dst.bpp == 8 && !g_color_mapping;
  c.key_src = color_to_stored(src, m.key);
  c.key_dst = color_to_stored(dst, m.key);
  int table = blend_table_of(m.mode);
  c.table = table >= 0 ? c.t->table[table] : nullptr;
  // In the index domain the tint is a destination pixel value, copied into all three channels.
  if (c.index_domain) {
    int i = static_cast<int>(color_to_pixel(dst, m.color));
    c.color[0] = c.color[1] = c.color[2] = i;
  } else {
    // With kIndexBit set, the low byte selects a display palette entry; otherwise the low 24 bits
    // are RGB. The channels are stored in b, g, r order.
    uint32_t rgb = (m.color & kIndexBit) ? g_display_palette[m.color & 255] : (m.color & 0xFFFFFF);
    c.color[0] = rgb & 255, c.color[1] = (rgb >> 8) & 255, c.color[2] = (rgb >> 16) & 255;
  }
  // Alpha below level maps to 255, alpha at or above level + level2 maps to 0, and values in
  // between fall linearly. For level 100 and level2 50, a = 125 gives (100 - 125) * 255 / 50 + 255
  // = -127 + 255 = 128. When level2 is 0 the middle branch is never reached, so there is no
  // division by zero.
  if (m.mode == kModeAlphaRamp) {
    for (int a = 0; a < 256; ++a) {
      int v;
      if (a < c.level)
        v = 255;
      else if (a >= c.level + c.level2)
        v = 0;
      else
        v = (c.level - a) * 255 / c.level2 + 255;
      c.ramp[a] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
}

}  // namespace zav::gfx
