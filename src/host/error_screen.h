// The error screen: when the desktop cannot show the error box (no dialog
// helper, no fonts for it), the report is drawn in the game's own window
// with our own text, and a key ends the game. Reports come from any thread;
// the screen is drawn on the host thread.
#pragma once

#include <cstdint>
#include <string>

namespace zav::platform {
class Backend;
struct FrameStore;
}  // namespace zav::platform

namespace zav::host {

// The screen's colours (0x00RRGGBB).
constexpr uint32_t kErrorScreenBackground = 0x200808;
constexpr uint32_t kErrorScreenBand = 0xa01818;
constexpr uint32_t kErrorScreenInk = 0xffffff;

// The last line of the screen.
constexpr const char* kErrorScreenHint = "press a key to quit";

// Where the screen's rows lie in a frame of `height` rows (pixels): the band
// with the caption, the report's lines one `line` apart from `first_line`
// on, each `cell` high, and the hint's row, which a long report never covers.
struct ErrorScreenLayout {
  int cell, margin, band, line, first_line, hint;
};
ErrorScreenLayout error_screen_layout(int height);

// Draws `caption` in a band at the top, `text` (UTF-8, lines ending in '\n',
// long lines wrapped) below it and the hint at the bottom, into `frame` at
// its size. Without any installed face the band and the background are
// drawn all the same (standard error has the text).
void draw_error_screen(const std::string& caption, const std::string& text,
                       platform::FrameStore& frame);

// Host thread: shows `text` (UTF-8) as the error screen, width x height, on
// `backend`, below the reports already on it. From then on the page's
// updates are not shown until hide_error_screen().
void show_error_screen(platform::Backend& backend, int width, int height, const std::string& text);
// Forgets the screen and its reports (a restarted program draws again).
void hide_error_screen();
bool error_screen_shown();

// Any thread: `text` waits for the host loop, which takes it (all reports
// posted since it last looked, in order) and shows it.
void post_error_screen(const std::string& text);
bool take_posted_error(std::string& text);

}  // namespace zav::host
