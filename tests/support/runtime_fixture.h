// A fixture for tests that run whole programs on script threads with the
// runtime's built-in table: programs are assembled from text, the program
// loader serves them by path, and `{OUT}` in a source stands for the address
// of a shared 256-byte result area the test reads back.
#pragma once

#include <chrono>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "builtins/builtin_table.h"
#include "builtins/builtins.h"
#include "vm/dispatch.h"
#include "vm/runtime.h"
#include "vm/settings.h"
#include "vm/threads.h"
#include "vm_fixture.h"

namespace zav::test {

// "name: trap n / ret" for every built-in, so programs can `call name`.
// The names come from a plain array: an expression per row would make every
// file that includes this fixture slow to compile.
inline std::string builtin_stubs() {
  static constexpr const char* kNames[] = {
#define X(name, handler, ret, params, comment) #name,
      ZAV_BUILTINS(X)
#undef X
  };
  std::string s;
  for (size_t n = 0; n < std::size(kNames); ++n)
    s += std::string(kNames[n]) + "_: trap " + std::to_string(n) + "\nret\n";
  return s;
}

class RuntimeTest : public VmTest {
 protected:
  static inline std::map<std::string, std::string> programs;
  static inline RuntimeTest* self = nullptr;
  Addr out = 0;

  void SetUp() override {
    VmTest::SetUp();
    install_builtins();
    runtime_reset();
    programs.clear();
    self = this;
    set_program_loader([](const std::string& path) -> VmContext* {
      auto it = programs.find(path);
      return it == programs.end() ? nullptr : self->build(it->second);
    });
    out = arena::alloc_zeroed(256);
  }
  void TearDown() override {
    stop_all_scripts();
    runtime_teardown();
    set_program_loader(nullptr);
    set_exit_request(nullptr);
    g_settings.debug_mode.store(0);
    arena::free(out);
    VmTest::TearDown();
  }

 public:
  // Assembles `source` (plus the built-in stubs) into a new context.
  VmContext* build(const std::string& source, uint32_t stack_size = 4096) {
    std::string text = source;
    for (size_t at; (at = text.find("{OUT}")) != std::string::npos;)
      text.replace(at, 5, std::to_string(out));
    return load(text + "\n" + builtin_stubs(), 8192, stack_size);
  }

 protected:
  int start(const std::string& source) {
    VmContext* c = build(source);
    int index = start_script_thread(c);
    if (index < 0) free_context(c);
    return index;
  }

  // Waits until every script thread has ended; false after `ms`.
  bool wait_all(int ms = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (live_thread_count() > 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  uint32_t out_word(int k) { return peek32(out + 4 * k); }
};

}  // namespace zav::test
