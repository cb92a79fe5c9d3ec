// The SIMD blitter against the plain one, bit for bit, on random rows of
// awkward widths (so row tails are exercised) and every level.
#include "graphics/blitter.h"

#include <algorithm>
#include <random>

#include "gfx_fixture.h"

namespace zav::test {
namespace {

using namespace zav::gfx;

struct Slot {
  int slot, bytes;
};
constexpr Slot kSlots[] = {
    {kBltKeyBlend32, 4}, {kBltBlend32, 4},   {kBltTint32, 4},      {kBltKeyBlend24, 3},
    {kBltBlend24, 3},    {kBltTint24, 3},    {kBltKeyBlend555, 2}, {kBltBlend555, 2},
    {kBltTint555, 2},    {kBltKeyCopy32, 4}, {kBltKeyCopy24, 3},   {kBltKeyCopy555, 2},
};

std::vector<uint8_t> run(const BltOps& ops, int slot, const std::vector<uint8_t>& a,
                         const std::vector<uint8_t>& b, int w, int h, int pitch, int level,
                         uint32_t key, uint32_t color) {
  std::vector<uint8_t> d(a.size(), 0xCD);
  // Bottom-up rows, as planes store them: start at the last row, step back.
  BltRows r{d.data() + (h - 1) * pitch,
            -pitch,
            a.data() + (h - 1) * pitch,
            -pitch,
            b.data() + (h - 1) * pitch,
            -pitch,
            w,
            h,
            level,
            key,
            color};
  ops.op[slot](r);
  return d;
}

// The vector table every processor of the architecture runs.
const BltOps& baseline_simd() {
#if defined(__aarch64__)
  return CDxBltNEON();
#else
  return CDxBltSSE2();
#endif
}

TEST(BlitterTest, SimdMatchesPlainBitForBit) {
  std::mt19937 rng(99);
  std::vector<const BltOps*> simd = {&baseline_simd()};
  if (CDxBltAVX2()) simd.push_back(CDxBltAVX2());
  for (const BltOps* ops : simd) {
    for (const Slot& s : kSlots) {
      ASSERT_NE(ops->op[s.slot], nullptr);
      for (int w : {1, 3, 7, 8, 15, 16, 33, 100}) {
        int h = 3, pitch = w * s.bytes + 5;
        std::vector<uint8_t> a(pitch * h), b(pitch * h);
        for (auto& v : a) v = uint8_t(rng());
        for (auto& v : b) v = uint8_t(rng());
        // Give the key a third of the second source's pixels.
        uint32_t key = s.bytes == 2 ? (b[0] | b[1] << 8) & 0x7FFF : b[0] | b[1] << 8 | b[2] << 16;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            if (rng() % 3 == 0) std::memcpy(&b[y * pitch + x * s.bytes], b.data(), s.bytes);
        for (int level : {0, 1, 127, 128, 200, 254, 255}) {
          uint32_t color = rng() & 0xFFFFFF;
          auto want = run(CDxBltASM(), s.slot, a, b, w, h, pitch, level, key, color);
          auto got = run(*ops, s.slot, a, b, w, h, pitch, level, key, color);
          EXPECT_EQ(want, got) << ops->name << " slot " << s.slot << " width " << w << " level "
                               << level;
        }
      }
    }
  }
}

TEST(BlitterTest, BlendIsOldPlusWeightedDifference) {
  // out = old + ((level + 1) * (new - old) >> 8), the documented form.
  for (const BltOps* ops : {&CDxBltASM(), &baseline_simd()}) {
    for (int level : {0, 64, 128, 255}) {
      std::vector<uint8_t> a(64), b(64);
      for (int i = 0; i < 64; ++i) a[i] = uint8_t(i * 4), b[i] = uint8_t(255 - i * 3);
      auto d = run(*ops, kBltBlend32, a, b, 16, 1, 64, level, 0, 0);
      for (int i = 0; i < 64; ++i) {
        int want = a[i] + (((level + 1) * (b[i] - a[i])) >> 8);
        ASSERT_EQ(d[i], want) << ops->name << " level " << level << " byte " << i;
      }
    }
  }
}

// The alpha mode's composite of one pixel, written out with integer
// division: k8 = (w * alpha) >> 8, F = 256 k8 + A (256 - k8), channel =
// (old (F - 256 k8) + new 256 k8) / F, alpha F >> 8; the outer bands copy
// the source opaque (k8 = 255) or keep the destination (k8 = 0).
void composite_pixel(uint8_t* d, const uint8_t* s, int bytes, int w) {
  int k8 = w * s[3] >> 8, a = bytes == 4 ? d[3] : 255;
  if (k8 == 0) return;
  if (k8 == 255) {
    std::memcpy(d, s, bytes);
    return;
  }
  int f = 256 * k8 + a * (256 - k8), kq = 256 * k8;
  for (int c = 0; c < 3; ++c) d[c] = uint8_t((d[c] * (f - kq) + s[c] * kq) / f);
  if (bytes == 4) d[3] = uint8_t(f >> 8);
}

// Source alphas of a row: uniform, only the band edges and their
// neighbours, or runs of transparent, opaque and mixed pixels, as sprites
// have them (runs longer than a vector take the skipping and copying).
enum AlphaPattern { kUniform, kEdges, kRuns, kPatternCount };
uint8_t pattern_alpha(AlphaPattern p, std::mt19937& rng, int& run_left, int& run_kind) {
  constexpr uint8_t kEdgeAlphas[] = {0, 1, 2, 127, 128, 253, 254, 255};
  if (p == kUniform) return uint8_t(rng());
  if (p == kEdges) return kEdgeAlphas[rng() % 8];
  if (run_left-- <= 0) run_left = int(rng() % 24), run_kind = int(rng() % 3);
  return run_kind == 0 ? 0 : run_kind == 1 ? 255 : uint8_t(1 + rng() % 254);
}

TEST(BlitterTest, AlphaRowsMatchTheCompositeOnEveryRunAlignmentAndWidth) {
  struct Form {
    const char* name;
    AlphaRow (*get)(int);
    int lanes;
  };
  const Form forms[] = {
      {"sse2", alpha_row_sse2, 4}, {"avx2", alpha_row_avx2, 8}, {"neon", alpha_row_neon, 4}};
  std::mt19937 rng(7);
  for (const Form& form : forms) {
    for (int bytes : {3, 4}) {
      AlphaRow row = form.get(bytes);
      if (!row) continue;  // not on this machine
      for (int pat = 0; pat < kPatternCount; ++pat) {
        for (int w : {256, 255, 200, 129, 2, 1}) {
          for (int width = 0; width <= 41; ++width) {
            for (int offset = 0; offset < 4; ++offset) {
              // Guard bytes after the row catch stores past its end.
              std::vector<uint8_t> src(offset + 4 * width), dst(offset + bytes * width + 32);
              int run_left = 0, run_kind = 0;
              for (auto& v : src) v = uint8_t(rng());
              for (auto& v : dst) v = uint8_t(rng());
              for (int x = 0; x < width; ++x) {
                src[offset + 4 * x + 3] = pattern_alpha(AlphaPattern(pat), rng, run_left, run_kind);
                // Transparent and opaque destinations too (F is 0 over alpha 0 at k8 = 0).
                if (bytes == 4 && rng() % 4 == 0) dst[offset + 4 * x + 3] = rng() % 2 ? 255 : 0;
              }
              std::vector<uint8_t> want = dst;
              int done = row(dst.data() + offset, src.data() + offset, width, w);
              ASSERT_EQ(done, width - width % form.lanes) << form.name;
              for (int x = 0; x < done; ++x)
                composite_pixel(&want[offset + bytes * x], &src[offset + 4 * x], bytes, w);
              auto diff = std::mismatch(want.begin(), want.end(), dst.begin());
              ASSERT_TRUE(diff.first == want.end())
                  << "byte " << diff.first - want.begin() << ": " << form.name << " " << 8 * bytes
                  << " bits, pattern " << pat << " weight " << w << " width " << width << " offset "
                  << offset;
            }
          }
        }
      }
    }
  }
}

TEST(BlitterTest, TheBlitterObjectRunsItsImplementation) {
  CDxBlt0& blt = CDxBlt0::instance();
  const BltOps& before = blt.impl();
  blt.use(CDxBltASM());
  EXPECT_STREQ(blt.impl().name, "plain");
  std::vector<uint8_t> a(4, 10), b(4, 200);
  std::vector<uint8_t> d(4);
  BltRows r{d.data(), 4, a.data(), 4, b.data(), 4, 1, 1, 255, 0, 0};
  EXPECT_TRUE(blt.run(kBltBlend32, r));
  EXPECT_EQ(d[0], 200);
  EXPECT_FALSE(blt.run(40, r)) << "a slot left out reports so";
  blt.use(before);
}

}  // namespace
}  // namespace zav::test
