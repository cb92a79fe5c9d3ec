// Shared pieces for tests that run machine code: a report sink that records
// what the runtime reported, and a fixture that assembles a program into a
// fresh context and runs it slice by slice.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "assembler.h"
#include "base/report.h"
#include "vm/fault.h"
#include "vm/interp.h"
#include "vm/program.h"

namespace zav::test {

// Reads one byte of script memory under a guard; returns the faulting
// address, or 0 when the read did not fault.
inline Addr guarded_read(Addr where) {
  FaultGuard guard;
  fault::enter(&guard);
  if (_setjmp(guard.env) == 0) {
    (void)*arena::host_as<volatile uint8_t>(where);
    fault::leave(&guard);
    return 0;
  }
  return guard.addr;
}

struct CapturedReport {
  int level;
  std::string text;  // cp932
};

// Reports may come from several script threads at once.
struct CaptureSink final : ReportSink {
  std::mutex lock;
  std::vector<CapturedReport> reports;
  void show_report(int level, const char* text) override {
    std::lock_guard guard(lock);
    reports.push_back({level, text});
  }
};

class VmTest : public ::testing::Test {
 protected:
  CaptureSink sink;
  VmContext* ctx = nullptr;

  void SetUp() override {
    ASSERT_TRUE(arena::init());
    g_stop_flag.store(0);
    set_report_sink(&sink);
    set_report_threshold(2);
  }
  void TearDown() override {
    free_context(ctx);
    set_trap_dispatcher(nullptr);
    set_report_sink(nullptr);
    set_report_threshold(0);
    g_stop_flag.store(0);
  }

  // Assembles `source` at the start of a new image of `image_size` bytes.
  VmContext* load(const std::string& source, uint32_t image_size = 4096,
                  uint32_t stack_size = 1024) {
    VmContext* c = create_context(image_size, stack_size);
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    Assembled a = assemble(source, c->image_base);
    EXPECT_EQ(a.error, "");
    EXPECT_LE(a.bytes.size(), image_size);
    std::copy(a.bytes.begin(), a.bytes.end(), arena::host(c->image_base));
    labels = a.labels;
    return c;
  }

  // Runs slices until the context stops running or the stop flag is set.
  int run(VmContext* c, int max_slices = 1'000'000) {
    int slices = 0;
    while (c->status == kRunning && !g_stop_flag.load() && slices < max_slices) {
      run_slice(c);
      ++slices;
    }
    return slices;
  }

  // The single report's text, or "" when there was none.
  std::string only_report() {
    EXPECT_EQ(sink.reports.size(), 1u);
    return sink.reports.empty() ? "" : sink.reports[0].text;
  }

  uint32_t label(const std::string& name) { return labels.at(name); }

  // Script memory as words; labels need not be aligned.
  static uint32_t peek32(Addr a) {
    uint32_t v;
    std::memcpy(&v, arena::host(a), 4);
    return v;
  }
  static void poke32(Addr a, uint32_t v) { std::memcpy(arena::host(a), &v, 4); }

  std::map<std::string, uint32_t> labels;
};

}  // namespace zav::test
