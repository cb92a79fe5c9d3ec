// zav-cc: compile-check and headless run of one script, for tests and the
// command line.
//
//   zav-cc --check FILE.c [--listing] [--echo]   measuring pass; messages on
//                                                standard error; exit 1 on failure
//   zav-cc --run FILE.c                          compile and run on a script
//                                                thread; log_out lines on standard
//                                                output; exit code = main's result
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "base/report.h"
#include "base/text.h"
#include "builtins/builtins.h"
#include "compiler/link.h"
#include "vm/arena.h"
#include "vm/log.h"
#include "vm/program.h"
#include "vm/runtime.h"
#include "vm/settings.h"
#include "vm/threads.h"

namespace {

using namespace zav;

// Runs one script file from the command line. main checks the arguments, sets up the arena and the
// report threshold, then either compiles the file once (check) or compiles, loads and runs it on a
// script thread (run). In a run, script log lines reach standard output through StdoutLog,
// converted from CP932 to UTF-8 and flushed line by line. The exit code tells how the run ended: 0
// after an exit request, 70 after a run-time error, otherwise the low byte of the result.
constexpr uint32_t kHeapSize = 1024 * 1024;  // the default HeapSize

struct StdoutLog : DebugOutput {
  void add_line(const char* text) override {
    std::string utf8 = cp932_to_utf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  void clear() override {}
};

bool g_exit_requested = false;

int usage() {
  std::fprintf(stderr,
               "usage: zav-cc --check FILE.c [--listing] [--echo]\n"
               "       zav-cc --run FILE.c\n");
  return 2;
}

int check(const std::string& path, bool with_listing, bool echo) {
  cc::CompileRequest request;
  std::unique_ptr<cc::FileListing> file;
  if (with_listing) {
    file = std::make_unique<cc::FileListing>(path);
    // The listing is attached only if its file opened; otherwise compiling goes on without one.
    if (file->is_open()) request.listing = file.get();
  }
  request.echo_source = echo;
  return cc::compile(path, request).ok ? 0 : 1;
}

int run(const std::string& path) {
  // Static, so the object stays alive after run returns.
  static StdoutLog log;
  install_builtins();
  if (!create_external_area(kHeapSize)) return 1;
  runtime_reset();
  set_debug_output(&log);
  set_exit_request([] { g_exit_requested = true; });
  cc::install_compiler();
  VmContext* ctx =
      cc::load_program_source(path, g_settings.program_size.load(), g_settings.stack_size.load());
  if (!ctx) {
    runtime_teardown();
    return 1;
  }
  int slot = start_script_thread(ctx);
  if (slot < 0) {
    free_context(ctx);
    runtime_teardown();
    return 1;
  }
  while (live_thread_count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int32_t result = 0;
  bool done = thread_result(slot, &result);
  stop_all_scripts();
  runtime_teardown();
  // An exit request wins over both the error case and the result.
  if (g_exit_requested) return 0;
  if (!done) return 70;  // stopped by a run-time error
  // Only the low byte survives: a result of 256 exits with 0, and -1 exits with 255.
  return static_cast<int>(result & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string mode = argv[1];
  // The path is turned into CP932 before it reaches the compiler.
  std::string path = utf8_to_cp932(argv[2]);
  bool with_listing = false, echo = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--listing") == 0)
      with_listing = true;
    else if (std::strcmp(argv[i], "--echo") == 0)
      echo = true;
    else
      return usage();
  }
  if (!arena::init()) return 1;
  set_report_threshold(1);
  if (mode == "--check") {
    // --check makes its external area here, while run makes its own inside run.
    if (!create_external_area(kHeapSize)) return 1;
    return check(path, with_listing, echo);
  }
  if (mode == "--run") return run(path);
  return usage();
}
