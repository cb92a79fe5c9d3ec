// Script threads starting, ending and being stopped at the same moment. A
// deadlocked runtime cannot be torn down, so every case runs under a
// watchdog that ends the process with a message instead of hanging.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "runtime_fixture.h"
#include "vm/interp_decoded.h"
#include "vm/jit.h"
#include "vm/vm_builtins.h"

namespace zav::test {
namespace {

// Ends the process if it outlives `seconds`, naming the test.
class Watchdog {
 public:
  explicit Watchdog(int seconds) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "?";
    thread_ = std::thread([this, name, seconds] {
      std::unique_lock lock(lock_);
      if (done_changed_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; }))
        return;
      std::fprintf(stderr, "\n%s: still running after %d s: the script threads are deadlocked\n",
                   name.c_str(), seconds);
      std::fflush(stderr);
      std::_Exit(1);
    });
  }
  ~Watchdog() {
    {
      std::lock_guard lock(lock_);
      done_ = true;
    }
    done_changed_.notify_one();
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

// The watchdog is a member, so it also covers the teardown, which stops
// every script thread.
class ThreadRace : public RuntimeTest {
 protected:
  Watchdog watchdog{60};

  // Every slot is free: thd_suspend refuses each index.
  void expect_table_empty() {
    Addr args = arena::alloc_zeroed(4);
    std::lock_guard lock(builtin_lock());
    for (int i = 0; i < kThreadSlots; ++i) {
      poke32(args, static_cast<uint32_t>(i));
      EXPECT_EQ(bi::thd_suspend(args), -1) << "slot " << i << " is still taken";
    }
    arena::free(args);
  }

  // Waits until the chains have counted `links` calls. A link whose start is
  // refused (the table full of threads still ending) tries again, so a
  // chain ends only when its thread fails: that, or a count that stands
  // still, fails here with what the table held instead of spinning until
  // the watchdog ends the run.
  void wait_for_links(uint32_t links, int round) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int spin = 0; out_word(0) < links; ++spin) {
      const bool ended = spin % 1024 == 0 && live_thread_count() == 0;
      if (ended || std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "round " << round << ": " << out_word(0) << " of " << links
                      << " calls, then " << (ended ? "every chain ended" : "nothing for 20 s")
                      << "; " << live_thread_count() << " threads alive, " << running_thread_count()
                      << " running";
        return;
      }
      std::this_thread::yield();
    }
  }
};

// 500 times: start f, which returns at once, and with `end_each` end it
// again. The rounds done go to {OUT}+at, the sum of thd_end's results to
// {OUT}+at+4. It begins once {OUT}+16 is set, so that both starters hold
// their slots first: a starter started later could take the slot of a child
// the other had reaped and be ended in the child's place.
std::string starter(bool end_each, int at) {
  std::string text = R"(
      enter 0
    wait:
      movl r0, {OUT}+16
      cmp r0, $0
      je wait
      movl r3, $0
      movl r4, $0
    more:
      push $0
      push $0
      push $0
      movl r1, $f
      push r1
      call thd_begin_
      add r7, $16
      cmp r0, $-1
      je next
)";
  if (end_each) text += "push r0\ncall thd_end_\nadd r7, $4\nadd r4, r0\n";
  text += R"(
    next:
      add r3, $1
      cmp r3, $500
      jl more
      movl {OUT}+AT, r3
      movl {OUT}+AT4, r4
      leave 0
    f:
      ret
)";
  text.replace(text.find("AT4"), 3, std::to_string(at + 4));
  text.replace(text.find("AT"), 2, std::to_string(at));
  return text;
}

TEST_F(ThreadRace, ThdEndAndThdBeginOnTwoThreadsNeverDeadlock) {
  ASSERT_GE(start(starter(true, 0)), 0);
  ASSERT_GE(start(starter(false, 8)), 0);
  poke32(out + 16, 1);
  ASSERT_TRUE(wait_all(50000));
  EXPECT_EQ(out_word(0), 500u);
  EXPECT_EQ(out_word(2), 500u);
  // A slot the other thread has reaped is free (0); every other end is a 1.
  EXPECT_LE(out_word(1), 500u);
}

// Four chains of threads, each thread starting its successor and ending, run
// while the host stops all scripts. Slots are reused in any order, so a
// thread may start in a slot the stop has already looked at: it must be
// refused or waited for, and the stop flag must not be cleared under it.
TEST_F(ThreadRace, StopAllScriptsMissesNoThreadStartedMeanwhile) {
  VmContext* chains = build(R"(
      enter 0
      movl r3, $4
    more:
      call link
      sub r3, $1
      jne more
      leave 0
    link:
      enter 0
      movl r1, {OUT}
      add r1, $1
      movl {OUT}, r1
    again:
      push $0
      push $0
      push $0
      movl r1, $link
      push r1
      call thd_begin_
      add r7, $16
      cmp r0, $-1
      je again
      leave 0
      ret
  )");
  for (int round = 0; round < 200; ++round) {
    poke32(out, 0);
    // Each round runs a copy: the thread that runs it frees it.
    VmContext* copy = share_image(chains, chains->stack_size);
    ASSERT_EQ(start_script_thread(copy), 0) << "round " << round;
    wait_for_links(static_cast<uint32_t>(round % 16), round);
    stop_all_scripts();
    ASSERT_EQ(g_stop_flag.load(), 0);
    ASSERT_EQ(live_thread_count(), 0) << "round " << round;
    ASSERT_EQ(running_thread_count(), 0) << "round " << round;
    expect_table_empty();
    if (HasFailure()) break;
  }
  free_context(chains);
}

// Four threads started together on one image, each running the same cold
// loop in the interpreter with every slot decoded as it is first reached:
// they arrive at each slot at about the same moment, and none may run a slot
// another is still filling. Each sums (i & 1023) for i < 3000 into
// {OUT}+4*k, k its number; a fresh image each round makes the slots cold.
TEST_F(ThreadRace, ThreadsDecodingTheSameColdCodeRunItAsWritten) {
  struct DecodedAtOnce {
    bool jit_was = jit::enabled();
    int warm_was = decoded::warm_arrivals();
    DecodedAtOnce() {
      jit::set_enabled(false);
      decoded::set_warm_arrivals(1);
    }
    ~DecodedAtOnce() {
      decoded::set_warm_arrivals(warm_was);
      jit::set_enabled(jit_was);
    }
  } decoded_at_once;
  const std::string source = R"(
      enter 0
      movl r3, $0
    more:
      push $0
      push $0
      push r3
      movl r1, $work
      push r1
      call thd_begin_
      add r7, $16
      add r3, $1
      cmp r3, $4
      jl more
      movl {OUT}+16, r3
      leave 0
      ret
    work:
      enter 8
    wait:
      movl r0, {OUT}+16
      cmp r0, $0
      je wait
      lea r0, -4(r6)
      movl (r0), r0
      xor r0, r0
      lea r1, -4(r6)
      movl (r1), r0
      lea r1, -8(r6)
      movl (r1), r0
    loop:
      lea r0, -8(r6)
      movl r0, (r0)
      movl r2, $1023
      and r0, r2
      lea r1, -4(r6)
      movl r2, (r1)
      add r2, r0
      movl (r1), r2
      lea r1, -8(r6)
      movl r0, (r1)
      add r0, $1
      movl (r1), r0
      cmp r0, $3000
      jl loop
      movl r0, 8(r6)
      add r0, r0
      add r0, r0
      add r0, $OUTWORDS
      lea r1, -4(r6)
      movl r1, (r1)
      movl (r0), r1
      leave 8
      ret
  )";
  uint32_t expected = 0;
  for (uint32_t i = 0; i < 3000; ++i) expected += i & 1023;
  std::string text = source;
  text.replace(text.find("OUTWORDS"), 8, std::to_string(out));
  for (int round = 0; round < 100 && !HasFailure(); ++round) {
    for (int k = 0; k < 5; ++k) poke32(out + 4 * k, 0);
    ASSERT_GE(start(text), 0);
    ASSERT_TRUE(wait_all(20000)) << "round " << round;
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(out_word(k), expected) << "round " << round << ", thread " << k;
  }
}

}  // namespace
}  // namespace zav::test
