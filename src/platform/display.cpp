/*
 * Keeps the last presented frame, finds where the page lands in the client area, and maps points
 * between client and page. fit_page gives the rectangle that both point mappings take, so they
 * match what is drawn.
 */
#include "display.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace zav::platform {

bool parse_scaling(const std::string& name, Scaling& out) {
  static const struct {
    const char* name;
    Scaling scaling;
  } kNames[] = {
      {"linear", Scaling::Linear}, {"nearest", Scaling::Nearest}, {"integer", Scaling::Integer}};
  for (const auto& n : kNames) {
    if (strcasecmp(name.c_str(), n.name) == 0) {
      out = n.scaling;
      return true;
    }
  }
  return false;
}

void FrameStore::take(const FrameView& frame, FrameRect& r) {
  // A size change clears the store to black before copying, so it never mixes two sizes.
  if (frame.width != width || frame.height != height) {
    width = frame.width;
    height = frame.height;
    pixels.assign(static_cast<size_t>(width) * height, 0);
  }
  // Clips r to the frame and hands the clipped rectangle back; r = {-5, 0, 10, 4} becomes {0, 0,
  // 5, 4}.
  int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
  int x1 = std::min(width, r.x + r.w), y1 = std::min(height, r.y + r.h);
  r = {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
  for (int y = y0; y < y1; ++y) {
    size_t at = static_cast<size_t>(y) * width + x0;
    std::memcpy(pixels.data() + at, frame.pixels + at, 4 * static_cast<size_t>(r.w));
  }
}

FrameRect fit_page(int page_w, int page_h, int client_w, int client_h, Scaling scaling,
                   bool keep_aspect) {
  if (page_w <= 0 || page_h <= 0 || client_w <= 0 || client_h <= 0) return {};
  if (page_w == client_w && page_h == client_h) return {0, 0, client_w, client_h};
  int w = client_w, h = client_h;
  // A page of 320x240 in a client of 1000x700 gives whole = min(3, 2) = 2, so Integer yields
  // 640x480 at (180, 110).
  int whole = std::min(client_w / page_w, client_h / page_h);
  // A client smaller than the page gives whole 0, and Integer then falls back to the aspect fit.
  if (scaling == Scaling::Integer && whole >= 1) {
    w = page_w * whole;
    h = page_h * whole;
  } else if (keep_aspect || scaling == Scaling::Integer) {
    // The page's aspect, as large as fits: compare the cross products.
    if (int64_t(client_w) * page_h > int64_t(client_h) * page_w)
      w = static_cast<int>(int64_t(client_h) * page_w / page_h);
    else
      h = static_cast<int>(int64_t(client_w) * page_h / page_w);
  }
  return {(client_w - w) / 2, (client_h - h) / 2, w, h};
}

namespace {

// Rounds towards minus infinity, so the pixels just left of the page are -1.
int floor_div(int64_t a, int64_t b) {
  // floor_div(-1, 2) is -1, where plain division gives 0.
  return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b));
}

}  // namespace

void client_to_page(const FrameRect& fit, int page_w, int page_h, int x, int y, int& px, int& py) {
  if (fit.w <= 0 || fit.h <= 0) {
    px = x;
    py = y;
    return;
  }
  px = floor_div(int64_t(x - fit.x) * page_w, fit.w);
  py = floor_div(int64_t(y - fit.y) * page_h, fit.h);
}

void page_to_client(const FrameRect& fit, int page_w, int page_h, int px, int py, int& x, int& y) {
  if (page_w <= 0 || page_h <= 0) {
    x = px;
    y = py;
    return;
  }
  // 2*px+1 over 2*page_w reaches the pixel's centre without fractions: a page of 320 across 640
  // maps px 0 to fit.x + 1.
  x = fit.x + floor_div((2 * int64_t(px) + 1) * fit.w, 2 * int64_t(page_w));
  y = fit.y + floor_div((2 * int64_t(py) + 1) * fit.h, 2 * int64_t(page_h));
}

}  // namespace zav::platform
