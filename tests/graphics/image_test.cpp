// Image files: BMP round trips at every depth, both header forms, gsave's
// layout, JPEG (colour, greyscale, truncated, the reader order) and PNG, and
// damaged files of each kind failing cleanly with the message.
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "files/save_folder.h"
#include "gfx_fixture.h"
#include "graphics/draw_builtins.h"
#include "graphics/image_builtins.h"
#include "graphics/image_files.h"
#include "graphics/image_png.h"
#include "graphics/plane_builtins.h"
#include "graphics_msg.h"
#include "platform/lazy_libs.h"

namespace zav::test {
namespace {

using namespace zav::gfx;
namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// A JPEG of w x h made with libjpeg: `components` 3 (a colour gradient) or 1.
Bytes make_jpeg(int w, int h, int components) {
  // The functions zav itself uses stand for the library's only once it is loaded.
  std::string why;
  // A failed load only records a failure with its reason in `why`, so the test goes on to the
  // libjpeg calls below.
  EXPECT_TRUE(platform::load_jpeg(why)) << why;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer itself and sets `out` and `size` when compression
  // finishes, which is why the bytes are copied out before the buffer is released with free().
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = w, c.image_height = h, c.input_components = components;
  c.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  // libjpeg requires jpeg_set_defaults to come after in_color_space is set, because the defaults
  // it picks depend on the colour space.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(w) * components);
  while (c.next_scanline < c.image_height) {
    // Component 0 is a horizontal ramp, component 1 a vertical ramp and component 2 a flat 90; for
    // example x 39 of width 40 gives 39*255/40 = 248. A greyscale image gets only the horizontal
    // ramp.
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < components; ++k)
        row[x * components + k] = uint8_t(k == 0   ? x * 255 / w
                                          : k == 1 ? c.next_scanline * 255 / h
                                                   : 90);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  // The bytes are copied before destroying the compressor and freeing `out`, since both calls
  // release memory that `b` would otherwise point into.
  Bytes b(out, out + size);
  jpeg_destroy_compress(&c);
  free(out);
  return b;
}

// Each test runs in a fresh temporary directory that is both the game folder and the current
// directory, so the files written by write() are where the built-ins look for plain names.
class ImageTest : public GfxTest {
 protected:
  fs::path dir;
  void SetUp() override {
    GfxTest::SetUp();
    // mkdtemp replaces the XXXXXX in place, so `tmpl` holds the created path once the call
    // succeeds.
    char tmpl[] = "/tmp/zav-image-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    files::set_game_folder(dir.string(), "game");
    prev_ = fs::current_path();
    fs::current_path(dir);
  }
  void TearDown() override {
    // The old working directory is restored before remove_all, so the directory being deleted is
    // never the current one.
    fs::current_path(prev_);
    files::clear_game_folder();
    fs::remove_all(dir);
    GfxTest::TearDown();
  }
  void write(const std::string& name, const Bytes& b) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), b.size());
  }
  Bytes read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // The terminating NUL is copied too, and the script address of the copy is passed as an argument
  // word.
  Addr str(const std::string& s) { return script_bytes(s.c_str(), uint32_t(s.size() + 1)); }
  // Reading through the getpixel built-in compares pixels as 24-bit colours whatever the plane's
  // depth.
  uint32_t px(uint32_t slot, int x, int y) {
    return uint32_t(call(bi::getpixel, {slot, u(x), u(y)}));
  }
  int32_t gload(uint32_t slot, const std::string& name) {
    return call(bi::gload, {slot, str(name)});
  }

 private:
  fs::path prev_;
};

// A width of 13 leaves every depth with rows that need padding, for example 39 bytes at 24 bits
// padded to 40, or 2 bytes at 1 bit padded to 4. A third gsave word of 0 saves the whole plane,
// and slot 2 is reloaded on every pass.
TEST_F(ImageTest, SaveThenLoadKeepsEveryDepth) {
  std::mt19937 rng(7);
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    Plane* p = make_plane(1, 13, 7, bits, rng);
    ASSERT_EQ(call(bi::gsave, {str("t.bmp"), 1, 0}), 1) << bits;
    ASSERT_EQ(gload(2, "t.bmp"), 1) << bits;
    const Plane* q = plane_at(2);
    ASSERT_EQ(q->bpp, bits);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x)
        ASSERT_EQ(px(2, x, y), px(1, x, y)) << bits << " at " << x << "," << y;
    // Only depths of 8 bits or fewer have a colour table, of `colors` 4-byte entries.
    if (bits <= 8) {
      EXPECT_EQ(std::memcmp(color_table(*p), color_table(*q), 4 * p->colors), 0) << "the table";
    }
    EXPECT_STREQ(q->name, "t.bmp");
  }
}

// The rectangle 10,10 to 13,12 is 3 pixels by 2 rows. At 24 bits each row is 9 bytes padded to 12,
// so the file is 54 + 24 = 78 bytes, and byte 2 is the low byte of the file-size field.
TEST_F(ImageTest, SaveWritesTheRectanglesRowsPadded) {
  make_plane(1, 20, 20, 24);
  call(bi::gfill, {1, 0, 0x010203});
  Addr r = script_words({10, 10, 13, 12});
  ASSERT_EQ(call(bi::gsave, {str("part.bmp"), 1, r}), 1);
  Bytes b = read("part.bmp");
  ASSERT_EQ(b.size(), 54u + 24u) << "2 rows of 9 bytes padded to 12";
  EXPECT_EQ(b[2], 78);
  EXPECT_EQ(b[54], 3);  // blue first
  EXPECT_EQ(b[54 + 9], 0) << "padding";
  // This rectangle lies wholly outside the 20 x 20 plane, so nothing is written.
  EXPECT_EQ(call(bi::gsave, {str("none.bmp"), 1, script_words({30, 30, 40, 40})}), 0);
  EXPECT_EQ(call(bi::gsave, {str("none.bmp"), 9, 0}), 0) << "no plane";
  EXPECT_EQ(call(bi::gsave, {0, 1, 0}), 0) << "no name";
  EXPECT_FALSE(fs::exists(dir / "none.bmp"));
  // A directory with the file's name cannot be opened for writing, and the failure is reported at
  // level 2, the threshold the fixture sets.
  fs::create_directory(dir / "dir.bmp");
  EXPECT_EQ(call(bi::gsave, {str("dir.bmp"), 1, 0}), 0);
  ASSERT_FALSE(sink.reports.empty());
  EXPECT_EQ(sink.reports.back().level, 2);
}

// A bare information header of the old 12-byte form, 8 bits, 3-byte table.
Bytes core_bmp() {
  // The file offset of 794 covers the 14-byte file header, the 12-byte header and 256 three-byte
  // entries. The header gives width 2, height 2, 1 plane and 8 bits. Each entry is stored blue,
  // green, red as i, 255-i, 7.
  Bytes b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  uint32_t offset = 14 + 12 + 256 * 3;
  std::memcpy(&b[10], &offset, 4);
  Bytes h = {12, 0, 0, 0, 2, 0, 2, 0, 1, 0, 8, 0};
  b.insert(b.end(), h.begin(), h.end());
  for (int i = 0; i < 256; ++i) b.insert(b.end(), {uint8_t(i), uint8_t(255 - i), 7});
  b.insert(b.end(), {5, 6, 0, 0, 1, 2, 0, 0});  // bottom row 5 6, top row 1 2
  return b;
}

TEST_F(ImageTest, TheCoreHeaderFormLoads) {
  write("core.bmp", core_bmp());
  ASSERT_EQ(gload(1, "core.bmp"), 1);
  EXPECT_EQ(plane_at(1)->bpp, 8);
  // The top row is stored last, so (0,0) is index 1, whose entry gives blue 1, green 254 and red
  // 7. (1,1) is index 6 on the bottom row.
  EXPECT_EQ(px(1, 0, 0), (7u << 16) | (254u << 8) | 1u) << "index 1, its table entry expanded";
  EXPECT_EQ(px(1, 1, 1), (7u << 16) | (249u << 8) | 6u);
}

TEST_F(ImageTest, DamagedBmpsFailWithTheMessage) {
  Bytes good = core_bmp();
  // `with` overwrites bytes of the good file from the offset `at`; offset 14 is the header size,
  // 18 the width and 24 the bit count.
  auto with = [&](size_t at, std::initializer_list<uint8_t> v) {
    Bytes b = good;
    for (uint8_t x : v) b[at++] = x;
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"a 124-byte header", with(14, {124})},
      {"truncated pixels", Bytes(good.begin(), good.end() - 3)},
      {"truncated table", Bytes(good.begin(), good.begin() + 200)},
      {"an offset past the end", with(10, {0xFF, 0xFF, 0, 0})},
      {"3 bits per pixel", with(24, {3})},
      {"a huge width", with(18, {0xFF, 0xFF})},
      {"empty", Bytes{}},
      {"only the magic", Bytes{'B', 'M'}},
  };
  for (const Case& k : cases) {
    write("bad.bmp", k.bytes);
    sink.reports.clear();
    // The slot is filled first, so the check below shows that a failed load empties a slot that
    // was in use.
    call(bi::galloc, {1, 4, 4, 24});
    EXPECT_EQ(gload(1, "bad.bmp"), 0) << k.what;
    EXPECT_EQ(plane_at(1), nullptr) << k.what << ": the slot is left empty";
    ASSERT_FALSE(sink.reports.empty()) << k.what;
    char want[512];
    std::snprintf(want, sizeof want, graphics_msg::kLoadPlaneFailed, "bad.bmp");
    EXPECT_EQ(sink.reports.back().text, want) << k.what;
  }
  // 40-byte headers: compressed, upside down (negative height) and a table
  // claiming four billion entries.
  Bytes info(54, 0);
  // The header is 40 bytes, width 2, height 2, 1 plane and 24 bits. Offset 30 is the compression
  // field, 22 the height and 46 the colours used, and the 16 extra bytes are two 6-byte rows
  // padded to 8.
  info[0] = 'B', info[1] = 'M', info[10] = 54, info[14] = 40, info[18] = 2, info[22] = 2,
  info[26] = 1, info[28] = 24;
  for (auto [at, v] : std::initializer_list<std::pair<size_t, uint32_t>>{
           {30, 1}, {22, 0xFFFFFFFEu}, {46, 0xFFFFFFFFu}}) {
    Bytes b = info;
    std::memcpy(&b[at], &v, 4);
    b.resize(54 + 16, 0);
    EXPECT_EQ(decode_bmp(b.data(), b.size()), nullptr) << at;
  }
}

TEST_F(ImageTest, JpegFiles) {
  write("photo.jpg", make_jpeg(40, 30, 3));
  ASSERT_EQ(gload(1, "photo.jpg"), 1);
  EXPECT_EQ(plane_at(1)->bpp, 24);
  // Red at x 39 is 248 before compression, and quality 95 keeps it above 230. Blue stays near its
  // flat 90.
  uint32_t c = px(1, 39, 0);
  EXPECT_GT(c >> 16, 230u) << "red grows to the right: the bytes are in the plane's order";
  EXPECT_LT(c & 0xFF, 120u);
  write("grey.jpg", make_jpeg(16, 16, 1));
  ASSERT_EQ(gload(2, "grey.jpg"), 1);
  EXPECT_EQ(plane_at(2)->bpp, 8);
  // The table entry at index 200 (0xC8) has that value in all three channels.
  EXPECT_EQ(color_table(*plane_at(2))[200], 0xC8C8C8u) << "a grey ramp";
  // A truncated file loads as a shorter image; names decide only the order.
  Bytes full = make_jpeg(64, 64, 3);
  write("cut.jpg", Bytes(full.begin(), full.begin() + full.size() / 2));
  EXPECT_EQ(gload(3, "cut.jpg"), 1);
  write("UPPER.JPG", full);
  write("long.jpeg", full);
  write("named.bmp", full);
  // Each of these holds JPEG bytes, and every one loads whatever its extension.
  EXPECT_EQ(gload(4, "UPPER.JPG"), 1);
  EXPECT_EQ(gload(4, "long.jpeg"), 1) << "BMP first, then JPEG";
  EXPECT_EQ(gload(4, "named.bmp"), 1);
  sink.reports.clear();
  struct Case {
    const char* what;
    Bytes bytes;
  } bad[] = {{"only the start marker", {0xFF, 0xD8}},
             {"a header cut short", Bytes(full.begin(), full.begin() + 40)},
             {"noise", Bytes(500, 0x5A)},
             {"a marker with a huge size",
              {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x01, 0x11,
               0x00, 0x02, 0x11, 0x01}}};
  for (const Case& k : bad) {
    write("bad.jpg", k.bytes);
    EXPECT_EQ(gload(5, "bad.jpg"), 0) << k.what;
    EXPECT_EQ(plane_at(5), nullptr);
  }
  // The list was cleared after the good loads, so each of the four bad files adds exactly one
  // report.
  EXPECT_EQ(sink.reports.size(), 4u);
}

TEST_F(ImageTest, PngFilesLoadByTheirSignature) {
  uint32_t pixels[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0};
  Bytes png;
  ASSERT_TRUE(encode_png(pixels, 3, 2, png));
  write("image.bmp", png);  // the name says BMP; the signature wins
  ASSERT_EQ(gload(1, "image.bmp"), 1);
  EXPECT_EQ(plane_at(1)->bpp, 24);
  // encode_png takes the pixels row by row, so entry i is at column i % 3 and row i / 3.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(px(1, i % 3, i / 3), pixels[i]) << i;
  Bytes cut(png.begin(), png.begin() + png.size() - 20);
  write("cut.png", cut);
  // Unlike the cut JPEG, a PNG short of its last 20 bytes does not load.
  EXPECT_EQ(gload(2, "cut.png"), 0);
}

TEST_F(ImageTest, LoadIntoThePointedSlot) {
  write("t.bmp", core_bmp());
  Addr var = script_words({0});
  // Here the first word is the address of a zeroed script variable rather than a slot number.
  // gload stores 1023 there on success and 0xFFFFFFFF on failure.
  EXPECT_EQ(call(bi::gload, {var, str("t.bmp")}), 1);
  EXPECT_EQ(peek32(var), 1023u);
  EXPECT_EQ(call(bi::gload, {var, str("missing.bmp")}), 0);
  EXPECT_EQ(peek32(var), 0xFFFFFFFFu);
  EXPECT_EQ(call(bi::gload, {1, 0}), 0) << "a null name";
}

}  // namespace
}  // namespace zav::test
