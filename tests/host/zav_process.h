// Running the real executable from a test: spawned with its output in
// files, waited for with a time limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host_fixture.h"

extern char** environ;

namespace zav::test {

struct Outcome {
  int code = -1;
  std::string out, err;
};

// Starts `args` with stdout and stderr into files of `dir`; the pid or -1.
// In a cross build the program runs under the build's emulator, as this test does.
inline pid_t spawn(const ScratchDir& dir, std::vector<std::string> args,
                   const std::string& display = "") {
#ifdef ZAV_TEST_EMULATOR
  args.insert(args.begin(), ZAV_TEST_EMULATOR);
#endif
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("DISPLAY=", 0) != 0) env_text.push_back(*e);
  // fontconfig's own leak (tests/lsan.supp) when the executable draws text.
  env_text.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" ZAV_LSAN_SUPP);
  if (!display.empty()) {
    env_text.push_back("DISPLAY=" + display);
    // The X libraries SDL loads keep a few blocks to the end and are unloaded
    // by then, so a leak checker cannot tell them apart from ours.
    env_text.push_back("ASAN_OPTIONS=detect_leaks=0");
  }
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, (dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&fa, 2, (dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Waits for `pid` at most `ms` (several times that for an emulated program);
// the exit code, or -1 after killing it.
inline int wait_exit(pid_t pid, int ms = 10000) {
#ifdef ZAV_TEST_EMULATOR
  ms *= 8;
#endif
  int status = 0;
  for (int waited = 0; waited < ms; waited += 5) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

inline Outcome run_zav(std::vector<std::string> args) {
  ScratchDir io;
  args.insert(args.begin(), ZAV_EXE);
  Outcome r;
  pid_t pid = spawn(io, args);
  if (pid < 0) return r;
  r.code = wait_exit(pid);
  r.out = io.read("stdout");
  r.err = io.read("stderr");
  return r;
}

}  // namespace zav::test
