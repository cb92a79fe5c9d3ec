#include "config.h"

#include "files/ini.h"

namespace zav::host {
namespace {

constexpr const char* kSection = "General";

// KiB from the file to bytes. Negative sizes read as 0 and the size stays
// below 4 GiB, so the multiplication cannot wrap.
uint32_t kib(int32_t value) {
  constexpr int32_t kMaxKib = 1024 * 1024;  // 1 GiB
  if (value < 0) value = 0;
  if (value > kMaxKib) value = kMaxKib;
  return static_cast<uint32_t>(value) * 1024;
}

// One row per key of section "General": the number (or KiB, stored in
// bytes) or the text with its byte limit, and the default of a missing key.
struct KeySpec {
  const char* name;
  int32_t Config::*number = nullptr;
  uint32_t Config::*kib = nullptr;
  std::string Config::*text = nullptr;
  int32_t fallback = 0;  // numbers and KiB
  size_t size = 0;       // texts, terminating zero included
};

const KeySpec kKeys[] = {
    {.name = "DebugMode", .number = &Config::debug_mode},
    {.name = "Error", .number = &Config::error},
    {.name = "Title", .text = &Config::title, .size = kTitleSize},
    {.name = "Menu", .number = &Config::menu},
    {.name = "AutoHideMenu", .number = &Config::auto_hide_menu, .fallback = 1},
    {.name = "Resize", .number = &Config::resize},
    {.name = "Width", .number = &Config::width, .fallback = 640},
    {.name = "Height", .number = &Config::height, .fallback = 480},
    {.name = "Depth", .number = &Config::depth, .fallback = 24},
    {.name = "MMX", .number = &Config::mmx, .fallback = 1},
    {.name = "Draw", .number = &Config::draw},
    {.name = "Sound", .number = &Config::sound},
    {.name = "Music", .number = &Config::music},
    {.name = "Input", .number = &Config::input},
    {.name = "MultipleRunning", .number = &Config::multiple_running},
    {.name = "Net", .number = &Config::net},
    {.name = "ProgramSize", .kib = &Config::program_size},
    {.name = "StackSize", .kib = &Config::stack_size, .fallback = 64},
    {.name = "HeapSize", .kib = &Config::heap_size, .fallback = 1024},
    {.name = "CD", .number = &Config::cd},
    {.name = "CD-ROM", .text = &Config::cd_rom, .size = kCdKeySize},
    {.name = "CD-DIR", .text = &Config::cd_dir, .size = kCdKeySize},
    {.name = "GlobalFocus", .number = &Config::global_focus, .fallback = 1},
    {.name = "GlobalSound", .number = &Config::global_sound, .fallback = 1},
    {.name = "Confirmation", .number = &Config::confirmation, .fallback = 1},
    {.name = "FullScreen", .number = &Config::full_screen, .fallback = -1},
    {.name = "Execute", .text = &Config::execute, .size = kExecuteSize},
    // Our own keys.
    {.name = "CD-ROM-Path", .text = &Config::cd_rom_path, .size = 4096},
    {.name = "Scaling", .text = &Config::scaling, .size = 64},
    {.name = "SoundFont", .text = &Config::sound_font, .size = 4096},
    // A game may ask for the sandbox, never for more freedom in it: what
    // it may reach is the user's (read_policy).
    {.name = "Sandbox", .number = &Config::sandbox},
};

}  // namespace

bool read_config(const std::string& path, bool has_mmx, Config& c) {
  ini::IniFile f;
  c = Config{};
  if (!ini::load(path, f)) return false;
  for (const KeySpec& k : kKeys) {
    if (k.number) c.*k.number = ini::get_int(f, kSection, k.name, k.fallback);
    if (k.kib) c.*k.kib = kib(ini::get_int(f, kSection, k.name, k.fallback));
    if (k.text) c.*k.text = ini::get_string(f, kSection, k.name, "", k.size);
  }

  if (!has_mmx) c.mmx = 0;
  // A zero stack would make every load fail; treat it as absent.
  if (c.stack_size == 0) c.stack_size = kib(64);
  if (!c.cd_dir.empty() && c.cd_dir.back() != '\\' && c.cd_dir.back() != '/') {
    // Keep the separator inside the key's byte limit.
    c.cd_dir = std::string(ini::cut_cp932(c.cd_dir, kCdKeySize - 2)) + "\\";
  }
  if (!(c.draw && c.menu)) c.auto_hide_menu = 0;
  // A window needs a size; nonsense sizes fall back to the defaults.
  if (c.width <= 0 || c.width > 16384) c.width = 640;
  if (c.height <= 0 || c.height > 16384) c.height = 480;
  return true;
}

Policy read_policy(const std::string& path) {
  Policy p;
  ini::IniFile f;
  if (path.empty() || !ini::load(path, f)) return p;
  p.sandbox = ini::get_int(f, kSection, "Sandbox", 0) != 0;
  p.network = ini::get_int(f, kSection, "SandboxNetwork", 0) != 0;
  return p;
}

std::vector<std::string> config_key_names() {
  std::vector<std::string> names;
  for (const KeySpec& k : kKeys) names.push_back(k.name);
  return names;
}

void apply_bare_run_defaults(Config& c) {
  c.error = 2;
  c.debug_mode = 1;
  c.confirmation = 0;
}

std::string default_main_source(const std::string& name) { return name + "\\" + name + ".c"; }

}  // namespace zav::host
