// Faces for the scripts' text: FreeType glyphs found through fontconfig,
// handed out as plain 1-bit masks so that nothing outside this folder sees a
// FreeType type. The usual Japanese face names of the games' platform go
// through a small alias table to the installed Japanese fonts; any other name
// goes to fontconfig, and a name it does not know falls back to the default
// Japanese gothic face.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zav::platform {

// A text mask: 1 bit per pixel, the leftmost pixel in the high bit, rows
// `pitch` bytes apart.
struct TextMask {
  uint8_t* bits = nullptr;
  int pitch = 0;
  int width = 0, height = 0;
};

// A text mask cut into 8 x 8 blocks, for smoothed text: cell (i, j) holds
// mask rows 8j..8j+7 of columns 8i..8i+7, row r in byte r (bits 8r..8r+7),
// the leftmost pixel in each byte's high bit. Reducing a cell to coverage is
// then one population count.
struct TextCells {
  int width = 0, height = 0;            // in cells
  int mask_width = 0, mask_height = 0;  // the mask they stand for, in pixels
};

class TextFace {
 public:
  // `name` UTF-8; `cell_height` the character cell (ascent + descent) in
  // pixels. Bold thickens the strokes, italic slants them. Null when no
  // font can be opened at all.
  static std::unique_ptr<TextFace> open(const std::string& name, int cell_height, bool bold,
                                        bool italic);
  virtual ~TextFace() = default;
  // The cell height and the width of `text` (advances, no overhang).
  virtual int height() const = 0;
  virtual int width(const std::u32string& text) = 0;
  // Sets the bits of `text` with the cell's top-left at (x, y), cut to the
  // mask; underline and strike-out are lines across the advance.
  virtual void draw(const std::u32string& text, TextMask& mask, int x, int y, bool underline,
                    bool strike_out) = 0;
  // The same as draw() at (0, 0), in cells: calls `row(j, cells)` for each
  // row of cells j from the top, the `width` cells valid during the call.
  // Each glyph is cut into cells once per horizontal phase and kept, so a
  // row is a few ORs per cell.
  virtual void draw_cells(const std::u32string& text, const TextCells& cells, bool underline,
                          bool strike_out,
                          const std::function<void(int, const uint64_t*)>& row) = 0;
  // The font file it uses.
  virtual const std::string& file() const = 0;
};

// The face file a name resolves to (alias table, fontconfig, fallback); ""
// when no font is installed.
std::string text_face_file(const std::string& name);

// Families of the installed Japanese fonts of fixed pitch (UTF-8), as
// font_list reports them.
std::vector<std::string> japanese_fixed_families();

}  // namespace zav::platform
