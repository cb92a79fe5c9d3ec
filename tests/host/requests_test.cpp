// Requests from script threads to the host thread, and the debug lines that
// travel that way.
#include "host/requests.h"

#include <atomic>
#include <thread>
#include <vector>

#include "host/debug_log.h"
#include "host/window_proc.h"
#include "runtime_fixture.h"
#include "vm/log.h"

namespace zav::test {
namespace {

std::atomic<int> g_lines{0};
std::atomic<int> g_clears{0};
const host::DebugWindowOps kCountingWindow{[](const char*) { g_lines.fetch_add(1); },
                                           [] { g_clears.fetch_add(1); }};

class RequestsTest : public RuntimeTest {
 protected:
  host::DebugLog log;
  void SetUp() override {
    RuntimeTest::SetUp();
    g_lines = 0;
    g_clears = 0;
    host::open_requests(nullptr);
  }
  void TearDown() override {
    host::stop_scripts();
    set_debug_output(nullptr);
    host::install_debug_window_ops(nullptr);
    host::close_requests();
    RuntimeTest::TearDown();
  }
};

TEST_F(RequestsTest, HandlerResultReachesTheSender) {
  host::set_request_handler(host::kReqHostInfo,
                            [](int32_t n, int64_t w, int64_t l) -> int64_t { return n + w * l; });
  std::atomic<int64_t> got{-1};
  std::thread sender([&] { got = host::send_request(host::kReqHostInfo, 3, 4); });
  while (got.load() < 0) host::wait_for_requests(1) && host::serve_requests();
  sender.join();
  EXPECT_EQ(got.load(), 212);
  // On the host thread the handler runs at once.
  EXPECT_EQ(host::send_request(host::kReqHostInfo, 1, 1), 201);
  host::set_request_handler(host::kReqHostInfo, nullptr);
  EXPECT_EQ(host::send_request(host::kReqHostInfo, 1, 1), 0);  // no handler
  EXPECT_EQ(host::send_request(0), 0);                         // out of range
  EXPECT_EQ(host::send_request(201), 0);
}

TEST_F(RequestsTest, ClosedQueueAnswersZeroAndReleasesWaiters) {
  host::set_request_handler(host::kReqHostInfo,
                            [](int32_t, int64_t, int64_t) -> int64_t { return 5; });
  std::atomic<int64_t> got{-1};
  std::thread sender([&] { got = host::send_request(host::kReqHostInfo); });
  ASSERT_TRUE(host::wait_for_requests(5000));
  host::close_requests();  // queued but never served
  sender.join();
  EXPECT_EQ(got.load(), 0);
  EXPECT_EQ(host::send_request(host::kReqHostInfo), 0);
  host::set_request_handler(host::kReqHostInfo, nullptr);
}

// Every thread writes debug lines in a loop, each one a request that holds
// the built-in lock until the host has served it; the host then stops them
// all while they are blocked on it.
TEST_F(RequestsTest, StoppingScriptsWhileTheyWaitOnTheHost) {
  log.to_window = true;
  set_debug_output(&log);
  host::install_debug_window_ops(&kCountingWindow);
  programs["main.c"] = R"(
      enter 0
    again:
      movl r1, $text
      push r1
      call log_out_
      add r7, $4
      movl {OUT}, r0
      jmp again
    text: .asciz "line"
  )";
  for (int i = 0; i < 8; ++i) ASSERT_GE(host::start_program("main.c"), 0);
  while (g_lines.load() < 200) host::wait_for_requests(10) && host::serve_requests();
  EXPECT_EQ(out_word(0), 1u);  // log_out's result with a window
  host::stop_scripts();
  EXPECT_EQ(live_thread_count(), 0);
}

TEST_F(RequestsTest, LogClearTravelsToTheWindow) {
  log.to_window = true;
  set_debug_output(&log);
  host::install_debug_window_ops(&kCountingWindow);
  programs["main.c"] = "enter 0\ncall log_clear_\nmovl {OUT}, r0\nleave 0";
  ASSERT_GE(host::start_program("main.c"), 0);
  while (live_thread_count() > 0) host::wait_for_requests(1) && host::serve_requests();
  EXPECT_EQ(g_clears.load(), 1);
  EXPECT_EQ(out_word(0), 1u);
}

}  // namespace
}  // namespace zav::test
