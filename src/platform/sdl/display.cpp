// The page on the SDL window: a renderer (the GPU's where there is one, SDL's
// software renderer otherwise) with the page in a streaming texture. Each
// present uploads only the updated rectangle, already converted to the
// texture's 32-bit format, and the renderer scales the whole page into the
// client area. The menu bar is a texture of its own drawn over it.
#include <SDL.h>

#include <algorithm>

#include "platform/sdl/internal.h"

namespace zav::platform {
namespace {

SDL_Renderer* g_renderer = nullptr;
SDL_Texture* g_page = nullptr;
FrameStore g_frame;  // what the texture holds
Scaling g_scaling = Scaling::Linear;
bool g_full_screen = false;
int g_first_page_w = 1, g_first_page_h = 1;  // the client size the window was made with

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
  if (g_page) SDL_DestroyTexture(g_page);
  if (g_renderer) SDL_DestroyRenderer(g_renderer);
  g_page = nullptr;
  g_renderer = nullptr;
  g_frame = FrameStore{};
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

bool display_set_full_screen(bool on) {
  SDL_Window* window = main_window();
  if (!window) return false;
  if (SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return false;
  g_full_screen = on;
  overlay_changed();
  display_render();
  return true;
}

}  // namespace zav::platform
