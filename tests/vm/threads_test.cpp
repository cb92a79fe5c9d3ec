// Script threads, program chaining and non-local jumps, run for real on
// script threads. Programs write what they see into the shared area {OUT}.
#include <atomic>
#include <mutex>
#include <vector>

#include "runtime_fixture.h"
#include "vm/clock.h"
#include "vm/vm_builtins.h"
#include "vm_msg.h"

namespace zav::test {
namespace {

using Threads = RuntimeTest;

TEST_F(Threads, CallReturnsTheCalledProgramsResult) {
  programs["sub.c"] = "enter 0\nmovl r0, $7\nleave 0";
  ASSERT_GE(start(R"(
      enter 0
      movl r1, $path
      push r1
      call call_
      add r7, $4
      movl {OUT}, r0
      leave 0
    path: .asciz "sub.c"
  )"),
            0);
  ASSERT_TRUE(wait_all());
  EXPECT_EQ(out_word(0), 7u);
}

TEST_F(Threads, TheFirstProgramsResultOutlivesItsThread) {
  int32_t result = 0;
  ASSERT_EQ(start("enter 0\nmovl r0, $17\nleave 0"), 0);
  ASSERT_TRUE(wait_all());
  EXPECT_TRUE(thread_result(0, &result));
  EXPECT_EQ(result, 17);
  EXPECT_FALSE(thread_result(5, &result));  // never used
  // The slot is reused; a program that fails leaves no result.
  ASSERT_EQ(start("enter 0\nmovl r1, $0\ndiv r0, r1\nleave 0"), 0);
  ASSERT_TRUE(wait_all());
  EXPECT_FALSE(thread_result(0, &result));
}

std::atomic<int> g_end_calls{0}, g_live_at_end{-1};

// The headless host sleeps until a thread ends: the hook must come after the
// slot counts as ended, or the host would wake, see it live and sleep on.
TEST_F(Threads, TheEndHookRunsOnceTheSlotHasEnded) {
  g_end_calls = 0;
  g_live_at_end = -1;
  set_thread_end_hook([] {
    g_live_at_end = live_thread_count();
    ++g_end_calls;
  });
  ASSERT_GE(start("enter 0\nmovl r0, $1\nleave 0"), 0);
  ASSERT_TRUE(wait_all());
  stop_all_scripts();  // joins the thread, hook and all
  set_thread_end_hook(nullptr);
  EXPECT_EQ(g_end_calls.load(), 1);
  EXPECT_EQ(g_live_at_end.load(), 0);
}

TEST_F(Threads, CallNestsThirtyTwoProgramsDeep) {
  // Each level counts itself in {OUT} and calls the next; the call that
  // would make a 33rd level returns 0 and is counted in {OUT}+4.
  programs["deep.c"] = R"(
      enter 0
      movl r1, {OUT}
      add r1, $1
      movl {OUT}, r1
      movl r1, $path
      push r1
      call call_
      add r7, $4
      cmp r0, $0
      jne done
      movl r1, {OUT}+4
      add r1, $1
      movl {OUT}+4, r1
    done:
      movl r0, $1           ; what this level's caller sees
      leave 0
    path: .asciz "deep.c"
  )";
  ASSERT_GE(start(programs["deep.c"]), 0);
  ASSERT_TRUE(wait_all());
  EXPECT_EQ(out_word(0), 32u);
  EXPECT_EQ(out_word(1), 1u);
}

TEST_F(Threads, JumpReplacesTheProgramAndAFailedJumpContinues) {
  programs["next.c"] = "enter 0\nmovl {OUT}+4, r0\nmovl r0, $9\nmovl {OUT}+8, r0\nleave 0";
  ASSERT_GE(start(R"(
      enter 0
      movl r1, $bad
      push r1
      call jump_          ; not a program: 0, and we go on
      add r7, $4
      movl {OUT}, r0
      movl r1, $next
      push r1
      call jump_
      add r7, $4
      movl r0, $55        ; never reached
      movl {OUT}+12, r0
      leave 0
    bad: .asciz "missing.c"
    next: .asciz "next.c"
  )"),
            0);
  ASSERT_TRUE(wait_all());
  EXPECT_EQ(out_word(0), 0u);
  EXPECT_EQ(out_word(1), 1u);  // jump's 1 arrives in the new program's r0
  EXPECT_EQ(out_word(2), 9u);
  EXPECT_EQ(out_word(3), 0u);
}

std::atomic<int> g_exit_requests{0};

TEST_F(Threads, ExitClosesTheApplicationWithoutAsking) {
  g_exit_requests = 0;
  set_exit_request([] { ++g_exit_requests; });
  g_settings.confirmation.store(1);
  ASSERT_GE(start("enter 0\ncall exit_\nmovl r0, $1\nmovl {OUT}, r0\nleave 0"), 0);
  ASSERT_TRUE(wait_all());
  EXPECT_EQ(g_exit_requests.load(), 1);
  EXPECT_EQ(g_settings.confirmation.load(), 0);
  EXPECT_EQ(g_stop_flag.load(), 1);
  EXPECT_EQ(out_word(0), 0u);
}

TEST_F(Threads, ARunTimeErrorEndsEveryThreadButNotTheApplication) {
  g_exit_requests = 0;
  set_exit_request([] { ++g_exit_requests; });
  ASSERT_GE(start("enter 0\nspin: jmp spin"), 0);
  ASSERT_GE(start("enter 0\nspin: jmp spin"), 0);
  ASSERT_GE(start("enter 0\nmovl r1, $0\nmovl r0, $1\ndiv r0, r1\nleave 0"), 0);
  ASSERT_TRUE(wait_all());
  EXPECT_EQ(g_exit_requests.load(), 0);
  EXPECT_EQ(only_report(), vm_msg::kErrDivideByZero);
}

// Main starts f(41) on a thread; f stores its argument + 1 and returns.
const char* kThreadMain = R"(
      enter 0
      push $0             ; stack size: the creator's
      push ${SUSPENDED}
      push $41
      movl r1, $f
      push r1
      call thd_begin_
      add r7, $16
      movl {OUT}, r0
    wait:
      zerol {OUT}+4
      je wait
      leave 0
    f:
      enter 0
      movl r0, 8(r6)
      add r0, $1
      movl {OUT}+4, r0
      leave 0
      ret
)";

std::string with_suspended(int s) {
  std::string text = kThreadMain;
  text.replace(text.find("{SUSPENDED}"), 11, std::to_string(s));
  return text;
}

TEST_F(Threads, ThreadBeginRunsTheFunctionWithItsArgument) {
  ASSERT_EQ(start(with_suspended(0)), 0);
  ASSERT_TRUE(wait_all());
  EXPECT_EQ(out_word(0), 1u);  // the second slot
  EXPECT_EQ(out_word(1), 42u);
}

TEST_F(Threads, ASuspendedThreadRunsOnlyAfterResume) {
  ASSERT_EQ(start(with_suspended(1)), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(out_word(1), 0u);
  ASSERT_EQ(out_word(0), 1u);
  Addr args = arena::alloc_zeroed(16);
  poke32(args, 1);
  {
    std::lock_guard lock(builtin_lock());
    EXPECT_EQ(bi::thd_resume(args), 0);
    EXPECT_EQ(bi::thd_resume(args), 0);  // already running: stays 0
  }
  ASSERT_TRUE(wait_all());
  EXPECT_EQ(out_word(1), 42u);
  arena::free(args);
}

TEST_F(Threads, SuspendAndResumeCountAndRefuseFreeSlots) {
  ASSERT_EQ(start(with_suspended(1)), 0);
  while (out_word(0) == 0) std::this_thread::yield();
  Addr args = arena::alloc_zeroed(16);
  std::lock_guard lock(builtin_lock());
  struct Case {
    int32_t (*fn)(Addr);
    int32_t index, result;
  } cases[] = {
      {bi::thd_suspend, 1, 2},  {bi::thd_suspend, 1, 3},  {bi::thd_resume, 1, 2},
      {bi::thd_suspend, 5, -1}, {bi::thd_resume, 32, -1}, {bi::thd_suspend, -1, -1},
      {bi::thd_end, 7, 0},
  };
  for (const Case& c : cases) {
    poke32(args, static_cast<uint32_t>(c.index));
    EXPECT_EQ(c.fn(args), c.result) << c.index;
  }
  arena::free(args);
}

TEST_F(Threads, StackSizesFollowTheRules) {
  struct Case {
    int32_t asked;
    uint32_t got;
  } cases[] = {{0, 4096}, {-5, 4096}, {100, 1024}, {1023, 1024}, {5000, 5000}};
  for (const Case& c : cases) {
    stop_all_scripts();
    poke32(out, 0);
    std::string text = with_suspended(1);
    text.replace(text.find("push $0 "), 8, "push $" + std::to_string(c.asked) + " ");
    ASSERT_EQ(start(text), 0);
    while (running_thread_count() < 2) std::this_thread::yield();  // also orders the slot's set-up
    VmContext* t = thread_context(1, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->stack_size, c.got) << c.asked;
  }
}

TEST_F(Threads, TheThirtyThirdThreadIsRefused) {
  // Main (slot 0) starts suspended threads until one is refused.
  ASSERT_EQ(start(R"(
      enter 0
      movl r3, $0
    more:
      push $0
      push $1
      push $0
      movl r1, $f
      push r1
      call thd_begin_
      add r7, $16
      cmp r0, $-1
      je full
      add r3, $1
      jmp more
    full:
      movl {OUT}, r3
      leave 0
    f:
      ret
  )"),
            0);
  while (out_word(0) == 0 && live_thread_count() > 0) std::this_thread::yield();
  EXPECT_EQ(out_word(0), 31u);
}

TEST_F(Threads, ThdEndWaitsForTheThread) {
  ASSERT_EQ(start(R"(
      enter 0
      push $0
      push $0
      push $0
      movl r1, $spin
      push r1
      call thd_begin_
      add r7, $16
      push r0
      call thd_end_
      add r7, $4
      movl {OUT}, r0
      leave 0
    spin:
      jmp spin
  )"),
            0);
  ASSERT_TRUE(wait_all());
  EXPECT_EQ(out_word(0), 1u);
}

TEST_F(Threads, SleepDelaysOnlyItsOwnThread) {
  ASSERT_EQ(start(R"(
      enter 0
      push $0
      push $0
      call setcount_
      add r7, $8
      push $120
      call sleep_
      add r7, $4
      push $0
      call getcount_
      add r7, $4
      movl {OUT}, r0
      leave 0
  )"),
            0);
  ASSERT_EQ(start("enter 0\nmovl r0, $1\nmovl {OUT}+4, r0\nleave 0"), 1);
  ASSERT_TRUE(wait_all());
  EXPECT_GE(out_word(0), 119u);
  EXPECT_EQ(out_word(1), 1u);
}

// The fixed clock's hook: every millisecond it was told of, in order.
std::vector<uint64_t> g_clock_moves;
std::mutex g_clock_moves_lock;

// Main sleeps 100 ms while a thread it started sleeps 30 and then 50: the
// clock jumps from wake to wake, so each sees exactly the time it slept.
// Main then polls getcount until 10 more ms have passed: a microsecond per
// call, so about 10,000 polls, however fast the machine.
struct FixedClock {
  FixedClock() {
    g_clock_moves.clear();
    set_fixed_clock(true);
    set_fixed_clock_hook([](uint64_t us) {
      std::lock_guard lock(g_clock_moves_lock);
      g_clock_moves.push_back(us);
    });
  }
  ~FixedClock() {
    set_fixed_clock_hook(nullptr);
    set_fixed_clock(false);
  }
};

// Main's start on the fixed clock: counter 0 from now, the function
// `thread` started on a thread, a sleep of `ms`, and then getcount(0) in {OUT}.
std::string fixed_clock_main(const std::string& thread, int ms) {
  return R"(
      enter 0
      push $0
      push $0
      call setcount_
      add r7, $8
      push $0
      push $0
      push $0
      movl r1, $)" +
         thread + R"(
      push r1
      call thd_begin_
      add r7, $16
      push $)" +
         std::to_string(ms) + R"(
      call sleep_
      add r7, $4
      push $0
      call getcount_
      add r7, $4
      movl {OUT}, r0
)";
}

TEST_F(Threads, TheFixedClockJumpsFromWakeToWakeAndMovesWithEachCall) {
  FixedClock fixed;
  ASSERT_EQ(start(fixed_clock_main("f", 100) + R"(
    poll:
      movl r1, {OUT}+4
      add r1, $1
      movl {OUT}+4, r1
      push $0
      call getcount_
      add r7, $4
      cmp r0, $110
      jl poll
      leave 0
    f:
      enter 0
      push $0
      push $1
      call setcount_
      add r7, $8
      push $30
      call sleep_
      add r7, $4
      push $1
      call getcount_
      add r7, $4
      movl {OUT}+8, r0
      push $50
      call sleep_
      add r7, $4
      push $1
      call getcount_
      add r7, $4
      movl {OUT}+12, r0
      leave 0
      ret
  )"),
            0);
  ASSERT_TRUE(wait_all());
  EXPECT_EQ(out_word(2), 30u);
  EXPECT_EQ(out_word(3), 80u);
  EXPECT_EQ(out_word(0), 100u);
  EXPECT_GE(out_word(1), 9990u);
  EXPECT_LE(out_word(1), 10000u);
  EXPECT_EQ(fixed_clock_us() / 1000, 110u);
  EXPECT_EQ(tick_count(), 110u);
  std::lock_guard lock(g_clock_moves_lock);
  ASSERT_FALSE(g_clock_moves.empty());
  EXPECT_EQ(g_clock_moves.front(), 30000u) << "the first move is the first wake";
  EXPECT_EQ(g_clock_moves.back() / 1000, 110u);
  for (size_t i = 1; i < g_clock_moves.size(); ++i)
    EXPECT_GT(g_clock_moves[i] / 1000, g_clock_moves[i - 1] / 1000) << i;
}

// A thread that spins on memory, calling no built-in, while main sleeps
// before setting what it waits for: the clock must not wait for it for ever.
TEST_F(Threads, TheFixedClockPassesAThreadSpinningWithoutBuiltinCalls) {
  FixedClock fixed;
  ASSERT_EQ(start(fixed_clock_main("spin", 10) + R"(
      movl r1, $1
      movl {OUT}+4, r1
      leave 0
    spin:
      enter 0
    again:
      zerol {OUT}+4
      je again
      leave 0
      ret
  )"),
            0);
  ASSERT_TRUE(wait_all());
  EXPECT_EQ(out_word(0), 10u);
}

TEST_F(Threads, SetjmpAndLongjmpResumeWithTheValue) {
  // main: r = setjmp(buf); on 0 call f, which longjmps with 0 (seen as 1);
  // then a longjmp with 7 from a program started with `call`.
  programs["far.c"] = R"(
      enter 0
      push $7
      movl r1, {OUT}+16
      push r1
      call longjmp_
      add r7, $8
      movl r0, $99          ; only if refused
      movl {OUT}+20, r0
      leave 0
  )";
  ASSERT_EQ(start(R"(
      enter 0
      movl r1, $buf
      movl {OUT}+16, r1
      push r1
      call setjmp_
      add r7, $4
      movl r2, {OUT}+24      ; how many times we came back
      add r2, $1
      movl {OUT}+24, r2
      cmp r2, $1
      je first
      cmp r2, $2
      je second
      movl {OUT}+4, r0       ; third return: from far.c
      leave 0
    first:
      call f
      leave 0
    second:
      movl {OUT}, r0
      movl r1, $path
      push r1
      call call_
      add r7, $4
      leave 0
    f:
      enter 0
      push $0
      movl r1, $buf
      push r1
      call longjmp_
      add r7, $8
      leave 0
      ret
    path: .asciz "far.c"
    buf: .space 64
  )"),
            0);
  ASSERT_TRUE(wait_all());
  EXPECT_EQ(out_word(0), 1u);  // longjmp with 0 comes back as 1
  EXPECT_EQ(out_word(1), 7u);
  EXPECT_EQ(out_word(5), 0u);  // far.c never went on after its longjmp
}

TEST_F(Threads, LongjmpRefusesBuffersThatNoLongerFit) {
  // setjmp inside f, which returns; the later longjmp is refused with 0.
  ASSERT_EQ(start(R"(
      enter 0
      call f
      push $5
      movl r1, $buf
      push r1
      call longjmp_
      add r7, $8
      movl {OUT}, r0
      movl r0, $1
      movl {OUT}+4, r0
      leave 0
    f:
      enter 16
      movl r1, $buf
      push r1
      call setjmp_
      add r7, $4
      leave 16
      ret
    buf: .space 64
  )"),
            0);
  ASSERT_TRUE(wait_all());
  EXPECT_EQ(out_word(0), 0u);
  EXPECT_EQ(out_word(1), 1u);
}

TEST_F(Threads, StopAllScriptsEndsEveryThreadAndClearsTheFlag) {
  for (int i = 0; i < 4; ++i) ASSERT_EQ(start("enter 0\nspin: jmp spin"), i);
  while (running_thread_count() < 4) std::this_thread::yield();
  stop_all_scripts();
  EXPECT_EQ(live_thread_count(), 0);
  EXPECT_EQ(running_thread_count(), 0);
  EXPECT_EQ(g_stop_flag.load(), 0);
  EXPECT_EQ(start("enter 0\nleave 0"), 0);  // slots are free again
}

}  // namespace
}  // namespace zav::test
