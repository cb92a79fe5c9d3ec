// Construction of the blend, expansion, saturation and sine tables.
#include "blend_tables.h"

#include <cmath>

#include "plane.h"

namespace zav::gfx {
namespace {

// Truncates u = 255·(d/s) / (1 − d/255 + d/s) and caps it at 255; s = 0 returns 255 before the
// divide, and s = 128, d = 64 gives 102.
int weight_entry(int s, int d) {
  if (s == 0) return 255;
  double ds = s, dd = d;
  double u = 255.0 * (dd / ds) / (1.0 - dd / 255.0 + dd / ds);
  int v = static_cast<int>(u);
  return v >= 256 ? 255 : v;
}

int overlay_entry(int s, int d) {
  return d <= 127 ? 2 * s * d / 255 : 255 + (2 * (255 - s) * (d - 255)) / 255;
}

int soft_light_entry(int s, int d) {
  double t = d / 255.0, m = s / 255.0, r;
  if (s <= 127)
    r = t + (t - t * t) * (2 * m - 1);
  else if (t <= 32.0 / 255.0)
    r = t + (t - t * t) * (2 * m - 1) * (3 - 8 * t);
  else
    r = t + (std::sqrt(t) - t) * (2 * m - 1);
  return static_cast<int>(255.0 * r);
}

// The first test also covers s = 255 with any nonzero d, so 255 − s is never zero when it is
// divided by; s = d = 100 gives 25500 / 155 = 164.
int dodge_entry(int s, int d) {
  if (s + d >= 256) return 255;
  if (d == 0) return 0;
  return 255 * d / (255 - s);
}

int burn_entry(int s, int d) {
  if (s + d <= 254) return 0;
  if (s == 0) return 255;  // only d = 255 gets here; the formula's limit, not 0 / 0
  // s = d = 200 gives (51000 − 65025) / 200 − 1 = −71, and & 255 makes that 185.
  return ((255 * d - 65025) / s - 1) & 255;
}

BlendTables* build() {
  auto* t = new BlendTables;
  for (int s = 0; s < 256; ++s) {
    for (int d = 0; d < 256; ++d) {
      int i = s * 256 + d;
      // Adding 128 rounds the product to the nearest value rather than truncating it.
      t->table[kMultiply][i] = static_cast<uint8_t>((128 + s * d) / 255);
      t->table[kWeight][i] = static_cast<uint8_t>(weight_entry(s, d));
      t->table[kOverlay][i] = static_cast<uint8_t>(overlay_entry(s, d));
      t->table[kHardLight][i] = static_cast<uint8_t>(overlay_entry(d, s));
      t->table[kSoftLight][i] = static_cast<uint8_t>(soft_light_entry(s, d));
      t->table[kDodge][i] = static_cast<uint8_t>(dodge_entry(s, d));
      t->table[kBurn][i] = static_cast<uint8_t>(burn_entry(s, d));
    }
  }
  for (uint32_t v = 0; v < 32768; ++v) t->expand555[v] = expand555(v);
  for (int v = -256; v < 512; ++v)
    t->saturate[v + 256] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  // 2048 entries make a full turn in 16.16 fixed point, and 512 extra entries let i + 512 (a
  // quarter turn) be read for any i below 2048.
  for (int i = 0; i < 2560; ++i)
    t->sine[i] = static_cast<int32_t>(std::sin(i * 2.0 * M_PI / 2048.0) * 65536.0);
  t->recip[0] = 0;
  // Each entry is ceil(2^40 / f).
  for (uint64_t f = 1; f <= 65536; ++f) t->recip[f] = ((1ull << 40) + f - 1) / f;
  return t;
}

}  // namespace

const BlendTables& blend_tables() {
  // Built once on first call; the tables are never freed.
  static const BlendTables* tables = build();
  return *tables;
}

}  // namespace zav::gfx
