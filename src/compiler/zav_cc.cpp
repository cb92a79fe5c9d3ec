// zav-cc: compile-check and headless run of one script, for tests and the
// command line.
//
//   zav-cc --check FILE.c [--listing] [--echo]   measuring pass; messages on
//                                                standard error; exit 1 on failure
//   zav-cc --run FILE.c                          compile and run on a script
//                                                thread; log_out lines on standard
//                                                output; exit code = main's result
//
// To learn main's result after its context is gone, the program is started
// through a tiny hand-built image that `call`s it and stores what comes back.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "base/report.h"
#include "base/text.h"
#include "compiler/link.h"
#include "vm/arena.h"
#include "vm/builtins.h"
#include "vm/log.h"
#include "vm/opcodes.h"
#include "vm/program.h"
#include "vm/runtime.h"
#include "vm/settings.h"
#include "vm/threads.h"

namespace {

using namespace zav;

constexpr uint32_t kHeapSize = 1024 * 1024;  // the default HeapSize
constexpr int kCallSlot = 1;                 // `call` in the built-in table

struct StdoutLog : DebugOutput {
  void add_line(const char* text) override {
    std::string utf8 = cp932_to_utf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  void clear() override {}
};

bool g_load_failed = false;
bool g_first_load = true;
bool g_exit_requested = false;

int usage() {
  std::fprintf(stderr, "usage: zav-cc --check FILE.c [--listing] [--echo]\n"
                       "       zav-cc --run FILE.c\n");
  return 2;
}

int check(const std::string& path, bool with_listing, bool echo) {
  cc::CompileRequest request;
  std::unique_ptr<cc::FileListing> file;
  if (with_listing) {
    file = std::make_unique<cc::FileListing>(path);
    if (file->is_open()) request.listing = file.get();
  }
  request.echo_source = echo;
  return cc::compile(path, request).ok ? 0 : 1;
}

// enter 0; push $path; call stub; add r7, $4; movl [out], r0; movl [out+4], $1
// (through r0); leave 0; ret; stub: trap call; ret; then the path text.
VmContext* bootstrap(const std::string& path, Addr out) {
  uint8_t code[64];
  size_t n = 0;
  auto byte = [&](uint32_t b) { code[n++] = static_cast<uint8_t>(b); };
  auto dword = [&](uint32_t d) {
    for (int i = 0; i < 4; ++i) byte(d >> (8 * i));
  };
  uint32_t size = 64 + static_cast<uint32_t>(path.size()) + 1;
  VmContext* ctx = create_context(size, g_settings.stack_size.load());
  if (!ctx) return nullptr;
  Addr base = ctx->image_base;
  Addr stub = base + 48, text = base + 64;
  byte(OP_ENTER), dword(0);
  byte(OP_PUSHI), dword(text);
  byte(OP_CALL), dword(stub);
  byte(OP_ADDI), byte(0x77), dword(4);
  byte(OP_STL_ABS), byte(0x00), dword(out);
  byte(OP_MOVI), byte(0x00), dword(1);
  byte(OP_STL_ABS), byte(0x00), dword(out + 4);
  byte(OP_LEAVE), dword(0);
  byte(OP_RET);
  while (n < 48) byte(OP_NOP);
  byte(OP_TRAP), byte(kCallSlot), byte(0);
  byte(OP_RET);
  std::memcpy(arena::host(base), code, n);
  std::memcpy(arena::host(text), path.c_str(), path.size() + 1);
  return ctx;
}

int run(const std::string& path) {
  static StdoutLog log;
  install_builtins();
  if (!create_external_area(kHeapSize)) return 1;
  runtime_reset();
  set_debug_output(&log);
  set_exit_request([] { g_exit_requested = true; });
  set_program_loader([](const std::string& p) -> VmContext* {
    VmContext* ctx = cc::load_program_source(p, g_settings.program_size.load(), g_settings.stack_size.load());
    if (g_first_load && !ctx) g_load_failed = true;
    g_first_load = false;
    return ctx;
  });
  Addr out = arena::alloc_zeroed(8);
  VmContext* ctx = bootstrap(path, out);
  if (!ctx || !out) return 1;
  if (start_script_thread(ctx) < 0) {
    free_context(ctx);
    return 1;
  }
  while (live_thread_count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop_all_scripts();
  uint32_t result, done;
  std::memcpy(&result, arena::host(out), 4);
  std::memcpy(&done, arena::host(out + 4), 4);
  runtime_teardown();
  if (g_load_failed) return 1;
  if (g_exit_requested) return 0;
  if (!done) return 70;  // stopped by a run-time error
  return static_cast<int>(result & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string mode = argv[1];
  std::string path = utf8_to_cp932(argv[2]);
  bool with_listing = false, echo = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--listing") == 0) with_listing = true;
    else if (std::strcmp(argv[i], "--echo") == 0) echo = true;
    else return usage();
  }
  if (!arena::init()) return 1;
  set_report_threshold(1);
  if (mode == "--check") {
    if (!create_external_area(kHeapSize)) return 1;
    return check(path, with_listing, echo);
  }
  if (mode == "--run") return run(path);
  return usage();
}
