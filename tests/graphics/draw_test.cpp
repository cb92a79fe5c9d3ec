// Drawing built-ins through their script interface: fills, copies with the
// parameter rules, mirrored and scaled blits, rotation, lines, polygons and
// run-length images, and the refusal of bad arguments.
#include "graphics/draw.h"

#include <cstdio>
#include <fstream>

#include "gfx_fixture.h"
#include "graphics/blit_mode.h"
#include "graphics/draw_builtins.h"
#include "graphics/kernels.h"
#include "graphics/plane_builtins.h"

namespace zav::test {
namespace {

using namespace zav::gfx;

// The helpers write every argument that a built-in takes by address into script memory, and read
// pixels back through the getpixel built-in.
class DrawTest : public GfxTest {
 protected:
  // The parameter order differs from the field order of BlitMode: channels comes last here but
  // second in the struct. The struct is copied byte for byte into script memory.
  Addr mode(uint8_t m, uint8_t level = 0, uint8_t level2 = 0, uint32_t key = 0, uint32_t color = 0,
            uint8_t channels = 0) {
    BlitMode b{m, channels, level, level2, key, color};
    return script_bytes(&b, sizeof b);
  }
  Addr rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    return script_words({u(l), u(t), u(r), u(b)});
  }
  uint32_t px(uint32_t slot, int x, int y) {
    return uint32_t(call(bi::getpixel, {slot, u(x), u(y)}));
  }
  // Rectangle address 0 means the whole plane, and FillClipsAndClearsTheFourthByte shows that the
  // plane's clip still applies.
  void fill(uint32_t slot, uint32_t color) { call(bi::gfill, {slot, 0, color}); }
  // One character per pixel of a row: '#' where the pixel is `color`.
  std::string row(uint32_t slot, int y, uint32_t color) {
    std::string s;
    for (int x = 0; x < plane_at(slot)->width; ++x) s += px(slot, x, y) == color ? '#' : '.';
    return s;
  }
};

TEST_F(DrawTest, BlendAtLevel128) {
  make_plane(1, 4, 4, 24);
  make_plane(2, 4, 4, 24);
  fill(1, 0x000000);
  fill(2, 0xFFFFFF);
  // gcopy arguments are (target, x, y, source, source rectangle, mode). gblit arguments are
  // (target, target rectangle, source, source rectangle, mode, angle). Zero rectangles make the
  // two calls cover the same 4 x 4 area.
  EXPECT_EQ(call(bi::gcopy, {2, 0, 0, 1, 0, mode(3, 128)}), 1);
  EXPECT_EQ(px(2, 1, 1), 0x7E7E7Eu) << "(0 * 129 + 255 * 127) >> 8 = 126";
  fill(2, 0xFFFFFF);
  EXPECT_EQ(call(bi::gblit, {2, 0, 1, 0, mode(3, 128), 0}), 1);
  EXPECT_EQ(px(2, 3, 3), 0x7E7E7Eu);
}

// Every listed mode is refused at level 0, as are modes 35 and 255, and mode 22 with no channel
// bit. None of these refusals touches a byte of the target, as the snapshot comparison checks.
TEST_F(DrawTest, ParameterRules) {
  std::mt19937 rng(5);
  make_plane(1, 6, 5, 32, rng);
  make_plane(2, 6, 5, 32, rng);
  // Copies pitch * height bytes, which includes any row padding and the fourth byte of each 32-bit
  // pixel.
  auto snapshot = [&] {
    const Plane* p = plane_at(2);
    return std::vector<uint8_t>(arena::host(p->bits), arena::host(p->bits) + p->pitch * p->height);
  };
  auto before = snapshot();
  for (uint8_t m : {3, 4, 7, 10, 13, 19, 21, 24, 25, 26, 30, 34}) {
    EXPECT_EQ(call(bi::gcopy, {2, 0, 0, 1, 0, mode(m, 0)}), 0)
        << "mode " << int(m) << " at level 0";
    EXPECT_EQ(call(bi::gblit, {2, 0, 1, 0, mode(m, 0), 0}), 0)
        << "mode " << int(m) << " at level 0";
  }
  EXPECT_EQ(call(bi::gcopy, {2, 0, 0, 1, 0, mode(35, 100)}), 0);
  EXPECT_EQ(call(bi::gblit, {2, 0, 1, 0, mode(255, 100), 0}), 0);
  EXPECT_EQ(call(bi::gcopy, {2, 0, 0, 1, 0, mode(22, 0, 0, 0, 0, 0)}), 0) << "no channel chosen";
  EXPECT_EQ(snapshot(), before);

  // Level 255 blends nothing: exactly a copy, all four bytes included.
  EXPECT_EQ(call(bi::gcopy, {2, 0, 0, 1, 0, mode(3, 255)}), 1);
  const Plane* s = plane_at(1);
  EXPECT_EQ(snapshot(), std::vector<uint8_t>(arena::host(s->bits),
                                             arena::host(s->bits) + s->pitch * s->height));
}

// The middle source pixel's bytes 00 FF 00 equal the key 0x00FF00, so it is skipped and only that
// target pixel stays 0x0000FF. The third pixel reads back as 0x665544, so its bytes are stored
// lowest byte first.
TEST_F(DrawTest, ColourKeyAndNullMode) {
  make_plane(1, 3, 1, 24);
  make_plane(2, 3, 1, 24);
  fill(2, 0x0000FF);
  std::memcpy(pixel_address(*plane_at(1), 0, 0), "\x11\x22\x33\x00\xFF\x00\x44\x55\x66", 9);
  EXPECT_EQ(call(bi::gcopy, {2, 0, 0, 1, 0, mode(1, 0, 0, 0x00FF00)}), 1);
  EXPECT_EQ(row(2, 0, 0x0000FF), ".#.");
  EXPECT_EQ(px(2, 2, 0), 0x665544u);
  EXPECT_EQ(call(bi::gcopy, {2, 0, 0, 1, 0, 0}), 1) << "a null mode copies";
  EXPECT_EQ(px(2, 1, 0), 0x00FF00u);
}

// Source pixel (x, y) holds 0x10 * x + y, so a read-back names its source column and row.
TEST_F(DrawTest, MirroredAndScaledBlits) {
  make_plane(1, 4, 2, 24);
  make_plane(2, 8, 4, 24);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 2; ++y) store_pixel(pixel_address(*plane_at(1), x, y), 24, 0x10 * x + y);
  // Reversed destination rectangle: mirrored left to right.
  EXPECT_EQ(call(bi::gblit, {2, rect(4, 0, 0, 2), 1, 0, 0, 0}), 1);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(px(2, x, 0), 0x10u * (3 - x)) << x;
  // A reversed source rectangle mirrors too, and both reversed cancel.
  EXPECT_EQ(call(bi::gblit, {2, rect(0, 0, 4, 2), 1, rect(0, 2, 4, 0), 0, 0}), 1);
  EXPECT_EQ(px(2, 0, 0), 1u);
  EXPECT_EQ(call(bi::gblit, {2, rect(4, 2, 0, 0), 1, rect(4, 2, 0, 0), 0, 0}), 1);
  EXPECT_EQ(px(2, 3, 1), 0x31u);
  // Twice the size: each source pixel covers 2 x 2.
  EXPECT_EQ(call(bi::gblit, {2, 0, 1, 0, 0, 0}), 1);
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 4; ++y) EXPECT_EQ(px(2, x, y), 0x10u * (x / 2) + y / 2) << x << "," << y;
  // Empty rectangles draw nothing.
  EXPECT_EQ(call(bi::gblit, {2, rect(3, 0, 3, 2), 1, 0, 0, 0}), 0);
  EXPECT_EQ(call(bi::gblit, {2, 0, 1, rect(0, 1, 4, 1), 0, 0}), 0);
}

// The source holds 0x100 * x + y. The clip (2, 2, 8, 8) on the 10 x 10 target decides which source
// pixels survive each kind of draw.
TEST_F(DrawTest, ClippingMovesTheOtherSideInProportion) {
  make_plane(1, 4, 4, 32);
  make_plane(2, 10, 10, 32);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) store_pixel(pixel_address(*plane_at(1), x, y), 32, 0x100 * x + y);
  fill(2, 0xABCDEF);
  call(bi::gclip, {2, rect(2, 2, 8, 8)});
  // 1:1 copy at (-1, 0): the clip cuts three columns off the source's left.
  EXPECT_EQ(call(bi::gcopy, {2, u(-1), 0, 1, 0, 0}), 1);
  // The source at x = -1 covers target columns -1 to 2, and the clip keeps only column 2, which is
  // source column 3; this gives 0x302 at row 2.
  EXPECT_EQ(px(2, 2, 2), 0x302u);
  EXPECT_EQ(px(2, 1, 2), 0xABCDEFu);
  // Scaled by 2 from (-2, -2): destination column 2 shows source column 2.
  fill(2, 0xABCDEF);
  // The rectangle (-2, -2, 6, 6) is 8 x 8 for a 4 x 4 source, a factor of 2. Target (5, 5) reads
  // source ((5 + 2) / 2, (5 + 2) / 2) = (3, 3), and (6, 6) lies past the rectangle's right edge.
  EXPECT_EQ(call(bi::gblit, {2, rect(-2, -2, 6, 6), 1, 0, 0, 0}), 1);
  EXPECT_EQ(px(2, 2, 2), 0x202u);
  EXPECT_EQ(px(2, 5, 5), 0x303u);
  EXPECT_EQ(px(2, 6, 6), 0xABCDEFu);
  // A source rectangle partly outside the source reads only what exists.
  fill(2, 0xABCDEF);
  // The 6 x 6 source rectangle maps one to one onto the target (2, 2, 8, 8). Target (3, 3) would
  // read source (-1, -1), so it is left untouched, while (4, 4) reads source (0, 0).
  EXPECT_EQ(call(bi::gblit, {2, rect(2, 2, 8, 8), 1, rect(-2, -2, 4, 4), 0, 0}), 1);
  EXPECT_EQ(px(2, 3, 3), 0xABCDEFu);
  EXPECT_EQ(px(2, 4, 4), 0u);
  EXPECT_EQ(px(2, 7, 7), 0x303u);
  // Disjoint: nothing to draw.
  EXPECT_EQ(call(bi::gcopy, {2, 8, 8, 1, 0, 0}), 0);
  EXPECT_EQ(call(bi::gblit, {2, rect(20, 20, 30, 30), 1, 0, 0, 0}), 0);
}

// An 8-bit source with alpha mode 7 is accepted (returns 1) but draws nothing, whereas a 4-bit
// source is refused with 0.
TEST_F(DrawTest, UnsupportedPairDrawsNothingAndSucceeds) {
  make_plane(1, 4, 4, 8);
  make_plane(2, 4, 4, 24);
  fill(2, 0x123456);
  EXPECT_EQ(call(bi::gcopy, {2, 0, 0, 1, 0, mode(7, 200)}), 1) << "alpha needs a 16-32 bit source";
  EXPECT_EQ(px(2, 0, 0), 0x123456u);
  make_plane(3, 4, 4, 4);
  EXPECT_EQ(call(bi::gcopy, {2, 0, 0, 3, 0, 0}), 0) << "4-bit planes are not copied";
}

// Plane 3 is attached to source 1 as its mask, and its values FF, 00 and 80 decide per column how
// much of the white source reaches the black target. Column 3 lies past the 3-wide mask and stays
// black in both modes.
TEST_F(DrawTest, MaskPlaneSuppliesAlpha) {
  make_plane(1, 4, 1, 24);
  make_plane(2, 4, 1, 24);
  make_plane(3, 3, 1, 8);  // narrower: the copy is limited to 3 columns
  fill(1, 0xFFFFFF);
  fill(2, 0x000000);
  std::memcpy(pixel_address(*plane_at(3), 0, 0), "\xFF\x00\x80", 3);
  call(bi::gattach, {1, 3});
  // With mode 11, levels 0x80 and 0x7F, mask values FF and 80 let white through and 00 does not.
  EXPECT_EQ(call(bi::gcopy, {2, 0, 0, 1, 0, mode(11, 0x80, 0x7F)}), 1);
  EXPECT_EQ(row(2, 0, 0xFFFFFF), "#.#.");
  fill(2, 0x000000);
  EXPECT_EQ(call(bi::gcopy, {2, 0, 0, 1, 0, mode(7, 255)}), 1);
  EXPECT_EQ(px(2, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(px(2, 1, 0), 0u);
  // Alpha 128 over an opaque destination: (255 * 128 * 256) / (65280 + 128) = 127.
  EXPECT_EQ(px(2, 2, 0), 0x7F7F7Fu);
  EXPECT_EQ(px(2, 3, 0), 0u);
}

// The angle runs 512 per quarter turn (see RotationTurnsAnticlockwise), so 256 is an eighth of a
// turn. The box around the centre (20, 20) is also cut by the clip's right edge at 30.
TEST_F(DrawTest, RotationKeepsInsideTheBoxAndClip) {
  std::mt19937 rng(3);
  make_plane(1, 20, 10, 32, rng);
  make_plane(2, 40, 40, 32);
  fill(2, 0xABCDEF);
  call(bi::gclip, {2, rect(0, 0, 30, 40)});
  // 45 degrees: the 20 x 10 rectangle fits a box of about 21 x 21 around its centre.
  EXPECT_EQ(call(bi::gblit, {2, rect(10, 15, 30, 25), 1, 0, 0, 256}), 1);
  int drawn = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      if (px(2, x, y) == 0xABCDEF) continue;
      ++drawn;
      EXPECT_TRUE(x >= 9 && x < 30 && y >= 9 && y < 31) << x << "," << y;
    }
  // Requiring more than 150 drawn pixels keeps the bounds check from passing on an empty draw.
  EXPECT_GT(drawn, 150);
  // A box wholly outside the clip draws nothing.
  EXPECT_EQ(call(bi::gblit, {2, rect(31, 0, 39, 8), 1, 0, 0, 100}), 0);
}

// A positive angle turns anticlockwise on the page, as sprite children and
// ef_rotate do: a quarter turn stands a red-then-green 4 x 2 strip up with
// green on top, three quarters with green at the bottom, and a half turn puts green left.
TEST_F(DrawTest, RotationTurnsAnticlockwise) {
  make_plane(1, 4, 2, 24);
  make_plane(2, 16, 16, 24);
  fill(1, 0xFF0000);
  call(bi::gfill, {1, rect(2, 0, 4, 2), 0x00FF00});
  struct Case {
    int32_t angle;
    const char* rows[4];  // rows 9 to 12, columns 9 to 14: g green, r red
  } cases[] = {{512, {"..gg..", "..gg..", "..rr..", "..rr.."}},
               {1536, {"..rr..", "..rr..", "..gg..", "..gg.."}},
               {1024, {"......", ".ggrr.", ".ggrr.", "......"}}};
  for (const Case& k : cases) {
    fill(2, 0);
    // The box of the turned 4 x 2 rectangle is centred on (12, 11).
    EXPECT_EQ(call(bi::gblit, {2, rect(10, 10, 14, 12), 1, 0, 0, u(k.angle)}), 1);
    for (int y = 9; y < 13; ++y) {
      std::string got;
      for (int x = 9; x < 15; ++x) {
        uint32_t c = px(2, x, y);
        // Any colour other than pure green, pure red or black becomes '?', so a blended pixel
        // fails the row comparison.
        got += c == 0x00FF00u ? 'g' : c == 0xFF0000u ? 'r' : c == 0 ? '.' : '?';
      }
      EXPECT_EQ(got, k.rows[y - 9]) << "angle " << k.angle << ", row " << y;
    }
  }
}

// The 0xEE preset makes the cleared fourth byte visible. The clip (1, 0, 5, 2) cuts the fill (-10,
// -10, 3, 10) down to columns 1 and 2 of rows 0 and 1.
TEST_F(DrawTest, FillClipsAndClearsTheFourthByte) {
  Plane* p = make_plane(1, 5, 3, 32);
  std::memset(arena::host(p->bits), 0xEE, p->pitch * 3);
  call(bi::gclip, {1, rect(1, 0, 5, 2)});
  EXPECT_EQ(call(bi::gfill, {1, rect(-10, -10, 3, 10), 0x112233}), 1);
  EXPECT_EQ(row(1, 0, 0x112233), ".##..");
  EXPECT_EQ(row(1, 2, 0x112233), ".....");
  EXPECT_EQ(pixel_address(*p, 1, 0)[3], 0);
  EXPECT_EQ(call(bi::gfill, {1, rect(5, 0, 9, 9), 1}), 0);
  EXPECT_EQ(call(bi::gfill, {9, 0, 1}), 0);
  EXPECT_EQ(call(bi::gfill, {1, 0x60, 1}), 0) << "unmapped rectangle";
  Plane* p16 = make_plane(2, 2, 1, 16);
  call(bi::gfill, {2, 0, 0xFFFFFF});
  // White packed into a 16-bit 5-5-5 pixel is 0x7FFF, and its high byte, stored second, is 0x7F.
  EXPECT_EQ(pixel_address(*p16, 1, 0)[1], 0x7F);
  make_plane(3, 3, 1, 8);
  // kIndexBit makes the value an index, stored as the raw byte 0x42.
  call(bi::gfill, {3, 0, kIndexBit | 0x42});
  EXPECT_EQ(*pixel_address(*plane_at(3), 2, 0), 0x42);
}

TEST_F(DrawTest, LinesClipToThePlane) {
  make_plane(1, 16, 8, 24);
  // From x = -10 to x = 20 the horizontal line covers all 16 columns of row 5 and none of row 4.
  // The vertical line from y = -5 to y = 100 likewise covers all 8 rows.
  EXPECT_EQ(call(bi::gline, {1, u(-10), 5, 20, 5, 0xFFFFFF}), 1);
  EXPECT_EQ(row(1, 5, 0xFFFFFF), std::string(16, '#'));
  EXPECT_EQ(row(1, 4, 0xFFFFFF), std::string(16, '.'));
  EXPECT_EQ(call(bi::gline, {1, 3, u(-5), 3, 100, 0x00FF00}), 1);
  for (int y = 0; y < 8; ++y) EXPECT_EQ(px(1, 3, y), 0x00FF00u);
  EXPECT_EQ(call(bi::gline, {1, u(-10), 0, u(-1), 7, 1}), 0) << "wholly left";
  EXPECT_EQ(call(bi::gline, {1, 0, 9, 15, 20, 1}), 0) << "wholly below";
  EXPECT_EQ(call(bi::gline, {9, 0, 0, 1, 1, 1}), 0);
  // This line crosses the plane from corner to corner of the int range and still returns 1.
  EXPECT_EQ(call(bi::gline, {1, u(INT32_MIN), u(INT32_MIN), INT32_MAX, INT32_MAX, 1}), 1)
      << "huge coordinates";
}

// An exact 45-degree line lights one full-colour pixel per column. The line to (8, 2) has slope
// 1/4, so at x = 2 it lies at y = 0.5, between rows 0 and 1, and the two blue values share about
// 255.
TEST_F(DrawTest, DiagonalLinesAreAntiAliased) {
  make_plane(1, 8, 8, 24);
  EXPECT_EQ(call(bi::gline, {1, 0, 0, 7, 7, 0xFFFFFF}), 1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(px(1, i, i), 0xFFFFFFu) << i;
  EXPECT_EQ(px(1, 3, 0), 0u);
  // A shallow line splits its colour between two rows.
  make_plane(2, 9, 4, 24);
  EXPECT_EQ(call(bi::gline, {2, 0, 0, 8, 2, 0xFFFFFF}), 1);
  EXPECT_EQ(px(2, 0, 0), 0xFFFFFFu);
  uint32_t a = px(2, 2, 0) & 255, b = px(2, 2, 1) & 255;
  EXPECT_GT(a, 0u);
  EXPECT_GT(b, 0u);
  EXPECT_NEAR(int(a + b), 255, 2);
}

// Refused inputs are: fewer than 3 points, a null or unmapped point list, a missing slot, and a
// count of 100000000. In the triangle (2, 2), (8, 2), (5, 8), row 2 covers columns 2 to 8
// inclusive and row 5 covers columns 3 to 6. Index 0xFF reads back as 0xFFFFFF here.
TEST_F(DrawTest, PolygonsFillInsideExceptTheBottomRow) {
  make_plane(1, 12, 10, 8);
  EXPECT_EQ(call(bi::gpoly, {1, script_words({1, 1, 5, 5}), 2, kIndexBit | 1}), 0);
  EXPECT_EQ(call(bi::gpoly, {1, 0, 3, kIndexBit | 1}), 0);
  EXPECT_EQ(call(bi::gpoly, {9, script_words({1, 1, 5, 5, 1, 5}), 3, kIndexBit | 1}), 0);
  EXPECT_EQ(call(bi::gpoly, {1, 0x70, 3, kIndexBit | 1}), 0) << "unmapped points";
  EXPECT_EQ(call(bi::gpoly, {1, script_words({1, 1}), 100000000, kIndexBit | 1}), 0)
      << "absurd count";
  Addr tri = script_words({2, 2, 8, 2, 5, 8});
  EXPECT_EQ(call(bi::gpoly, {1, tri, 3, kIndexBit | 0xFF}), 1);
  EXPECT_EQ(row(1, 2, 0xFFFFFF), "..#######...");
  EXPECT_EQ(row(1, 5, 0xFFFFFF), "...####.....");
  EXPECT_EQ(row(1, 7, 0xFFFFFF), "....##......");
  EXPECT_EQ(row(1, 8, 0xFFFFFF), "............") << "the bottom vertex row is not filled";
  // Clipped to the clip rectangle, rows and columns.
  make_plane(2, 12, 10, 8);
  // The clip (3, 3, 6, 6) limits a polygon far larger than the plane to rows 3 to 5 and columns 3
  // to 5.
  call(bi::gclip, {2, rect(3, 3, 6, 6)});
  EXPECT_EQ(
      call(bi::gpoly, {2, script_words({u(-100), u(-100), 100, u(-100), 100, 100, u(-100), 100}), 4,
                       kIndexBit | 0xFF}),
      1);
  EXPECT_EQ(row(2, 2, 0xFFFFFF), "............");
  EXPECT_EQ(row(2, 3, 0xFFFFFF), "...###......");
  EXPECT_EQ(row(2, 5, 0xFFFFFF), "...###......") << "a polygon beyond the clip fills its last row";
  EXPECT_EQ(row(2, 6, 0xFFFFFF), "............");
}

// Layout: "DIFF" at byte 0, the pixel depth as 16 bits at byte 12, the rectangle's four 32-bit
// words at byte 16, and the codes from byte 32. Every other header byte stays 0.
std::vector<uint8_t> diff_image(uint16_t bits, Rect r, std::vector<uint8_t> codes) {
  std::vector<uint8_t> d(32 + codes.size());
  std::memcpy(d.data(), "DIFF", 4);
  std::memcpy(d.data() + 12, &bits, 2);
  std::memcpy(d.data() + 16, &r, 16);
  std::copy(codes.begin(), codes.end(), d.begin() + 32);
  return d;
}

// Drawn at (1, 1), the image puts A1 and A2 in columns 1 and 2 of row 1, and B1 to B3 in columns 3
// to 5 of row 2. Column 6 of row 2 stays 0.
TEST_F(DrawTest, RunLengthImageFromMemory) {
  Plane* p = make_plane(1, 8, 4, 8);
  auto img = diff_image(
      8, {0, 0, 5, 2},
      {0x00, 0x03, 0xA1, 0xA2, 0x00, 0x00, 0x02, 0x00, 0x04, 0xB1, 0xB2, 0xB3, 0x00, 0x01});
  Addr rect_out = script_words({0, 0, 0, 0});
  EXPECT_EQ(call(bi::dcopy, {1, 1, 1, script_bytes(img.data(), uint32_t(img.size())), rect_out}),
            1);
  EXPECT_EQ(*pixel_address(*p, 1, 1), 0xA1);
  EXPECT_EQ(*pixel_address(*p, 2, 1), 0xA2);
  EXPECT_EQ(*pixel_address(*p, 3, 2), 0xB1);
  EXPECT_EQ(*pixel_address(*p, 5, 2), 0xB3);
  EXPECT_EQ(*pixel_address(*p, 6, 2), 0);
  // The right word at offset 8 reads 5, the header's right, unshifted by x = 1. The file test
  // likewise gets 2 with x = 2.
  EXPECT_EQ(peek32(rect_out + 8), 5u);
}

// Each header fault is refused before any pixel is written: the depth differs from the 8-bit
// plane, the width is 0, x = 1 plus width 8 passes the 8-wide plane, the position is negative, or
// the magic is wrong. Pixel (0, 0) is still 0 after the loop.
TEST_F(DrawTest, RunLengthImageRefusals) {
  Plane* p = make_plane(1, 8, 4, 8);
  std::vector<uint8_t> codes = {0x00, 0x03, 1, 2, 0x00, 0x01};
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    int32_t x, y;
  } cases[] = {
      {"bits differ", diff_image(24, {0, 0, 2, 1}, codes), 0, 0},
      {"empty rectangle", diff_image(8, {0, 0, 0, 1}, codes), 0, 0},
      {"rectangle leaves the plane", diff_image(8, {0, 0, 8, 1}, codes), 1, 0},
      {"negative position", diff_image(8, {2, 0, 4, 1}, codes), -1, 0},
      {"bad magic",
       [&] {
         auto d = diff_image(8, {0, 0, 2, 1}, codes);
         d[0] = 'X';
         return d;
       }(),
       0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(bi::dcopy,
                   {1, u(c.x), u(c.y), script_bytes(c.data.data(), uint32_t(c.data.size())), 0}),
              0)
        << c.what;
  }
  EXPECT_EQ(*pixel_address(*p, 0, 0), 0);
  EXPECT_EQ(call(bi::dcopy, {1, 0, 0, 0x80, 0}), 0) << "unmapped data";
  // A stream that runs far past its row or the plane writes only inside the plane.
  auto wild = diff_image(8, {0, 0, 8, 4}, {0x00, 0xFF});
  wild.resize(wild.size() + 254 * 1, 0x77);
  wild.insert(wild.end(), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 1, 2, 3, 4});
  // The oversized stream is accepted. It fills row 0 up to column 7 with 0x77, and row 1 stays
  // untouched.
  EXPECT_EQ(call(bi::dcopy, {1, 0, 0, script_bytes(wild.data(), uint32_t(wild.size())), 0}), 1);
  EXPECT_EQ(*pixel_address(*p, 7, 0), 0x77);
  EXPECT_EQ(*pixel_address(*p, 0, 1), 0) << "no wrap into the next row";
}

// The file name is passed with its terminating NUL (size + 1). Drawn at (2, 1), the image's second
// byte 0x5B lands at (3, 1).
TEST_F(DrawTest, RunLengthImageFromAFile) {
  make_plane(1, 4, 2, 8);
  auto img = diff_image(8, {0, 0, 2, 1}, {0x00, 0x03, 0x5A, 0x5B, 0x00, 0x01});
  std::string path = ::testing::TempDir() + "zav_gfx_test.dif";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(img.data()), img.size());
  Addr name = script_bytes(path.c_str(), uint32_t(path.size() + 1));
  Addr rect_out = script_words({9, 9, 9, 9});
  EXPECT_EQ(call(bi::dload, {1, 2, 1, name, rect_out}), 1);
  EXPECT_EQ(*pixel_address(*plane_at(1), 3, 1), 0x5B);
  // The rectangle's 9s are overwritten; its right word becomes the header's right, 2.
  EXPECT_EQ(peek32(rect_out + 8), 2u);
  std::remove(path.c_str());
  // The file has been removed by now, so this call fails on the missing file.
  EXPECT_EQ(call(bi::dload, {1, 0, 0, name, 0}), 0) << "missing file";
  EXPECT_EQ(call(bi::dload, {1, 0, 0, 0x90, 0}), 0) << "unmapped name";
}

// The bad slots are 1024, -1 and 0x7FFFFFFF, plus slot 5, which is empty. Each is refused whether
// it stands as target or source, and by every built-in tried.
TEST_F(DrawTest, BadSlotsAndPointersAreRefused) {
  make_plane(1, 4, 4, 24);
  const uint32_t bad_slots[] = {1024, u(-1), 0x7FFFFFFF, 5};
  for (uint32_t s : bad_slots) {
    EXPECT_EQ(call(bi::gcopy, {s, 0, 0, 1, 0, 0}), 0) << s;
    EXPECT_EQ(call(bi::gcopy, {1, 0, 0, s, 0, 0}), 0) << s;
    EXPECT_EQ(call(bi::gblit, {s, 0, 1, 0, 0, 0}), 0) << s;
    EXPECT_EQ(call(bi::gline, {s, 0, 0, 3, 3, 0}), 0) << s;
    EXPECT_EQ(call(bi::dcopy, {s, 0, 0, script_words({0}), 0}), 0) << s;
  }
  EXPECT_EQ(call(bi::gcopy, {1, 0, 0, 1, 0x100, 0}), 0) << "unmapped source rectangle";
  EXPECT_EQ(call(bi::gcopy, {1, 0, 0, 1, 0, 0x100}), 0) << "unmapped mode";
  EXPECT_EQ(call(bi::gblit, {1, 0x100, 1, 0, 0, 0}), 0);
  // Extreme rectangles and positions clip instead of overflowing.
  EXPECT_EQ(call(bi::gcopy, {1, INT32_MAX, INT32_MAX, 1, 0, 0}), 0);
  EXPECT_EQ(call(bi::gcopy, {1, u(INT32_MIN), u(INT32_MIN), 1, 0, mode(13, 9)}), 0);
  // A target rectangle spanning the whole int range still reaches the plane and returns 1.
  EXPECT_EQ(call(bi::gblit, {1, rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), 1, 0, 0, 0}), 1);
  // Mirrored, the visible columns map to source columns left of the plane.
  EXPECT_EQ(call(bi::gblit,
                 {1, rect(INT32_MAX, 0, INT32_MIN, 4), 1, rect(INT32_MIN, 0, INT32_MAX, 4), 0, 0}),
            0);
  EXPECT_EQ(call(bi::gblit,
                 {1, rect(INT32_MAX, 0, INT32_MIN, 4), 1, rect(INT32_MAX, 0, INT32_MIN, 4), 0, 0}),
            1);
  EXPECT_EQ(call(bi::gblit, {1, rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), 1, 0, 0, 700}),
            1);
  EXPECT_EQ(call(bi::gblit, {1, rect(0, 0, 1, 1), 1,
                             rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), 0, 300}),
            0)
      << "an absurd reduction while rotating draws nothing";
  // Source (0, 0) of that rectangle lands at (2^31, 2^31).
  EXPECT_EQ(call(bi::gcopy, {1, 0, 0, 1, rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), 0}), 0);
  // Source (-2, -2) maps to target (-2, -2), so source (0, 0) lands on target (0, 0) and part of
  // the plane is drawn.
  EXPECT_EQ(call(bi::gcopy, {1, u(-2), u(-2), 1, rect(-2, -2, INT32_MAX, INT32_MAX), 0}), 1);
}

// The inverse map is built from the default palette. With mapping on, pure red copied to an 8-bit
// target becomes index 0xE0. Mapping is switched off again at the end.
TEST_F(DrawTest, ColourMappingSendsEightBitResultsThroughTheInverseMap) {
  uint32_t pal[256];
  for (int i = 0; i < 256; ++i) pal[i] = default_palette_entry(i);
  build_inverse_map(pal);
  make_plane(1, 2, 1, 24);
  make_plane(2, 2, 1, 8);
  fill(1, 0xFF0000);
  set_color_mapping(true);
  EXPECT_EQ(call(bi::gcopy, {2, 0, 0, 1, 0, 0}), 1);
  EXPECT_EQ(*pixel_address(*plane_at(2), 1, 0), 0xE0) << "pure red in 3-3-2";
  set_color_mapping(false);
}

}  // namespace
}  // namespace zav::test
