// A Japanese gothic face through fontconfig and FreeType, for the few texts
// the platform draws itself (the debug window, the menu bar).
#pragma once

#include <cstdint>
#include <string>

namespace zav::platform {

struct TextTarget {
  uint32_t* pixels;  // 32-bit pixels, 0x00RRGGBB
  int pitch;         // in pixels
  int width, height;
  int clip_x0 = 0, clip_y0 = 0, clip_x1 = 0, clip_y1 = 0;  // drawing stays inside
};

// Opens the face at `pixel_size`; false when no usable font is installed.
// Opens and closes pair up: the debug window and the menu bar share the face,
// and it goes with the last close (every user asks for the same size).
bool font_open(int pixel_size);
void font_close();
int font_line_height();
int text_width(const std::string& utf8);
// Draws with the top of the line at y; returns the advance.
int draw_text(TextTarget& t, int x, int y, const std::string& utf8, uint32_t rgb);
// Fills a rectangle, cut to the target.
void fill_rect(TextTarget& t, int x, int y, int w, int h, uint32_t rgb);

}  // namespace zav::platform
