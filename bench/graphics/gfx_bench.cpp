// Blit throughput: zav's copies and blends against SDL2's SDL_BlitSurface
// doing the same work on the same pixels, and against memcpy of the same
// bytes. Prints megapixels per second and the ratios.
//
//   gfx_bench [seconds per measurement, default 0.25] [cpu: time by this
//             thread's processor time instead of wall time]
//
// Rows: mode 0 copy, mode 1 colour key, mode 3 constant blend at level 128,
// mode 7 per-pixel alpha (uniform random alphas, then sprite-like runs), and
// a 2x scaled gblit. The 24-bit per-pixel alpha rows blend a 32-bit source
// with alpha into the 24-bit page, since a 24-bit source carries no alpha of
// its own for either library.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "graphics/blitter.h"
#include "graphics/draw.h"
#include "graphics/graphics.h"
#include "graphics/plane.h"
#include "vm/arena.h"

using namespace zav::gfx;

namespace {

double g_seconds = 0.25;

uint8_t* arena_pixels(Plane* p) { return zav::arena::host(p->bits); }

// Seconds of wall time, or with `cpu` of this thread's processor time: on
// a shared machine the latter leaves out the time others took the core.
bool g_cpu_clock = false;
double now() {
  if (g_cpu_clock) {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Best rate of several timed rounds, in megapixels per second.
double rate(int64_t pixels, const std::function<void()>& work) {
  work();  // warm caches and lazily built tables
  double best = 0;
  double until = now() + g_seconds;
  do {
    int reps = 0;
    double t0 = now(), t1;
    do {
      work();
      ++reps;
      t1 = now();
    } while (t1 - t0 < 0.02);
    best = std::max(best, pixels * reps / (t1 - t0) / 1e6);
  } while (now() < until);
  return best;
}

std::mt19937 g_rng(42);

void randomize(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(g_rng() >> 13);
}

Plane* plane(uint32_t slot, int w, int h, int bits) {
  Plane* p = CreatePlane(w, h, bits);
  if (!p) {
    std::fprintf(stderr, "cannot create a %dx%dx%d plane\n", w, h, bits);
    std::exit(1);
  }
  set_slot_plane(slot, p);
  randomize(zav::arena::host(p->bits), size_t(p->pitch) * h);
  return p;
}

SDL_Surface* surface(int w, int h, Uint32 format) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 0, format);
  if (!s) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    std::exit(1);
  }
  randomize(static_cast<uint8_t*>(s->pixels), size_t(s->pitch) * h);
  return s;
}

// Sets every pixel's fourth byte (the alpha of 32-bit pixels) to 255.
void opaque(uint8_t* p, size_t bytes) {
  for (size_t i = 3; i < bytes; i += 4) p[i] = 255;
}

// Makes about a third of the pixels equal the first one, so keys matter.
void sprinkle_key(uint8_t* p, int w, int h, int pitch, int n) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (g_rng() % 3 == 0) std::memcpy(p + y * pitch + x * n, p, n);
}

// Gives two 32-bit images the same alphas in runs as sprites have them:
// 1-48 pixels long, transparent or opaque four times in five.
void sprite_alpha(uint8_t* a, int w, int h, int a_pitch, uint8_t* b, int b_pitch) {
  for (int y = 0; y < h; ++y) {
    int left = 0, kind = 0;
    for (int x = 0; x < w; ++x) {
      if (left-- == 0) left = int(g_rng() % 48), kind = int(g_rng() % 5);
      uint8_t v = kind < 2 ? 0 : kind < 4 ? 255 : uint8_t(1 + g_rng() % 254);
      a[y * a_pitch + 4 * x + 3] = v;
      b[y * b_pitch + 4 * x + 3] = v;
    }
  }
}

struct Row {
  std::string name;
  double ours, sdl, mem;
};

void print(const Row& r) {
  std::printf("%-34s %9.0f %9.0f %9.0f   %5.2fx %5.2fx\n", r.name.c_str(), r.ours, r.sdl, r.mem,
              r.ours / r.sdl, r.ours / r.mem);
}

void run_size(int w, int h, int bits) {
  const int n = bits / 8;
  const int64_t px = int64_t(w) * h;
  const Uint32 sdl_fmt = bits == 32 ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_BGR24;
  const Uint32 sdl_opaque = bits == 32 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_BGR24;
  std::string tag = std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(bits) +
                    "->" + std::to_string(bits) + " ";

  Plane* src = plane(1, w, h, bits);
  Plane* dst = plane(2, w, h, bits);
  SDL_Surface* ssrc = surface(w, h, sdl_fmt);
  SDL_Surface* sdst = surface(w, h, sdl_fmt);
  std::vector<uint8_t> mbuf_a(size_t(w) * h * n), mbuf_b(size_t(w) * h * n);
  randomize(mbuf_a.data(), mbuf_a.size());
  double mem = rate(px, [&] { std::memcpy(mbuf_b.data(), mbuf_a.data(), mbuf_a.size()); });

  // Mode 0: copy.
  SDL_SetSurfaceBlendMode(ssrc, SDL_BLENDMODE_NONE);
  BlitMode m{};
  Row copy{tag + "mode 0 copy", rate(px, [&] { copy_planes(2, 0, 0, 1, nullptr, m); }),
           rate(px, [&] { SDL_BlitSurface(ssrc, nullptr, sdst, nullptr); }), mem};
  print(copy);

  // Mode 1: colour key.
  sprinkle_key(arena_pixels(src), w, h, src->pitch, n);
  uint8_t* sp = static_cast<uint8_t*>(ssrc->pixels);
  sprinkle_key(sp, w, h, ssrc->pitch, n);
  uint32_t key = 0;
  std::memcpy(&key, arena_pixels(src), n);
  m = BlitMode{1, 0, 0, 0, key & 0xFFFFFF, 0};
  Uint32 skey = 0;
  std::memcpy(&skey, sp, n);
  SDL_SetColorKey(ssrc, SDL_TRUE, skey);
  print({tag + "mode 1 colour key", rate(px, [&] { copy_planes(2, 0, 0, 1, nullptr, m); }),
         rate(px, [&] { SDL_BlitSurface(ssrc, nullptr, sdst, nullptr); }), mem});
  SDL_SetColorKey(ssrc, SDL_FALSE, 0);

  // Mode 3 at level 128: constant alpha.
  SDL_Surface* sconst = surface(w, h, sdl_opaque);
  SDL_SetSurfaceBlendMode(sconst, SDL_BLENDMODE_BLEND);
  SDL_SetSurfaceAlphaMod(sconst, 128);
  m = BlitMode{3, 0, 128, 0, 0, 0};
  print({tag + "mode 3 blend 128", rate(px, [&] { copy_planes(2, 0, 0, 1, nullptr, m); }),
         rate(px, [&] { SDL_BlitSurface(sconst, nullptr, sdst, nullptr); }), mem});
  SDL_FreeSurface(sconst);

  // Mode 7: per-pixel alpha from a 32-bit source onto an opaque page.
  if (bits == 24) plane(3, w, h, 32);
  uint32_t asrc_slot = bits == 32 ? 1 : 3;
  if (bits == 32) opaque(arena_pixels(dst), size_t(dst->pitch) * h);
  SDL_Surface* salpha = bits == 32 ? ssrc : surface(w, h, SDL_PIXELFORMAT_ARGB8888);
  SDL_SetSurfaceBlendMode(salpha, SDL_BLENDMODE_BLEND);
  SDL_SetSurfaceAlphaMod(salpha, 255);
  if (bits == 32) opaque(static_cast<uint8_t*>(sdst->pixels), size_t(sdst->pitch) * h);
  m = BlitMode{7, 0, 255, 0, 0, 0};
  print({tag + "mode 7 per-pixel alpha" + (bits == 24 ? " (32 src)" : ""),
         rate(px, [&] { copy_planes(2, 0, 0, asrc_slot, nullptr, m); }),
         rate(px, [&] { SDL_BlitSurface(salpha, nullptr, sdst, nullptr); }), mem});
  // The same with the alphas of sprites: runs of transparent, opaque and
  // partly transparent pixels, in both sources alike.
  Plane* asrc = plane_at(asrc_slot);
  sprite_alpha(arena_pixels(asrc), w, h, asrc->pitch, static_cast<uint8_t*>(salpha->pixels),
               salpha->pitch);
  print({tag + "mode 7 alpha, sprite runs",
         rate(px, [&] { copy_planes(2, 0, 0, asrc_slot, nullptr, m); }),
         rate(px, [&] { SDL_BlitSurface(salpha, nullptr, sdst, nullptr); }), mem});
  if (salpha != ssrc) SDL_FreeSurface(salpha);
  SDL_SetSurfaceBlendMode(ssrc, SDL_BLENDMODE_NONE);

  // 2x scaled copy from a half-size source.
  plane(4, w / 2, h / 2, bits);
  SDL_Surface* shalf = surface(w / 2, h / 2, sdl_fmt);
  SDL_SetSurfaceBlendMode(shalf, SDL_BLENDMODE_NONE);
  m = BlitMode{};
  SDL_Rect whole{0, 0, w, h};
  print({tag + "gblit 2x scaled", rate(px, [&] { blit_planes(2, nullptr, 4, nullptr, m, 0); }),
         rate(px, [&] { SDL_BlitScaled(shalf, nullptr, sdst, &whole); }), mem});
  SDL_FreeSurface(shalf);
  SDL_FreeSurface(ssrc);
  SDL_FreeSurface(sdst);
  clear_plane_table();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_seconds = std::atof(argv[1]);
  g_cpu_clock = argc > 2 && std::strcmp(argv[2], "cpu") == 0;
  if (!zav::arena::init()) return 1;
  graphics_reset();
  std::printf("blitter: %s\n", CDxBlt0::instance().impl().name);
  std::printf("%-34s %9s %9s %9s   %6s %6s\n", "work (megapixels/s)", "zav", "SDL2", "memcpy",
              "/SDL2", "/memcpy");
  for (auto [w, h] : {std::pair{640, 480}, std::pair{1280, 720}})
    for (int bits : {32, 24}) run_size(w, h, bits);
  graphics_teardown();
  return 0;
}
