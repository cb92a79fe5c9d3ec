#include "startup.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "audio/cd.h"
#include "audio/cd_tracks.h"
#include "audio/midi.h"
#include "audio/output.h"
#include "audio/slots.h"
#include "audio_msg.h"
#include "base/report.h"
#include "base/text.h"
#include "builtins/builtins.h"
#include "cd_probe.h"
#include "cli.h"
#include "config.h"
#include "debug_log.h"
#include "files/fast_file.h"
#include "files/save_folder.h"
#include "files/user_folders.h"
#include "graphics/blitter.h"
#include "graphics/display.h"
#include "graphics/image_png.h"
#include "graphics/shape_builtins.h"
#include "host_msg.h"
#include "input/input_builtins.h"
#include "input/input_record.h"
#include "input/input_state.h"
#include "instance_lock.h"
#include "lib/dll_builtins.h"
#include "lib/menu_overlay.h"
#include "lib/window_builtins.h"
#include "media/media.h"
#include "menu_host.h"
#include "net/net.h"
#include "platform/audio.h"
#include "platform/backend.h"
#include "requests.h"
#include "vm/arena.h"
#include "vm/clock.h"
#include "vm/interp.h"
#include "vm/log.h"
#include "vm/program.h"
#include "vm/runtime.h"
#include "vm/settings.h"
#include "vm/sysvars.h"
#include "vm/threads.h"
#include "window_proc.h"

namespace zav::host {
namespace {

// Exit codes of our own failures (a game's own result is main's).
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoCompiler = 3;

HostState g_host;
std::atomic<bool> g_exit_requested{false};
bool g_exited = false;  // `exit` ended the game
// The window and its events: the SDL backend, or the null one when headless.
platform::Backend* g_backend = &platform::null_backend();
int g_desktop[3] = {0, 0, 0};

int fail(const std::string& message, int code = kExitFailure) {
  std::fprintf(stderr, "zav: %s\n", message.c_str());
  return code;
}

std::string executable_path(const char* argv0) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(argv0) : p.string();
}

// ---- what the window side provides to the rest of the runtime ----

struct ErrorBox final : ReportSink {
  void show_report(int, const char* text) override {
    g_backend->message_box(kErrorCaption, cp932_to_utf8(text), platform::BoxButtons::Ok);
  }
  std::string kErrorCaption = cp932_to_utf8(host_msg::kErrorCaption);
};
ErrorBox g_error_box;

struct BackendSide final : WindowSide {
  bool confirm_close() override {
    return g_backend->message_box(cp932_to_utf8(host_msg::kConfirmCaption),
                                  cp932_to_utf8(host_msg::kConfirmQuit),
                                  platform::BoxButtons::OkCancel) == platform::BoxAnswer::Ok;
  }
  bool has_debug_window() override { return g_backend->debug_window_exists(); }
  void toggle_debug_window() override { g_backend->debug_window_toggle(); }
  void paint() override { g_backend->window_paint(); }
  void menu_changed() override { g_backend->window_menu_changed(); }
};
BackendSide g_side;

struct WindowDisplayInfo final : DisplayInfo {
  int32_t fullscreen() override { return g_host.full_screen.load() ? 1 : 0; }
  int32_t set_fullscreen(int32_t on) override {
    return static_cast<int32_t>(send_request(kReqFullScreen, on));
  }
  int32_t screen_width() override { return g_desktop[0]; }
  int32_t screen_height() override { return g_desktop[1]; }
  int32_t screen_depth() override { return g_desktop[2]; }
};
WindowDisplayInfo g_display_info;

const DebugWindowOps kDebugWindow{
    [](const char* text) { g_backend->debug_window_add(cp932_to_utf8(text)); },
    [] { g_backend->debug_window_clear(); }};
DebugLog g_log;

// The slot of the last main program started, for its result when headless.
int g_main_slot = -1;

int64_t start_program_request(int32_t, int64_t, int64_t path) {
  g_main_slot = start_program(reinterpret_cast<const char*>(path));
  return g_main_slot >= 0 ? 1 : 0;
}

int64_t full_screen_request(int32_t, int64_t on, int64_t) {
  return switch_full_screen(g_host, on != 0);
}

void wake_host() { g_backend->wake(); }

// ---- the display: update's frames reach the window on the host thread ----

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

int64_t present_request(int32_t, int64_t, int64_t lparam) {
  const auto* a = reinterpret_cast<const PresentArgs*>(lparam);
  if (!a) return 0;
  VideoLayer& v = g_video;
  if (v.shown && a->width == v.page_w && a->height == v.page_h) {
    gfx::Rect r = a->r;
    for (int y = std::max(0, r.top); y < std::min(v.page_h, r.bottom); ++y)
      for (int x = std::max(0, r.left); x < std::min(v.page_w, r.right); ++x)
        v.page[size_t(y) * v.page_w + x] = a->frame[size_t(y) * a->width + x];
    g_backend->present(compose_video(), frame_rect(r));
    return 1;
  }
  v.shown = false;
  g_backend->present({a->frame, a->width, a->height}, frame_rect(a->r));
  return 1;
}

// A media picture (lparam), or none: the video is gone.
int64_t media_picture_request(int32_t, int64_t, int64_t lparam) {
  const auto* pic = reinterpret_cast<const media::VideoPicture*>(lparam);
  VideoLayer& v = g_video;
  if (!pic) {
    if (!v.shown) return 1;
    v.shown = false;
    g_backend->present({v.page.data(), v.page_w, v.page_h}, frame_rect(v.dest));
    return 1;
  }
  if (!v.shown) {
    platform::FrameStore f;
    if (!g_backend->presented_frame(f)) {
      f.width = gfx::page_width();
      f.height = gfx::page_height();
      f.pixels.assign(size_t(f.width) * f.height, 0);
    }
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
  if (r.right > r.left && r.bottom > r.top) g_backend->present(compose_video(), frame_rect(r));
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

int32_t full_screen_switch(int32_t on) { return g_backend->set_full_screen(on != 0) ? 1 : 0; }

// The frame the window shows now; a black page before the first update.
platform::FrameStore shown_frame() {
  platform::FrameStore f;
  if (!g_backend->presented_frame(f)) {
    f.width = gfx::page_width();
    f.height = gfx::page_height();
    f.pixels.assign(size_t(f.width) * f.height, 0);
  }
  return f;
}

bool write_screenshot(const std::string& path) {
  platform::FrameStore f = shown_frame();
  return gfx::save_png(path, f.pixels.data(), f.width, f.height);
}

// The screenshot chord: a PNG in the user's pictures folder, named by the
// time, and a debug line saying where.
void screenshot_to_pictures() {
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
  g_log.add_line(utf8_to_cp932(line).c_str());
}

// `exit` on a script thread: close without asking (the thread has already
// cleared Confirmation and set the stop flag).
void exit_requested() {
  g_exit_requested.store(true);
  wake_host();
}

void apply_settings(const Config& c) {
  g_settings.debug_mode.store(c.debug_mode);
  g_settings.global_focus.store(c.global_focus);
  g_settings.global_sound.store(c.global_sound);
  g_settings.confirmation.store(c.confirmation);
  g_settings.program_size.store(c.program_size);
  g_settings.stack_size.store(c.stack_size);
  set_report_threshold(c.error);
}

// Debug lines go to the debug window where there is one; without one
// (headless) debug mode prints them instead.
void route_debug_lines(const Config& c, const Options& o) {
  g_log.to_window = c.debug_mode && g_backend->debug_window_exists();
  g_log.to_stdout = o.log_stdout || (c.debug_mode && !g_log.to_window);
}

// Waits for the disc; false when the user gives up (or, headless, at once).
bool wait_for_cd(const Config& c, const Launch& launch, std::string& root) {
  if (c.cd_rom.empty()) return true;
  std::string game_dir = std::filesystem::weakly_canonical(launch.directory).string();
  for (;;) {
    root = probe_cd(c.cd_rom, c.cd_rom_path);
    if (!root.empty()) {
      // A disc that is the game's own folder adds nothing to search.
      std::error_code ec;
      if (std::filesystem::weakly_canonical(root, ec).string() == game_dir) root.clear();
      return true;
    }
    std::string who = c.title.empty() ? utf8_to_cp932(launch.name) : c.title;
    char text[512];
    std::snprintf(text, sizeof text, host_msg::kInsertCd, who.c_str());
    // Headless nobody can insert a disc: the null backend answers Cancel.
    if (g_backend->message_box(cp932_to_utf8(c.title), cp932_to_utf8(text),
                               platform::BoxButtons::RetryCancel) != platform::BoxAnswer::Retry)
      return false;
  }
}

// ---- the script library's window utilities ----

constexpr int32_t kReqTitle = kReqWindowUtil;

int32_t script_box(const platform::ScriptBox& box) {
  // Nobody sees a box headless: its text goes to the debug log.
  if (!g_backend->interactive()) {
    std::string line = box.caption.empty() ? box.text : box.caption + ": " + box.text;
    g_log.add_line(utf8_to_cp932(line).c_str());
  }
  return g_backend->script_box(box);
}

int64_t title_request(int32_t, int64_t, int64_t lparam) {
  return g_backend->set_title(*reinterpret_cast<const std::string*>(lparam)) ? 1 : 0;
}

constexpr int32_t kReqShape = kReqWindowUtil + 1;
constexpr int32_t kReqDrag = kReqWindowUtil + 2;

int64_t shape_request(int32_t, int64_t, int64_t lparam) {
  const auto& runs = *reinterpret_cast<const std::vector<platform::ShapeRun>*>(lparam);
  int top = menu::menu_client_top(g_host.menu);  // runs are in client coordinates
  std::vector<platform::ShapeRun> moved(runs);
  for (platform::ShapeRun& r : moved) r.y += top;
  return g_backend->set_shape(moved.data(), static_cast<int>(moved.size()), g_host.client_width,
                              g_host.client_height + top)
             ? 1
             : 0;
}

int64_t drag_request(int32_t, int64_t, int64_t) {
  g_backend->set_drag_test(gfx::drag_hit);
  return 1;
}

// Request 200: wparam points to the seven words of the host record; 0.
int64_t host_info_request(int32_t, int64_t wparam, int64_t) {
  if (wparam) native_host_info(reinterpret_cast<uint32_t*>(wparam));
  return 0;
}

const gfx::ShapeServices kShapeServices{[] { return g_backend->interactive(); },
                                        [](const std::vector<platform::ShapeRun>& runs) {
                                          send_request(kReqShape, 0,
                                                       reinterpret_cast<int64_t>(&runs));
                                        },
                                        [] { send_request(kReqDrag); }};

const WindowServices kWindowServices{
    script_box, [](const std::string& utf8) {
      return static_cast<int32_t>(send_request(kReqTitle, 0, reinterpret_cast<int64_t>(&utf8)));
    }};

// The menu bar as the window draws it.
menu::MenuOverlay g_menu_overlay{g_host.menu};

// Screen queries of the scripts need a desktop (the null backend has none).
bool have_desktop = false;

bool open_window(const Config& c, std::string& error) {
  platform::WindowSpec window;
  window.title = cp932_to_utf8(c.title);
  window.width = c.width;
  window.height = c.height;
  window.resizable = c.resize != 0;
  window.accept_drops = c.debug_mode != 0;
  window.overlay = &g_menu_overlay;
  if (!g_backend->window_create(window, error)) return false;
  if (c.debug_mode) {
    g_backend->debug_window_create({cp932_to_utf8(host_msg::kDebugTitle),
                                    cp932_to_utf8(host_msg::kDebugClear),
                                    cp932_to_utf8(host_msg::kDebugClose)});
  }
  have_desktop = g_backend->desktop_mode(g_desktop[0], g_desktop[1], g_desktop[2]);
  g_host.client_width = c.width;
  g_host.client_height = c.height;
  return true;
}

// ---- the cursor: the window's, on the host thread ----

struct ClipArgs {
  bool on;
  int32_t left, top, right, bottom;
};

int64_t cursor_request(int32_t number, int64_t wparam, int64_t lparam) {
  switch (number - kReqCursor) {
    case 0: g_backend->set_cursor(static_cast<int>(wparam)); break;
    case 1: {
      const auto* a = reinterpret_cast<const ClipArgs*>(lparam);
      if (!a) return 0;
      // Cut to the page; nothing left frees the cursor.
      int32_t l = std::max(a->left, 0), t = std::max(a->top, 0);
      int32_t r = std::min(a->right, gfx::page_width()),
              b = std::min(a->bottom, gfx::page_height());
      platform::FrameRect fr{l, t, r - l, b - t};
      g_backend->clip_cursor(a->on && r > l && b > t ? &fr : nullptr);
      break;
    }
    case 2: g_backend->warp_cursor(static_cast<int>(wparam), static_cast<int>(lparam)); break;
  }
  return 1;
}

const input::CursorOps kCursorOps{
    [](int32_t cursor) { send_request(kReqCursor, cursor); },
    [](bool on, int32_t left, int32_t top, int32_t right, int32_t bottom) {
      ClipArgs a{on, left, top, right, bottom};
      send_request(kReqCursor + 1, 0, reinterpret_cast<int64_t>(&a));
    },
    [](int32_t x, int32_t y) {
      send_request(kReqCursor + 2, x, y);
      // The pointer is there at once for the scripts, as it is for the window.
      if (!input::replaying()) input::apply({platform::EventKind::MouseMove, x, y, {}, x, y});
    }};

// Everything the runtime needs before the first program, in start-up order.
bool init_subsystems(const Config& c, const std::string& cd_root, std::string& error) {
  if (!create_external_area(c.heap_size)) {
    error =
        "cannot create the external-data area of " + std::to_string(c.heap_size / 1024) + " KiB";
    return false;
  }
  install_builtins();  // also the mathematics tables and the random seed
  net::set_enabled(c.net != 0);
  set_native_screen(c.width, c.height, c.depth);
  files::set_cd_directory(cd_root, c.cd_dir);
  runtime_reset();
  stop_all_scripts();  // an empty table and a clear stop flag
  gfx::set_mmx_config(c.mmx);
  reset_script_clock();
  set_exit_request(exit_requested);
  set_thread_end_hook(wake_host);
  if (g_log.to_window || g_log.to_stdout) set_debug_output(&g_log);
  if (g_log.to_window) install_debug_window_ops(&kDebugWindow);
  set_request_handler(kReqStartProgram, start_program_request);
  set_request_handler(kReqFullScreen, full_screen_request);
  set_request_handler(kReqPresent, present_request);
  for (int32_t n = kReqCursor; n <= kReqCursorLast; ++n) set_request_handler(n, cursor_request);
  input::set_cursor_ops(&kCursorOps);
  set_request_handler(kReqMediaEvent, media_picture_request);
  media::set_video_sink(show_media_picture);
  set_request_handler(kReqTitle, title_request);
  set_request_handler(kReqShape, shape_request);
  set_request_handler(kReqDrag, drag_request);
  set_request_handler(kReqHostInfo, host_info_request);
  set_window_services(&kWindowServices);
  gfx::set_shape_services(&kShapeServices);
  gfx::set_presenter(present_page);
  set_full_screen_switch(full_screen_switch);
  install_menu_requests(&g_host);
  install_replay_activation(&g_host);
  if (have_desktop) set_display_info(&g_display_info);
  set_report_sink(&g_error_box);
  g_host.side = &g_side;
  return true;
}

// ---- sound ----

std::unique_ptr<platform::AudioDevice> g_audio;

// The audio device, on the sound card in a window and on the clock headless:
// sounds when the configuration enables them, MIDI music and CD tracks when
// it enables those, and the sound of media files always. Recording needs 48
// kHz and runs with or without Sound (then it records no sounds), on the
// clock when no card opens.
bool start_sound(const Config& c, const Options& o, const std::string& cd_root,
                 std::string& error) {
  const bool record = !o.audio_out.empty();
  std::string why;
  g_audio = g_backend->open_audio(record ? audio::kRecordRate : 0, audio::sound_pull, nullptr, why);
  if (!g_audio && c.sound) report(1, "%s", audio_msg::kInitFailed);
  // Without a sound card the recording still runs, on the clock.
  if (!g_audio && record)
    g_audio = platform::open_clock_audio(audio::kRecordRate, audio::sound_pull, nullptr);
  const int rate = g_audio ? g_audio->rate() : 0;
  audio::set_output_rate(rate);
  if (c.sound && g_audio) audio::sound_init(rate);
  audio::midi_init(c.music != 0, rate, audio::find_soundfont(c.sound_font));
  audio::cd_init(c.cd != 0, rate, c.cd ? audio::find_disc_folder(cd_root, "") : "");
  media::media_set_output(rate);
  if (record && !audio::sound_start_recording(o.audio_out, error)) return false;
  if (g_audio) g_audio->pause(false);
  return true;
}

// The device stops pulling before the players, the mixer and the recording go.
void stop_sound() {
  g_audio.reset();
  media::media_set_output(0);
  audio::midi_shutdown();
  audio::cd_shutdown();
  audio::set_output_rate(0);
  audio::sound_shutdown();
  audio::sound_stop_recording();
}

void shutdown_subsystems() {
  stop_scripts();
  close_requests();
  gfx::set_presenter(nullptr);
  input::set_cursor_ops(nullptr);
  input::record_stop();
  input::replay_stop();
  set_full_screen_switch(nullptr);
  install_menu_requests(nullptr);
  install_replay_activation(nullptr);
  set_window_services(nullptr);
  gfx::set_shape_services(nullptr);
  g_backend->set_drag_test(nullptr);
  runtime_teardown();
  stop_sound();
  set_debug_output(nullptr);
  install_debug_window_ops(nullptr);
  set_exit_request(nullptr);
  set_thread_end_hook(nullptr);
  set_display_info(nullptr);
  set_report_sink(nullptr);
  free_external_area();
}

// How long the loop waits for an event before it looks at requests again.
// Headless, requests and ending threads wake it: the long wait is only a
// safety net.
constexpr int kLoopTickMs = 10;
constexpr int kHeadlessTickMs = 1000;

// The main loop until the window closes. Without a user (the null backend)
// the game ends with its last script thread, or with `exit`; main's result
// is taken as soon as main ends, since a later thread may reuse the slot.
// Returns the exit code.
int host_loop() {
  bool interactive = g_backend->interactive();
  int32_t result = 0;
  bool have_result = false;
  while (!g_host.quit) {
    // A replay paused by its own `activate 0` is resumed by this loop alone:
    // the script threads that pump it stand still.
    int tick = interactive || (g_host.paused && input::replaying()) ? kLoopTickMs : kHeadlessTickMs;
    platform::Event e;
    if (g_backend->next_event(e, tick)) {
      window_proc(g_host, e);
      if (e.kind == platform::EventKind::Resized) gfx::set_client_size(e.a, e.b);
      if (e.kind == platform::EventKind::Screenshot) screenshot_to_pictures();
      if (e.kind == platform::EventKind::PadAdded && !e.text.empty())
        g_log.add_line(utf8_to_cp932("pad connected: " + e.text).c_str());
    }
    serve_requests();
    // The recording's time has come even if no script reads.
    if (g_host.paused)
      input::replay_pump_paused();
    else
      input::replay_pump();
    if (g_exit_requested.exchange(false)) {
      g_exited = true;
      window_proc(g_host, {platform::EventKind::Close, 0, 0, {}});
    }
    if (interactive) continue;
    if (!have_result) have_result = thread_result(g_main_slot, &result);
    if (live_thread_count() == 0) break;
  }
  if (interactive) return 0;
  if (!have_result) have_result = thread_result(g_main_slot, &result);
  if (!g_exited && g_stop_flag.load()) {
    std::fprintf(stderr, "zav: the scripts were stopped by an error\n");
    return kExitFailure;
  }
  return have_result ? result : 0;
}

int check_source(const Options& o) {
  SourceCheck check = source_check();
  if (check && !arena::init()) return fail("cannot reserve the script address space");
  if (!check)
    return fail("cannot check " + o.check_file + ": the compiler is not built yet",
                kExitNoCompiler);
  // Asked for on the command line, the messages are shown whatever `Error` says.
  if (report_threshold() < 2) set_report_threshold(2);
  return check(utf8_to_cp932(o.check_file), o.listing, o.echo) == 0 ? 0 : kExitFailure;
}

}  // namespace

static int run_on(int argc, char** argv, platform::Backend* window, WindowLoader load_window) {
  Options o;
  std::string error;
  if (!parse_command_line(argc, argv, o, error))
    return fail(error + "\nTry 'zav --help'.", kExitUsage);
  if (o.help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (o.version) {
    std::printf("zav %s\n", kVersion);
    return 0;
  }
  if (o.check) return check_source(o);
  // The recording's and the screenshot's paths are the shell's, not the game folder's.
  if (!o.audio_out.empty()) o.audio_out = std::filesystem::absolute(o.audio_out).string();
  if (!o.screenshot.empty()) o.screenshot = std::filesystem::absolute(o.screenshot).string();
  if (!o.record.empty()) o.record = std::filesystem::absolute(o.record).string();
  // A recording that cannot be replayed stops everything before it starts.
  input::reset_state();
  input::reset_point_references();
  input::replay_stop();
  if (!o.replay.empty() && !input::replay_start(o.replay, error)) return fail(error, kExitUsage);

  Launch launch;
  if (!resolve_launch(o, executable_path(argv[0]), launch, error)) return fail(error, kExitUsage);
  // Where the game's writes go; a game that cannot write its folder keeps its
  // own copy of the configuration, which then is the one read.
  files::set_game_folder(launch.directory, launch.name);
  files::set_config_file(launch.config_path);
  Config& c = g_host.config;
  if (!read_config(files::config_read_path(), (cpu_info().features >> 23) & 1, c))
    return fail("cannot read the configuration " + launch.config_path);
  g_host.main_source = main_source_path(launch, c);
  if (o.headless) {
    g_backend = &platform::null_backend();
  } else {
    if (!window) window = load_window(error);
    if (!window) return fail("cannot load the window backend: " + error);
    g_backend = window;
  }
  gfx::set_page_config(c.width, c.height, c.depth);
  platform::Scaling scaling = platform::Scaling::Linear;
  const std::string& scaling_name = o.scaling.empty() ? c.scaling : o.scaling;
  if (!scaling_name.empty() && !platform::parse_scaling(scaling_name, scaling))
    std::fprintf(stderr, "zav: Scaling=%s is not linear, nearest or integer; linear it is\n",
                 scaling_name.c_str());
  g_backend->set_scaling(scaling);
  bool interactive = g_backend->interactive();
  attach_menu(g_host);

  // A second start of the same game leaves the first one running.
  int lock = -2;
  if (interactive && !c.multiple_running) {
    lock = take_instance_lock(launch.config_path);
    if (lock == -1) return 0;
  }
  std::error_code ec;
  std::filesystem::current_path(launch.directory, ec);
  if (ec) return fail("cannot enter the game folder " + launch.directory + ": " + ec.message());
  if (!arena::init()) return fail("cannot reserve the script address space");

  std::string cd_root;
  if (!g_backend->video_init(error)) return fail("cannot open the display: " + error);
  // Giving up on the disc is an ordinary end in a window; headless it is a failure.
  bool ready = wait_for_cd(c, launch, cd_root);
  int code = ready || interactive ? 0 : kExitFailure;
  apply_settings(c);
  const bool sandbox = o.sandbox || c.sandbox != 0;
  g_settings.sandbox.store(sandbox ? 1 : 0);
  net::set_loopback_only(sandbox && !c.sandbox_network);
  files::set_write_fence(sandbox);
  if (ready && !open_window(c, error)) {
    ready = false;
    code = fail("cannot open the window: " + error);
  }
  route_debug_lines(c, o);
  if (ready) {
    // A replay brings the keyboard it was recorded on.
    input::configure(c.input, input::replaying()               ? input::layout()
                              : g_backend->japanese_keyboard() ? input::Layout::Japanese
                                                               : input::Layout::Us);
    if (!o.record.empty() && !input::record_start(o.record, input::layout(), error)) {
      ready = false;
      code = fail(error);
    }
  }
  if (ready) {
    open_requests(wake_host);
    if (!init_subsystems(c, cd_root, error) || !start_sound(c, o, cd_root, error)) {
      code = fail(error);
    } else {
      input::start_recording_clock();
      bool started =
          send_request(kReqStartProgram, 0, reinterpret_cast<int64_t>(g_host.main_source.c_str()));
      std::string shown = cp932_to_utf8(g_host.main_source);
      if (!started && !interactive) {
        code = fail("cannot load the main program " + shown);
      } else {
        // A program that failed to load leaves the window open with nothing running.
        if (!started) std::fprintf(stderr, "zav: cannot load the main program %s\n", shown.c_str());
        if (c.full_screen == 1) switch_full_screen(g_host, true);
        code = host_loop();
        if (!o.screenshot.empty() && !write_screenshot(o.screenshot))
          code = fail("cannot write the screenshot " + o.screenshot);
      }
    }
    shutdown_subsystems();
  }
  g_backend->debug_window_destroy();
  g_backend->window_destroy();
  g_backend->video_quit();
  release_instance_lock(lock);
  return code;
}

int run(int argc, char** argv, platform::Backend& window) {
  return run_on(argc, argv, &window, nullptr);
}

int run(int argc, char** argv, WindowLoader load_window) {
  return run_on(argc, argv, nullptr, load_window);
}

}  // namespace zav::host
