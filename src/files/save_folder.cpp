#include "save_folder.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <mutex>

#include "atomic_file.h"
#include "host_open.h"
#include "path_map.h"
#include "user_folders.h"

namespace zav::files {
namespace {

namespace fs = std::filesystem;

struct State {
  std::string game_dir;   // real path, no trailing separator
  std::string own_dir;    // $XDG_DATA_HOME/zav/<name>: the game's folder of its own
  bool redirect = false;  // writes go to own_dir
  std::string config;     // host path of the configuration file
};

std::mutex g_mutex;
State g_state;
std::atomic<bool> g_redirect{false};  // g_state.redirect, read without the lock on every open
std::atomic<void (*)(const std::string&)> g_notice{nullptr};
std::atomic<bool> g_noticed{false};

State state() {
  std::lock_guard lock(g_mutex);
  return g_state;
}

bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

bool is_dir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder name from the game's name: no separators, never "." or "..".
std::string folder_name(std::string name) {
  for (char& c : name)
    if (c == '/') c = '_';
  return name.empty() || name == "." || name == ".." ? std::string("game") : name;
}

bool is_absolute(std::string_view cp932) {
  if (!cp932.empty() && is_separator(cp932[0])) return true;
  return cp932.size() >= 2 && cp932[1] == ':' && std::isalpha(static_cast<unsigned char>(cp932[0]));
}

// More ".." components than folders before them: the path leaves its base.
bool climbs_out(std::string_view cp932) {
  std::string spelled = host_spelling(cp932);
  int depth = 0;
  size_t pos = 0;
  while (pos <= spelled.size()) {
    size_t end = spelled.find('/', pos);
    if (end == std::string::npos) end = spelled.size();
    std::string_view comp(spelled.data() + pos, end - pos);
    if (comp == "..") {
      if (--depth < 0) return true;
    } else if (!comp.empty() && comp != ".") {
      ++depth;
    }
    pos = end + 1;
  }
  return false;
}

// The save folder's counterpart of the current directory for `cp932`, or ""
// when the path is not redirected.
std::string redirect_base(const State& s, std::string_view cp932) {
  if (!s.redirect || is_absolute(cp932) || climbs_out(cp932)) return {};
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return {};
  std::string_view here = cwd;
  if (here == s.game_dir) return s.own_dir;
  if (here.size() > s.game_dir.size() && here.substr(0, s.game_dir.size()) == s.game_dir &&
      here[s.game_dir.size()] == '/')
    return s.own_dir + std::string(here.substr(s.game_dir.size()));
  return {};
}

void notice_once(const std::string& folder) {
  if (g_noticed.exchange(true)) return;
  if (auto* notice = g_notice.load()) notice(folder);
}

bool folder_writable(const std::string& path) { return writable(folder_of(path)); }

// The copy of the configuration in the game's own folder; "" without one.
std::string config_copy(const State& s) {
  if (s.own_dir.empty() || s.config.empty()) return {};
  return s.own_dir + "/" + fs::path(s.config).filename().string();
}

}  // namespace

void set_game_folder(const std::string& game_dir, const std::string& game_name) {
  State s;
  char real[PATH_MAX];
  s.game_dir = realpath(game_dir.c_str(), real) ? std::string(real) : game_dir;
  std::string data = data_home();
  if (!data.empty()) s.own_dir = data + "/zav/" + folder_name(game_name);
  s.redirect = !writable(s.game_dir) && !s.own_dir.empty();
  {
    std::lock_guard lock(g_mutex);
    s.config = g_state.config;
    g_state = s;
    g_redirect.store(s.redirect);
  }
  g_noticed.store(false);
  // What killed writes left where this run will write.
  if (!s.redirect) {
    sweep_stale_temps(s.game_dir, true);
  } else if (is_dir(s.own_dir)) {
    sweep_stale_temps(s.own_dir, true);
  }
}

void clear_game_folder() {
  std::lock_guard lock(g_mutex);
  g_state = State{};
  g_redirect.store(false);
  g_noticed.store(false);
}

std::string save_folder() {
  State s = state();
  return s.redirect ? s.own_dir : std::string();
}

std::string saved_path(std::string_view cp932) {
  if (!g_redirect.load()) return {};
  std::string base = redirect_base(state(), cp932);
  return base.empty() ? base : host_path(cp932, base);
}

std::string read_path(std::string_view cp932) {
  std::string saved = saved_path(cp932);
  return !saved.empty() && exists(saved) ? saved : host_path(cp932);
}

namespace {

std::atomic<bool> g_fence{false};

// `path` lies in `dir`, both resolved through symbolic links (a dangling
// link's target included: a write through it creates the target).
bool inside(const std::string& path, const std::string& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  std::string resolved = resolve_links(path);
  if (resolved.empty()) return false;  // a loop of links leads nowhere allowed
  std::string p = fs::weakly_canonical(fs::absolute(resolved, ec), ec).string();
  std::string d = fs::weakly_canonical(dir, ec).string();
  if (ec || p.empty() || d.empty()) return false;
  return p == d || (p.size() > d.size() && p.compare(0, d.size(), d) == 0 && p[d.size()] == '/');
}

std::string unfenced_write_path(std::string_view cp932, bool keep_contents);

}  // namespace

void set_write_fence(bool on) { g_fence.store(on); }

bool write_allowed(const std::string& host) {
  if (!g_fence.load()) return true;
  State s = state();
  return inside(host, s.game_dir) || inside(host, s.own_dir);
}

std::string write_path(std::string_view cp932, bool keep_contents) {
  if (!g_fence.load()) return unfenced_write_path(cp932, keep_contents);
  // Checked before anything is made or copied in the save folder.
  State s = state();
  std::string base = g_redirect.load() ? redirect_base(s, cp932) : std::string();
  std::string where = base.empty() ? host_path(cp932) : host_path(cp932, base);
  if (!write_allowed(where)) return {};
  return unfenced_write_path(cp932, keep_contents);
}

namespace {

std::string unfenced_write_path(std::string_view cp932, bool keep_contents) {
  if (!g_redirect.load()) return host_path(cp932);
  State s = state();
  std::string base = redirect_base(s, cp932);
  if (base.empty()) return host_path(cp932);
  std::string saved = host_path(cp932, base);
  if (exists(saved)) return saved;
  std::string game_side = host_path(cp932);
  std::string folder = folder_of(saved);
  // A folder missing in the game folder too: the write fails as it would there.
  if (!is_dir(folder) && is_dir(folder_of(game_side))) make_folders(folder);
  notice_once(s.own_dir);
  if (keep_contents && exists(game_side) && !copy_to_new_file(game_side, saved)) return {};
  return saved;
}

}  // namespace

void set_config_file(const std::string& host_path) {
  std::lock_guard lock(g_mutex);
  g_state.config = host_path;
}

std::string config_read_path() {
  State s = state();
  std::string copy = config_copy(s);
  return !copy.empty() && exists(copy) ? copy : s.config;
}

std::string config_write_path() {
  State s = state();
  std::string copy = config_copy(s);
  if (copy.empty()) return s.config;
  // In place while the configuration's folder takes writes and no copy exists yet.
  if (!exists(copy) && folder_writable(s.config) && (!exists(s.config) || writable(s.config)))
    return s.config;
  make_folders(s.own_dir);
  notice_once(s.own_dir);
  return copy;
}

void set_save_notice(void (*notice)(const std::string& folder)) { g_notice.store(notice); }

}  // namespace zav::files
