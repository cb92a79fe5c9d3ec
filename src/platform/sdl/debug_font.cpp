// The SDL backend's own face, for the debug window and the menu bar.
#include "platform/sdl/debug_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "platform/face_match.h"

namespace zav::platform {
namespace {

// Shared by every user of the face; g_users counts opens, and while g_face is null every measure
// and draw returns 0.
FT_Library g_ft = nullptr;
FT_Face g_face = nullptr;
int g_users = 0;

// The installed Japanese gothic face, or "" when fontconfig knows none.
std::string find_font_file() {
  // Families are tried in order and the first that yields a file wins; whether the match was exact
  // is ignored.
  if (!FcInit()) return {};
  bool exact = false;
  for (const char* family : {"IPAGothic", "IPAexGothic", "sans-serif"}) {
    std::string file = match_face_file(family, exact);
    if (!file.empty()) return file;
  }
  return {};
}

// Next code point of UTF-8 text; malformed bytes read as U+FFFD.
char32_t next_code_point(const std::string& s, size_t& i) {
  // The lead byte decides the continuation count: 0xE3 needs 2 and keeps its low 4 bits (0x3F >>
  // 2). A stray continuation byte yields U+FFFD; a broken sequence yields U+FFFD and leaves `i` on
  // the offending byte, which is read again next.
  unsigned char c = s[i++];
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  char32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

}  // namespace

// A second open only counts a user and keeps the first pixel size. On a load failure g_users is
// set to 1 so that font_close tears everything down.
bool font_open(int pixel_size) {
  if (g_face) {
    ++g_users;
    return true;
  }
  std::string file = find_font_file();
  if (file.empty() || FT_Init_FreeType(&g_ft)) return false;
  if (FT_New_Face(g_ft, file.c_str(), 0, &g_face) || FT_Set_Pixel_Sizes(g_face, 0, pixel_size)) {
    g_users = 1;
    font_close();
    return false;
  }
  g_users = 1;
  return true;
}

void font_close() {
  // Closes with no user are ignored; the face goes only when the last user closes.
  if (g_users == 0 || --g_users > 0) return;
  if (g_face) FT_Done_Face(g_face);
  if (g_ft) FT_Done_FreeType(g_ft);
  g_face = nullptr;
  g_ft = nullptr;
}

// FreeType metrics are 26.6 fixed point, so shifting by 6 gives pixels: 896 becomes 14.
int font_line_height() { return g_face ? static_cast<int>(g_face->size->metrics.height >> 6) : 0; }

// Glyphs that fail to load add no width.
int text_width(const std::string& utf8) {
  if (!g_face) return 0;
  int w = 0;
  for (size_t i = 0; i < utf8.size();) {
    if (FT_Load_Char(g_face, next_code_point(utf8, i), FT_LOAD_DEFAULT) == 0)
      w += static_cast<int>(g_face->glyph->advance.x >> 6);
  }
  return w;
}

int draw_text(TextTarget& t, int x, int y, const std::string& utf8, uint32_t rgb) {
  if (!g_face) return 0;
  int start = x;
  // `y` is the top of the line; the baseline sits an ascender lower.
  int baseline = y + static_cast<int>(g_face->size->metrics.ascender >> 6);
  for (size_t i = 0; i < utf8.size();) {
    // A glyph that fails to load is skipped without advancing.
    if (FT_Load_Char(g_face, next_code_point(utf8, i), FT_LOAD_RENDER)) continue;
    const FT_GlyphSlot g = g_face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    int gx = x + g->bitmap_left, gy = baseline - g->bitmap_top;
    for (int row = 0; row < static_cast<int>(bm.rows); ++row) {
      int py = gy + row;
      if (py < t.clip_y0 || py >= t.clip_y1) continue;
      for (int col = 0; col < static_cast<int>(bm.width); ++col) {
        int px = gx + col;
        if (px < t.clip_x0 || px >= t.clip_x1) continue;
        // Coverage blends each channel: at a = 128, text 255 over 0 gives 128. The top byte of the
        // result is always 0.
        uint32_t a = bm.buffer[row * bm.pitch + col];
        if (!a) continue;
        uint32_t& d = t.pixels[py * t.pitch + px];
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          uint32_t dc = (d >> shift) & 0xFF, sc = (rgb >> shift) & 0xFF;
          out |= ((sc * a + dc * (255 - a)) / 255) << shift;
        }
        d = out;
      }
    }
    x += static_cast<int>(g->advance.x >> 6);
  }
  return x - start;
}

// Clamped to the area's bounds, not its clip rectangle; a zero or negative w or h draws nothing.
void fill_rect(TextTarget& t, int x, int y, int w, int h, uint32_t rgb) {
  for (int py = std::max(0, y); py < std::min(t.height, y + h); ++py)
    for (int px = std::max(0, x); px < std::min(t.width, x + w); ++px)
      t.pixels[py * t.pitch + px] = rgb;
}

}  // namespace zav::platform
