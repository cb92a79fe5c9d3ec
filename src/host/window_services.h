// The window as the scripts reach it through the host: title, message boxes,
// the window's shape and drag area, the cursor, full screen, the desktop's
// size, and the record native libraries ask for. Each is a request served on
// the host thread, where the backend lives.
#pragma once

namespace zav::platform {
class Backend;
}

namespace zav::host {

struct DebugLog;
struct HostState;

// Installs the services on `backend` (host thread, requests open, after the
// window is made: the desktop's size is read here). Headless, message boxes
// go to `log` as well. remove_window_services() takes them out again.
void install_window_services(platform::Backend* backend, HostState* host, DebugLog* log);
void remove_window_services();

}  // namespace zav::host
