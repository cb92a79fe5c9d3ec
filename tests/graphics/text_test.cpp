// Text: font slots, when a face is made, the colour rules of direct and
// smoothed drawing for each kind of plane, font_list and the face fallback.
#include "graphics/text.h"

#include "base/text.h"
#include "gfx_fixture.h"
#include "graphics/draw_builtins.h"
#include "graphics/font_builtins.h"
#include "graphics/palette.h"
#include "graphics/plane_builtins.h"
#include "platform/text_face.h"

// fontconfig loses a block while it parses its configuration (tests/lsan.supp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// print_suppressions=0 stops LeakSanitizer from listing the suppressions it matched when the
// process exits.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace zav::test {
namespace {

using namespace zav::gfx;

// The fixture clears the font slots before each test and skips the test when no face file can be
// found. On teardown it drops the built faces and selects slot 0 again, so a font chosen by one
// test does not carry into the next.
class TextTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    fonts_reset();
    // An empty face name still goes through the fallback, so an empty result means no face file is
    // installed at all.
    if (platform::text_face_file("").empty())
      GTEST_SKIP() << "no font installed (fonts-ipafont-gothic)";
  }
  void TearDown() override {
    fonts_teardown();
    call(bi::font_use, {0});
    GfxTest::TearDown();
  }
  // The text is converted to CP932 and copied with its terminating NUL (size + 1), because gtext
  // reads a NUL-ended string from script memory.
  Addr str(const char* utf8) {
    std::string s = utf8_to_cp932(utf8);
    return script_bytes(s.c_str(), uint32_t(s.size() + 1));
  }
  // Slot `font` as slot 0 is but with this height and style.
  void font(uint32_t font, int32_t height, int32_t style, int32_t angle = 0) {
    FontSpec s;
    // The copy starts from slot 0's spec, so the face name and other fields stay at their defaults
    // and only height, style and angle change.
    get_font(0, s);
    s.height = height, s.style = style, s.angle = angle;
    Addr a = script_bytes(&s, sizeof s);
    // font_set returns 1 when it accepts the spec. font_use then makes the slot current, which
    // gtext draws with.
    ASSERT_EQ(call(bi::font_set, {font, a}), 1);
    call(bi::font_use, {font});
  }
  // The result is gtext's own: 1 when text was drawn, 0 when it was refused, as the tests below
  // check.
  int32_t gtext(uint32_t slot, int x, int y, uint32_t color, const char* utf8) {
    return call(bi::gtext, {slot, u(x), u(y), color, str(utf8)});
  }
};

TEST_F(TextTest, FontSlots) {
  FontSpec s{};
  Addr a = script_bytes(&s, sizeof s);
  // Slot 32 is out of range, and a null spec address is refused even for a valid slot.
  EXPECT_EQ(call(bi::font_set, {32, a}), 0);
  EXPECT_EQ(call(bi::font_set, {1, 0}), 0);
  // font_get writes slot 0's spec over the zeroed bytes at a.
  EXPECT_EQ(call(bi::font_get, {0, a}), 1);
  FontSpec got;
  std::memcpy(&got, arena::host(a), sizeof got);
  EXPECT_EQ(got.height, 16);
  EXPECT_EQ(cp932_to_utf8(got.face), "ＭＳ ゴシック") << "the default face";
  make_plane(1, 64, 32, 24);
  // With current font 40, gtext refuses to draw rather than falling back to another slot.
  call(bi::font_use, {40});
  EXPECT_EQ(gtext(1, 0, 0, 0xFF, "a"), 0) << "an out-of-range current font";
  call(bi::font_use, {0});
  EXPECT_EQ(gtext(9, 0, 0, 0xFF, "a"), 0) << "no plane";
  EXPECT_EQ(call(bi::gtext, {1, 0, 0, 0xFF, 0}), 0) << "no text";
}

// fonts_made(0) counts the faces built for slot 0. Two draws with the same spec share one face,
// and changing the height through font() builds a second.
TEST_F(TextTest, AFaceIsMadeOnceForUnchangedSettings) {
  make_plane(1, 64, 32, 24);
  EXPECT_EQ(gtext(1, 0, 0, 0xFF, "あ"), 1);
  EXPECT_EQ(gtext(1, 0, 0, 0xFF, "い"), 1);
  EXPECT_EQ(fonts_made(0), 1);
  font(0, 20, 0);
  gtext(1, 0, 0, 0xFF, "う");
  EXPECT_EQ(fonts_made(0), 2);
}

TEST_F(TextTest, DirectDrawingOnEachKindOfPlane) {
  for (int bits : {8, 16, 24, 32}) {
    make_plane(1, 48, 24, bits);
    call(bi::gfill, {1, 0, 0x1000001});
    font(0, 20, 0);
    // Foreground 0xE0 (red in the 3-3-2 palette), background 0x03, opaque.
    ASSERT_EQ(gtext(1, 2, 2, 0x400003E0, "■"), 1);
    uint32_t fg = g_display_palette[0xE0], bg = g_display_palette[0x03];
    // An 8-bit plane gets its own colour table: the foreground index becomes white and the
    // background index mid grey. The expected colours are switched to match.
    if (bits == 8) {
      const uint32_t* t = color_table(*plane_at(1));
      EXPECT_EQ(t[0xE0], 0xFFFFFFu);
      EXPECT_EQ(t[0x03], 0x7F7F7Fu);
      EXPECT_EQ(t[0x50], 0u) << "the rest of the table is black";
      fg = 0xFFFFFF, bg = 0x7F7F7F;
    }
    // The ■ is drawn at (2,2) with height 20, so (12,12) is inside the glyph, (2,2) is the box's
    // corner (background) and (40,20) is beyond the text.
    uint32_t centre = uint32_t(call(bi::getpixel, {1, 12, 12}));
    uint32_t corner = uint32_t(call(bi::getpixel, {1, 2, 2}));
    uint32_t outside = uint32_t(call(bi::getpixel, {1, 40, 20}));
    // 16-bit planes keep only 5 bits per channel, so the expected colour is packed and expanded to
    // drop the same low bits.
    auto near = [&](uint32_t c) { return bits == 16 ? expand555(pack555(c)) : c; };
    EXPECT_EQ(centre, near(fg)) << bits;
    EXPECT_EQ(corner, near(bg)) << bits << ": the opaque box";
    // On the 8-bit plane, getpixel reads through the colour table, whose other entries are black,
    // so the filled area reads 0.
    EXPECT_EQ(outside, bits == 8 ? 0u : near(g_display_palette[1])) << bits;
  }
}

TEST_F(TextTest, SmoothedTextIntoEightAndThirtyTwoBits) {
  make_plane(1, 48, 40, 8);
  font(0, 32, kFontSmooth);
  ASSERT_EQ(gtext(1, 0, 0, 0xFF, "■"), 1);
  // On the 8-bit plane, full coverage is stored as index 255, and getpixel returns that table
  // entry.
  EXPECT_EQ(call(bi::getpixel, {1, 16, 16}), int32_t(color_table(*plane_at(1))[255]));
  EXPECT_EQ(*pixel_address(*plane_at(1), 16, 16), 255) << "solid glyph areas get 255";
  // Alpha output: pixels outside the glyphs keep their old value, glyph
  // pixels get the foreground with the coverage as alpha.
  make_plane(2, 48, 40, 32);
  uint8_t* bits = arena::host(plane_at(2)->bits);
  // The repeating 0x5A/0x5B/0x5C pattern gives every byte a known old value, so any pixel the text
  // touched differs from the copy.
  for (int i = 0; i < plane_at(2)->pitch * 40; ++i) bits[i] = uint8_t(0x5A + i % 3);
  std::vector<uint8_t> before(bits, bits + plane_at(2)->pitch * 40);
  ASSERT_EQ(gtext(2, 0, 0, 0x800000E0u, "あ"), 1);
  int glyph = 0, edge = 0;
  uint32_t fg = g_display_palette[0xE0];
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 48; ++x) {
      const uint8_t* p = pixel_address(*plane_at(2), x, y);
      size_t at = p - bits;
      if (std::memcmp(p, &before[at], 4) == 0) continue;
      // Bytes 0–2 of a changed pixel hold the colour in little-endian order, and byte 3 holds the
      // coverage.
      EXPECT_EQ(uint32_t(p[0] | p[1] << 8 | p[2] << 16), fg) << x << "," << y;
      ++glyph;
      edge += p[3] > 0 && p[3] < 255;
    }
  EXPECT_GT(glyph, 40);
  EXPECT_GT(edge, 0) << "the edges are partly covered";
}

// Level smoothed text is cut into cells straight from cached glyph tiles;
// the cells must hold exactly the bits the mask of turned text would, for
// glyphs at every horizontal phase, overhangs cut at the edges, and lines.
TEST_F(TextTest, CellsHoldTheBitsOfTheMask) {
  struct Case {
    int height;
    bool bold, italic, underline, strike;
    const char* text;
    int cut_w = 0, cut_h = 0;  // a mask smaller than the text: glyphs cut at its edges
  } cases[] = {
      {96, false, false, false, false, "吾輩は猫である"},
      {37, false, false, false, false, "fij,Wg_|AV"},  // odd advances: every phase
      {50, true, true, false, false, "fij,Wg_|あ"},
      {61, false, false, true, true, "下線 and strike", 13, 5},
      {40, false, false, false, false, "猫gy", 3, 11},
      {8, false, false, true, false, "x"},
  };
  for (const Case& k : cases) {
    // The face is opened directly at the platform level, bypassing the font slots.
    auto face = platform::TextFace::open("IPAGothic", k.height, k.bold, k.italic);
    ASSERT_TRUE(face);
    std::u32string text;
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(k.text); *s;) {
      // A small UTF-8 decoder for one- to three-byte sequences. For あ (E3 81 82): more = 2, cp =
      // 3, then 0xC1, then 0x3042.
      int more = *s >= 0xE0 ? 2 : *s >= 0xC0 ? 1 : 0;
      char32_t cp = *s++ & (0x3F >> more);
      while (more--) cp = cp << 6 | (*s++ & 0x3F);
      text += cp;
    }
    // Italic text is widened by height/4 + 1 for the slant's overhang. cut_w and cut_h then shrink
    // the mask so glyphs are clipped at its edges.
    int w = face->width(text) + (k.italic ? face->height() / 4 + 1 : 0) - k.cut_w,
        h = face->height() - k.cut_h;
    platform::TextMask m;
    // The mask is 1 bit per pixel, leftmost pixel in bit 0x80, and each row is rounded up to whole
    // bytes: w = 13 gives pitch 2.
    m.width = w, m.height = h, m.pitch = (w + 7) / 8;
    std::vector<uint8_t> bits(size_t(m.pitch) * h);
    m.bits = bits.data();
    face->draw(text, m, 0, 0, k.underline, k.strike);
    platform::TextCells c;
    // Cells are 8×8 blocks, one uint64_t each, with the cell counts rounded up. The callback
    // delivers one row of cells at a time.
    c.mask_width = w, c.mask_height = h, c.width = (w + 7) / 8, c.height = (h + 7) / 8;
    std::vector<uint64_t> cells(size_t(c.width) * c.height);
    int next = 0;
    face->draw_cells(text, c, k.underline, k.strike, [&](int j, const uint64_t* row) {
      EXPECT_EQ(j, next++) << "rows come top down";
      std::copy_n(row, c.width, cells.begin() + ptrdiff_t(j) * c.width);
    });
    EXPECT_EQ(next, c.height);
    int wrong = 0;
    for (int y = 0; y < c.height * 8; ++y)
      for (int x = 0; x < c.width * 8; ++x) {
        bool in_mask = x < w && y < h && (bits[size_t(y) * m.pitch + x / 8] & (0x80 >> (x % 8)));
        uint64_t cell = cells[size_t(y / 8) * c.width + x / 8];
        // Byte y%8 of a cell is its pixel row, and bit 0x80>>(x%8) is the column. Pixel (10,3) is
        // in cell 1, byte 3, bit 0x20. Cell bits past w or h must be clear, because in_mask is
        // false there.
        bool in_cell = (cell >> (8 * (y % 8))) & (0x80 >> (x % 8));
        wrong += in_mask != in_cell;
      }
    EXPECT_EQ(wrong, 0) << k.text << " at " << k.height;
  }
}

TEST_F(TextTest, AnglesTurnTheBox) {
  make_plane(1, 64, 64, 24);
  // The angle is in tenths of a degree.
  font(0, 16, 0, 900);  // a quarter turn counter-clockwise: the text runs upwards
  ASSERT_EQ(gtext(1, 10, 10, 0xFF, "ーーーー"), 1);
  int top = 64, bottom = 0, left = 64, right = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (call(bi::getpixel, {1, u(x), u(y)}) != 0)
        top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x),
        right = std::max(right, x);
  EXPECT_GT(bottom - top, 40) << "four long marks stacked vertically";
  EXPECT_LT(right - left, 16);
  EXPECT_GE(top, 10) << "the box's top-left is (x, y)";
}

TEST_F(TextTest, FontListAndFallback) {
  // A request for zero names returns a count of 0.
  EXPECT_EQ(call(bi::font_list, {script_words({0}), 0}), 0);
  // Sixteen 32-byte entries are prefilled with 'x', so a name without its NUL would show up in the
  // strings read back.
  Addr names = script_bytes(std::string(32 * 16, 'x').data(), 32 * 16);
  int32_t n = call(bi::font_list, {names, 16});
  std::vector<std::string> got;
  for (int i = 0; i < n; ++i)
    got.push_back(reinterpret_cast<const char*>(arena::host(names + 32 * i)));
  EXPECT_NE(std::find(got.begin(), got.end(), "IPAGothic"), got.end());
  // No listed name begins with '@'.
  for (const std::string& g : got) EXPECT_NE(g[0], '@');
  std::string gothic = platform::text_face_file("IPAGothic");
  EXPECT_EQ(platform::text_face_file("ＭＳ ゴシック"), gothic) << "the alias";
  // Unknown names and the CP932 default name both resolve to the same gothic file.
  EXPECT_EQ(platform::text_face_file("No Such Face At All"), gothic) << "the fallback";
}

}  // namespace
}  // namespace zav::test
