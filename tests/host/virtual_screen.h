// A virtual X server (Xvfb) whose screen the tests read back from its
// XWD dump; start() is false where Xvfb is not installed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host_fixture.h"

extern char** environ;

namespace zav::test {

// Xvfb writing its screen to a file we can read.
struct VirtualScreen {
  ScratchDir dir;
  pid_t pid = -1;
  std::string display;

  bool start() {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::vector<std::string> args = {"/usr/bin/Xvfb",
                                     "-displayfd",
                                     std::to_string(fds[1]),
                                     "-screen",
                                     "0",
                                     "1024x768x24",
                                     "-fbdir",
                                     dir.path.string(),
                                     "-wr",
                                     "-nolisten",
                                     "tcp"};
    args.push_back("-nocursor");  // the windows' cursors would show in the dumps
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    int ok = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    // The display number and a line end, once the server is ready; closing
    // the pipe before the line end is written would make the server quit.
    std::string number;
    char c;
    while (ok == 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    display = ":" + number;
    return true;
  }
  ~VirtualScreen() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  // The screen as it is now, read once for many pixels.
  struct Shot {
    std::string d;  // the XWD dump
    // The pixel at (x, y) as 0xRRGGBB; -1 when unreadable.
    int64_t pixel(int x, int y) const {
      auto be32 = [&](size_t at) {
        return at + 4 <= d.size()
                   ? (uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 |
                      uint32_t(uint8_t(d[at + 2])) << 8 | uint8_t(d[at + 3]))
                   : 0u;
      };
      uint32_t header = be32(0), bpl = be32(48), colors = be32(76);
      size_t at = header + colors * 12 + size_t(y) * bpl + size_t(x) * 4;
      if (at + 4 > d.size()) return -1;
      return (uint8_t(d[at + 2]) << 16) | (uint8_t(d[at + 1]) << 8) | uint8_t(d[at]);
    }
  };
  Shot shot() const { return Shot{dir.read("Xvfb_screen0")}; }
  int64_t pixel(int x, int y) const { return shot().pixel(x, y); }
};

}  // namespace zav::test
