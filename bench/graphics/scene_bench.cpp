// The display's work against peers, in one run:
//  - a scene of 2,000 sprites of 32 x 32 with per-pixel alpha moving over a
//    640 x 480 background: frames per second of the draw pass plus update
//    (headless: the frame is converted and kept, as the null backend does),
//    beside SDL2 drawing the same scene with SDL_BlitSurface (the background
//    and every sprite, each frame);
//  - text: glyphs per second for a line of 40 Japanese characters at 16 and
//    32 pixels, direct and smoothed, beside SDL_ttf (solid and blended);
//  - JPEG: gload of a 1920 x 1080 JPEG beside djpeg decoding the same file.
//
//   scene_bench [seconds per measurement, default 1] [sprites|text|jpeg: only those rows]
#include <SDL.h>
#include <SDL_ttf.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "base/text.h"
#include "graphics/display.h"
#include "graphics/graphics.h"
#include "graphics/image_builtins.h"
#include "graphics/plane.h"
#include "graphics/sprites.h"
#include "graphics/text.h"
#include "platform/display.h"
#include "platform/lazy_libs.h"
#include "platform/text_face.h"
#include "vm/arena.h"

extern char** environ;

using namespace zav::gfx;
namespace fs = std::filesystem;

namespace {

double g_seconds = 1.0;

// Best rates of `ours` and `peer` in runs per second, measured in
// alternating rounds so that both see the same load on a shared machine.
std::pair<double, double> side_by_side(const std::function<void()>& ours,
                                       const std::function<void()>& peer) {
  ours();
  peer();
  double best[2] = {0, 0};
  const std::function<void()>* work[2] = {&ours, &peer};
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(2 * g_seconds);
  do {
    for (int k = 0; k < 2; ++k) {
      int reps = 0;
      auto t0 = std::chrono::steady_clock::now();
      std::chrono::steady_clock::time_point t1;
      do {
        (*work[k])();
        ++reps;
        t1 = std::chrono::steady_clock::now();
      } while (t1 - t0 < std::chrono::milliseconds(50));
      best[k] = std::max(best[k], reps / std::chrono::duration<double>(t1 - t0).count());
    }
  } while (std::chrono::steady_clock::now() < until);
  return {best[0], best[1]};
}

void row(const char* what, double ours, double peer, const char* unit) {
  std::printf("%-44s %10.0f %10.0f %s   %5.2fx\n", what, ours, peer, unit, ours / peer);
}

// ---- sprites ----

constexpr int kSprites = 2000, kSide = 32, kPageW = 640, kPageH = 480;

struct Mover {
  int x, y, dx, dy;
};

std::vector<Mover> movers() {
  std::mt19937 rng(3);
  std::vector<Mover> m(kSprites);
  for (Mover& v : m)
    v = {int(rng() % (kPageW - kSide)), int(rng() % (kPageH - kSide)), int(rng() % 7) - 3,
         int(rng() % 5) - 2};
  return m;
}

void step(std::vector<Mover>& m) {
  for (Mover& v : m) {
    v.x += v.dx, v.y += v.dy;
    if (v.x < 0 || v.x > kPageW - kSide) v.dx = -v.dx, v.x += 2 * v.dx;
    if (v.y < 0 || v.y > kPageH - kSide) v.dy = -v.dy, v.y += 2 * v.dy;
  }
}

// 0xAARRGGBB of the ball: opaque inside, a soft edge, transparent corners.
uint32_t ball_pixel(int x, int y) {
  double d = std::hypot(x - 15.5, y - 15.5);
  uint32_t a = uint32_t(std::clamp(15.5 - d, 0.0, 1.0) * 255);
  return a << 24 | uint32_t(180 + x) << 16 | uint32_t(60 + 4 * y) << 8 | 90;
}

zav::platform::FrameStore g_shown;

// The scene on zav: sprites over a background plane, sp_draw and update.
struct ZavScene {
  std::vector<Mover> m = movers();
  std::vector<Sprite*> s;
  explicit ZavScene(int page_bits) {
    set_page_config(kPageW, kPageH, page_bits);
    display_start();
    sprites_reset();
    set_presenter([](const uint32_t* f, int32_t w, int32_t h, const Rect& r) {
      zav::platform::FrameRect fr{r.left, r.top, r.right - r.left, r.bottom - r.top};
      g_shown.take({f, w, h}, fr);
    });
    Plane* bg = CreatePlane(kPageW, kPageH, page_bits);
    set_slot_plane(1, bg);
    std::mt19937 rng(1);
    for (int y = 0; y < kPageH; ++y)
      for (int x = 0; x < kPageW * page_bits / 8; ++x)
        row_ptr(*bg, y)[x] = uint8_t((x ^ y) + rng() % 8);
    Plane* img = CreatePlane(kSide, kSide, 32);
    set_slot_plane(2, img);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        uint32_t v = ball_pixel(x, y);
        std::memcpy(row_ptr(*img, y) + 4 * x, &v, 4);
      }
    set_background(1);
    BlitMode alpha{};
    alpha.mode = 7, alpha.level = 255;
    for (const Mover& v : m) s.push_back(new_sprite(0, 2, v.x, v.y, 2, nullptr, alpha));
  }
  ~ZavScene() {
    set_presenter(nullptr);
    sprites_teardown();
    display_shutdown();
    set_slot_plane(1, nullptr);
    set_slot_plane(2, nullptr);
  }
  void frame() {
    step(m);
    for (int i = 0; i < kSprites; ++i) s[i]->x = m[i].x, s[i]->y = m[i].y;
    Rect changed;
    draw_sprites(0xFFFFFFFF, &changed);
    update_display(&changed);
  }
};

// The same scene with SDL_BlitSurface: the background and every sprite.
struct SdlScene {
  std::vector<Mover> m = movers();
  SDL_Surface* page = SDL_CreateRGBSurfaceWithFormat(0, kPageW, kPageH, 32, SDL_PIXELFORMAT_RGB888);
  SDL_Surface* bg = SDL_CreateRGBSurfaceWithFormat(0, kPageW, kPageH, 32, SDL_PIXELFORMAT_RGB888);
  SDL_Surface* ball = SDL_CreateRGBSurfaceWithFormat(0, kSide, kSide, 32, SDL_PIXELFORMAT_ARGB8888);
  SdlScene() {
    std::mt19937 rng(1);
    for (int i = 0; i < kPageW * kPageH; ++i)
      static_cast<uint32_t*>(bg->pixels)[i] = rng() & 0xFFFFFF;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        static_cast<uint32_t*>(ball->pixels)[y * ball->pitch / 4 + x] = ball_pixel(x, y);
    SDL_SetSurfaceBlendMode(ball, SDL_BLENDMODE_BLEND);
  }
  ~SdlScene() {
    SDL_FreeSurface(ball);
    SDL_FreeSurface(bg);
    SDL_FreeSurface(page);
  }
  void frame() {
    step(m);
    SDL_BlitSurface(bg, nullptr, page, nullptr);
    for (const Mover& v : m) {
      SDL_Rect at{v.x, v.y, kSide, kSide};
      SDL_BlitSurface(ball, nullptr, page, &at);
    }
  }
};

// ---- text ----

const char* kLine =
    "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじ";
constexpr int kGlyphs = 40;

// Glyphs per second of zav (direct or smoothed) and of SDL_ttf (solid or
// blended) drawing the same line at the same size.
std::pair<double, double> text_rates(int height, bool smooth, TTF_Font* font) {
  fonts_reset();
  FontSpec spec{};
  std::strcpy(spec.face, "IPAGothic");
  spec.height = height;
  spec.style = smooth ? kFontSmooth : 0;
  set_font(1, spec);
  set_slot_plane(3, CreatePlane(kGlyphs * height + 16, height + 8, 24));
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 1400, 48, 32, SDL_PIXELFORMAT_RGB888);
  std::string text = zav::utf8_to_cp932(kLine);
  SDL_Color white{255, 255, 255, 255};
  auto [ours, peer] = side_by_side([&] { draw_text(3, 1, 0, 0, 0xFF, text); },
                                   [&] {
                                     SDL_Surface* s =
                                         smooth ? TTF_RenderUTF8_Blended(font, kLine, white)
                                                : TTF_RenderUTF8_Solid(font, kLine, white);
                                     SDL_BlitSurface(s, nullptr, target, nullptr);
                                     SDL_FreeSurface(s);
                                   });
  SDL_FreeSurface(target);
  set_slot_plane(3, nullptr);
  fonts_teardown();
  return {ours * kGlyphs, peer * kGlyphs};
}

// ---- JPEG ----

// A 1920 x 1080 JPEG of smooth shapes and noise, written to `path`.
void write_photo(const std::string& path) {
  // The functions zav itself uses stand for the library's only once it is loaded.
  std::string why;
  if (!zav::platform::load_jpeg(why)) {
    std::fprintf(stderr, "scene_bench: %s\n", why.c_str());
    std::exit(1);
  }
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&c, f);
  c.image_width = 1920, c.image_height = 1080, c.input_components = 3, c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> line(1920 * 3);
  std::mt19937 rng(9);
  while (c.next_scanline < 1080) {
    int y = int(c.next_scanline);
    for (int x = 0; x < 1920; ++x) {
      line[3 * x] = uint8_t(128 + 100 * std::sin(x / 97.0) + rng() % 16);
      line[3 * x + 1] = uint8_t(128 + 100 * std::sin(y / 61.0 + x / 300.0));
      line[3 * x + 2] = uint8_t((x * y / 97) & 0xFF);
    }
    JSAMPROW r = line.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

// gload of the file against djpeg decoding it (to /dev/null), in loads per second.
std::pair<double, double> jpeg_rates(const std::string& path, const char* dct) {
  std::string name = fs::path(path).filename().string();
  zav::Addr args = zav::arena::alloc_zeroed(64);
  std::strcpy(reinterpret_cast<char*>(zav::arena::host(args + 8)), name.c_str());
  uint32_t words[2] = {4, args + 8};
  std::memcpy(zav::arena::host(args), words, 8);
  std::vector<std::string> cmd = {"djpeg", "-dct", dct, "-outfile", "/dev/null", path};
  std::vector<char*> argv;
  for (std::string& a : cmd) argv.push_back(a.data());
  argv.push_back(nullptr);
  bool ok = true;
  auto rates =
      side_by_side([&] { ok = ok && zav::bi::gload(args) == 1; },
                   [&] {
                     pid_t pid;
                     int status = 0;
                     if (posix_spawnp(&pid, "djpeg", nullptr, nullptr, argv.data(), environ) != 0 ||
                         waitpid(pid, &status, 0) != pid || status != 0)
                       ok = false;
                   });
  set_slot_plane(4, nullptr);
  zav::arena::free(args);
  if (!ok) std::fprintf(stderr, "gload or djpeg failed\n");
  return rates;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_seconds = std::atof(argv[1]);
  std::string only = argc > 2 ? argv[2] : "";
  auto wanted = [&](const char* part) { return only.empty() || only == part; };
  if (!zav::arena::init() || SDL_Init(0) != 0 || TTF_Init() != 0) {
    std::fprintf(stderr, "cannot start: %s\n", SDL_GetError());
    return 1;
  }
  graphics_reset();
  std::printf("%-44s %10s %10s\n", "", "zav", "peer");

  if (wanted("sprites")) {
    for (int bits : {24, 32}) {
      ZavScene ours(bits);
      SdlScene peer;
      auto [a, b] = side_by_side([&] { ours.frame(); }, [&] { peer.frame(); });
      char what[64];
      std::snprintf(what, sizeof what, "2000 alpha sprites, %d-bit page (frames/s)", bits);
      row(what, a, b, "fps");
    }
  }

  std::string font_file = zav::platform::text_face_file("IPAGothic");
  for (int size : {16, 32}) {
    if (!wanted("text")) break;
    TTF_Font* font = TTF_OpenFont(font_file.c_str(), size);
    if (!font) {
      std::fprintf(stderr, "SDL_ttf cannot open %s\n", font_file.c_str());
      return 1;
    }
    for (bool smooth : {false, true}) {
      char what[64];
      std::snprintf(what, sizeof what,
                    smooth ? "text %dpx smoothed / ttf blended (glyphs/s)"
                           : "text %dpx direct / ttf solid (glyphs/s)",
                    size);
      auto [ours, peer] = text_rates(size, smooth, font);
      row(what, ours, peer, "g/s");
    }
    TTF_CloseFont(font);
  }

  if (!wanted("jpeg")) {
    graphics_teardown();
    TTF_Quit();
    SDL_Quit();
    return 0;
  }
  fs::path dir = fs::temp_directory_path() / ("zav-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  write_photo((dir / "photo.jpg").string());
  for (const char* dct : {"int", "float"}) {
    auto [ours, peer] = jpeg_rates((dir / "photo.jpg").string(), dct);
    row(std::strcmp(dct, "int") ? "1920x1080 JPEG: gload / djpeg -dct float (loads/s)"
                                : "1920x1080 JPEG: gload / djpeg (loads/s)",
        ours, peer, "l/s");
  }
  fs::current_path("/");
  fs::remove_all(dir);
  graphics_teardown();
  TTF_Quit();
  SDL_Quit();
  return 0;
}
