// Presenting on the host thread (see present.h): the page, the media picture
// over it, and screenshots.
#include "present.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "base/text.h"
#include "debug_log.h"
#include "error_screen.h"
#include "files/user_folders.h"
#include "graphics/display.h"
#include "graphics/image_png.h"
#include "media/media.h"
#include "platform/backend.h"
#include "requests.h"

namespace zav::host {
namespace {

platform::Backend* g_shown_on = nullptr;

struct PresentArgs {
  const uint32_t* frame;
  int32_t width, height;
  gfx::Rect r;
};

// A media file's video lies over the page: the host keeps the page as the
// scripts last presented it and the latest picture, and shows the two
// composed, so page updates never hide the video.
struct VideoLayer {
  bool shown = false;
  std::vector<uint32_t> page;  // page size, without the video
  int page_w = 0, page_h = 0;
  std::vector<uint32_t> picture;
  gfx::Rect dest{};
  std::vector<uint32_t> composed;
};
VideoLayer g_video;

// The page and the picture over it; the rectangle to show is widened to
// the picture's.
platform::FrameView compose_video() {
  VideoLayer& v = g_video;
  v.composed = v.page;
  const int w = v.dest.right - v.dest.left;
  const int x0 = std::max(0, v.dest.left), x1 = std::min(v.page_w, v.dest.right);
  const int y0 = std::max(0, v.dest.top), y1 = std::min(v.page_h, v.dest.bottom);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      v.composed[size_t(y) * v.page_w + x] =
          v.picture[size_t(y - v.dest.top) * w + (x - v.dest.left)];
  return {v.composed.data(), v.page_w, v.page_h};
}

platform::FrameRect frame_rect(const gfx::Rect& r) {
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// The frame the window shows now; a black page before the first update.
platform::FrameStore shown_frame() {
  platform::FrameStore f;
  if (!g_shown_on->presented_frame(f)) {
    f.width = gfx::page_width();
    f.height = gfx::page_height();
    f.pixels.assign(size_t(f.width) * f.height, 0);
  }
  return f;
}

int64_t present_request(int32_t, int64_t, int64_t lparam) {
  const auto* a = reinterpret_cast<const PresentArgs*>(lparam);
  if (!a) return 0;
  // The error screen stays until the game ends.
  if (error_screen_shown()) return 1;
  VideoLayer& v = g_video;
  if (v.shown && a->width == v.page_w && a->height == v.page_h) {
    gfx::Rect r = a->r;
    for (int y = std::max(0, r.top); y < std::min(v.page_h, r.bottom); ++y)
      for (int x = std::max(0, r.left); x < std::min(v.page_w, r.right); ++x)
        v.page[size_t(y) * v.page_w + x] = a->frame[size_t(y) * a->width + x];
    g_shown_on->present(compose_video(), frame_rect(r));
    return 1;
  }
  v.shown = false;
  g_shown_on->present({a->frame, a->width, a->height}, frame_rect(a->r));
  return 1;
}

// A media picture (lparam), or none: the video is gone.
int64_t media_picture_request(int32_t, int64_t, int64_t lparam) {
  const auto* pic = reinterpret_cast<const media::VideoPicture*>(lparam);
  if (error_screen_shown()) return 1;
  VideoLayer& v = g_video;
  if (!pic) {
    if (!v.shown) return 1;
    v.shown = false;
    g_shown_on->present({v.page.data(), v.page_w, v.page_h}, frame_rect(v.dest));
    return 1;
  }
  if (!v.shown) {
    platform::FrameStore f = shown_frame();
    v.page = std::move(f.pixels);
    v.page_w = f.width;
    v.page_h = f.height;
    v.shown = true;
  }
  gfx::Rect old = v.dest;
  v.picture.assign(pic->pixels, pic->pixels + size_t(pic->w) * pic->h);
  v.dest = pic->dest;
  // Where the last picture was and this one is.
  gfx::Rect r{std::min(old.left, v.dest.left), std::min(old.top, v.dest.top),
              std::max(old.right, v.dest.right), std::max(old.bottom, v.dest.bottom)};
  if (old.right <= old.left) r = v.dest;
  r = {std::max(0, r.left), std::max(0, r.top), std::min(v.page_w, r.right),
       std::min(v.page_h, r.bottom)};
  if (r.right > r.left && r.bottom > r.top) g_shown_on->present(compose_video(), frame_rect(r));
  return 1;
}

// The decoding thread's pictures reach the window on the host thread.
void show_media_picture(const media::VideoPicture* pic) {
  send_request(kReqMediaEvent, 0, reinterpret_cast<int64_t>(pic));
}

// Any thread: returns once the rectangle is on screen.
void present_page(const uint32_t* frame, int32_t width, int32_t height, const gfx::Rect& r) {
  PresentArgs a{frame, width, height, r};
  send_request(kReqPresent, 0, reinterpret_cast<int64_t>(&a));
}

}  // namespace

void install_presenting(platform::Backend* backend) {
  g_shown_on = backend;
  g_video = VideoLayer{};
  set_request_handler(kReqPresent, present_request);
  set_request_handler(kReqMediaEvent, media_picture_request);
  media::set_video_sink(show_media_picture);
  gfx::set_presenter(present_page);
}

void remove_presenting() {
  gfx::set_presenter(nullptr);
  media::set_video_sink(nullptr);
  set_request_handler(kReqPresent, nullptr);
  set_request_handler(kReqMediaEvent, nullptr);
}

bool write_screenshot(const std::string& path) {
  platform::FrameStore f = shown_frame();
  return gfx::save_png(path, f.pixels.data(), f.width, f.height);
}

void screenshot_to_pictures(DebugLog& log) {
  std::string folder = files::special_folder(39);
  if (folder.empty()) return;
  char name[64];
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  std::strftime(name, sizeof name, "/zav-%Y%m%d-%H%M%S.png", &t);
  std::string path = folder + name;
  std::string line = write_screenshot(path) ? "screenshot saved to " + path
                                            : "cannot save the screenshot to " + path;
  log.add_line(utf8_to_cp932(line).c_str());
}

}  // namespace zav::host
