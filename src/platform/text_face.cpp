#include "text_face.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "face_match.h"
#include "lazy_libs.h"

namespace zav::platform {
namespace {

// The games' usual Japanese faces and what stands in for them here.
const struct {
  const char* name;
  const char* family;
} kAliases[] = {
    {"ＭＳ ゴシック", "IPAGothic"}, {"ＭＳ Ｐゴシック", "IPAPGothic"},  {"ＭＳ 明朝", "IPAMincho"},
    {"ＭＳ Ｐ明朝", "IPAPMincho"},  {"ＭＳ ＵＩ Gothic", "IPAPGothic"},
};
constexpr const char* kDefaultFamily = "IPAGothic";

std::once_flag g_fc_once;
bool g_fc_ok = false;
std::mutex g_ft_lock;  // the one FreeType library of script text
FT_Library g_ft = nullptr;

bool fontconfig_ready() {
  // FreeType is loaded with fontconfig: a face needs a file fontconfig found.
  std::call_once(g_fc_once, [] {
    std::string why;
    g_fc_ok = load_fonts(why) && FcInit() == FcTrue;
  });
  return g_fc_ok;
}

// The file for `family`, and whether it is that family itself.
std::string match_file(const std::string& family, bool& exact) {
  exact = false;
  return fontconfig_ready() ? match_face_file(family, exact) : std::string();
}

struct Glyph {
  std::vector<uint8_t> bits;  // 1 bit per pixel, rows `pitch` bytes apart
  int pitch = 0, width = 0, rows = 0;
  int left = 0, top = 0;  // from the pen position on the baseline
  int advance = 0;
};

class FtFace final : public TextFace {
 public:
  FtFace(FT_Face face, std::string file, int cell, bool bold, bool italic)
      : face_(face), file_(std::move(file)), cell_(cell), bold_(bold), italic_(italic) {}
  ~FtFace() override {
    std::lock_guard lock(g_ft_lock);
    FT_Done_Face(face_);
  }
  int height() const override { return cell_; }
  int width(const std::u32string& text) override {
    int w = 0;
    for (char32_t c : text) w += glyph(c).advance;
    return w;
  }
  void draw(const std::u32string& text, TextMask& m, int x, int y, bool underline,
            bool strike_out) override {
    int baseline = y + ascent();
    int pen = x;
    for (char32_t c : text) {
      const Glyph& g = glyph(c);
      blit(g, m, pen + g.left, baseline - g.top);
      pen += g.advance;
    }
    int thick = std::max(1, cell_ / 16);
    if (underline) line(m, x, pen, baseline + std::max(1, cell_ / 16), thick);
    if (strike_out) line(m, x, pen, baseline - ascent() / 3, thick);
  }
  void draw_cells(const std::u32string& text, const TextCells& c, bool underline, bool strike_out,
                  const std::function<void(int, const uint64_t*)>& row) override {
    if (c.width <= 0 || c.height <= 0) return;
    int baseline = ascent();
    int pen = 0;
    placed_.clear();
    for (char32_t ch : text) {
      const Glyph& g = glyph(ch);
      if (g.width > 0 && g.rows > 0) {
        int x0 = pen + g.left, y0 = baseline - g.top;
        // Arithmetic shifts: floor for negative positions too.
        placed_.push_back({&tile(ch, g, x0 & 7, y0 & 7), x0 >> 3, y0 >> 3});
      }
      pen += g.advance;
    }
    int thick = std::max(1, cell_ / 16);
    int under = baseline + std::max(1, cell_ / 16), strike = baseline - ascent() / 3;
    // The last column and row of cells lose what lies past the mask's edges.
    int cols = c.mask_width - 8 * (c.width - 1), rows = c.mask_height - 8 * (c.height - 1);
    uint64_t keep_cols = ((0xFFu << (8 - std::min(cols, 8))) & 0xFF) * 0x0101010101010101ull;
    uint64_t keep_rows = rows >= 8 ? ~0ull : (uint64_t(1) << (8 * rows)) - 1;
    line_.assign(size_t(std::max(c.width, 0)), 0);
    for (int j = 0; j < c.height; ++j) {
      std::fill(line_.begin(), line_.end(), 0);
      uint64_t* dst = line_.data();
      for (const Placed& pl : placed_) {
        int b = j - pl.qj;
        if (b < 0 || b >= pl.tile->height) continue;
        int a0 = std::max(0, -pl.qi), a1 = std::min(pl.tile->width, c.width - pl.qi);
        const uint64_t* src = pl.tile->cells.data() + size_t(b) * pl.tile->width;
        for (int a = a0; a < a1; ++a) dst[pl.qi + a] |= src[a];
      }
      if (underline) cell_line(dst, c, j, pen, under, thick);
      if (strike_out) cell_line(dst, c, j, pen, strike, thick);
      dst[c.width - 1] &= keep_cols;
      if (j == c.height - 1)
        for (int i = 0; i < c.width; ++i) dst[i] &= keep_rows;
      row(j, dst);
    }
  }
  const std::string& file() const override { return file_; }

 private:
  int ascent() const { return static_cast<int>(face_->size->metrics.ascender >> 6); }

  const Glyph& glyph(char32_t c) {
    auto it = cache_.find(c);
    if (it != cache_.end()) return it->second;
    Glyph g;
    std::lock_guard lock(g_ft_lock);
    if (FT_Load_Char(face_, c, FT_LOAD_TARGET_MONO) == 0) {
      FT_GlyphSlot slot = face_->glyph;
      if (bold_) FT_GlyphSlot_Embolden(slot);
      if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0 &&
          slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        const FT_Bitmap& b = slot->bitmap;
        g.width = static_cast<int>(b.width);
        g.rows = static_cast<int>(b.rows);
        g.pitch = (g.width + 7) / 8;
        g.bits.resize(size_t(g.pitch) * g.rows);
        for (int r = 0; r < g.rows; ++r)
          std::copy_n(b.buffer + r * b.pitch, g.pitch, g.bits.data() + size_t(r) * g.pitch);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
      }
      g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    }
    return cache_.emplace(c, std::move(g)).first->second;
  }

  // ORs a glyph's bits into the mask at (x, y), cut to the mask: whole
  // bytes, shifted into place when x is not on a byte boundary.
  static void blit(const Glyph& g, TextMask& m, int x, int y) {
    int x0 = std::max(0, -x), x1 = std::min(g.width, m.width - x);
    if (x1 <= x0) return;
    int shift = x & 7;
    for (int r = 0; r < g.rows; ++r) {
      int my = y + r;
      if (my < 0 || my >= m.height) continue;
      const uint8_t* src = g.bits.data() + size_t(r) * g.pitch;
      uint8_t* row = m.bits + size_t(my) * m.pitch;
      for (int c = x0 & ~7; c < x1; c += 8) {
        uint8_t v = src[c >> 3];
        // Only columns x0..x1 of the glyph are inside the mask.
        if (c < x0) v &= uint8_t(0xFF >> (x0 - c));
        if (x1 - c < 8) v &= uint8_t(0xFF << (8 - (x1 - c)));
        if (!v) continue;
        int at = (x + c) >> 3;  // the mask byte holding glyph column c (-1 left of the mask)
        if (at >= 0) row[at] |= uint8_t(v >> shift);
        if (shift && at + 1 < m.pitch) row[at + 1] |= uint8_t(v << (8 - shift));
      }
    }
  }

  // A glyph cut into cells with its top-left at (p, s) of the first cell.
  struct Tile {
    int width = 0, height = 0;
    std::vector<uint64_t> cells;
  };

  const Tile& tile(char32_t ch, const Glyph& g, int p, int s) {
    // The vertical phase follows from the glyph itself; only p varies.
    uint64_t key = uint64_t(ch) << 3 | uint64_t(p);
    auto it = tiles_.find(key);
    if (it != tiles_.end()) return it->second;
    Tile t;
    t.width = (p + g.width + 7) / 8;
    t.height = (s + g.rows + 7) / 8;
    t.cells.assign(size_t(t.width) * t.height, 0);
    for (int v = 0; v < g.rows; ++v) {
      const uint8_t* row = g.bits.data() + size_t(v) * g.pitch;
      int y = s + v;
      for (int u = 0; u < g.width; ++u) {
        if (!(row[u >> 3] & (0x80 >> (u & 7)))) continue;
        int x = p + u;
        t.cells[size_t(y >> 3) * t.width + (x >> 3)] |= uint64_t(0x80 >> (x & 7)) << (8 * (y & 7));
      }
    }
    return tiles_.emplace(key, std::move(t)).first->second;
  }

  struct Placed {
    const Tile* tile;
    int qi, qj;  // its first cell
  };

  // Rows [y, y + thick) across [0, x1), cut to the mask, where they cross
  // row `j` of cells.
  static void cell_line(uint64_t* row, const TextCells& c, int j, int x1, int y, int thick) {
    x1 = std::min(x1, c.mask_width);
    int y0 = std::max({y, 8 * j, 0}), y1 = std::min({y + thick, 8 * j + 8, c.mask_height});
    uint64_t rows = 0;
    for (int yy = y0; yy < y1; ++yy) rows |= uint64_t(0xFF) << (8 * (yy & 7));
    if (!rows) return;
    for (int x = 0; x < x1; x += 8) {
      uint64_t bits = x1 - x >= 8 ? 0xFF : (0xFFu << (8 - (x1 - x))) & 0xFF;
      row[x >> 3] |= rows & (bits * 0x0101010101010101ull);
    }
  }

  static void line(TextMask& m, int x0, int x1, int y, int thick) {
    for (int yy = y; yy < y + thick; ++yy) {
      if (yy < 0 || yy >= m.height) continue;
      for (int x = std::max(0, x0); x < std::min(x1, m.width); ++x)
        m.bits[size_t(yy) * m.pitch + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }

  FT_Face face_;
  std::string file_;
  int cell_;
  bool bold_, italic_;
  std::unordered_map<char32_t, Glyph> cache_;
  std::unordered_map<uint64_t, Tile> tiles_;
  std::vector<Placed> placed_;  // scratch of draw_cells
  std::vector<uint64_t> line_;
};

}  // namespace

std::string text_face_file(const std::string& name) {
  std::string family = name;
  for (const auto& a : kAliases)
    if (name == a.name) family = a.family;
  bool exact = false;
  std::string file = match_file(family, exact);
  if (!exact) file = match_file(kDefaultFamily, exact);
  return file;
}

std::unique_ptr<TextFace> TextFace::open(const std::string& name, int cell_height, bool bold,
                                         bool italic) {
  std::string file = text_face_file(name);
  if (file.empty() || cell_height <= 0) return nullptr;
  std::lock_guard lock(g_ft_lock);
  if (!g_ft && FT_Init_FreeType(&g_ft) != 0) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(g_ft, file.c_str(), 0, &face) != 0) return nullptr;
  // The cell (ascent + descent) is the height asked for, as the games'
  // platform sizes fonts.
  FT_Size_RequestRec req{FT_SIZE_REQUEST_TYPE_CELL, 0, cell_height << 6, 0, 0};
  if (FT_Request_Size(face, &req) != 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  if (italic) {
    // A slant of about 12 degrees, as synthesised italics lean.
    FT_Matrix shear{0x10000, 0x3800, 0, 0x10000};
    FT_Set_Transform(face, &shear, nullptr);
  }
  return std::make_unique<FtFace>(face, file, cell_height, bold, italic);
}

std::vector<std::string> japanese_fixed_families() {
  std::vector<std::string> names;
  if (!fontconfig_ready()) return names;
  FcPattern* pat = japanese_pattern();
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_SPACING, nullptr);
  FcFontSet* set = FcFontList(nullptr, pat, os);
  for (int i = 0; set && i < set->nfont; ++i) {
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &spacing);
    FcChar8* family = nullptr;
    // Dual-width fonts (Latin half, kana and kanji full) count as fixed.
    if (spacing < FC_DUAL ||
        FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch)
      continue;
    std::string name = reinterpret_cast<const char*>(family);
    if (!name.empty() && name[0] != '@' &&
        std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zav::platform
