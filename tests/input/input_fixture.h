// Input tests: events go through the host's window procedure, as the
// window's do, and the built-ins are called with argument words in script
// memory, on behalf of a script thread the test chooses.
#pragma once

#include <cstring>
#include <initializer_list>

#include "host/window_proc.h"
#include "input/input_builtins.h"
#include "input/input_record.h"
#include "input/input_state.h"
#include "vm/builtin.h"
#include "vm/context.h"
#include "vm/dispatch.h"
#include "vm/settings.h"
#include "vm_fixture.h"

namespace zav::test {

class InputTest : public VmTest {
 protected:
  host::HostState h;
  Addr args = 0;
  Addr buf = 0;
  VmContext thread_ctx{};

  void SetUp() override {
    VmTest::SetUp();
    g_settings.global_focus.store(1);  // deactivation pauses nothing
    input::reset_state();
    input::reset_point_references();
    input::replay_stop();
    input::configure(0, input::Layout::Us);
    args = arena::alloc_zeroed(64);
    buf = arena::alloc_zeroed(1024);
    as_thread(0);
  }
  void TearDown() override {
    set_current_context(nullptr);
    input::reset_state();
    input::configure(0, input::Layout::Us);
    arena::free(args);
    arena::free(buf);
    VmTest::TearDown();
  }

  // The built-ins run on behalf of script thread `slot`.
  void as_thread(int slot) {
    thread_ctx.owner = slot;
    set_current_context(&thread_ctx);
  }

  void send(platform::EventKind kind, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0) {
    platform::Event e{kind, a, b, {}};
    e.c = c;
    e.d = d;
    host::window_proc(h, e);
  }

  int32_t call(BuiltinHandler f, std::initializer_list<uint32_t> words) {
    int k = 0;
    for (uint32_t w : words) std::memcpy(arena::host(args + 4 * k++), &w, 4);
    return f(args);
  }

  const uint8_t* bytes() { return arena::host(buf); }
  int32_t word(int k) {
    int32_t v;
    std::memcpy(&v, arena::host(buf + 4 * k), 4);
    return v;
  }
  void fill_buf(uint8_t v) { std::memset(arena::host(buf), v, 1024); }
};

}  // namespace zav::test
