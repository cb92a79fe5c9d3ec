#include "window_proc.h"

#include <cstdio>
#include <filesystem>

#include "audio/output.h"
#include "audio/slots.h"
#include "base/text.h"
#include "error_screen.h"
#include "input/input_record.h"
#include "input/input_state.h"
#include "menu_host.h"
#include "requests.h"
#include "vm/clock.h"
#include "vm/program.h"
#include "vm/runtime.h"
#include "vm/settings.h"
#include "vm/threads.h"

namespace zav::host {
namespace {

std::atomic<FullScreenSwitch> g_switch{nullptr};
std::atomic<SourceCheck> g_check{nullptr};

void serve_for_stop() { serve_requests(); }

void close_window(HostState& h) {
  if (h.closing) return;
  h.closing = true;
  if (g_settings.confirmation.load() && h.side) {
    h.active.store(false);
    bool ok = h.side->confirm_close();
    h.active.store(true);
    if (!ok) {
      h.closing = false;
      return;
    }
  }
  h.quit = true;  // the loop ends and the host shuts down
}

void activate(HostState& h, bool active) {
  if (!g_settings.global_focus.load()) {
    if (active && h.paused) {
      resume_program();
      h.paused = false;
    } else if (!active && !h.paused && g_running_flag.load()) {
      pause_program();
      h.paused = true;
    }
  }
  h.active.store(active);
  audio::sound_set_active(active);
}

std::atomic<HostState*> g_replay_host{nullptr};

int64_t activation_request(int32_t, int64_t active, int64_t) {
  HostState* h = g_replay_host.load();
  if (h) activate(*h, active != 0);
  return 1;
}

// From whichever thread pumps the replay; the host thread does the rest.
void replayed_activation(bool active) { send_request(kReqActivation, active ? 1 : 0); }

void command(HostState& h, int32_t id) {
  switch (id) {
    case kCmdClose: close_window(h); break;
    case kCmdRestart: restart(h); break;
    case kCmdWindowed:
      if (h.full_screen.load()) switch_full_screen(h, false);
      break;
    case kCmdFullScreen:
      if (!h.full_screen.load()) switch_full_screen(h, true);
      break;
  }
  menu::g_last_menu_command.store(id);
}

bool is_c_source(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  return ext.size() == 2 && ext[0] == '.' && (ext[1] == 'c' || ext[1] == 'C');
}

// Dropped sources are only checked: the runtime is reset and nothing runs after.
void drop_file(HostState& h, const platform::Event& e) {
  if (!g_settings.debug_mode.load()) return;
  if (!h.dropping) {
    stop_scripts();
    runtime_reset();
    h.dropping = true;
  }
  if (!is_c_source(e.text)) return;
  SourceCheck check = g_check.load();
  if (!check) {
    std::fprintf(stderr, "zav: cannot check %s: the compiler is not built yet\n", e.text.c_str());
    return;
  }
  bool shift = e.a != 0, ctrl = e.b != 0;
  check(utf8_to_cp932(e.text), shift, shift && ctrl);
}

}  // namespace

void install_replay_activation(HostState* h) {
  g_replay_host.store(h);
  set_request_handler(kReqActivation, h ? activation_request : nullptr);
  input::set_replay_activation_hook(h ? replayed_activation : nullptr);
}

void set_full_screen_switch(FullScreenSwitch fn) { g_switch.store(fn); }
void set_source_check(SourceCheck check) { g_check.store(check); }
SourceCheck source_check() { return g_check.load(); }

void pause_program() {
  g_running_flag.store(0);
  for (int i = 0; i < kThreadSlots; ++i) suspend_thread(i);
  audio::set_players_held(true);  // media, MIDI and CD tracks
  pause_script_clock();
}

void resume_program() {
  resume_script_clock();
  audio::set_players_held(false);
  for (int i = 0; i < kThreadSlots; ++i) resume_thread(i);
  g_running_flag.store(1);
}

int32_t switch_full_screen(HostState& h, bool on) {
  FullScreenSwitch fn = g_switch.load();
  if (!fn) {
    std::fprintf(stderr, "zav: full screen is not available: the display is not built yet\n");
    return 0;
  }
  pause_program();
  int32_t result = fn(on ? 1 : 0);
  resume_program();
  if (result) {
    h.full_screen.store(on);
    menu_display_mode(h, on);
  }
  return result;
}

int start_program(const std::string& path) {
  if (path.empty()) return -1;
  VmContext* ctx = load_program(path);
  if (!ctx) return -1;
  int slot = start_script_thread(ctx);
  if (slot < 0) free_context(ctx);
  return slot;
}

void stop_scripts() { stop_all_scripts(serve_for_stop); }

bool restart(HostState& h) {
  stop_scripts();
  hide_error_screen();  // the program starts over and shows its own page
  runtime_reset();
  h.dropping = false;
  return send_request(kReqStartProgram, 0, reinterpret_cast<int64_t>(h.main_source.c_str())) != 0;
}

bool reload(HostState& h) {
  if (!g_settings.debug_mode.load()) return false;
  // What a fresh start has besides the runtime: the placeholder menu bar,
  // nothing typed yet, the script clock at 0.
  stop_scripts();
  if (h.menu.present) replace_menu(h, menu::placeholder_menu());
  input::typed_clear();
  if (!h.paused) reset_script_clock();
  // The sources are compiled again as the program loads; a compile error
  // has been reported by then, and the next reload tries again.
  if (restart(h)) return true;
  std::fprintf(stderr, "zav: cannot load the main program %s\n",
               cp932_to_utf8(h.main_source).c_str());
  return false;
}

void window_proc(HostState& h, const platform::Event& e) {
  using platform::EventKind;
  // What scripts observe of input comes from the devices, or from the
  // recording being replayed instead of them.
  if (!input::replaying()) input::apply(e);
  switch (e.kind) {
    case EventKind::Close: close_window(h); break;
    case EventKind::Activate:
      if (!input::replaying()) activate(h, e.a != 0);  // else the recording's own
      break;
    case EventKind::Resized:
      h.client_width = e.a;
      h.client_height = e.b;
      break;
    case EventKind::Expose:
      if (h.side) h.side->paint();
      break;
    case EventKind::KeyDown:
      if (e.a == platform::kKeyF8 && h.side && h.side->has_debug_window())
        h.side->toggle_debug_window();
      if (e.a == platform::kKeyF10 && h.config.auto_hide_menu) show_menu(h, true);  // the menu key
      break;
    case EventKind::SysKeyUp:
      if (e.a == platform::kKeyReturn || e.a == platform::kKeyKeypadEnter)
        switch_full_screen(h, !h.full_screen.load());
      break;
    case EventKind::MouseMove: menu_cursor_moved(h, e.b); break;
    case EventKind::KeyUp:
    case EventKind::Locks:
    case EventKind::Char:
    case EventKind::MouseDown:
    case EventKind::MouseUp:
    case EventKind::MouseDelta:
    case EventKind::Wheel:
    case EventKind::PadAdded:
    case EventKind::PadRemoved:
    case EventKind::PadAxis:
    case EventKind::PadButton: break;  // input's alone
    case EventKind::Command: command(h, e.a); break;
    case EventKind::DropBegin: h.dropping = false; break;
    case EventKind::DropFile: drop_file(h, e); break;
    case EventKind::Reload: reload(h); break;
    case EventKind::None:
    case EventKind::Wake:
    case EventKind::Screenshot:
    case EventKind::FrameOverlay:
    case EventKind::ScaleStep: break;  // the host's loop does these with the backend
  }
}

}  // namespace zav::host
