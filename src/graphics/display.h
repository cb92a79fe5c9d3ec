// The display: which planes are the view page (what the window shows) and
// the active page (where sprites and text compose), the origin that shifts
// the shown image, the dirty-rectangle list, and presenting.
//
// Presenting converts the updated rectangle of the view page into a frame of
// 0x00RRGGBB pixels at page size (origin and black strips applied, 8-bit
// pages through the display palette) and hands it to the presenter the host
// installs, which shows it in the window (or keeps it, headless) and returns
// once it is on screen. Without a presenter (tests) the frame is only made.
#pragma once

#include <cstdint>

#include "plane.h"

namespace zav::gfx {

// The configuration's page: `Width`, `Height` and `Depth`.
void set_page_config(int32_t width, int32_t height, int32_t bits);
int32_t page_width();
int32_t page_height();

// The window's client size, as the host last saw it (the page size until then).
void set_client_size(int32_t width, int32_t height);

// Shows rectangle `r` of the frame (page size, rows `width` apart).
using Presenter = void (*)(const uint32_t* frame, int32_t width, int32_t height, const Rect& r);
void set_presenter(Presenter presenter);

// Graphics start (the view and active page are slot 0, a black page of the
// configured size) and shutdown (both pages destroyed), in the runtime reset.
void display_start();
void display_shutdown();

extern int32_t g_origin_x, g_origin_y;

// update(rect): 0 when the rectangle misses the page (or, scaled to the
// client, the client); null: the whole page.
int32_t update_display(const Rect* r);
// The client rectangle an update of page rectangle `r` repaints: `r` itself
// when the client has the page's size, else scaled to the client and grown
// by one pixel right and below; empty when it misses the client.
Rect client_update_rect(const Rect& r);
// The frame as last converted (page size, 0x00RRGGBB).
const uint32_t* display_frame();

// The dirty-rectangle list.
constexpr int kDirtyMax = 2048;
void dirty_clear();
// Appends `r`; when the list is full, everything merges into one bounding
// rectangle and the result is false.
bool dirty_add(const Rect& r);
int dirty_count();
const Rect* dirty_rects();
// Pixels of the target plane a copy may leave alone: bit x of row y (lowest
// bit first, `words` words a row) set means pixel (x, y) is skipped.
struct SkipMask {
  const uint64_t* bits = nullptr;
  int words = 0;
};
// drt_copy: copies from `src` (part `src_rect`, null: all) to `dst` at (x, y)
// only inside the dirty rectangles, then empties the list. The sprites'
// background leaves out what their opaque pixels will cover (`skip`).
int32_t dirty_copy(uint32_t dst, int32_t x, int32_t y, uint32_t src, const Rect* src_rect,
                   const SkipMask& skip = {});

}  // namespace zav::gfx
