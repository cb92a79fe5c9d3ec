// Calls script-library handlers directly: arguments are words in an arena
// block, strings and buffers arena blocks, and a context stands in for the
// calling script so that a memory-access error can be seen on it.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "vm/builtin.h"
#include "vm/dispatch.h"
#include "vm/interp.h"
#include "vm_fixture.h"
#include "vm_msg.h"

namespace zav::test {

class LibTest : public ::testing::Test {
 protected:
  CaptureSink sink;
  VmContext ctx{};

  void SetUp() override {
    ASSERT_TRUE(arena::init());
    g_stop_flag.store(0);
    set_report_sink(&sink);
    set_report_threshold(2);
    set_current_context(&ctx);
    args_ = block(kArgWords * 4);
  }
  void TearDown() override {
    for (Addr a : owned_) arena::free(a);
    set_current_context(nullptr);
    set_report_sink(nullptr);
    set_report_threshold(0);
    g_stop_flag.store(0);
  }

  // A zeroed block the fixture frees afterwards.
  Addr block(uint32_t size) {
    Addr a = arena::alloc_zeroed(size);
    EXPECT_NE(a, 0u);
    owned_.push_back(a);
    return a;
  }
  // The string with its terminator, in a block of at least `room` bytes.
  Addr str(const std::string& s, uint32_t room = 0) {
    Addr a = block(std::max<uint32_t>(room, static_cast<uint32_t>(s.size()) + 1));
    std::memcpy(arena::host(a), s.c_str(), s.size() + 1);
    return a;
  }
  static std::string text(Addr a) { return reinterpret_cast<const char*>(arena::host(a)); }
  static std::string bytes(Addr a, uint32_t n) {
    return std::string(reinterpret_cast<const char*>(arena::host(a)), n);
  }
  static uint32_t word(Addr a) {
    uint32_t v;
    std::memcpy(&v, arena::host(a), 4);
    return v;
  }
  static void set_word(Addr a, uint32_t v) { std::memcpy(arena::host(a), &v, 4); }
  static uint32_t f(float x) { return std::bit_cast<uint32_t>(x); }
  static float as_float(int32_t w) { return std::bit_cast<float>(w); }

  // Calls a handler as the dispatcher does, with the given argument words in
  // one argument block made at set-up (so calls allocate nothing).
  int32_t call(BuiltinHandler h, std::initializer_list<uint32_t> words) {
    EXPECT_LE(words.size(), kArgWords);
    std::memset(arena::host(args_), 0, kArgWords * 4);
    uint32_t k = 0;
    for (uint32_t w : words) set_word(args_ + 4 * k++, w);
    int32_t result = 0;
    run_handler(h, args_, &result);
    return result;
  }

  // The call stopped the script with its memory-access error; clears it.
  bool took_access_error() {
    bool failed = ctx.status == kFailed && g_stop_flag.load() == 1 && !sink.reports.empty() &&
                  sink.reports.back().text == vm_msg::kErrMemoryAccess;
    ctx.status = kRunning;
    g_stop_flag.store(0);
    sink.reports.clear();
    return failed;
  }
  bool clean() const { return ctx.status == kRunning && sink.reports.empty(); }

 private:
  static constexpr uint32_t kArgWords = 16;
  std::vector<Addr> owned_;
  Addr args_ = 0;
};

}  // namespace zav::test
