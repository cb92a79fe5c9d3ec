// Calls, frames, the stack checks, program start and end, traps and slices.
#include "vm/jit.h"
#include "vm_fixture.h"
#include "vm_msg.h"

namespace zav::test {
namespace {

using Flow = VmTest;

// Main's closing leave ends the program, so the trailing movl r0, $7 never runs and r0 keeps 42;
// nothing is reported and the stop flag stays clear.
TEST_F(Flow, MainReturnsThroughItsBottomLeave) {
  ctx = load("enter 16\nmovl r0, $42\nleave 16\nmovl r0, $7");
  run(ctx);
  EXPECT_EQ(ctx->status, kEnded);
  EXPECT_EQ(ctx->r[0], 42u);
  EXPECT_TRUE(sink.reports.empty());
  EXPECT_EQ(g_stop_flag.load(), 0);
}

// The function reads its frame at fixed offsets from r6: arguments at 8 and 12, return address at
// 4, caller's r5 at -4, caller's r1 at -20. With 8 bytes of locals the lowest local is at -28,
// where r7 must sit, so gap ends as 0.
TEST_F(Flow, CallBuildsTheDocumentedFrame) {
  // f(a, b) with 8 bytes of locals returns a - b and checks its frame.
  ctx = load(R"(
      jmp main
    f:
      enter 8
      movl r0, 8(r6)       ; first argument
      movl r1, 12(r6)      ; second argument
      sub r0, r1
      movl r2, 4(r6)       ; return address
      movl ret_seen, r2
      movl r2, -4(r6)      ; caller's r5
      movl r5_seen, r2
      movl r2, -20(r6)     ; caller's r1
      movl r1_seen, r2
      movl r1, $0          ; clobber callee-saved registers
      movl r5, $0
      lea r2, -28(r6)      ; locals end where r7 is
      sub r2, r7
      movl gap, r2
      leave 8
      ret
    main:
      enter 0
      movl r1, $111
      movl r5, $555
      push $3              ; last argument first
      push $10
      call f
    back:
      add r7, $8
      leave 0
    ret_seen: .long 0
    r5_seen: .long 0
    r1_seen: .long 0
    gap: .long 99
  )");
  // The top of the stack area is taken before the run, so the final r7 can be checked 24 bytes
  // below it.
  uint32_t top = ctx->stack_base + ctx->stack_size;
  run(ctx);
  ASSERT_EQ(ctx->status, kEnded);
  EXPECT_EQ(ctx->r[0], 7u);
  EXPECT_EQ(ctx->r[1], 111u);  // restored by leave
  EXPECT_EQ(ctx->r[5], 555u);
  // back is the address right after the call, so the saved return address points at the add that
  // drops the two pushed arguments.
  EXPECT_EQ(peek32(label("ret_seen")), label("back"));
  EXPECT_EQ(peek32(label("r5_seen")), 555u);
  EXPECT_EQ(peek32(label("r1_seen")), 111u);
  EXPECT_EQ(peek32(label("gap")), 0u);
  EXPECT_EQ(ctx->r[7], top - 24);  // main's frame is still there
}

TEST_F(Flow, RecursionComputesFactorial) {
  // fact(10) = 3628800. After each nested call, n is reloaded from 8(r6) because the callee
  // overwrote r1. The third load argument gives a 4096-byte stack, larger than the 1024 the error
  // cases use.
  ctx = load(R"(
      jmp main
    fact:               ; fact(n) = n < 2 ? 1 : n * fact(n - 1)
      enter 0
      movl r1, 8(r6)
      cmp r1, $2
      jge recurse
      movl r0, $1
      jmp done
    recurse:
      movl r2, r1
      sub r2, $1
      push r2
      call fact
      add r7, $4
      movl r1, 8(r6)
      mul r0, r1
    done:
      leave 0
      ret
    main:
      enter 0
      push $10
      call fact
      add r7, $4
      leave 0
  )",
             4096, 4096);
  run(ctx);
  EXPECT_EQ(ctx->status, kEnded);
  EXPECT_EQ(ctx->r[0], 3628800u);
}

TEST_F(Flow, CallThroughRegister) {
  // $f loads the label's address as an immediate, so call r2 reaches f, which returns without a
  // frame of its own.
  ctx = load("jmp main\nf: movl r0, $5\nret\nmain: enter 0\nmovl r2, $f\ncall r2\nleave 0");
  run(ctx);
  EXPECT_EQ(ctx->status, kEnded);
  EXPECT_EQ(ctx->r[0], 5u);
}

TEST_F(Flow, ReturnToTheEndMarkerEndsAThreadFunction) {
  // A function started on its own thread: one argument and 0xFFFFFFFF pushed.
  ctx = load("nop\nf: enter 0\nmovl r0, 8(r6)\nadd r0, $1\nleave 0\nret\nmovl r0, $0");
  // Builds by hand what a thread start leaves: r7 two words lower, the end marker as the return
  // address and 41 above it. After enter, 8(r6) reads 41, and ret to 0xFFFFFFFF ends the context
  // before movl r0, $0.
  ctx->r[7] -= 8;
  poke32(ctx->r[7], 0xFFFFFFFFu);
  poke32(ctx->r[7] + 4, 41);
  ctx->pc = label("f");
  run(ctx);
  EXPECT_EQ(ctx->status, kEnded);
  EXPECT_EQ(ctx->r[0], 42u);
  EXPECT_TRUE(sink.reports.empty());
}

// One failing program, the one message it must report, and the stack size it is loaded with.
struct ErrorCase {
  const char* source;
  const char* message;
  uint32_t stack_size;
};

// Each program must fail, raise the global stop flag and produce exactly one report carrying the
// given message.
TEST_F(Flow, RunTimeErrorsStopEverything) {
  const ErrorCase cases[] = {
      {"enter 0\nmovl r1, $0\nmovl r0, $1\ndiv r0, r1", vm_msg::kErrDivideByZero, 1024},
      {"enter 0\nmovl r1, $0\ncall r1", vm_msg::kErrProgramArea, 1024},
      {"enter 0\nloop: push $1\njmp loop", vm_msg::kErrStackArea, 1024},
      {"enter 2000", vm_msg::kErrStackArea, 1024},
      {"enter 0\nf: call f", vm_msg::kErrStackArea, 1024},
      {"pop r0", vm_msg::kErrStackArea, 1024},           // the empty stack
      {"push $1\npop r0", vm_msg::kErrStackArea, 1024},  // the top word
      {"ret", vm_msg::kErrStackArea, 1024},
      {".byte 94", vm_msg::kErrInvalidInstruction, 1024},  // the first number past divu, modu
      {".byte 255", vm_msg::kErrInvalidInstruction, 1024},
  };
  for (const ErrorCase& c : cases) {
    // Reports and the stop flag are reset for each case, since a flag left set would stop the next
    // run at once.
    sink.reports.clear();
    g_stop_flag.store(0);
    free_context(ctx);
    ctx = load(c.source, 4096, c.stack_size);
    run(ctx);
    EXPECT_EQ(ctx->status, kFailed) << c.source;
    EXPECT_EQ(g_stop_flag.load(), 1) << c.source;
    EXPECT_EQ(only_report(), c.message) << c.source;
  }
}

TEST_F(Flow, TheTopWordCanNeverBePopped) {
  // Of two words pushed onto an empty stack the second comes back; the first,
  // the very top word of the area, cannot.
  ctx = load("push $9\npush $8\npop r0\npop r1", 4096, 64);
  run(ctx);
  EXPECT_EQ(ctx->r[0], 8u);
  // r1 stays 0 because the second pop fails before writing it.
  EXPECT_EQ(ctx->r[1], 0u);
  EXPECT_EQ(ctx->status, kFailed);
  EXPECT_EQ(ctx->r[7], ctx->stack_base + ctx->stack_size);  // r7 stays moved
}

TEST_F(Flow, PushFillsTheStackToItsLastWord) {
  // 64 bytes of stack hold exactly 16 words; the 17th push fails.
  std::string src;
  for (int i = 0; i < 16; ++i) src += "push $" + std::to_string(i) + "\n";
  ctx = load(src + "movl r0, $1\npush $16\nmovl r0, $2", 4096, 64);
  run(ctx);
  EXPECT_EQ(ctx->status, kFailed);
  // r0 is 1, so the 17th push failed before movl r0, $2 ran; the 16th push, value 15, filled the
  // lowest word at stack_base.
  EXPECT_EQ(ctx->r[0], 1u);
  EXPECT_EQ(peek32(ctx->stack_base), 15u);
}

TEST_F(Flow, ErrorsAreSilentWithErrorBoxesOff) {
  // A threshold of 0 suppresses the report, but the status and the stop flag still record the
  // error.
  set_report_threshold(0);
  ctx = load(".byte 200");
  run(ctx);
  EXPECT_EQ(ctx->status, kFailed);
  EXPECT_EQ(g_stop_flag.load(), 1);
  EXPECT_TRUE(sink.reports.empty());
}

// A dispatcher that logs each trap number with the pc at the time of the call, keeps the context,
// and sets r0 to twice the number: trap 65535 gives 131070.
struct TrapLog {
  static inline std::vector<std::pair<uint32_t, Addr>> calls;
  static inline VmContext* seen = nullptr;
  static void dispatch(uint32_t n, VmContext* c) {
    calls.emplace_back(n, c->pc);
    seen = c;
    c->r[0] = n * 2;
  }
};

TEST_F(Flow, ASliceRunsAtMost255Instructions) {
  std::string nops;
  for (int i = 0; i < 600; ++i) nops += "nop\n";
  ctx = load(nops + "enter 0\nleave 0");
  Addr start = ctx->pc;
  // Each nop is one byte, so pc advances by exactly the number of instructions run.
  if (!jit::enabled()) {  // the interpreter runs exactly 255
    run_slice(ctx);
    EXPECT_EQ(ctx->pc, start + 255);
    run_slice(ctx);
    EXPECT_EQ(ctx->pc, start + 510);
    EXPECT_EQ(ctx->status, kRunning);
    return;
  }
  // Translated code charges whole blocks, so a slice may stop short, but
  // never past 255 and never without progress.
  Addr before = start;
  int slices = 0;
  while (ctx->status == kRunning) {
    run_slice(ctx);
    ASSERT_GT(ctx->pc, before);
    ASSERT_LE(ctx->pc - before, 255u);
    before = ctx->pc;
    ++slices;
  }
  // 600 nops plus two instructions cannot fit in fewer than three slices of at most 255.
  EXPECT_GE(slices, 3);
  EXPECT_EQ(ctx->status, kEnded);
}

TEST_F(Flow, SeveralSlicesPerCallStopAtTheCountOrATrap) {
  std::string nops;
  for (int i = 0; i < 600; ++i) nops += "nop\n";
  ctx = load(nops + "enter 0\nleave 0");
  Addr start = ctx->pc;
  // run_slices returns how many slices it ran; here it stops at the count of 2.
  EXPECT_EQ(run_slices(ctx, 2), 2);
  EXPECT_GT(ctx->pc, start + 255);  // more than one slice ran
  EXPECT_LE(ctx->pc, start + 510);  // but no more than two
  free_context(ctx);

  TrapLog::calls.clear();
  set_trap_dispatcher(TrapLog::dispatch);
  ctx = load("enter 0\nnop\ntrap 7\nafter: trap 8\nleave 0");
  // The first trap ends the whole call after one slice, so trap 8 is never dispatched.
  EXPECT_EQ(run_slices(ctx, 50), 1);
  ASSERT_EQ(TrapLog::calls.size(), 1u);  // the trap ended the run, not just its slice
  EXPECT_EQ(ctx->pc, label("after"));
}

TEST_F(Flow, ASetStopFlagEndsTheSliceAtOnce) {
  ctx = load("nop\nnop\nnop\nenter 0\nleave 0");
  // With the flag already set, the slice runs no instruction and leaves the status running.
  g_stop_flag.store(1);
  Addr start = ctx->pc;
  run_slice(ctx);
  EXPECT_EQ(ctx->pc, start);
  EXPECT_EQ(ctx->status, kRunning);
}

TEST_F(Flow, TrapCallsTheDispatcherAndEndsTheSlice) {
  TrapLog::calls.clear();
  set_trap_dispatcher(TrapLog::dispatch);
  ctx = load("enter 0\ntrap 313\nafter: nop\ntrap 65535\nleave 0");
  run_slice(ctx);
  ASSERT_EQ(TrapLog::calls.size(), 1u);
  EXPECT_EQ(TrapLog::calls[0].first, 313u);
  EXPECT_EQ(TrapLog::calls[0].second, label("after"));  // pc already past the trap
  EXPECT_EQ(TrapLog::seen, ctx);
  EXPECT_EQ(ctx->pc, label("after"));
  // A full run goes on through the nop to trap 65535; leave then ends the program.
  run(ctx);
  ASSERT_EQ(TrapLog::calls.size(), 2u);
  EXPECT_EQ(TrapLog::calls[1].first, 65535u);
  EXPECT_EQ(ctx->r[0], 131070u);
  EXPECT_EQ(ctx->status, kEnded);
}

TEST_F(Flow, WithoutADispatcherTrapsDoNothing) {
  // No dispatcher is set in this test, so trap 5 leaves r0 at 3 and execution continues.
  ctx = load("enter 0\nmovl r0, $3\ntrap 5\nleave 0");
  run(ctx);
  EXPECT_EQ(ctx->status, kEnded);
  EXPECT_EQ(ctx->r[0], 3u);
}

TEST_F(Flow, EndedContextsDoNotRun) {
  ctx = load("enter 0\nmovl r0, $1\nleave 0");
  // run_slice does nothing on an ended context: neither pc nor r0 changes.
  ctx->status = kEnded;
  Addr start = ctx->pc;
  run_slice(ctx);
  EXPECT_EQ(ctx->pc, start);
  EXPECT_EQ(ctx->r[0], 0u);
}

}  // namespace
}  // namespace zav::test
