// What the window shows: the display page as a frame of 0x00RRGGBB pixels at
// page size, handed to the backend one updated rectangle at a time. The SDL
// backend uploads the rectangle into a streaming texture and lets the
// renderer scale it into the client area; the null backend keeps the frame in
// memory. Both keep the last presented frame for screenshots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zav::platform {

// How a page is fitted to a client area of another size.
enum class Scaling {
  Linear,   // stretched with linear filtering (the default)
  Nearest,  // stretched, nearest pixel
  Integer,  // the largest whole multiple that fits, centred on black
};
// "linear", "nearest", "integer" (case ignored); false for anything else.
bool parse_scaling(const std::string& name, Scaling& out);

struct FrameRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// A frame as the display converted it; rows are `width` pixels apart.
struct FrameView {
  const uint32_t* pixels = nullptr;
  int width = 0, height = 0;
};

// The last presented frame.
struct FrameStore {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;

  // Takes rectangle `r` of `frame` (cut to the frame); a frame of another
  // size starts the store afresh, black.
  void take(const FrameView& frame, FrameRect& r);
};

// Where a page of page_w x page_h lands in a client area of client_w x
// client_h: the whole client when the sizes agree or when stretching in a
// window, otherwise centred with its aspect kept (`keep_aspect`: full screen)
// or at the largest whole multiple (Integer).
FrameRect fit_page(int page_w, int page_h, int client_w, int client_h, Scaling scaling,
                   bool keep_aspect);

// The page point under client point (x, y) when the page lies at `fit`: the
// client scaled to the page, so a point over a black bar beside the page
// lands outside it (left or above: negative).
void client_to_page(const FrameRect& fit, int page_w, int page_h, int x, int y, int& px, int& py);
// The client point at the centre of page pixel (px, py).
void page_to_client(const FrameRect& fit, int page_w, int page_h, int px, int py, int& x, int& y);

}  // namespace zav::platform
