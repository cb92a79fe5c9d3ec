// Image effects and the 3D renderer: megapixels per second of smooth (2x up
// and 2x down), blur (radius 8), rotate and one grid-warp context on a
// 640x480 32-bit page, side by side with SDL2's software renderer doing the
// same scaling (SDL_RenderCopy, linear filtering) and rotation
// (SDL_RenderCopyEx) where it has an equivalent; then triangles per second
// of a 5,000-triangle textured model drawn at 640x480.
//
//   effects_bench [CPU seconds per measurement, default 0.25] [effects|3d]
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "graphics/ef_contexts.h"
#include "graphics/effects.h"
#include "graphics/graphics.h"
#include "graphics/plane.h"
#include "render3d/render3d.h"
#include "vm/arena.h"

using namespace zav::gfx;

namespace {

double g_seconds = 0.25;
std::mt19937 g_rng(42);

// CPU time of this thread: on a machine shared with other work, time spent
// waiting for a core does not count against either side of a comparison.
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Best rate of several timed rounds, in millions of units per second of
// CPU time.
double rate(double units, const std::function<void()>& work) {
  work();
  double best = 0;
  const double until = cpu_seconds() + g_seconds;
  do {
    int reps = 0;
    const double t0 = cpu_seconds();
    double t1;
    do {
      work();
      ++reps;
      t1 = cpu_seconds();
    } while (t1 - t0 < 0.02);
    best = std::max(best, units * reps / (t1 - t0) / 1e6);
  } while (cpu_seconds() < until);
  return best;
}

void randomize(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = uint8_t(g_rng() >> 13);
}

Plane* plane(uint32_t slot, int w, int h) {
  Plane* p = CreatePlane(w, h, 32);
  if (!p) std::exit(1);
  set_slot_plane(slot, p);
  randomize(zav::arena::host(p->bits), size_t(p->pitch) * h);
  return p;
}

// SDL's software renderer drawing into a 640x480 surface.
struct SdlTarget {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  SdlTarget(int w, int h) {
    surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
    renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!renderer) {
      std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
      std::exit(1);
    }
  }
  ~SdlTarget() {
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
  }
  SDL_Texture* texture(int w, int h, bool linear) {
    SDL_Texture* t =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STATIC, w, h);
    std::vector<uint8_t> px(size_t(w) * h * 4);
    randomize(px.data(), px.size());
    SDL_UpdateTexture(t, nullptr, px.data(), w * 4);
    SDL_SetTextureScaleMode(t, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    return t;
  }
};

void row(const char* name, double ours, double sdl) {
  if (sdl > 0)
    std::printf("%-36s %9.1f %9.1f   %5.2fx\n", name, ours, sdl, ours / sdl);
  else
    std::printf("%-36s %9.1f %9s\n", name, ours, "-");
}

// A sphere of rings x segments quads, two triangles each, textured.
std::vector<uint8_t> sphere(int rings, int segments) {
  std::vector<float> v;
  for (int r = 0; r <= rings; ++r)
    for (int s = 0; s <= segments; ++s) {
      double a = M_PI * r / rings, b = 2 * M_PI * s / segments;
      v.insert(v.end(), {float(std::sin(a) * std::cos(b)), float(std::cos(a)),
                         float(std::sin(a) * std::sin(b))});
    }
  std::vector<uint8_t> out;
  auto put = [&](const void* p, size_t n) {
    out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  uint16_t nv = uint16_t(v.size() / 3), nf = uint16_t(rings * segments * 2);
  float radius = 1.0f;
  put(&nv, 2), put(&nf, 2), put(&radius, 4), put(v.data(), v.size() * 4);
  auto idx = [&](int r, int s) { return uint16_t(r * (segments + 1) + s); };
  auto face = [&](uint16_t a, uint16_t b, uint16_t c) {
    uint16_t i[3] = {a, b, c};
    float uv[6];
    for (int k = 0; k < 3; ++k) {
      uv[2 * k] = float(i[k] % (segments + 1)) / float(segments) * 4;
      uv[2 * k + 1] = float(i[k] / (segments + 1)) / float(rings) * 2;
    }
    uint8_t g = 0;
    put(i, 6), put(uv, 24), put(&g, 1);
  };
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      face(idx(r, s), idx(r, s + 1), idx(r + 1, s + 1));
      face(idx(r, s), idx(r + 1, s + 1), idx(r + 1, s));
    }
  return out;
}

void sphere_rate() {
  namespace r3d = zav::r3d;
  plane(5, 256, 256);
  r3d::init(1, 500.0f, 0.1f, 0);
  std::vector<uint8_t> model = sphere(50, 50);
  int32_t h = r3d::load_bytes(model.data(), model.size());
  r3d::material(h, 0, 0xFFFFFF, r3d::texture_of(5), 5);
  float spin = 0;
  int drawn = 0;
  auto frame = [&] {
    r3d::clear();
    r3d::view({0, 0, 0}, {0, 0, 0});
    r3d::env(0.3f, 0.3f, 0.3f);
    r3d::light({1, 1, 1, 0}, 0.5f, 0.4f, 0);
    r3d::setobj(h, {0, 0, 2.5f}, {0.3f, spin += 0.01f, 0});
    drawn = r3d::queued_triangles();
    r3d::render();
  };
  frame();
  double tris = rate(5000, frame);
  std::printf("3D: %d of 5000 triangles front-facing and queued per frame\n", drawn);
  std::printf("%-36s %9.2f million triangles/s (submitted), %.0f frames/s\n",
              "textured sphere, smooth light", tris, tris * 1e6 / 5000);
  r3d::uninit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_seconds = std::atof(argv[1]);
  const std::string only = argc > 2 ? argv[2] : "";
  if (!zav::arena::init()) return 1;
  graphics_reset();
  const int W = 640, H = 480;
  const double px = double(W) * H;
  plane(1, W, H);  // the page
  SdlTarget sdl(W, H);
  SDL_Rect whole{0, 0, W, H};
  std::printf("%-36s %9s %9s   %6s\n", "work at 640x480 32-bit (Mpixel/s)", "zav", "SDL2", "/SDL2");

  if (only != "3d") {
    plane(2, W / 2, H / 2);
    SDL_Texture* half = sdl.texture(W / 2, H / 2, true);
    row("smooth 2x up (bilinear)", rate(px, [] { smooth(1, nullptr, 2, nullptr, -1); }),
        rate(px, [&] { SDL_RenderCopy(sdl.renderer, half, nullptr, &whole); }));
    if (set_smooth_level(1) == 1)
      row("smooth 2x up, SSSE3 rows", rate(px, [] { smooth(1, nullptr, 2, nullptr, -1); }), 0);
    set_smooth_level(0);
    row("smooth 2x up, plain path", rate(px, [] { smooth(1, nullptr, 2, nullptr, -1); }), 0);
    set_smooth_level(2);

    plane(3, W * 2, H * 2);
    SDL_Texture* twice = sdl.texture(W * 2, H * 2, true);
    row("smooth 2x down (bilinear)", rate(px, [] { smooth(1, nullptr, 3, nullptr, -1); }),
        rate(px, [&] { SDL_RenderCopy(sdl.renderer, twice, nullptr, &whole); }));

    plane(4, W, H);
    row("blur radius 8 (rows)", rate(px, [] { blur(1, 0, 0, 4, nullptr, 8); }), 0);
    row("blur radius 8 (columns)", rate(px, [] { blur(1, 0, 0, 4, nullptr, -8); }), 0);

    SDL_Texture* same = sdl.texture(W, H, false);
    row("rotate 30 degrees", rate(px, [] { rotate(1, nullptr, 4, nullptr, 171, -1); }),
        rate(px, [&] {
          SDL_RenderCopyEx(sdl.renderer, same, nullptr, &whole, 30.0, nullptr, SDL_FLIP_NONE);
        }));

    ef_init(0, 1, nullptr, 4, nullptr);
    int twist = 0;
    row("ef_whirl (grid warp)", rate(px, [&] { ef_whirl(0, twist += 7); }), 0);
    row("ef_water (grid warp + ripples)", rate(px, [] { ef_water(0); }), 0);
    SDL_DestroyTexture(half);
    SDL_DestroyTexture(twice);
    SDL_DestroyTexture(same);
  }
  // The renderer: a textured sphere of 5,000 triangles filling much of the page.
  if (only != "effects") sphere_rate();
  effect_contexts_reset();
  graphics_teardown();
  return 0;
}
