// The page on the SDL window: a renderer (the GPU's where there is one, SDL's
// software renderer otherwise) with the page in a streaming texture. Each
// present uploads only the updated rectangle, already converted to the
// texture's 32-bit format, and the renderer scales the whole page into the
// client area. The menu bar is a texture of its own drawn over it, and so
// is the frame overlay.
#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sdl/debug_font.h"
#include "platform/sdl/internal.h"

namespace zav::platform {
namespace {

SDL_Renderer* g_renderer = nullptr;
SDL_Texture* g_page = nullptr;
FrameStore g_frame;  // what the texture holds
Scaling g_scaling = Scaling::Linear;
bool g_full_screen = false;
bool g_own_full_screen = false;  // made by moving and sizing the window (no window manager)
SDL_Rect g_windowed{};           // where the window was before
int g_first_page_w = 1, g_first_page_h = 1;  // the client size the window was made with

// The frame overlay: a few lines in a dark box, made into a texture when
// they change (the window shows them at the page's top left corner).
struct FrameOverlay {
  std::vector<std::string> lines;
  SDL_Texture* texture = nullptr;
  int w = 0, h = 0;
  bool changed = false;
  bool font = false;  // this overlay holds the shared face open
};
FrameOverlay g_stats;
constexpr int kStatsFontPixels = 12;  // the size the other users of the face ask for
constexpr int kStatsPad = 3;

void release_stats_texture() {
  if (g_stats.texture) SDL_DestroyTexture(g_stats.texture);
  g_stats.texture = nullptr;
  g_stats.changed = true;
}

SDL_Texture* stats_texture() {
  if (g_stats.lines.empty()) return nullptr;
  if (!g_stats.changed) return g_stats.texture;
  const int line_h = std::max(kStatsFontPixels, font_line_height());
  int w = 0;
  for (const std::string& line : g_stats.lines) w = std::max(w, text_width(line));
  w += 2 * kStatsPad;
  const int h = static_cast<int>(g_stats.lines.size()) * line_h + 2 * kStatsPad;
  std::vector<uint32_t> pixels(size_t(w) * h, 0x202020);
  TextTarget t{pixels.data(), w, w, h, 0, 0, w, h};
  for (size_t i = 0; i < g_stats.lines.size(); ++i)
    draw_text(t, kStatsPad, kStatsPad + int(i) * line_h, g_stats.lines[i], 0xFFFF80);
  if (!g_stats.texture || w != g_stats.w || h != g_stats.h) {
    release_stats_texture();
    g_stats.texture =
        SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!g_stats.texture) return nullptr;
    g_stats.w = w;
    g_stats.h = h;
  }
  SDL_UpdateTexture(g_stats.texture, nullptr, pixels.data(), w * 4);
  g_stats.changed = false;
  return g_stats.texture;
}

SDL_ScaleMode scale_mode() {
  return g_scaling == Scaling::Linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest;
}

bool make_page_texture() {
  if (g_page) SDL_DestroyTexture(g_page);
  // XRGB8888 is what renderers hold natively, so uploads copy without converting.
  g_page = SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                             g_frame.width, g_frame.height);
  if (!g_page) return false;
  SDL_SetTextureScaleMode(g_page, scale_mode());
  SDL_UpdateTexture(g_page, nullptr, g_frame.pixels.data(), g_frame.width * 4);
  return true;
}

}  // namespace

bool display_open(SDL_Window* window, int page_w, int page_h, std::string& error) {
  g_first_page_w = std::max(1, page_w);
  g_first_page_h = std::max(1, page_h);
  // Without the present-vsync flag: presenting never waits for the monitor.
  g_renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (!g_renderer) g_renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!g_renderer) {
    error = SDL_GetError();
    return false;
  }
  g_full_screen = false;
  return true;
}

void display_close() {
  overlay_release_texture();
  release_stats_texture();
  if (g_stats.font) font_close();
  g_stats = FrameOverlay{};
  if (g_page) SDL_DestroyTexture(g_page);
  if (g_renderer) SDL_DestroyRenderer(g_renderer);
  g_page = nullptr;
  g_renderer = nullptr;
  g_frame = FrameStore{};
  g_own_full_screen = false;
}

void display_render() {
  SDL_Window* window = main_window();
  if (!g_renderer || !window) return;
  int out_w = 0, out_h = 0, win_w = 1, win_h = 1;
  SDL_GetRendererOutputSize(g_renderer, &out_w, &out_h);
  SDL_GetWindowSize(window, &win_w, &win_h);
  // The bar's rows in output pixels (more than window pixels on HiDPI).
  int top = win_h > 0 ? window_client_top() * out_h / win_h : 0;
  SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
  SDL_RenderClear(g_renderer);
  if (g_page) {
    FrameRect d =
        fit_page(g_frame.width, g_frame.height, out_w, out_h - top, g_scaling, g_full_screen);
    SDL_Rect dst{d.x, d.y + top, d.w, d.h};
    SDL_RenderCopy(g_renderer, g_page, nullptr, &dst);
    if (SDL_Texture* stats = stats_texture()) {
      // Window pixels to output pixels, as the menu bar's rows.
      SDL_Rect at{dst.x + 2, dst.y + 2, g_stats.w * out_w / std::max(1, win_w),
                  g_stats.h * out_h / std::max(1, win_h)};
      SDL_RenderCopy(g_renderer, stats, nullptr, &at);
    }
  }
  if (SDL_Texture* bar = overlay_texture(g_renderer, win_w, win_h))
    SDL_RenderCopy(g_renderer, bar, nullptr, nullptr);
  SDL_RenderPresent(g_renderer);
}

void display_present(const FrameView& frame, FrameRect r) {
  bool resized = frame.width != g_frame.width || frame.height != g_frame.height;
  g_frame.take(frame, r);
  if (!g_renderer) return;
  if (resized || !g_page) {
    if (!make_page_texture()) return;
  } else if (r.w > 0 && r.h > 0) {
    SDL_Rect at{r.x, r.y, r.w, r.h};
    SDL_UpdateTexture(g_page, &at, g_frame.pixels.data() + size_t(r.y) * g_frame.width + r.x,
                      g_frame.width * 4);
  }
  display_render();
}

namespace {

// The page's place in the client, in window pixels (the renderer's output
// may have more on HiDPI screens).
FrameRect page_place(int& page_w, int& page_h) {
  SDL_Window* window = main_window();
  int win_w = 1, win_h = 1;
  if (window) SDL_GetWindowSize(window, &win_w, &win_h);
  int client_h = win_h - window_client_top();
  // Before the first update: the page the window was made for.
  page_w = g_frame.width ? g_frame.width : g_first_page_w;
  page_h = g_frame.height ? g_frame.height : g_first_page_h;
  return fit_page(page_w, page_h, win_w, client_h, g_scaling, g_full_screen);
}

}  // namespace

void display_client_to_page(int x, int y, int& px, int& py) {
  int page_w = 0, page_h = 0;
  FrameRect fit = page_place(page_w, page_h);
  client_to_page(fit, page_w, page_h, x, y, px, py);
}

void display_page_to_client(int px, int py, int& x, int& y) {
  int page_w = 0, page_h = 0;
  FrameRect fit = page_place(page_w, page_h);
  page_to_client(fit, page_w, page_h, px, py, x, y);
}

bool display_presented_frame(FrameStore& out) {
  if (g_frame.width == 0) return false;
  out = g_frame;
  return true;
}

void display_set_scaling(Scaling scaling) {
  g_scaling = scaling;
  if (g_page) SDL_SetTextureScaleMode(g_page, scale_mode());
}

namespace {

// Full screen without a window manager: the window itself covers its
// display, and goes back to where it was.
bool own_full_screen(SDL_Window* window, bool on) {
  if (on) {
    SDL_Rect display;
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &display) != 0)
      return false;
    SDL_GetWindowPosition(window, &g_windowed.x, &g_windowed.y);
    SDL_GetWindowSize(window, &g_windowed.w, &g_windowed.h);
    SDL_SetWindowPosition(window, display.x, display.y);
    SDL_SetWindowSize(window, display.w, display.h);
    SDL_RaiseWindow(window);
  } else if (g_own_full_screen) {
    SDL_SetWindowSize(window, g_windowed.w, g_windowed.h);
    SDL_SetWindowPosition(window, g_windowed.x, g_windowed.y);
  }
  g_own_full_screen = on;
  return true;
}

}  // namespace

bool display_full_screen() { return g_full_screen; }

bool display_set_full_screen(bool on) {
  SDL_Window* window = main_window();
  if (!window) return false;
  if (g_own_full_screen || (on && !x11_has_window_manager(window))) {
    if (!own_full_screen(window, on)) return false;
  } else if (SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    return false;
  }
  g_full_screen = on;
  overlay_changed();
  display_render();
  return true;
}

void display_set_frame_overlay(const std::string& utf8_lines) {
  g_stats.lines.clear();
  for (size_t at = 0; at < utf8_lines.size();) {
    size_t end = utf8_lines.find('\n', at);
    if (end == std::string::npos) end = utf8_lines.size();
    g_stats.lines.push_back(utf8_lines.substr(at, end - at));
    at = end + 1;
  }
  if (!g_stats.lines.empty() && !g_stats.font) g_stats.font = font_open(kStatsFontPixels);
  if (g_stats.lines.empty() && g_stats.font) {
    font_close();
    g_stats.font = false;
  }
  g_stats.changed = true;
  display_render();
}

}  // namespace zav::platform
