// The main window's behaviour, apart from any toolkit: what closing,
// activation, keys, mouse, menu commands and dropped files do to the host
// and the scripts. The SDL window feeds it real events; tests feed it events
// they make up.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "config.h"
#include "lib/menu.h"
#include "platform/events.h"

namespace zav::host {

// What the procedure needs from the window itself.
struct WindowSide {
  virtual ~WindowSide() = default;
  virtual bool confirm_close() = 0;  // "終了しますか？": true for OK
  virtual bool has_debug_window() = 0;
  virtual void toggle_debug_window() = 0;
  virtual void paint() = 0;  // the client area from the display, or black
  // The menu bar was shown, hidden or changed: the window keeps its client
  // size and the bar is drawn again.
  virtual void menu_changed() = 0;
};

// The display's switch between window and full screen (its result is the
// switch's result). Installed by the display; until then the switch fails.
using FullScreenSwitch = int32_t (*)(int32_t on);
void set_full_screen_switch(FullScreenSwitch fn);

// Menu commands of the main window.
constexpr int32_t kCmdClose = 40001;
constexpr int32_t kCmdRestart = 40002;
constexpr int32_t kCmdWindowed = 40003;
constexpr int32_t kCmdFullScreen = 40004;

struct HostState {
  Config config;
  std::string main_source;  // cp932 script path
  WindowSide* side = nullptr;
  bool closing = false;
  bool quit = false;      // the loop ends; shutdown follows
  bool paused = false;    // paused by deactivation
  bool dropping = false;  // inside a file drop
  std::atomic<bool> active{true};
  std::atomic<bool> full_screen{false};
  int32_t client_width = 0;
  int32_t client_height = 0;
  menu::MenuBar menu;  // the window's menu bar (host thread only)
};

void window_proc(HostState& h, const platform::Event& e);

// Makes a replayed `activate` event pause and resume the program as the
// window's own activation does (nullptr: no longer). Needs the requests
// open: the work is done on the host thread.
void install_replay_activation(HostState* h);

// Suspends every script thread and stops the script clock; resume undoes it.
void pause_program();
void resume_program();

// Switches the display with the program paused around it; the display's result.
int32_t switch_full_screen(HostState& h, bool on);

// Loads `path` and starts it on a script thread: the thread's slot, or -1
// when either fails.
int start_program(const std::string& path);
// Stops every script (serving requests meanwhile), resets the runtime and
// starts the main program again (compiled afresh); false when it did not start.
bool restart(HostState& h);
// The reload key in debug mode: a restart that says on standard error when
// the program could not be loaded. Nothing without DebugMode.
bool reload(HostState& h);
// Stops every script while serving the requests that script threads wait on.
void stop_scripts();

// The compile-only check of a dropped or named source. Installed by the
// compiler; returns 0 when the source compiled.
using SourceCheck = int (*)(const std::string& path_cp932, bool listing, bool echo);
void set_source_check(SourceCheck check);
SourceCheck source_check();

}  // namespace zav::host
