// The error screen (error_screen.h): the reports drawn with the runtime's
// own face into a frame the backend shows as it shows a page.
#include "error_screen.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "base/text.h"
#include "host_msg.h"
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/text_face.h"

namespace zav::host {
namespace {

// The face the runtime ships with (the package depends on it); fontconfig
// finds a gothic face of another name when it is missing.
constexpr const char* kFaceName = "IPAGothic";

void fill(platform::FrameStore& f, int x, int y, int w, int h, uint32_t rgb) {
  const int x0 = std::max(0, x), x1 = std::min(f.width, x + w);
  const int y0 = std::max(0, y), y1 = std::min(f.height, y + h);
  for (int row = y0; row < y1; ++row)
    std::fill(f.pixels.begin() + size_t(row) * f.width + x0,
              f.pixels.begin() + size_t(row) * f.width + x1, rgb);
}

// `text` cut into lines that fit `width` pixels: at its own line ends, and
// before the character that would pass the edge.
std::vector<std::u32string> wrap(platform::TextFace& face, const std::string& text, int width) {
  std::vector<std::u32string> lines;
  std::u32string all = utf8_code_points(text);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(U'\n', start);
    if (end == std::u32string::npos) end = all.size();
    std::u32string line = all.substr(start, end - start);
    if (!line.empty() && line.back() == U'\r') line.pop_back();
    for (char32_t& c : line)
      if (c == U'\t') c = U' ';
    while (face.width(line) > width && line.size() > 1) {
      size_t fit = 1;
      while (fit < line.size() && face.width(line.substr(0, fit + 1)) <= width) ++fit;
      lines.push_back(line.substr(0, fit));
      line.erase(0, fit);
    }
    lines.push_back(line);
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// One line in `rgb` with its cell's top-left at (x, y).
void draw_line(platform::FrameStore& f, platform::TextFace& face, const std::u32string& line, int x,
               int y, uint32_t rgb) {
  const int h = face.height();
  const int pitch = (f.width + 7) / 8;
  std::vector<uint8_t> bits(size_t(pitch) * h, 0);
  platform::TextMask mask{bits.data(), pitch, f.width, h};
  face.draw(line, mask, x, 0, false, false);
  for (int row = 0; row < h; ++row) {
    if (y + row < 0 || y + row >= f.height) continue;
    uint32_t* out = f.pixels.data() + size_t(y + row) * f.width;
    const uint8_t* in = bits.data() + size_t(row) * pitch;
    for (int col = 0; col < f.width; ++col)
      if (in[col >> 3] & (0x80 >> (col & 7))) out[col] = rgb;
  }
}

struct Shown {
  std::mutex lock;
  std::string posted;  // reports not yet taken by the host loop
  bool has_posted = false;
  // Host thread only.
  bool shown = false;
  std::string text;  // every report on the screen
};
Shown g_screen;

}  // namespace

ErrorScreenLayout error_screen_layout(int height) {
  ErrorScreenLayout l;
  // Large enough to read, small enough for a 320 x 240 page to hold a stack.
  l.cell = std::clamp(height / 30, 10, 20);
  l.margin = l.cell / 2;
  l.band = l.cell + l.margin + 2;
  l.line = l.cell + 2;
  l.first_line = l.band + l.margin;
  l.hint = height - l.margin - l.cell;
  return l;
}

void draw_error_screen(const std::string& caption, const std::string& text,
                       platform::FrameStore& frame) {
  platform::FrameStore& f = frame;
  f.pixels.assign(size_t(f.width) * f.height, kErrorScreenBackground);
  const ErrorScreenLayout l = error_screen_layout(f.height);
  fill(f, 0, 0, f.width, l.band, kErrorScreenBand);
  std::unique_ptr<platform::TextFace> face =
      platform::TextFace::open(kFaceName, l.cell, false, false);
  if (!face) return;
  draw_line(f, *face, utf8_code_points(caption), l.margin, (l.band - l.cell) / 2, kErrorScreenInk);
  int y = l.first_line;
  for (const std::u32string& line : wrap(*face, text, f.width - 2 * l.margin)) {
    // The hint keeps its row: a report longer than the screen is cut.
    if (y + l.line > l.hint) break;
    draw_line(f, *face, line, l.margin, y, kErrorScreenInk);
    y += l.line;
  }
  draw_line(f, *face, utf8_code_points(kErrorScreenHint), l.margin, l.hint, kErrorScreenInk);
}

void show_error_screen(platform::Backend& backend, int width, int height, const std::string& text) {
  Shown& s = g_screen;
  if (!s.text.empty() && s.text.back() != '\n') s.text += '\n';
  s.text += text;
  s.shown = true;
  platform::FrameStore frame;
  frame.width = std::max(width, 1);
  frame.height = std::max(height, 1);
  draw_error_screen(cp932_to_utf8(host_msg::kErrorCaption), s.text, frame);
  backend.present({frame.pixels.data(), frame.width, frame.height},
                  {0, 0, frame.width, frame.height});
}

void hide_error_screen() {
  g_screen.shown = false;
  g_screen.text.clear();
}

bool error_screen_shown() { return g_screen.shown; }

void post_error_screen(const std::string& text) {
  std::lock_guard<std::mutex> hold(g_screen.lock);
  if (!g_screen.posted.empty() && g_screen.posted.back() != '\n') g_screen.posted += '\n';
  g_screen.posted += text;
  g_screen.has_posted = true;
}

bool take_posted_error(std::string& text) {
  std::lock_guard<std::mutex> hold(g_screen.lock);
  if (!g_screen.has_posted) return false;
  text = std::move(g_screen.posted);
  g_screen.posted.clear();
  g_screen.has_posted = false;
  return true;
}

}  // namespace zav::host
