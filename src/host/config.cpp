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

}  // namespace

bool read_config(const std::string& path, bool has_mmx, Config& c) {
  ini::IniFile f;
  c = Config{};
  if (!ini::load(path, f)) return false;
  auto num = [&](const char* key, int32_t fallback) {
    return ini::get_int(f, kSection, key, fallback);
  };
  auto text = [&](const char* key, size_t size) {
    return ini::get_string(f, kSection, key, "", size);
  };

  c.debug_mode = num("DebugMode", 0);
  c.error = num("Error", 0);
  c.title = text("Title", kTitleSize);
  c.menu = num("Menu", 0);
  c.auto_hide_menu = num("AutoHideMenu", 1);
  c.resize = num("Resize", 0);
  c.width = num("Width", 640);
  c.height = num("Height", 480);
  c.depth = num("Depth", 24);
  c.mmx = has_mmx ? num("MMX", 1) : 0;
  c.draw = num("Draw", 0);
  c.sound = num("Sound", 0);
  c.music = num("Music", 0);
  c.input = num("Input", 0);
  c.multiple_running = num("MultipleRunning", 0);
  c.net = num("Net", 0);
  c.sandbox = num("Sandbox", 0);
  c.sandbox_network = num("SandboxNetwork", 0);
  c.program_size = kib(num("ProgramSize", 0));
  // A zero stack would make every load fail; treat it as absent.
  int32_t stack = num("StackSize", 64);
  c.stack_size = kib(stack > 0 ? stack : 64);
  c.heap_size = kib(num("HeapSize", 1024));
  c.cd = num("CD", 0);
  c.cd_rom = text("CD-ROM", kCdKeySize);
  c.cd_dir = text("CD-DIR", kCdKeySize);
  if (!c.cd_dir.empty() && c.cd_dir.back() != '\\' && c.cd_dir.back() != '/') {
    // Keep the separator inside the key's byte limit.
    c.cd_dir = std::string(ini::cut_cp932(c.cd_dir, kCdKeySize - 2)) + "\\";
  }
  c.global_focus = num("GlobalFocus", 1);
  c.global_sound = num("GlobalSound", 1);
  c.confirmation = num("Confirmation", 1);
  c.full_screen = num("FullScreen", -1);
  c.execute = text("Execute", kExecuteSize);
  c.cd_rom_path = ini::get_string(f, kSection, "CD-ROM-Path", "", 4096);
  c.scaling = ini::get_string(f, kSection, "Scaling", "", 64);
  c.sound_font = ini::get_string(f, kSection, "SoundFont", "", 4096);

  if (!(c.draw && c.menu)) c.auto_hide_menu = 0;
  // A window needs a size; nonsense sizes fall back to the defaults.
  if (c.width <= 0 || c.width > 16384) c.width = 640;
  if (c.height <= 0 || c.height > 16384) c.height = 480;
  return true;
}

std::string default_main_source(const std::string& name) { return name + "\\" + name + ".c"; }

}  // namespace zav::host
