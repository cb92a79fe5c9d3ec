// What is particular to translated code: its lifetime with the image, the
// flags a fused compare-and-jump must still leave for code that reads them
// later, programs that change their own code, and memory that is never
// writable and executable at once. (Whether translated code computes what
// the interpreter does is the differential test's business; these run on
// both engines too.)
#include "vm/jit.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "base/text.h"
#include "slot_loop.h"
#include "vm/line_table.h"
#include "vm/opcodes.h"
#include "vm/script_memory.h"
#include "vm_fixture.h"
#include "vm_msg.h"

namespace zav::test {
namespace {

// These look at translated code itself: code is translated on first use
// unless a test says otherwise.
class Translated : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    jit::set_hot_threshold(1);
  }
  void TearDown() override {
    jit::set_hot_threshold(process_threshold);
    VmTest::TearDown();
  }
  const int process_threshold = jit::hot_threshold();
  // The next case's program, with no reports or stop request left over.
  void load_afresh(const std::string& source) {
    sink.reports.clear();
    g_stop_flag.store(0);
    free_context(ctx);
    ctx = load(source);
  }
};

// `f` called `n` times in a row, then main ends with its result.
std::string calls(int n) {
  std::string s = "enter 0\n";
  for (int i = 0; i < n; ++i) s += "call f\n";
  return s + "leave 0\nf:\nenter 0\nmovl r0, $7\nleave 0\nret";
}

// A loop of `n` rounds (n - 1 jumps back) in main.
std::string loop(int n) {
  return "enter 0\nmovl r1, $" + std::to_string(n) +
         "\ntop:\nsub r1, $1\njne top\nmovl r0, $7\nleave 0";
}

TEST_F(Translated, OnlyHotCodeIsTranslated) {
  if (!jit::enabled()) GTEST_SKIP() << "translation is off";
  jit::set_hot_threshold(50);
  const struct {
    const char* what;
    std::string source;
    bool translated;
  } cases[] = {
      {"a function called once", calls(1), false},
      {"a function called one time short of hot", calls(49), false},
      {"a function called often enough", calls(50), true},
      {"a short loop", loop(10), false},
      {"a loop jumping back one time short of hot", loop(50), false},
      {"a long loop", loop(1000), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    free_context(ctx);
    ctx = load(c.source);
    run(ctx);
    EXPECT_EQ(ctx->status, kEnded);
    EXPECT_EQ(ctx->r[0], 7u);
    EXPECT_EQ(jit::translated_bytes(ctx->image_base) > 0, c.translated);
  }
}

TEST_F(Translated, AFreedImageTakesItsCodeAlong) {
  if (!jit::enabled()) GTEST_SKIP() << "translation is off";
  ctx = load("enter 0\nmovl r0, $1\nleave 0");
  Addr base = ctx->image_base;
  run(ctx);
  EXPECT_EQ(ctx->r[0], 1u);
  EXPECT_GT(jit::translated_bytes(base), 0u);
  free_context(ctx);
  ctx = nullptr;
  EXPECT_EQ(jit::translated_bytes(base), 0u);

  // A new image at the same address must run its own code, not the old one's.
  ctx = load("enter 0\nmovl r0, $2\nleave 0");
  ASSERT_EQ(ctx->image_base, base);
  run(ctx);
  EXPECT_EQ(ctx->status, kEnded);
  EXPECT_EQ(ctx->r[0], 2u);
}

TEST_F(Translated, ProgramsLoadedOverAndOverKeepBeingTranslated) {
  if (!jit::enabled()) GTEST_SKIP() << "translation is off";
  // Each image takes at least a megabyte of code space out of four
  // gigabytes: without reuse the later programs would fall back to the
  // interpreter.
  for (int i = 0; i < 5000; ++i) {
    free_context(ctx);
    ctx = load("enter 0\nmovl r0, $" + std::to_string(i) + "\nleave 0");
    run(ctx);
    ASSERT_EQ(ctx->r[0], static_cast<uint32_t>(i));
    ASSERT_GT(jit::translated_bytes(ctx->image_base), 0u) << "program " << i;
  }
}

TEST_F(Translated, ContextsSharingAnImageShareItsCode) {
  ctx = load("enter 0\nmovl r0, 8(r6)\nadd r0, $5\nleave 0\nret");
  VmContext* other = share_image(ctx, 0);
  ASSERT_NE(other, nullptr);
  for (VmContext* c : {ctx, other}) {
    reset_context(c);
    run(c);
  }
  EXPECT_EQ(ctx->status, kEnded);
  EXPECT_EQ(other->status, kEnded);
  free_context(other);
  EXPECT_EQ(image_refcount(ctx), 1);
}

// Each program compares once, jumps on the result, and then reads the same
// flags again somewhere the compare's own jump does not look: at the jump's
// target, after falling through, across a block boundary, or only at the
// end, in the flags the context keeps. r0 collects what each reader saw.
struct FlagCase {
  const char* name;
  const char* body;
  uint32_t r0;
  uint8_t zf, lf, bf;
};

const FlagCase kFlagCases[] = {
    {"target reads again", R"(
        movl r1, $3
        movl r2, $5
        sub r1, r2        ; 3 - 5: L and B, not Z
        jl less
        movl r0, $100
        jmp done
      less:
        jb below          ; the flags are still those of the sub
        movl r0, $1
        jmp done
      below:
        movl r0, $2
      done:
    )",
     2, 0, 1, 1},
    {"fall-through reads again", R"(
        movl r1, $7
        movl r2, $7
        sub r1, r2        ; equal
        jne wrong
        movl r3, $9       ; moves and stores leave flags alone
        movl scratch, r3
        je equal
      wrong:
        movl r0, $0
        jmp done
      equal:
        movl r0, $1
      done:
    )",
     1, 1, 0, 0},
    {"zero test then a signed jump", R"(
        movl r1, $-1
        movl r2, $4
        cmp r1, r2        ; L set, B clear (0xFFFFFFFF is above 4)
        zerol one         ; sets Z only (clear: the word is 1)
        je zero
        jl negative       ; L still from the cmp
        movl r0, $3
        jmp done
      negative:
        movl r0, $4
        jmp done
      zero:
        movl r0, $5
      done:
    )",
     4, 0, 1, 0},
    {"flags only left in the context", R"(
        movl r1, $2
        movl r2, $1
        sub r1, r2        ; greater: no flag set
        jle wrong
        movl r1, $1
        movl r2, $2
        sub r1, r2        ; less, unsigned below
        jge wrong
        movl r0, $6
        jmp done
      wrong:
        movl r0, $0
      done:
    )",
     6, 0, 1, 1},
    {"float compare with NaN", R"(
        movl r1, $0x7FC00000
        movl r2, $0x3F800000
        fsub r1, r2       ; unordered: neither Z nor L
        je wrong
        jg greater        ; counts as greater
      wrong:
        movl r0, $0
        jmp done
      greater:
        movl r0, $7
      done:
    )",
     7, 0, 0, 0},
};

TEST_F(Translated, FlagsReachEveryLaterReader) {
  for (const FlagCase& c : kFlagCases) {
    SCOPED_TRACE(c.name);
    free_context(ctx);
    ctx = load(std::string("enter 0\n") + c.body + "\nleave 0\nscratch: .long 0\none: .long 1\n");
    run(ctx);
    ASSERT_EQ(ctx->status, kEnded);
    EXPECT_EQ(ctx->r[0], c.r0);
    EXPECT_EQ(ctx->zf, c.zf);
    EXPECT_EQ(ctx->lf, c.lf);
    EXPECT_EQ(ctx->bf, c.bf);
  }
}

// Programs that change their own code, each in a way translated code must
// notice. In the first, a loop changes the immediate of its first
// instruction on its second pass (after the loop's code exists), in each of
// the ways a store can reach it; the third pass must load the new value.
// "trap 1" writes r1 at r3 as a built-in would.
struct LoopPatch {
  const char* name;
  const char* setup;
  const char* patch;
  uint32_t r0;
};

const LoopPatch kLoopPatches[] = {
    {"absolute store", "", "movl r1, $7\nmovl again+2, r1", 7},
    {"store through a register", "movl r3, $again+2", "movl r1, $8\nmovl (r3), r1", 8},
    {"frame-relative byte store", "",
     "movl r4, r6\nmovl r6, $again\nmovl r1, $9\nmovb 2(r6), r1\nmovl r6, r4", 9},
    {"increments", "movl r3, $again+2", "preincb r5, (r3)\npreop r5, (r3), 10", 12},
    {"a built-in", "movl r3, $again+2", "movl r1, $11\ntrap 1", 11},
};

std::string patching_loop(const LoopPatch& p) {
  return std::string("enter 0\nmovl r2, $0\n") + p.setup + R"(
    again:
      movl r0, $1
      add r2, $1
      cmp r2, $3
      jge done
      cmp r2, $2
      jne again
    )" + p.patch +
         R"(
      jmp again
    done:
      leave 0
  )";
}

// Then code of the same straight line not run yet, an opcode, code changed
// over and over, and a compare that a store turns into a jump reading the
// flags of the compare before.
struct PatchCase {
  const char* name;
  const char* source;
  uint32_t r0;
};

const PatchCase kPatchCases[] = {
    {"the next instruction of the same line", R"(
        enter 0
        movl r1, $5
        movl next+2, r1
      next:
        movl r0, $1
        leave 0
    )",
     5},
    {"an opcode replaced", R"(
        enter 0
        movl r0, $10
        movl r1, $3
        movl r2, $0
      again:
      op:
        add r0, r1          ; 13, 16, then as sub 13
        add r2, $1
        cmp r2, $3
        jge done
        cmp r2, $2
        jne again
        movl r3, $60        ; sub rd, rs
        movb op, r3
        jmp again
      done:
        leave 0
    )",
     13},
    {"an immediate rewritten on every pass", R"(
        enter 0
        movl r2, $0
        movl r3, $again+2
        movl r4, $0
      again:
        movl r0, $0         ; counts the passes
        add r4, r0          ; 0 + 1 + ... + 299
        preop r5, (r3), 1
        add r2, $1
        cmp r2, $300
        jl again
        movl r0, r4
        leave 0
    )",
     44850},
    {"a compare turned into a jump on earlier flags", R"(
        enter 0
        movl r0, $2
        movl r1, $3
        movl r2, $5
        movl r5, $78        ; jl
        sub r1, r2          ; 3 - 5: L
        jge skip            ; not taken
        movb setter, r5     ; the compare below becomes jl yes
      setter:
        .byte 56            ; cmp r?, $..., with the address of yes in its operands
        .long yes
        .byte 0             ; nop once patched
        jmp done
      skip:
        movl r0, $3
        jmp done
      yes:
        movl r0, $1
      done:
        leave 0
    )",
     1},
};

void write_as_builtin(uint32_t, VmContext* c) { script_write(c->r[3], &c->r[1], 4); }

TEST_F(Translated, ProgramsSeeTheirOwnCodeChange) {
  set_trap_dispatcher(write_as_builtin);
  std::vector<PatchCase> cases(std::begin(kPatchCases), std::end(kPatchCases));
  std::vector<std::string> loops;
  for (const LoopPatch& p : kLoopPatches) loops.push_back(patching_loop(p));
  for (size_t i = 0; i < loops.size(); ++i)
    cases.push_back({kLoopPatches[i].name, loops[i].c_str(), kLoopPatches[i].r0});
  // Translated at once, after a few rounds (code written by the interpreter
  // and by translated code alike) and once hot as the process has it.
  for (int hot : {1, 3, process_threshold}) {
    jit::set_hot_threshold(hot);
    for (const PatchCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", threshold " + std::to_string(hot));
      free_context(ctx);
      ctx = load(c.source);
      run(ctx);
      EXPECT_TRUE(sink.reports.empty());
      EXPECT_EQ(ctx->status, kEnded);
      EXPECT_EQ(ctx->r[0], c.r0);
    }
  }
}

// Code outside the image runs on the interpreter; its stores into the
// image's translated code count as well.
TEST_F(Translated, CodeOutsideTheImageChangesTheImagesCode) {
  Addr outside = arena::alloc_zeroed(64);
  ASSERT_NE(outside, 0u);
  Assembled helper = assemble("movl r1, $13\nmovl (r3), r1\nret", outside);
  ASSERT_EQ(helper.error, "");
  std::copy(helper.bytes.begin(), helper.bytes.end(), arena::host(outside));
  // The trap ends the slice, so that what follows runs translated again.
  std::string call_out =
      "movl r3, $again+2\nmovl r4, $" + std::to_string(outside) + "\ncall r4\ntrap 0";
  ctx = load(patching_loop({"outside", "", call_out.c_str(), 13}));
  run(ctx);
  EXPECT_TRUE(sink.reports.empty());
  EXPECT_EQ(ctx->status, kEnded);
  EXPECT_EQ(ctx->r[0], 13u);
  arena::free(outside);
}

// One context spins on a compare of an immediate that another, on the same
// image, then changes: the first must leave the code it runs and end.
TEST_F(Translated, AThreadSeesCodeAnotherChanges) {
  ctx = load(R"(
      enter 0
    spin:
      movl r0, $0
      cmp r0, $0
      je spin
      leave 0
    patch:
      movl r1, $1
      movl spin+2, r1
      ret
  )");
  VmContext* other = share_image(ctx, 0);
  ASSERT_NE(other, nullptr);
  run(ctx, 3);  // the loop is translated and running
  ASSERT_EQ(ctx->status, kRunning);
  std::thread spinner([&] { run(ctx, 10'000'000); });
  other->pc = label("patch");
  other->r[7] -= 8;  // as a new thread starts: an argument, then the return address
  poke32(other->r[7], 0xFFFFFFFFu);
  run(other);
  spinner.join();
  EXPECT_EQ(other->status, kEnded);
  EXPECT_EQ(ctx->status, kEnded);
  EXPECT_EQ(ctx->r[0], 1u);
  free_context(other);
}

// A wild pointer in translated code is reported at the instruction that
// faulted, with the callers found through the frame register as the host
// held it then (the context's copy of the registers is older).
TEST_F(Translated, AFaultIsPlacedAtItsInstructionAndItsCallers) {
  const struct {
    const char* what;
    const char* before;  // f's code up to the faulting instruction
    const char* fault;
  } cases[] = {
      {"a store", "movl r1, $0xC0000000\nadd r0, $1", "movl (r1), r0"},
      {"a load after a loop", "movl r2, $20\nagain:\nsub r2, $1\njne again\nmovl r1, $0xC0000000",
       "movl r0, (r1)"},
      {"a read-modify-write", "movl r1, $0xF0000000\nmovl r5, r1", "preop r0, (r5), 1"},
      {"a byte store to an absolute address", "movl r0, $7", "movb 0x20, r0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sink.reports.clear();
    g_stop_flag.store(0);
    free_context(ctx);
    ctx = load(std::string("enter 0\nmovl r0, $0\ncall_at:\ncall f\nback:\nleave 0\n") +
               "f:\nenter 0\n" + c.before + "\nfault:\n" + c.fault +
               "\nafter:\nmovl r0, $1\nleave 0\nret");
    Addr base = ctx->image_base;
    LineTable t;
    t.files = {"a.c"};
    t.functions = {"f", "main"};
    t.rows = {{0, 30, 0, 1},
              {label("call_at") - base, 31, 0, 1},
              {label("back") - base, 32, 0, 1},
              {label("f") - base, 10, 0, 0},
              {label("fault") - base, 12, 0, 0},
              {label("after") - base, 13, 0, 0}};
    t.code_size = 4096;
    set_line_table(base, t);
    run(ctx);
    EXPECT_EQ(ctx->status, kFailed);
    EXPECT_EQ(cp932_to_utf8(only_report()),
              cp932_to_utf8(vm_msg::kErrMemoryAccess) +
                  "\n  場所 a.c(12) 関数 f\n  呼び出し元 a.c(31) 関数 main");
    forget_line_table(base);
  }
}

// A slice runs at most 255 instructions, however translated code charges
// them (a round of a loop at its head, or each block its own), and ends not
// much earlier: loops of several shapes run a slice at a time, and the
// rounds each slice completes (the counter at -24(r6)) bound what it ran.
// `shortest` and `longest`: instructions of one round of the outer loop,
// whose rounds take the two ways in turn.
TEST_F(Translated, LoopsEndTheirSlicesOnTime) {
  std::string adds;
  for (int i = 0; i < 70; ++i) adds += "add r4, $1\n";
  const struct {
    const char* what;
    std::string middle;
    int shortest, longest;
  } cases[] = {
      {"the same length each round", "", 12, 12},
      {"a long and a short way",
       "movl r3, -24(r6)\nmovl r4, $1\nand r3, r4\ncmp r3, $0\njne short\n" + adds.substr(0, 88) +
           "short:",
       17, 25},
      {"an inner loop",
       "movl r1, $0\nmovl -32(r6), r1\ninner:\nlea r0, -32(r6)\npostop r0, (r0), 1\n"
       "movl r1, -32(r6)\ncmp r1, $3\njl inner",
       29, 29},
      {"a round longer than a block", adds, 82, 82},
      // The head charges what every round runs, the way some rounds skip
      // charges its own.
      {"a long way some rounds skip, then a long way all run",
       "movl r3, -24(r6)\nmovl r4, $1\nand r3, r4\ncmp r3, $0\njne short\n" +
           adds.substr(0, 11 * 50) + "short:\n" + adds.substr(0, 11 * 30),
       47, 97},
      {"an if and an else of different lengths",
       "movl r3, -24(r6)\nmovl r4, $1\nand r3, r4\ncmp r3, $0\njne odd\n" +
           adds.substr(0, 11 * 10) + "jmp joined\nodd:\n" + adds.substr(0, 11 * 3) + "joined:",
       20, 28},
  };
  for (int hot : {1, process_threshold}) {
    jit::set_hot_threshold(hot);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", threshold " + std::to_string(hot));
      free_context(ctx);
      ctx = load(slot_loop(3000, "", c.middle));
      Addr counter = 0;
      uint32_t done = 0;
      int slices = 0;
      while (ctx->status == kRunning && slices < 100000) {
        run_slice(ctx);
        ++slices;
        if (!counter) counter = ctx->r[6] - 24;  // after `enter`, r6 stays
        uint32_t now = ctx->status == kRunning ? peek32(counter) : ctx->r[1];
        int rounds = static_cast<int>(now - done);
        done = now;
        // Rounds between the first and the last completed here ran whole,
        // every other one the long way (the ways follow the counter's parity).
        int whole = rounds - 1;
        EXPECT_LE(whole / 2 * (c.shortest + c.longest) + whole % 2 * c.shortest, 255)
            << "slice " << slices;
        if (ctx->status == kRunning && slices > 1) {
          EXPECT_GE((rounds + 1) * c.longest, 128) << "slice " << slices;
        }
      }
      EXPECT_EQ(ctx->status, kEnded);
      EXPECT_EQ(ctx->r[0], 2999u * 3000u / 2);
      if (hot == 1) {  // slices back to back in one call, each going on where the last ended
        free_context(ctx);
        ctx = load(slot_loop(3000, "", c.middle));
        EXPECT_EQ(run_slices(ctx, 40), 40);
        uint32_t ran = peek32(ctx->r[6] - 24);
        EXPECT_LE(ran / 2 * (c.shortest + c.longest) + ran % 2 * c.shortest, 40 * 255);
        EXPECT_GE((ran + 1) * c.longest, 40 * 128);
      }
    }
  }
}

// Runs `c` 65535 slices a call while another thread sets the stop flag
// after 20 ms; returns the slices of the last call, the first cut short.
int run_until_stopped(VmContext* c) {
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g_stop_flag.store(1);
  });
  int calls = 0, ran = 0;
  do {
    ran = run_slices(c, 65535);
    ++calls;
  } while (ran == 65535 && calls < 10000);
  stopper.join();
  return ran;
}

// A loop that runs for minutes leaves its slices all the same: the calls
// return after the slices asked for, and a stop request set meanwhile by
// another thread ends the call early, the program still running.
TEST_F(Translated, ALongLoopLeavesWhenAskedTo) {
  ctx = load(slot_loop(2000000000));
  EXPECT_EQ(run_slices(ctx, 1000), 1000);
  EXPECT_EQ(ctx->status, kRunning);
  uint32_t rounds = peek32(ctx->r[6] - 24);
  EXPECT_GE(rounds, 1000u * 128 / 12);
  EXPECT_LE(rounds, 1000u * 255 / 12 + 1);
  EXPECT_LT(run_until_stopped(ctx), 65535);
  EXPECT_EQ(ctx->status, kRunning);
  EXPECT_GT(peek32(ctx->r[6] - 24), rounds);
}

// Slices taken back to back by translated code count in the call's answer
// only when they run: a stop seen at a slice's end gives back the one it
// would have begun. The loop's round is 12 instructions, charged whole at
// its head on x86-64, so each slice from the head runs 21 rounds there.
TEST_F(Translated, AStopBetweenSlicesCountsOnlyTheSlicesRun) {
  if (!jit::enabled()) GTEST_SKIP() << "translation is off";
#if !defined(__x86_64__)
  GTEST_SKIP() << "rounds are charged by blocks here";
#endif
  ctx = load(slot_loop(2000000000));
  ASSERT_EQ(run_slices(ctx, 1000), 1000);  // translated, and left at the head
  const Addr counter = ctx->r[6] - 24;
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g_stop_flag.store(1);
  });
  uint32_t before = 0;
  int ran = 0, calls = 0;
  do {
    before = peek32(counter);
    ran = run_slices(ctx, 65535);
    ++calls;
  } while (ran == 65535 && calls < 10000);
  stopper.join();
  EXPECT_LT(ran, 65535);
  EXPECT_EQ(ctx->status, kRunning);
  EXPECT_EQ(peek32(counter) - before, 21u * static_cast<uint32_t>(ran));
}

// A recursion 200 calls deep that spins at the bottom. A stop request from
// another thread ends the run there; the frames the host kept for its
// returns are gone then, and the returns go on right once it runs again.
TEST_F(Translated, AStopInsideADeepRecursionLeavesItWhole) {
  ctx = load(R"(
      enter 0
      push $200
      call rec
      add r7, $4
      leave 0
    rec:
      enter 0
      movl r1, 8(r6)
      sub r1, $1
      jl bottom
      push r1
      call rec
      add r7, $4
      movl r1, 8(r6)
      add r0, r1
      leave 0
      ret
    bottom:
      movl r2, $2000000000
    spin:
      sub r2, $1
      jne spin
      movl r0, $0
      leave 0
      ret)",
             4096, 16384);
  EXPECT_LT(run_until_stopped(ctx), 65535);
  ASSERT_EQ(ctx->status, kRunning);
  EXPECT_GT(ctx->r[2], 1u);  // stopped in the spin
  g_stop_flag.store(0);
  ctx->r[2] = 1;
  run(ctx);
  EXPECT_EQ(ctx->status, kEnded);
  EXPECT_EQ(ctx->r[0], 200u * 201u / 2);  // 200 + 199 + ... + 1
}

// 20000 calls that never return, in one run: far more frames than the host
// keeps for returns, which are then left behind and run out. A recursion
// after them still returns right, without frames and through stale ones.
TEST_F(Translated, CallsBeyondTheHostsFramesStillReturnRight) {
  ctx = load(R"(
      enter 0
      movl r4, $20000
    again:
      call g
    back:
      sub r4, $1
      jne again
      push $300
      call rec
      add r7, $4
      leave 0
    g:
      add r7, $4
      jmp back
    rec:
      enter 0
      movl r1, 8(r6)
      movl r0, $0
      sub r1, $1
      jl done
      push r1
      call rec
      add r7, $4
      movl r1, 8(r6)
      add r0, r1
    done:
      leave 0
      ret)",
             4096, 16384);
  EXPECT_LT(run_slices(ctx, 65535), 65535);
  EXPECT_EQ(ctx->status, kEnded);
  EXPECT_EQ(ctx->r[4], 0u);
  EXPECT_EQ(ctx->r[0], 300u * 301u / 2);
}

// A call whose block checked the called function's frame charges that
// function's first block along with its own and enters past it: a slice
// still runs at most its length. Each round of the loop runs 17
// instructions; the function is translated first, by the calls before it.
TEST_F(Translated, CallsEnteringPastTheCheckChargeTheBlockTheySkip) {
  ctx = load(R"(
      enter 4
      movl r4, $100
    warm:
      push r4
      call f
      add r7, $4
      sub r4, $1
      jne warm
      movl r1, $0
      movl -24(r6), r1
    again:
      call g
      movl r1, -24(r6)
      add r1, $1
      movl -24(r6), r1
      jmp again
    g:
      enter 0
      push r1
      call f
      add r7, $4
      leave 0
      ret
    f:
      enter 0
      movl r1, 8(r6)
      cmp r1, $0
      jl never
    never:
      leave 0
      ret)");
  EXPECT_EQ(run_slices(ctx, 1000), 1000);
  EXPECT_EQ(ctx->status, kRunning);
  uint32_t rounds = peek32(ctx->r[6] - 24);
  EXPECT_LE(rounds, 1000u * 255 / 17 + 1);
  EXPECT_GE(rounds, 1000u * 128 / 17);
}

// A recursion whose call lies on the way its first block's conditional
// jump takes: translated with the function's entry, as a side path of the
// same code, and entering the function past its check, it charges the
// block it skips. A slice runs at most 255 instructions: each step down
// runs 8 of them (r0 counts the steps), so at most 32 steps end in one.
TEST_F(Translated, ARecursionOnASidePathChargesTheBlockItSkips) {
  for (int hot : {1, process_threshold}) {
    SCOPED_TRACE("threshold " + std::to_string(hot));
    jit::set_hot_threshold(hot);
    free_context(ctx);
    ctx = load(R"(
        enter 0
        movl r0, $0
      again:
        push $2000
        call rec
        add r7, $4
        jmp again
      rec:
        enter 0
        add r0, $1
        movl r1, 8(r6)
        cmp r1, $0
        jg deeper
        leave 0
        ret
      deeper:
        sub r1, $1
        push r1
        call rec
        add r7, $4
        leave 0
        ret)",
               4096, 64 * 1024);
    uint32_t done = 0;
    for (int slice = 0; slice < 2000 && ctx->status == kRunning; ++slice) {
      run_slice(ctx);
      EXPECT_LE(ctx->r[0] - done, 255u / 8 + 1) << "slice " << slice;
      done = ctx->r[0];
    }
    EXPECT_EQ(ctx->status, kRunning);
    EXPECT_GE(done, 2000u * 128 / 11);  // a round: 2001 steps down, 2000 up (3 each)
  }
}

// The blocks after a call's return, a second call made from one of them
// without asking the host for room, are charged like any other: a slice
// runs at most 255 instructions. r0 counts the adds after each return, one
// per instruction run.
TEST_F(Translated, BlocksAfterReturnsEndTheirSlicesOnTime) {
  std::string adds;
  for (int i = 0; i < 30; ++i) adds += "add r0, $1\n";
  for (int hot : {1, process_threshold}) {
    SCOPED_TRACE("threshold " + std::to_string(hot));
    jit::set_hot_threshold(hot);
    free_context(ctx);
    ctx = load(R"(
        enter 0
        movl r0, $0
      again:
        push $1000
        call rec
        add r7, $4
        jmp again
      rec:
        enter 0
        movl r1, 8(r6)
        cmp r1, $0
        jg deeper
        leave 0
        ret
      deeper:
        sub r1, $1
        push r1
        call rec
        add r7, $4
        )" + adds + R"(
        call leaf
        )" + adds + R"(
        leave 0
        ret
      leaf:
        ret)",
               4096, 64 * 1024);
    uint32_t done = 0;
    for (int slice = 0; slice < 2000 && ctx->status == kRunning; ++slice) {
      run_slice(ctx);
      EXPECT_LE(ctx->r[0] - done, 255u) << "slice " << slice;
      done = ctx->r[0];
    }
    EXPECT_EQ(ctx->status, kRunning);
    EXPECT_GE(done, 2000u * 128 / 2);  // most of what runs is the adds
  }
}

// A call in the block after a return does not ask the host for room for
// its frame: the call before it, at the same depth of the host's stack,
// did. `drop` never returns, so each round leaves a host frame behind;
// with slices run back to back, the rounds leave far more of them than
// the host's stack holds unless the first call of each round asks.
TEST_F(Translated, CallsAfterAReturnNeedNoRoomOfTheirOwn) {
  ctx = load(R"(
      enter 0
      movl r4, $1500000
      movl r0, $0
    again:
      call ok
      call drop
    back:
      sub r4, $1
      jne again
      leave 0
    ok:
      add r0, $1
      ret
    drop:
      add r7, $4
      add r0, $2
      jmp back)");
  EXPECT_LT(run_slices(ctx, 65535), 65535);
  EXPECT_EQ(ctx->status, kEnded);
  EXPECT_EQ(ctx->r[0], 1500000u * 3);
}

// A recursion deeper than the frames the host keeps for returns, its
// recursive call in a block of its own: that call enters the function past
// its check while the host has frames to spare, and at its whole entry, r7
// and the charge as before the call, once they run out.
TEST_F(Translated, CallsPastTheCheckBeyondTheHostsFramesStillReturnRight) {
  ctx = load(R"(
      enter 0
      push $10000
      call rec
      add r7, $4
      leave 0
    rec:
      enter 4
      movl r1, 8(r6)
      movl r0, $0
      sub r1, $1
      jge deeper
      leave 4
      ret
    deeper:
      movl -24(r6), r1
      push r1
      call rec
      add r7, $4
      movl r1, -24(r6)
      add r0, r1
      add r0, $1
      leave 4
      ret)",
             4096, 512 * 1024);
  EXPECT_LT(run_slices(ctx, 65535), 65535);
  EXPECT_EQ(ctx->status, kEnded);
  EXPECT_EQ(ctx->r[0], 10000u * 10001u / 2);
}

// A recursion that overflows the stack names the same instruction and
// callers on both engines, as the interpreter finds them.
TEST_F(Translated, ARecursionOverflowingTheStackNamesItsLine) {
  const std::string source =
      "enter 0\nmovl r1, $0\ncall rec\nleave 0\nrec:\nenter 8\nadd r1, $1\npush r1\ncall rec\n"
      "end:\nleave 8\nret";
  std::string reports[2];
  const bool was_enabled = jit::enabled();
  for (bool translated : {false, true}) {
    SCOPED_TRACE(translated ? "translated" : "interpreted");
    jit::set_enabled(translated && jit::supported());
    load_afresh(source);
    LineTable t;
    t.files = {"a.c"};
    t.functions = {"rec", "main"};
    Addr base = ctx->image_base, end = label("end"), rec = label("rec");
    for (Addr pc = base; pc < end; pc += kOpInfo[arena::host(pc)[0]].length)
      t.rows.push_back({pc - base, static_cast<int32_t>(1000 + pc - base), 0,
                        static_cast<uint16_t>(pc < rec ? 1 : 0)});
    t.code_size = end - base;
    set_line_table(base, t);
    run(ctx);
    EXPECT_EQ(ctx->status, kFailed);
    reports[translated] = cp932_to_utf8(only_report());
    EXPECT_NE(reports[translated].find(cp932_to_utf8(vm_msg::kErrStackArea)), std::string::npos)
        << reports[translated];
    EXPECT_NE(reports[translated].find("関数 rec"), std::string::npos) << reports[translated];
    forget_line_table(base);
  }
  jit::set_enabled(was_enabled);
  EXPECT_EQ(reports[1], reports[0]);
}

// Two contexts on one image take turns, a slice each, in a loop that keeps
// its counter and sum in host registers: each slice leaves the loop and the
// next enters it again, so neither may see the other's slots, and each
// must find its own again.
TEST_F(Translated, ContextsTakingTurnsInALoopKeepTheirOwnSlots) {
  ctx = load(slot_loop(3000));
  VmContext* other = share_image(ctx, 0);
  ASSERT_NE(other, nullptr);
  int turns = 0;
  while ((ctx->status == kRunning || other->status == kRunning) && turns < 10000) {
    for (VmContext* c : {ctx, other})
      if (c->status == kRunning) run(c, 1);
    ++turns;
  }
  EXPECT_GT(turns, 10);  // the loop went round many slices
  for (VmContext* c : {ctx, other}) {
    EXPECT_EQ(c->status, kEnded);
    EXPECT_EQ(c->r[0], 2999u * 3000u / 2);
  }
  free_context(other);
}

// A loop whose counter and sum stay in host registers while it runs
// translated, with an error inside it on a late round (or, once it has run,
// with its frame moved where no memory is): the report must name the line
// of the instruction that failed, on either engine, translated at once or
// once hot. Every instruction gets a line of its own: 1000 + its offset.
TEST_F(Translated, ErrorsInALoopHoldingItsSlotsNameTheirLine) {
  const struct {
    const char* what;
    const char* middle;
    const char* after;
    const char* before = "";
  } cases[] = {
      {"a wild load on round 200",
       "movl r3, -24(r6)\ncmp r3, $200\njl fine\nbad:\nmovl r4, (r3)\nfine:", ""},
      {"a wild store on round 250",
       "movl r3, -24(r6)\ncmp r3, $250\njl fine\nbad:\nmovl (r3), r2\nfine:", ""},
      {"a division by zero on round 150",
       "movl r3, -24(r6)\nsub r3, $150\nmovl r4, $9\nbad:\ndiv r4, r3", ""},
      {"the frame moved into the null page", "",
       "cmp r5, r6\njne done\nmovl r6, $256\njmp top\ndone:"},
      // Two lines the interpreter could run as one step: the load's line.
      {"a frame load after a constant, in the null page", "",
       "cmp r5, r6\njne done\nmovl r6, $256\nmovl r0, $300\nbad:\nmovl r2, -24(r6)\ndone:"},
      // The loop's entry checks its pushes against the stack once; when
      // they may not fit, the push that does not names its line.
      {"a push past the stack's base on round 200",
       "movl r3, -24(r6)\ncmp r3, $200\njl fine\npush r2\npush r2\nbad:\npush r2\npop r3\npop r3\n"
       "pop r3\nfine:",
       "", "add r7, $-976"},
  };
  for (int hot : {1, process_threshold}) {
    jit::set_hot_threshold(hot);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", threshold " + std::to_string(hot));
      std::string source = slot_loop(300, c.before, c.middle, c.after);
      load_afresh(source);
      LineTable t;
      t.files = {"a.c"};
      t.functions = {"main"};
      Addr base = ctx->image_base, end = label("end");
      for (Addr pc = base; pc < end; pc += kOpInfo[arena::host(pc)[0]].length)
        t.rows.push_back({pc - base, static_cast<int32_t>(1000 + pc - base), 0, 0});
      t.code_size = end - base;
      set_line_table(base, t);
      // The first null-page case fails at the loop's first instruction.
      const std::string source_text = std::string(c.middle) + c.after;
      Addr bad = source_text.find("bad:") != std::string::npos ? label("bad") : label("top");
      run(ctx);
      EXPECT_EQ(ctx->status, kFailed);
      std::string place = "a.c(" + std::to_string(1000 + bad - base) + ")";
      EXPECT_NE(cp932_to_utf8(only_report()).find(place), std::string::npos)
          << cp932_to_utf8(only_report()) << "\nwanted " << place;
    }
  }
}

// No mapping of the process may be writable and executable at once, with
// code translated and run.
TEST_F(Translated, NoMemoryIsWritableAndExecutable) {
  ctx = load("enter 0\nmovl r0, $3\nmovl r1, $4\nadd r0, r1\nleave 0");
  run(ctx);
  ASSERT_EQ(ctx->r[0], 7u);
  if (jit::enabled()) {
    EXPECT_GT(jit::translated_bytes(ctx->image_base), 0u);
  }
  std::ifstream maps("/proc/self/maps");
  ASSERT_TRUE(maps.good());
  std::string line;
  int lines = 0;
  while (std::getline(maps, line)) {
    ++lines;
    std::string perms = line.substr(line.find(' ') + 1, 4);
    EXPECT_FALSE(perms[1] == 'w' && perms[2] == 'x') << line;
  }
  EXPECT_GT(lines, 0);
}

}  // namespace
}  // namespace zav::test
