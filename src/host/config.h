// The game's configuration: section "General" of `<name>.cfg`, read once at
// start-up. Sizes are stored here in bytes (the file gives KiB).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zav::host {

struct Config {
  int32_t debug_mode = 0;
  int32_t error = 0;
  std::string title;  // cp932
  int32_t menu = 0;
  int32_t auto_hide_menu = 1;
  int32_t resize = 0;
  int32_t width = 640;
  int32_t height = 480;
  int32_t depth = 24;
  int32_t mmx = 1;
  int32_t draw = 0;
  int32_t sound = 0;
  int32_t music = 0;
  int32_t input = 0;
  int32_t multiple_running = 0;
  int32_t net = 0;
  uint32_t program_size = 0;  // 0 = measure each program
  uint32_t stack_size = 64 * 1024;
  uint32_t heap_size = 1024 * 1024;
  int32_t cd = 0;
  std::string cd_rom;  // volume label the game wants present
  std::string cd_dir;  // ends in a separator unless empty
  int32_t global_focus = 1;
  int32_t global_sound = 1;
  int32_t confirmation = 1;
  int32_t full_screen = -1;
  std::string execute;      // cp932 script path; empty = the main-source rule
  std::string cd_rom_path;  // host folder standing in for the disc (our own key)
  std::string scaling;      // `Scaling` (our own key): linear, nearest or integer
  std::string sound_font;   // `SoundFont` (our own key): host path of a General MIDI soundfont
  int32_t sandbox = 0;      // `Sandbox` (ours): as --sandbox

  friend bool operator==(const Config&, const Config&) = default;
};

// Byte limits of the string keys, terminating zero included.
constexpr size_t kTitleSize = 256;
constexpr size_t kCdKeySize = 256;
constexpr size_t kExecuteSize = 260;

// Reads `path` (host path; a missing file gives every default). False only
// when the file exists and cannot be read. `has_mmx`: what the processor reports.
bool read_config(const std::string& path, bool has_mmx, Config& config);

// The user's sandbox policy, from [General] of the user's own file
// (files::user_config_file()), never from the game: `Sandbox=1` runs every
// game in the sandbox, `SandboxNetwork=1` lets a sandboxed game reach other
// machines. A missing or unreadable file gives the defaults (both off).
struct Policy {
  bool sandbox = false;
  bool network = false;
};
Policy read_policy(const std::string& path);

// The names of every key read, in the table's order (for the checks that
// each is read and documented).
std::vector<std::string> config_key_names();

// A run with no configuration file at all (one source file, a folder of
// sources) is someone trying a program: errors and file messages are shown
// (Error=2), debug output too (DebugMode=1), and closing does not ask.
void apply_bare_run_defaults(Config& config);

// The main source when `Execute` is empty: "<name>\<name>.c" (cp932).
std::string default_main_source(const std::string& name_cp932);

}  // namespace zav::host
