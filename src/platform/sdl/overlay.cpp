// The overlay (the menu bar) on the SDL window: painted with the debug
// window's face over the window surface, and handed the mouse and Escape
// before the window sees them.
#include "platform/overlay.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

#include "platform/sdl/debug_font.h"
#include "platform/sdl/internal.h"

namespace zav::platform {
namespace {

constexpr int kFontPixels = 12;

Overlay* g_overlay = nullptr;
bool g_font = false;  // the overlay holds the shared face open
int g_client_w = 0, g_client_h = 0;
// The overlay painted into a surface and a texture of the window's size.
SDL_Surface* g_surface = nullptr;
SDL_Texture* g_texture = nullptr;
bool g_changed = true;

int utf8_width(const std::string& utf8) { return text_width(utf8); }

bool drawn() { return g_overlay && g_overlay->visible(); }

// Paints an area into a pixel buffer and blits it onto the window surface.
class SurfacePainter final : public Painter {
 public:
  explicit SurfacePainter(SDL_Surface* target) : target_(target) {}
  void begin_area(int x, int y, int w, int h, uint32_t face) override {
    x_ = x;
    y_ = y;
    w_ = std::max(0, w);
    h_ = std::max(0, h);
    pixels_.assign(static_cast<size_t>(w_) * h_, face);
  }
  void end_area() override {
    if (w_ <= 0 || h_ <= 0) return;
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(pixels_.data(), w_, h_, 32, w_ * 4,
                                                             SDL_PIXELFORMAT_RGB888);
    SDL_Rect at{x_, y_, w_, h_};
    if (source) SDL_BlitSurface(source, nullptr, target_, &at);
    SDL_FreeSurface(source);
  }
  void fill(int x, int y, int w, int h, uint32_t rgb) override {
    TextTarget t = area();
    fill_rect(t, x, y, w, h, rgb);
  }
  void text(int x, int y, const std::string& utf8, uint32_t rgb) override {
    TextTarget t = area();
    draw_text(t, x, y, utf8, rgb);
  }

 private:
  TextTarget area() { return TextTarget{pixels_.data(), w_, w_, h_, 0, 0, w_, h_}; }
  SDL_Surface* target_;
  std::vector<uint32_t> pixels_;
  int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

}  // namespace

void overlay_attach(Overlay* overlay, int client_w, int client_h) {
  g_overlay = overlay;
  g_changed = true;
  g_client_w = client_w;
  g_client_h = client_h;
  if (!overlay) return;
  g_font = font_open(kFontPixels);
  overlay->set_metrics({std::max(kFontPixels, font_line_height()), utf8_width});
}

void overlay_detach() {
  if (g_overlay) g_overlay->set_metrics({});
  if (g_font) font_close();
  g_font = false;
  g_overlay = nullptr;
}

void overlay_changed() { g_changed = true; }

void overlay_release_texture() {
  if (g_texture) SDL_DestroyTexture(g_texture);
  if (g_surface) SDL_FreeSurface(g_surface);
  g_texture = nullptr;
  g_surface = nullptr;
  g_changed = true;
}

SDL_Texture* overlay_texture(SDL_Renderer* renderer, int window_w, int window_h) {
  if (!drawn() || window_w <= 0 || window_h <= 0) return nullptr;
  if (!g_surface || g_surface->w != window_w || g_surface->h != window_h) {
    overlay_release_texture();
    g_surface = SDL_CreateRGBSurfaceWithFormat(0, window_w, window_h, 32, SDL_PIXELFORMAT_ARGB8888);
    g_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  window_w, window_h);
    if (!g_surface || !g_texture) {
      overlay_release_texture();
      return nullptr;
    }
    SDL_SetTextureBlendMode(g_texture, SDL_BLENDMODE_BLEND);
  }
  if (g_changed) {
    // Transparent except for the areas the overlay paints (opaque: their
    // pixels come from a surface without alpha).
    SDL_FillRect(g_surface, nullptr, 0);
    SurfacePainter painter(g_surface);
    g_overlay->paint(painter, window_w, window_h);
    SDL_UpdateTexture(g_texture, nullptr, g_surface->pixels, g_surface->pitch);
    g_changed = false;
  }
  return g_texture;
}

int window_client_top() { return g_overlay ? g_overlay->top_rows() : 0; }

void client_size_changed(int window_w, int window_h) {
  g_changed = true;
  g_client_w = window_w;
  g_client_h = window_h - window_client_top();
}

void window_menu_changed() {
  SDL_Window* w = main_window();
  if (!w || !g_overlay) return;
  // Over full screen the bar takes no rows, and the window keeps its size.
  if (!display_full_screen()) SDL_SetWindowSize(w, g_client_w, g_client_h + window_client_top());
  g_changed = true;
  window_paint();
}

// Alt went down and no other key since.
bool g_alt_alone = false;

OverlayResult overlay_sdl_event(const SDL_Event& e) {
  if (!drawn()) return {};
  int w = 0, h = 0;
  SDL_GetWindowSize(main_window(), &w, &h);
  OverlayInput in;
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
      g_alt_alone = false;
      in = {OverlayInput::MouseDown, e.button.x, e.button.y};
      break;
    case SDL_MOUSEBUTTONUP: in = {OverlayInput::MouseUp, e.button.x, e.button.y}; break;
    case SDL_MOUSEMOTION: in = {OverlayInput::MouseMove, e.motion.x, e.motion.y}; break;
    case SDL_KEYDOWN:
      g_alt_alone =
          !e.key.repeat && (e.key.keysym.sym == SDLK_LALT || e.key.keysym.sym == SDLK_RALT);
      switch (e.key.keysym.sym) {
        case SDLK_ESCAPE: in.kind = OverlayInput::Escape; break;
        case SDLK_F10: in.kind = OverlayInput::MenuKey; break;
        case SDLK_LEFT: in.kind = OverlayInput::Left; break;
        case SDLK_RIGHT: in.kind = OverlayInput::Right; break;
        case SDLK_UP: in.kind = OverlayInput::Up; break;
        case SDLK_DOWN: in.kind = OverlayInput::Down; break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: in.kind = OverlayInput::Enter; break;
        default: in.kind = OverlayInput::OtherKey; break;
      }
      break;
    case SDL_KEYUP: {
      // Alt opens the menu when it is released with no other key between.
      bool alt = e.key.keysym.sym == SDLK_LALT || e.key.keysym.sym == SDLK_RALT;
      if (!alt || !g_alt_alone) return {};
      g_alt_alone = false;
      in.kind = OverlayInput::MenuKey;
      break;
    }
    default: return {};
  }
  return g_overlay->input(in, w, h);
}

}  // namespace zav::platform
