// Text: 32 font slots, each a requested FontSpec and the face made from it,
// and drawing cp932 text into planes, directly (monochrome glyphs in the
// foreground and background colours) or smoothed (drawn at eight times the
// size into a 1-bit scratch mask and reduced to 0-255 coverage).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plane.h"

namespace zav::gfx {

constexpr int kFontSlots = 32;

// The script-visible font setting record.
struct FontSpec {
  char face[32];
  int32_t height;
  int32_t angle;  // tenths of a degree, counter-clockwise
  int32_t style;  // kFont* bits
};
static_assert(sizeof(FontSpec) == 44);

constexpr int32_t kFontBold = 1, kFontItalic = 2, kFontUnderline = 4, kFontStrikeOut = 8,
                  kFontSmooth = 16;
// Bits of a text colour besides the two palette indices.
constexpr uint32_t kTextOpaque = 1u << 30, kTextAlpha = 1u << 31;

// Graphics start and shutdown: every slot gets the default face at 16
// pixels; shutdown drops the faces and the scratch mask.
void fonts_reset();
void fonts_teardown();

bool set_font(uint32_t slot, const FontSpec& spec);
bool get_font(uint32_t slot, FontSpec& spec);
// How many times slot's face was made (tests: reuse).
int fonts_made(uint32_t slot);

// Draws cp932 `text` into plane `slot` with font `font`; (x, y) is the
// top-left corner of the text's box. 0 on a missing plane, a bad font slot
// or a face that cannot be made.
int32_t draw_text(uint32_t slot, uint32_t font, int32_t x, int32_t y, uint32_t color,
                  const std::string& text);

// font_list: families of installed fixed-pitch Japanese fonts (cp932).
std::vector<std::string> font_families();

}  // namespace zav::gfx
