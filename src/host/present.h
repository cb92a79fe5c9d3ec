// Presenting: the page as `update` sends it, a media file's picture composed
// over it, and screenshots of what the window shows.
#pragma once

#include <string>

namespace zav::platform {
class Backend;
}

namespace zav::host {

struct DebugLog;

// Installs the display's requests and hooks, shown on `backend` (host thread,
// requests open); remove_presenting() takes them out again.
void install_presenting(platform::Backend* backend);
void remove_presenting();

// Writes the frame the window shows now (a black page before the first
// update) as PNG at page size.
bool write_screenshot(const std::string& path);

// The screenshot chord: a PNG in the user's pictures folder, named by the
// time, and a line in `log` saying where.
void screenshot_to_pictures(DebugLog& log);

}  // namespace zav::host
