// On Linux the "shell" is the desktop's opener, xdg-open; the verbs map as
// the README lists: open (or none) runs a program or opens a document or
// URL, explore and edit open with the desktop's choice, print goes to lp.
#include "shell_builtins.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "files/path_map.h"
#include "sandbox.h"
#include "text_arg.h"
#include "vm/builtin.h"

// Passed to every spawn below, so each child starts with this process's environment.
extern char** environ;

namespace zav {
namespace {

// Pids of started children not yet reaped: spawn_program adds each new pid and reap_programs drops
// those that have finished.
std::vector<pid_t> g_children;

// Compares the last four bytes with ".exe" after folding ASCII A-Z, so "SETUP.EXE" counts and
// strings shorter than four bytes never do.
bool ends_with_exe(const std::string& s) {
  if (s.size() < 4) return false;
  std::string tail = s.substr(s.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return tail == ".exe";
}

// A regular file per stat; with `executable`, access must also grant execute permission.
bool is_file(const std::string& path, bool executable) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (!executable || ::access(path.c_str(), X_OK) == 0);
}

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The program of a command: a path (with a separator) through the file
// layer's case matching, else a name for PATH. A Windows ".exe" that is not
// there is tried without the extension.
std::string program_path(const std::string& cp932) {
  // A bare name is left to the PATH search as UTF-8, and a trailing ".exe" is always dropped:
  // "notepad.exe" becomes "notepad".
  bool has_separator = cp932.find_first_of("\\/") != std::string::npos;
  if (!has_separator) {
    std::string name = cp932_to_utf8(cp932);
    return ends_with_exe(name) ? name.substr(0, name.size() - 4) : name;
  }
  // When the mapped path is not a file and the name ends in ".exe", the bare name is tried, so
  // "bin\tool.exe" can find "bin/tool"; otherwise the mapped path is returned whether or not it
  // exists.
  std::string path = files::host_path(cp932);
  if (!is_file(path, false) && ends_with_exe(cp932)) {
    std::string bare = files::host_path(cp932.substr(0, cp932.size() - 4));
    if (is_file(bare, false)) return bare;
  }
  return path;
}

bool is_url(const std::string& s) {
  size_t colon = s.find(':');
  if (colon == std::string::npos || colon < 2) return false;  // "C:" is a drive
  for (size_t i = 0; i < colon; ++i) {
    char c = s[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i && c >= '0' && c <= '9') ||
              (i && (c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

// True means only that xdg-open started, not that the target opened.
bool open_with_desktop(const std::string& target) { return spawn_program({"xdg-open", target}); }

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

}  // namespace

namespace {

// The words after the program from `i` on, appended to `out`.
void split_rest(const std::string& line, size_t i, std::vector<std::string>& out) {
  size_t n = line.size();
  // Only space and tab separate words.
  auto blank = [&](size_t k) { return line[k] == ' ' || line[k] == '\t'; };
  std::string word;
  bool quoted = false;
  for (;;) {
    while (i < n && blank(i)) ++i;
    if (i >= n) break;
    word.clear();
    // Each word starts outside quotes; an unclosed quote runs to the end of the line and keeps
    // blanks in the word.
    quoted = false;
    while (i < n && (quoted || !blank(i))) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      // A cp932 lead byte and its trail are copied together before any backslash or quote test, so
      // a trail byte equal to '\\' or '"' stays literal.
      if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < n) {
        word.append(line, i, 2);  // a double-byte character; its second byte may be '\\'
        i += 2;
        continue;
      }
      // Backslashes are counted as a run, because their meaning depends on whether a quote
      // follows.
      size_t slashes = 0;
      while (i < n && line[i] == '\\') {
        ++slashes;
        ++i;
      }
      if (i < n && line[i] == '"') {
        // Three backslashes then a quote give one backslash and a literal quote; two give one
        // backslash and the quote toggles quoting.
        word.append(slashes / 2, '\\');
        if (slashes % 2) {
          word += '"';
        } else if (quoted && i + 1 < n && line[i + 1] == '"') {
          word += '"';  // "" inside quotes
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        word.append(slashes, '\\');
        // Backslashes not before a quote are kept as they are; the next byte joins the word only
        // if it does not end it.
        if (i < n && (quoted || !blank(i))) word += line[i++];
      }
    }
    // Pushed even when empty, so a bare "" yields an empty argument.
    out.push_back(word);
  }
}

}  // namespace

std::vector<std::string> split_arguments(const std::string& line) {
  std::vector<std::string> out;
  split_rest(line, 0, out);
  return out;
}

std::vector<std::string> split_command_line(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0, n = line.size();
  while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
  // The program: up to a blank outside quotes; quotes only group.
  std::string word;
  bool quoted = false, any = false;
  // The program word takes no backslash rules: quotes only toggle and are dropped.
  for (; i < n && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
      any = true;
    } else {
      word += line[i];
    }
  }
  // A blank line gives no words, but a quoted empty program ("") gives one empty word.
  if (word.empty() && !any) return out;
  out.push_back(word);
  split_rest(line, i, out);
  return out;
}

void reap_programs() {
  for (size_t k = 0; k < g_children.size();) {
    int status;
    // WNOHANG returns 0 while the child runs; a reaped pid or an error both remove the entry.
    if (::waitpid(g_children[k], &status, WNOHANG) != 0) {
      // Swap-with-last removal; k stays put so the moved entry is checked next.
      g_children[k] = g_children.back();
      g_children.pop_back();
    } else {
      ++k;
    }
  }
}

bool spawn_program(const std::vector<std::string>& argv) {
  // Reaping at every start keeps finished children from piling up as zombies.
  reap_programs();
  if (argv.empty() || argv[0].empty()) return false;
  std::vector<char*> args;
  // The pointers borrow argv's strings, which live until after the spawn returns.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  // glibc reports a program that cannot be executed as the spawn's error.
  int err = argv[0].find('/') == std::string::npos
                ? ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ)
                : ::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (err != 0) return false;
  // Only a started child is recorded for later reaping.
  g_children.push_back(pid);
  return true;
}

namespace bi {

int32_t exec_(Addr args) {
  std::string line;
  // An unreadable argument returns 0 before the sandbox is consulted.
  if (!text_arg(arg_u32(args, 0), line)) return 0;
  if (sandbox_refuses("exec")) return 0;
  std::vector<std::string> words = split_command_line(line);
  if (words.empty()) return 0;
  std::vector<std::string> argv;
  // The program goes through host path mapping; the other words are only converted from cp932 to
  // UTF-8.
  argv.push_back(program_path(words[0]));
  for (size_t k = 1; k < words.size(); ++k) argv.push_back(cp932_to_utf8(words[k]));
  return spawn_program(argv) ? 1 : 0;
}

int32_t shell(Addr args) {
  std::string verb, file, params;
  if (!text_arg(arg_u32(args, 0), verb, true) || !text_arg(arg_u32(args, 1), file) ||
      !text_arg(arg_u32(args, 2), params, true))
    return 0;
  if (sandbox_refuses("shell")) return 0;
  if (file.empty()) return 0;
  verb = lower(verb);
  // A URL is opened only for the open verb or none; any other verb fails.
  if (is_url(file)) {
    if (verb.empty() || verb == "open") return open_with_desktop(cp932_to_utf8(file)) ? 1 : 0;
    return 0;
  }
  std::string path = files::host_path(file);
  if (verb.empty() || verb == "open") {
    // A program runs with the parameters; anything else opens as a document.
    std::string program =
        program_path(file.find_first_of("\\/") == std::string::npos ? ".\\" + file : file);
    // Only an executable regular file runs with the parameters.
    if (is_file(program, true)) {
      std::vector<std::string> argv{program};
      for (const std::string& w : split_arguments(params)) argv.push_back(cp932_to_utf8(w));
      return spawn_program(argv) ? 1 : 0;
    }
    // A file or directory that is not runnable opens with the desktop's choice; a missing target
    // fails.
    if (!is_file(path, false) && !is_dir(path)) return 0;
    return open_with_desktop(path) ? 1 : 0;
  }
  if (verb == "explore") return is_dir(path) && open_with_desktop(path) ? 1 : 0;
  if (verb == "edit") return is_file(path, false) && open_with_desktop(path) ? 1 : 0;
  if (verb == "print") return is_file(path, false) && spawn_program({"lp", path}) ? 1 : 0;
  return 0;
}

int32_t wallpaper(Addr args) {
  std::string file;
  if (!text_arg(arg_u32(args, 0), file)) return 0;
  int32_t style = arg_i32(args, 1);
  if (sandbox_refuses("wallpaper")) return 0;
  std::string path = files::host_path(file);
  // A relative host path is made absolute so the desktop's setting does not depend on this
  // process's directory; it stays relative if getcwd fails.
  if (!path.empty() && path[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
  }
  // Desktops whose settings command we know; anywhere else nothing happens,
  // as when the settings cannot be opened.
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  std::string d = lower(desktop ? desktop : "");
  // Bit 1 wins: style 3 tiles, 2 stretches, 0 centres.
  const char* option = style & 1 ? "wallpaper" : style & 2 ? "stretched" : "centered";
  // Substring tests on the lower-cased XDG_CURRENT_DESKTOP, tried in this order; "ubuntu:GNOME"
  // matches "gnome".
  if (d.find("gnome") != std::string::npos || d.find("unity") != std::string::npos ||
      d.find("budgie") != std::string::npos) {
    std::string uri = "file://" + path;
    // Each setting is a separate spawn; none is waited for and their results are ignored.
    spawn_program({"gsettings", "set", "org.gnome.desktop.background", "picture-options", option});
    spawn_program({"gsettings", "set", "org.gnome.desktop.background", "picture-uri", uri});
    spawn_program({"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri});
  } else if (d.find("mate") != std::string::npos) {
    spawn_program({"gsettings", "set", "org.mate.background", "picture-options", option});
    spawn_program({"gsettings", "set", "org.mate.background", "picture-filename", path});
  } else if (d.find("cinnamon") != std::string::npos) {
    spawn_program(
        {"gsettings", "set", "org.cinnamon.desktop.background", "picture-options", option});
    spawn_program(
        {"gsettings", "set", "org.cinnamon.desktop.background", "picture-uri", "file://" + path});
  } else if (d.find("kde") != std::string::npos) {
    spawn_program({"plasma-apply-wallpaperimage", path});
  } else if (d.find("xfce") != std::string::npos) {
    spawn_program({"xfconf-query", "-c", "xfce4-desktop", "-p",
                   "/backdrop/screen0/monitor0/workspace0/last-image", "-s", path});
  }
  // 1 whatever the desktop and whether or not any command started.
  return 1;
}

}  // namespace bi
}  // namespace zav
