#include "user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "host_open.h"
#include "save_folder.h"

namespace zav::files {
namespace {

std::string home() {
  if (const char* h = std::getenv("HOME"); h && *h == '/') return h;
  passwd pw, *found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

// An XDG base directory: the variable when it holds an absolute path, else
// the fallback below the home folder.
std::string base_dir(const char* variable, const char* below_home) {
  if (const char* v = std::getenv(variable); v && *v == '/') return v;
  std::string h = home();
  return h.empty() ? std::string() : h + "/" + below_home;
}

// A user directory from user-dirs.dirs (XDG_<KEY>_DIR="$HOME/..."); as the
// xdg-user-dir tool does, the desktop falls back to ~/Desktop and the others
// to the home folder.
std::string user_dir(std::string_view key) {
  std::string h = home();
  std::string config = base_dir("XDG_CONFIG_HOME", ".config");
  std::ifstream in(config + "/user-dirs.dirs");
  std::string want = "XDG_" + std::string(key) + "_DIR=";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(want, 0) != 0) continue;
    std::string value = line.substr(want.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) value = h + value.substr(5);
    if (!value.empty() && value.front() == '/') return value;
  }
  if (h.empty()) return {};
  return key == "DESKTOP" ? h + "/Desktop" : h;
}

// Stand-ins for the system's own folders, made when first asked for (not
// in the sandbox: they lie outside the folders it may write).
std::string stand_in(const char* below) {
  std::string data = data_home();
  if (data.empty()) return {};
  std::string dir = data + "/zav/" + below;
  if (!write_allowed(dir)) return dir;
  return make_folders(dir) ? dir : std::string();
}

}  // namespace

std::string data_home() { return base_dir("XDG_DATA_HOME", ".local/share"); }

std::string config_home() { return base_dir("XDG_CONFIG_HOME", ".config"); }

std::string user_config_file() {
  std::string config = config_home();
  return config.empty() ? config : config + "/zav/zav.cfg";
}

std::string special_folder(int32_t number) {
  switch (number) {
    case 0x00:  // desktop
    case 0x10:  // desktop directory
    case 0x19:  // common desktop directory
      return user_dir("DESKTOP");
    case 0x05:  // personal ("My Documents")
      return user_dir("DOCUMENTS");
    case 0x2E:  // common documents
      return user_dir("PUBLICSHARE");
    case 0x0D:  // my music
    case 0x35:  // common music
      return user_dir("MUSIC");
    case 0x0E:  // my video
    case 0x37:  // common video
      return user_dir("VIDEOS");
    case 0x27:  // my pictures
    case 0x36:  // common pictures
      return user_dir("PICTURES");
    case 0x15:  // templates
      return user_dir("TEMPLATES");
    case 0x1A:  // application data
    case 0x1C:  // local application data
    case 0x23:  // common application data
      return data_home();
    case 0x14: {  // fonts
      std::string d = data_home();
      return d.empty() ? d : d + "/fonts";
    }
    case 0x20:  // internet cache
      return base_dir("XDG_CACHE_HOME", ".cache");
    case 0x28:  // the user's profile
      return home();
    case 0x24:  // the system folder
      return stand_in("windows");
    case 0x25:  // the system's library folder
      return stand_in("windows/system32");
    default: return {};
  }
}

}  // namespace zav::files
