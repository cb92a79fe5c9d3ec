// The SIMD blitter against the plain one, bit for bit, on random rows of
// awkward widths (so row tails are exercised) and every level.
#include "graphics/blitter.h"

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
