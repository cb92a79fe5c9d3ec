// Start-up and the host loop: the command line, the game's folder and
// configuration, the backend, the single instance, the disc, the window,
// every subsystem and hook, the main program, the loop until the game ends,
// and shutdown in reverse. Presenting and the window's services are in
// present.cpp and window_services.cpp.
#include "startup.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "audio/cd.h"
#include "audio/cd_tracks.h"
#include "audio/midi.h"
#include "audio/output.h"
#include "audio/slots.h"
#include "audio_msg.h"
#include "base/cpu.h"
#include "base/report.h"
#include "base/text.h"
#include "builtins/builtins.h"
#include "cd_probe.h"
#include "cli.h"
#include "config.h"
#include "debug_log.h"
#include "error_screen.h"
#include "files/fast_file.h"
#include "files/save_folder.h"
#include "files/user_folders.h"
#include "graphics/blitter.h"
#include "graphics/display.h"
#include "host_msg.h"
#include "input/input_builtins.h"
#include "input/input_record.h"
#include "input/input_state.h"
#include "instance_lock.h"
#include "lib/dll_builtins.h"
#include "lib/menu_overlay.h"
#include "live_tools.h"
#include "media/media.h"
#include "menu_host.h"
#include "net/net.h"
#include "new_game.h"
#include "platform/audio.h"
#include "platform/backend.h"
#include "present.h"
#include "requests.h"
#include "vm/arena.h"
#include "vm/clock.h"
#include "vm/dispatch.h"
#include "vm/interp.h"
#include "vm/log.h"
#include "vm/program.h"
#include "vm/runtime.h"
#include "vm/settings.h"
#include "vm/sysvars.h"
#include "vm/threads.h"
#include "window_proc.h"
#include "window_services.h"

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

void wake_host();
void report_to_debug_window(const char* text);

// Every report goes to standard error and to the debug window when there is
// one; in a window also to the box, or, when the desktop cannot show one,
// to the error screen the loop draws.
struct ErrorBox final : ReportSink {
  void show_report(int level, const char* text) override {
    print_report(level, text);
    report_to_debug_window(text);
    if (!g_backend->interactive()) return;
    std::string utf8 = cp932_to_utf8(text);
    if (g_backend->message_box(kErrorCaption, utf8, platform::BoxButtons::Ok) !=
        platform::BoxAnswer::Unshown)
      return;
    post_error_screen(utf8);
    wake_host();
  }
  std::string kErrorCaption = cp932_to_utf8(host_msg::kErrorCaption);
};
ErrorBox g_error_box;

struct BackendSide final : WindowSide {
  // A question nobody can see is taken as a yes: the window must close.
  bool confirm_close() override {
    platform::BoxAnswer a = g_backend->message_box(cp932_to_utf8(host_msg::kConfirmCaption),
                                                   cp932_to_utf8(host_msg::kConfirmQuit),
                                                   platform::BoxButtons::OkCancel);
    return a == platform::BoxAnswer::Ok || a == platform::BoxAnswer::Unshown;
  }
  bool has_debug_window() override { return g_backend->debug_window_exists(); }
  void toggle_debug_window() override { g_backend->debug_window_toggle(); }
  void paint() override { g_backend->window_paint(); }
  void menu_changed() override { g_backend->window_menu_changed(); }
};
BackendSide g_side;

const DebugWindowOps kDebugWindow{
    [](const char* text) { g_backend->debug_window_add(cp932_to_utf8(text)); },
    [] { g_backend->debug_window_clear(); }};
DebugLog g_log;

void report_to_debug_window(const char* text) {
  if (!g_log.to_window) return;
  std::string lines = text;
  for (size_t at = 0; at < lines.size();) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    g_log.add_to_window(lines.substr(at, end - at).c_str());
    at = end + 1;
  }
}

// The frame overlay and the window's scale.
LiveTools g_live;

// The slot of the last main program started, for its result when headless.
int g_main_slot = -1;

int64_t start_program_request(int32_t, int64_t, int64_t path) {
  g_main_slot = start_program(reinterpret_cast<const char*>(path));
  return g_main_slot >= 0 ? 1 : 0;
}

void wake_host() { g_backend->wake(); }

// `exit` on a script thread: close without asking (the thread has already
// cleared Confirmation and set the stop flag).
void exit_requested() {
  g_exit_requested.store(true);
  wake_host();
}

// SIGTERM, SIGHUP and SIGINT: quit without asking, through the same
// shutdown as a normal exit (what it saves is saved). The handler only sets
// a flag; the loop sees it within one tick.
volatile sig_atomic_t g_quit_signal = 0;

void on_quit_signal(int) { g_quit_signal = 1; }

void install_quit_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_quit_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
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

// The menu bar as the window draws it.
menu::MenuOverlay g_menu_overlay{g_host.menu};

bool open_window(const Config& c, const Options& o, std::string& error) {
  int scale = 1;
  if (!o.scale.empty() && parse_scale(o.scale, scale))
    scale = opening_scale(*g_backend, scale, c.width, c.height);
  platform::WindowSpec window;
  window.title = cp932_to_utf8(c.title);
  window.width = c.width;
  window.height = c.height;
  window.resizable = c.resize != 0;
  window.accept_drops = c.debug_mode != 0;
  window.reload_key = c.debug_mode != 0;
  window.scale = scale;
  window.overlay = &g_menu_overlay;
  if (!g_backend->window_create(window, error)) return false;
  g_live = LiveTools{};
  g_live.scale = scale;
  if (o.scale == "fit") settle_fit_scale(*g_backend, g_live, c.width, c.height);
  // Headless there is no debug window: converting its texts would load the
  // text conversion module for nothing.
  if (c.debug_mode && g_backend->interactive()) {
    g_backend->debug_window_create(
        {cp932_to_utf8(host_msg::kDebugTitle), cp932_to_utf8(host_msg::kDebugReload),
         cp932_to_utf8(host_msg::kDebugClear), cp932_to_utf8(host_msg::kDebugClose)});
  }
  g_host.client_width = c.width * g_live.scale;
  g_host.client_height = c.height * g_live.scale;
  if (g_live.scale > 1) gfx::set_client_size(g_host.client_width, g_host.client_height);
  return true;
}

// Every hook through which the runtime's families call back into the host.
void install_hooks() {
  set_exit_request(exit_requested);
  set_thread_end_hook(wake_host);
  set_report_sink(&g_error_box);
  if (g_log.to_window || g_log.to_stdout) set_debug_output(&g_log);
  if (g_log.to_window) install_debug_window_ops(&kDebugWindow);
  set_request_handler(kReqStartProgram, start_program_request);
  install_presenting(g_backend);
  install_window_services(g_backend, &g_host, &g_log);
  install_menu_requests(&g_host);
  install_replay_activation(&g_host);
  g_host.side = &g_side;
}

// The same hooks out again, once the scripts have stopped.
void remove_hooks() {
  g_host.side = nullptr;
  install_replay_activation(nullptr);
  install_menu_requests(nullptr);
  remove_window_services();
  remove_presenting();
  set_request_handler(kReqStartProgram, nullptr);
  install_debug_window_ops(nullptr);
  set_debug_output(nullptr);
  set_report_sink(nullptr);
  set_thread_end_hook(nullptr);
  set_exit_request(nullptr);
}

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
  install_hooks();
  return true;
}

// ---- sound ----

std::unique_ptr<platform::AudioDevice> g_audio;
platform::SteppedAudio* g_stepped = nullptr;  // g_audio when the fixed clock drives it

// Under the built-in lock, so that the pull and the built-ins take turns:
// a streamed sound refills in the pull (audio::sound_set_stepped).
void mix_to_fixed_clock(uint64_t us) {
  std::lock_guard lock(builtin_lock());
  g_stepped->advance_to(us);
}

// The audio device, on the sound card in a window and on the clock headless:
// sounds when the configuration enables them, MIDI music and CD tracks when
// it enables those, and the sound of media files always. Recording needs 48
// kHz and runs with or without Sound (then it records no sounds), on the
// clock when no card opens.
bool start_sound(const Config& c, const Options& o, const std::string& cd_root,
                 std::string& error) {
  const bool record = !o.audio_out.empty();
  std::string why;
  if (fixed_clock()) {
    auto stepped = platform::open_stepped_audio(audio::kRecordRate, audio::sound_pull, nullptr);
    g_stepped = stepped.get();
    g_audio = std::move(stepped);
    set_fixed_clock_hook(mix_to_fixed_clock);
  } else {
    g_audio =
        g_backend->open_audio(record ? audio::kRecordRate : 0, audio::sound_pull, nullptr, why);
  }
  if (g_audio) {
    if (std::string what = g_audio->describe(); !what.empty())
      g_log.add_line(utf8_to_cp932("audio: " + what).c_str());
  } else {
    // Without a sound card: one line in the log, no box, and the mixer
    // (and a recording) runs on the clock as headless.
    g_log.add_line(
        utf8_to_cp932("audio: no device (" + why + "); the mixer runs on its own clock").c_str());
    g_audio = platform::open_clock_audio(audio::kRecordRate, audio::sound_pull, nullptr);
  }
  const int rate = g_audio ? g_audio->rate() : 0;
  audio::set_output_rate(rate);
  audio::sound_set_stepped(g_stepped != nullptr);
  if (c.sound && g_audio) audio::sound_init(rate);
  audio::midi_init(c.music != 0, rate, audio::find_soundfont(c.sound_font));
  audio::cd_init(c.cd != 0, rate, c.cd ? audio::find_disc_folder(cd_root, "") : "");
  media::media_set_output(rate);
  if (record && !audio::sound_start_recording(o.audio_out, error, g_stepped != nullptr))
    return false;
  if (g_audio) g_audio->pause(false);
  return true;
}

// The device stops pulling before the players, the mixer and the recording go.
void stop_sound() {
  if (g_stepped) {  // the last frames, up to the time the scripts ended at
    set_fixed_clock_hook(nullptr);
    mix_to_fixed_clock(fixed_clock_us());
    g_stepped = nullptr;
  }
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
  input::record_stop();
  input::replay_stop();
  runtime_teardown();
  stop_sound();
  remove_hooks();
  free_external_area();
}

// A quit signal or a key on the error screen: close as `exit` does.
void quit_without_asking() {
  g_settings.confirmation.store(0);
  g_exited = true;
  window_proc(g_host, {platform::EventKind::Close, 0, 0, {}});
}

// The error screen covers the page; before the first page, the window.
int page_or_window_width() {
  return gfx::page_width() > 0 ? gfx::page_width() : g_host.client_width;
}
int page_or_window_height() {
  return gfx::page_height() > 0 ? gfx::page_height() : g_host.client_height;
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
      // On the error screen a key (in the game's window) ends the game;
      // the reload key is the host's and never arrives as a key.
      if (error_screen_shown() && e.kind == platform::EventKind::KeyDown && e.b == 0)
        quit_without_asking();
      // A reloaded program starts under the configured title, as at start-up
      // (set before it starts: it may set its own at once).
      if (e.kind == platform::EventKind::Reload && g_settings.debug_mode.load())
        g_backend->set_title(cp932_to_utf8(g_host.config.title));
      window_proc(g_host, e);
      if (e.kind == platform::EventKind::Resized) gfx::set_client_size(e.a, e.b);
      if (e.kind == platform::EventKind::Screenshot) screenshot_to_pictures(g_log);
      if (e.kind == platform::EventKind::FrameOverlay) toggle_frame_overlay(*g_backend, g_live);
      if (e.kind == platform::EventKind::ScaleStep)
        step_scale(*g_backend, g_live, g_host, g_host.config.width, g_host.config.height);
      if (e.kind == platform::EventKind::PadAdded && !e.text.empty())
        g_log.add_line(utf8_to_cp932("pad connected: " + e.text).c_str());
    }
    serve_requests();
    if (std::string text; take_posted_error(text)) {
      show_error_screen(*g_backend, page_or_window_width(), page_or_window_height(), text);
      // Nobody can answer the close question either.
      g_settings.confirmation.store(0);
    }
    refresh_frame_overlay(*g_backend, g_live);
    // The recording's time has come even if no script reads.
    if (g_host.paused)
      input::replay_pump_paused();
    else
      input::replay_pump();
    if (g_quit_signal) {
      g_quit_signal = 0;
      quit_without_asking();
    }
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
  install_builtins();  // their argument counts, for the warnings
  return check(utf8_to_cp932(o.check_file), o.listing, o.echo) == 0 ? 0 : kExitFailure;
}

// The paths of the shell (recording, screenshot) made absolute, and a replay
// opened: a recording that cannot be replayed stops everything before it starts.
bool prepare_outputs(Options& o, std::string& error) {
  if (!o.audio_out.empty()) o.audio_out = std::filesystem::absolute(o.audio_out).string();
  if (!o.screenshot.empty()) o.screenshot = std::filesystem::absolute(o.screenshot).string();
  if (!o.record.empty()) o.record = std::filesystem::absolute(o.record).string();
  input::reset_state();
  input::reset_point_references();
  input::replay_stop();
  return o.replay.empty() || input::replay_start(o.replay, error);
}

// The MMX bit of the processor, as the configuration reads it. On x86-64 from
// the C library's record rather than cpu_info(), whose CPUID instructions are
// slow in a virtual machine (scripts that ask for the processor still run them).
bool has_mmx() {
#if defined(__x86_64__)
  return cpu::has_mmx();
#else
  return (cpu_info().features >> 23) & 1;
#endif
}

// The game's folder, its configuration and main source; the file layer
// learns where the game's writes go (a game that cannot write its folder
// keeps its own copy of the configuration, which then is the one read).
int load_game(const Options& o, const char* argv0, Launch& launch) {
  std::string error;
  if (!resolve_launch(o, executable_path(argv0), launch, error)) return fail(error, kExitUsage);
  std::error_code ec;
  const bool has_config = std::filesystem::is_regular_file(launch.config_path, ec);
  // No game named and none beside the executable: the user wants to know how.
  if (launch.rule == SourceRule::ExecutableName && !has_config) {
    std::fputs(usage_text().c_str(), stderr);
    return kExitUsage;
  }
  files::set_game_folder(launch.directory, launch.name);
  files::set_config_file(launch.config_path);
  if (!read_config(files::config_read_path(), has_mmx(), g_host.config))
    return fail("cannot read the configuration " + launch.config_path);
  g_host.main_source = main_source_path(launch, g_host.config);
  if (has_config || std::filesystem::is_regular_file(files::config_read_path(), ec)) return 0;
  apply_bare_run_defaults(g_host.config);
  // A folder with neither a configuration nor a source is no game: no window.
  std::string main = cp932_to_utf8(g_host.main_source);
  std::replace(main.begin(), main.end(), '\\', '/');
  if (!std::filesystem::is_regular_file(std::filesystem::path(launch.directory) / main, ec))
    return fail("no game in " + launch.directory, kExitUsage);
  return 0;
}

// The backend the game runs on: the null one headless, else the window's
// (loaded now when not given); the page's size and scaling go to it.
int choose_backend(const Options& o, platform::Backend* window, WindowLoader load_window) {
  const Config& c = g_host.config;
  std::string error;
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
  // A window at a whole multiple keeps its pixels square unless told otherwise.
  if (scaling_name.empty() && !o.scale.empty()) scaling = platform::Scaling::Integer;
  if (!scaling_name.empty() && !platform::parse_scaling(scaling_name, scaling))
    std::fprintf(stderr, "zav: Scaling=%s is not linear, nearest or integer; linear it is\n",
                 scaling_name.c_str());
  g_backend->set_scaling(scaling);
  attach_menu(g_host);
  return 0;
}

// What a game from an unknown source may not do. The policy is the user's:
// the command line and the user's own file; the game's configuration can
// only turn the sandbox on.
void apply_sandbox(const Options& o, const Config& c) {
  const Policy p = read_policy(files::user_config_file());
  const bool sandbox = o.sandbox || p.sandbox || c.sandbox != 0;
  g_settings.sandbox.store(sandbox ? 1 : 0);
  net::set_loopback_only(sandbox && !p.network);
  files::set_write_fence(sandbox);
}

// The window and the input devices; false with the exit code in `code`.
bool open_devices(const Config& c, const Options& o, int& code) {
  std::string error;
  if (!open_window(c, o, error)) {
    code = fail("cannot open the window: " + error);
    return false;
  }
  route_debug_lines(c, o);
  // A replay brings the keyboard it was recorded on.
  input::configure(c.input, input::replaying()               ? input::layout()
                            : g_backend->japanese_keyboard() ? input::Layout::Japanese
                                                             : input::Layout::Us);
  if (!o.record.empty() && !input::record_start(o.record, input::layout(), error)) {
    code = fail(error);
    return false;
  }
  return true;
}

// The subsystems, the main program and the loop until the game ends; the
// exit code.
int play(const Config& c, const Options& o, const std::string& cd_root) {
  std::string error;
  if (!init_subsystems(c, cd_root, error) || !start_sound(c, o, cd_root, error)) return fail(error);
  input::start_recording_clock();
  bool started =
      send_request(kReqStartProgram, 0, reinterpret_cast<int64_t>(g_host.main_source.c_str()));
  std::string shown = cp932_to_utf8(g_host.main_source);
  if (!started && !g_backend->interactive()) return fail("cannot load the main program " + shown);
  // A program that failed to load leaves the window open with nothing running.
  if (!started) std::fprintf(stderr, "zav: cannot load the main program %s\n", shown.c_str());
  if (c.full_screen == 1) switch_full_screen(g_host, true);
  int code = host_loop();
  if (!o.screenshot.empty() && !write_screenshot(o.screenshot))
    code = fail("cannot write the screenshot " + o.screenshot);
  return code;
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
  if (!o.new_game.empty()) {
    if (!write_new_game(o.new_game, error)) return fail(error, kExitUsage);
    std::printf("zav: a new game in %s; run it with: zav %s\n", o.new_game.c_str(),
                o.new_game.c_str());
    return 0;
  }
  // Before anything reads the time (the random seed at the built-ins' start).
  set_fixed_clock(o.fixed_clock);
  if (!prepare_outputs(o, error)) return fail(error, kExitUsage);
  Launch launch;
  if (int code = load_game(o, argv[0], launch)) return code;
  if (int code = choose_backend(o, window, load_window)) return code;
  const Config& c = g_host.config;
  const bool interactive = g_backend->interactive();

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
  if (!g_backend->video_init(error)) return fail("cannot open the display: " + error);

  std::string cd_root;
  // Giving up on the disc is an ordinary end in a window; headless it is a failure.
  bool ready = wait_for_cd(c, launch, cd_root);
  int code = ready || interactive ? 0 : kExitFailure;
  apply_settings(c);
  apply_sandbox(o, c);
  // Before the window shows: a signal from then on waits for the loop.
  install_quit_signals();
  if (ready && open_devices(c, o, code)) {
    open_requests(wake_host);
    code = play(c, o, cd_root);
    shutdown_subsystems();
  }
  g_backend->debug_window_destroy();
  g_backend->window_destroy();
  g_backend->video_quit();
  release_instance_lock(lock, launch.config_path);
  return code;
}

int run(int argc, char** argv, platform::Backend& window) {
  return run_on(argc, argv, &window, nullptr);
}

int run(int argc, char** argv, WindowLoader load_window) {
  return run_on(argc, argv, nullptr, load_window);
}

}  // namespace zav::host
