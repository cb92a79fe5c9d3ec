// For tests that run the real executable in a window on a virtual X
// server: xdotool and the files a game leaves to say what it saw.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "zav_process.h"

namespace zav::test {

// A script function the window games call to leave a file saying what they
// saw, for wait_for_file.
inline constexpr const char* kNoteScript = R"(
void note(char *name) {
  int f;
  f = fopen(name, "w");
  fputs("1", f);
  fclose(f);
}
)";

inline bool have_xdotool() { return access("/usr/bin/xdotool", X_OK) == 0; }

// Runs a tool on `display`; its exit code, and its output in `out`.
inline int run_x_tool(const std::string& display, std::vector<std::string> args,
                      std::string* out = nullptr) {
  ScratchDir io;
  int code = wait_exit(spawn(io, std::move(args), display), 10000);
  if (out) *out = io.read("stdout");
  return code;
}

inline int xdotool(const std::string& display, std::vector<std::string> args,
                   std::string* out = nullptr) {
  args.insert(args.begin(), "/usr/bin/xdotool");
  return run_x_tool(display, std::move(args), out);
}

inline bool wait_for_file(const ScratchDir& dir, const char* name, int ms = 8000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (std::filesystem::exists(dir.path / name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Ends a game left running by a failed assertion.
struct Reaper {
  pid_t& pid;
  ~Reaper() {
    if (pid > 0) wait_exit(pid, 0);
  }
};

}  // namespace zav::test
