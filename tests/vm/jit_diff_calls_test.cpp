// Hand-made programs for calls that enter a function past its stack
// check, next to the same function entered whole, run on both engines,
// which must agree (the other forms are in jit_diff_cases_test.cpp).
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "assembler.h"
#include "engine_compare.h"
#include "jit_diff_fixture.h"

namespace zav::test {
namespace {

// compare_as_it_gets_hot on `caller` with `mark` replaced by each named piece.
template <size_t N>
void compare_each_in(Machine& machine, const std::string& caller, const std::string& mark,
                     const std::pair<const char*, const char*> (&pieces)[N], bool ended) {
  std::pair<const char*, std::string> cases[N];
  for (size_t i = 0; i < N; ++i) {
    std::string text = caller;
    text.replace(text.find(mark), mark.size(), pieces[i].second);
    cases[i] = {pieces[i].first, text};
  }
  compare_as_it_gets_hot(machine, cases, ended);
}

// A function whose first block starts with its `enter` is entered past
// the enter's stack check by a call whose block checked the frame already
// (a push and a call straight before), and at its whole entry from
// anywhere else: a call through a pointer, a jump, a call with no room left
// for the host's frames. The frames' bytes, results and slices agree.
TEST_F(JitDiff, FunctionsEnteredPastTheirStackCheckAgreeWithTheirWholeEntry) {
  const std::pair<const char*, const char*> cases[] = {
      {"one function called, called through a pointer and jumped to", R"(
          enter 0
          movl r3, $0
          movl r4, $120
        again:
          push r4
          call f
          add r7, $4
          add r3, r0
          push r4
          movl r5, $f
          call r5
          add r7, $4
          add r3, r0
          push r4
          push $back
          jmp f
        back:
          add r7, $4
          add r3, r0
          sub r4, $1
          jne again
          movl r0, r3
          leave 0
        f:
          enter 8
          movl r1, 8(r6)
          cmp r1, $60
          jl small
          movl -24(r6), r1
          add r1, r4
          movl r0, -24(r6)
          add r0, r1
          leave 8
          ret
        small:
          movl r0, r1
          leave 8
          ret)"},
      {"a recursion entered past the checks", R"(
          enter 0
          push $14
          call fib
          add r7, $4
          leave 0
        fib:
          enter 4
          movl r1, 8(r6)
          cmp r1, $2
          jl small
          sub r1, $1
          push r1
          call fib
          add r7, $4
          movl -24(r6), r0
          movl r1, 8(r6)
          sub r1, $2
          push r1
          call fib
          add r7, $4
          movl r2, -24(r6)
          add r0, r2
          leave 4
          ret
        small:
          movl r0, r1
          leave 4
          ret)"},
      // The host's frames run out first: the calls in the recursion go to
      // the whole entry with r7 and the charge as before the call.
      {"a recursion after calls past the host's frames", R"(
          enter 0
          movl r4, $9000
        again:
          call g
        back:
          sub r4, $1
          jne again
          push $40
          call rec
          add r7, $4
          leave 0
        g:
          add r7, $4
          jmp back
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
          movl r2, -24(r6)
          add r0, r2
          leave 4
          ret)"},
  };
  compare_as_it_gets_hot(machine, cases, true);
}

// A recursion until the stack overflows, its calls entering past each
// enter's check ({MOVE} a push the call's block checks with the call) or
// at the whole entry ({MOVE} moves r7 by an amount not known where it is
// translated, so the block checks nothing): the words pushed first shift
// where it fails, at the push, the call or the enter in turn; the report
// names the same instruction on both engines.
TEST_F(JitDiff, ARecursionEnteredPastItsChecksOverflowsAtTheSameFrame) {
  const char* kRecursion = R"(
          enter 0
          {PADS}
          movl r1, $0
          push r1
          call rec
          leave 0
        rec:
          enter 8
          movl r1, 8(r6)
          cmp r1, $0
          jge deeper
          leave 8
          ret
        deeper:
          add r1, $1
          {MOVE}
          call rec
          add r7, $4
          leave 8
          ret)";
  const char* const kMoves[2] = {"push r1", "movl r2, $8\nsub r7, r2\nmovl (r7), r1"};
  std::pair<const char*, std::string> cases[20];
  static const char* const kNames[20] = {
      "checked, 0 pads", "checked, 1 pad",  "checked, 2 pads", "checked, 3 pads",
      "checked, 4 pads", "checked, 5 pads", "checked, 6 pads", "checked, 7 pads",
      "checked, 8 pads", "checked, 9 pads", "unknown, 0 pads", "unknown, 1 pad",
      "unknown, 2 pads", "unknown, 3 pads", "unknown, 4 pads", "unknown, 5 pads",
      "unknown, 6 pads", "unknown, 7 pads", "unknown, 8 pads", "unknown, 9 pads"};
  for (int i = 0; i < 20; ++i) {
    std::string text = kRecursion, pushes;
    for (int k = 0; k < i % 10; ++k) pushes += "push $7\n";
    text.replace(text.find("{PADS}"), 6, pushes);
    text.replace(text.find("{MOVE}"), 6, kMoves[i / 10]);
    cases[i] = {kNames[i], text};
  }
  compare_as_it_gets_hot(machine, cases, false);
}

// The function's frame size is written while the program runs, after its
// calls were translated past its check: the calls after the write build
// frames of the new size.
TEST_F(JitDiffWritable, AFunctionsFrameSizeWrittenAfterItsCallsWereTranslated) {
  const std::string source = R"(
      enter 0
      movl r3, $0
      movl r4, $150
    again:
      cmp r4, $75
      jne go
      movl r2, $40
      movl r5, $f
      add r5, $1
      movl (r5), r2
      movl r5, $fleave
      add r5, $1
      movl (r5), r2
    go:
      push r4
      call f
      add r7, $4
      add r3, r0
      sub r4, $1
      jne again
      movl r0, r3
      leave 0
    f:
      enter 8
      movl r1, 8(r6)
      cmp r1, $0
      jl never
      movl r0, -24(r6)
      add r0, r1
      movl -24(r6), r1
      movl r0, r7
    never:
    fleave:
      leave 8
      ret
  )";
  const int process_threshold = jit::hot_threshold();
  for (int hot : {1, 3, process_threshold}) {
    HotThreshold scope(hot);
    Assembled a = assemble(source, machine.origin(4096));
    ASSERT_EQ(a.error, "");
    ASSERT_TRUE(machine.load(a.bytes));
    Outcome reference;
    EXPECT_EQ(compare_engines(machine, Start{}, 100000, &reference), "")
        << "threshold " << hot << "\n"
        << machine.listing();
    EXPECT_EQ(reference.status, kEnded);
  }
}

// A function entered past its check knows the words up to the one above
// its return address within the stack, so its leave and ret check
// nothing; a call made with r7 at the stack's top has no such word: the ret
// fails there on both engines.
TEST_F(JitDiff, ReturnsPastTheCheckFailWhereTheStackEnds) {
  const std::pair<const char*, const char*> cases[] = {
      {"a call from the stack's top", R"(
          movl r4, $100
        warm:
          push r4
          call f
          add r7, $4
          sub r4, $1
          jne warm
          call f
          movl r0, $5
        f:
          enter 0
          movl r0, $1
          leave 0
          ret)"},
  };
  compare_as_it_gets_hot(machine, cases, false);
}

// A leave restores only the registers that no longer hold the words it
// reads: each function body below changes a saved register's word (or
// moves r7 before the leave) in one way; the caller adds r1..r5 as the
// leave left them into {DATA} after every call.
TEST_F(JitDiff, ALeaveRestoresEveryRegisterWhoseWordChanged) {
  const char* kCaller = R"(
          enter 0
          movl r4, $100
        again:
          movl r1, $11
          movl r2, $22
          movl r3, $33
          movl r5, r4
          push r4
          call f
          add r7, $4
          movl r0, {DATA}
          add r0, r1
          add r0, r2
          add r0, r3
          add r0, r4
          add r0, r5
          movl {DATA}, r0
          sub r4, $1
          jne again
          leave 0
        f:
          enter 8
          movl r0, 8(r6)
          cmp r0, $0
          jl never
          {BODY}
        never:
          ret)";
  const std::pair<const char*, const char*> kBodies[] = {
      {"nothing written", "leave 8"},
      {"saved r1 written by a frame store", "movl r2, $7\nmovl -20(r6), r2\nleave 8"},
      {"saved r5 written by a byte store", "movl r2, $1\nmovb -4(r6), r2\nleave 8"},
      {"saved r3 written through a pointer loaded from memory",
       "lea r2, -12(r6)\nmovl -28(r6), r2\nmovl r2, -28(r6)\nmovl r5, $9\nmovl (r2), r5\nleave 8"},
      {"saved r2 written by a push", "add r7, $16\npush $77\nsub r7, $12\nleave 8"},
      {"r7 moved up and a smaller leave", "add r7, $4\nleave 4"},
      {"r7 moved down and a larger leave", "sub r7, $4\nleave 12"},
      {"r7 moved up and the same leave", "add r7, $4\nleave 8\nsub r7, $4"},
      {"r1 changed and put back", "movl r1, $5\nmovl r1, -20(r6)\nleave 8"},
  };
  compare_each_in(machine, kCaller, "{BODY}", kBodies, true);
}

// After a call the host returned from, r7 is known to lie within the
// stack (the ret checked it) and the next block checks only the other end
// of what it reaches. `mover` returns with r7 wherever r5 says; on the last
// round r5 lies {AT} bytes from an end of the stack: near the base the
// push, the call or f's enter after the return fails, near the top the
// leave (the program ends) or the ret does; the other rounds return to
// where r7 was. f is translated first, so that the calls enter it past
// its check.
TEST_F(JitDiff, ABlockAfterAReturnChecksTheEndItMayPass) {
  const char* kBottom = R"(
          enter 0
          movl r4, $100
        warm:
          push r4
          call f
          add r7, $4
          sub r4, $1
          jne warm
          movl r4, $100
        again:
          call g
          sub r4, $1
          jne again
          leave 0
        g:
          enter 0
          movl r3, r7
          movl r5, r3
          sub r5, $64
          cmp r4, $1
          jne go
          movl r5, ${BASE}
          add r5, ${AT}
        go:
          call mover
          push r4
          call f
          movl r7, r3
          leave 0
          ret
        mover:
          movl r1, (r7)
          movl r7, r5
          movl (r7), r1
          ret
        f:
          enter 8
          movl r0, 8(r6)
          leave 8
          ret)";
  const char* kTop = R"(
          enter 0
          movl r4, $100
        again:
          call g
          sub r4, $1
          jne again
          leave 0
        g:
          enter 0
          movl r5, r7
          sub r5, $4
          cmp r4, $1
          jne go
          movl r5, ${TOP}
          sub r5, ${AT}
        go:
          call mover
          leave 0
          ret
        mover:
          movl r1, (r7)
          movl r7, r5
          movl (r7), r1
          ret)";
  struct Case {
    const char* what;
    const char* text;
    int at;
  };
  const Case kCases[] = {
      {"near the base, the push fails", kBottom, -4},
      {"near the base, the call fails", kBottom, 0},
      {"near the base, the enter fails", kBottom, 4},
      {"near the base, the enter's last word fails", kBottom, 35},
      {"near the base, nothing fails", kBottom, 36},
      {"near the top, the leave ends the program", kTop, 8},
      {"near the top, the leave's last word ends it", kTop, 28},
      {"near the top, the ret fails", kTop, 32},
      {"near the top, nothing fails", kTop, 36},
  };
  std::pair<const char*, std::string> cases[std::size(kCases)];
  for (size_t i = 0; i < std::size(kCases); ++i) {
    std::string text = kCases[i].text;
    text.replace(text.find("{AT}"), 4, std::to_string(kCases[i].at));
    cases[i] = {kCases[i].what, text};
  }
  compare_as_it_gets_hot(machine, cases, false);
}

// The blocks after a call's return agree on both engines, whichever slice
// ends where: flags the callee left, read by a jump with no compare of its
// own (some written past a jump that knew two of them); a recursion of
// two calls a step (the second direct or through a pointer, made without
// asking the host for room: the call before it, at the same depth,
// asked), its last flags those of the deepest compare.
TEST_F(JitDiff, BlocksAfterReturnsAgree) {
  const char* kRecursion = R"(
          enter 0
          push $13
          call fib
          add r7, $4
          leave 0
        fib:
          enter 0
          movl r0, $2
          movl r2, 8(r6)
          sub r2, r0
          jge big
          movl r0, 8(r6)
          jmp out
        big:
          movl r0, $2
          movl r2, 8(r6)
          sub r2, r0
          push r2
          xchg r0, r2
          call fib
          add r7, $4
          movl r1, $1
          movl r3, 8(r6)
          sub r3, r1
          push r3
          xchg r0, r3
          {CALL}
          add r7, $4
          add r0, r3
        out:
          leave 0
          ret)";
  std::string direct = kRecursion, pointer = kRecursion;
  direct.replace(direct.find("{CALL}"), 6, "call fib");
  pointer.replace(pointer.find("{CALL}"), 6, "movl r5, $fib\n call r5");
  // f's compare goes out past its jump not taken, the caller reading Z,
  // L and B after the return: n from -4 to 8 against 5 (past jge: L set, B
  // as n is negative or not) and against -2 (past jle: L clear, B set for
  // n from 0 up).
  const char* kPast = R"(
          enter 0
          movl r3, $0
          movl r4, $130
        again:
          push r4
          call f
          add r7, $4
          jne nz
          add r3, $1
        nz:
          jge nl
          add r3, $16
        nl:
          jae nb
          add r3, $256
        nb:
          sub r4, $1
          jne again
          movl r0, r3
          leave 0
        f:
          enter 0
          movl r1, 8(r6)
          movl r2, $13
          mod r1, r2
          sub r1, $4
          cmp r1, ${K}
          {JUMP} other
          leave 0
          ret
        other:
          cmp r1, $-100
          leave 0
          ret)";
  std::string past_jge = kPast, past_jle = kPast;
  past_jge.replace(past_jge.find("{K}"), 3, "5");
  past_jge.replace(past_jge.find("{JUMP}"), 6, "jge");
  past_jle.replace(past_jle.find("{K}"), 3, "-2");
  past_jle.replace(past_jle.find("{JUMP}"), 6, "jle");
  const std::pair<const char*, std::string> cases[] = {
      {"flags a callee left, read after its return", R"(
          enter 0
          movl r3, $0
          movl r4, $200
        again:
          push r4
          call sign
          add r7, $4
          jl low
          add r3, $1
          jmp on
        low:
          add r3, $100
        on:
          push r4
          call sign
          add r7, $4
          jne other
          add r3, $10000
        other:
          sub r4, $1
          jne again
          movl r0, r3
          leave 0
        sign:
          enter 0
          movl r1, 8(r6)
          cmp r1, $100
          leave 0
          ret)"},
      {"flags left past a jge not taken, read after the return", past_jge},
      {"flags left past a jle not taken, read after the return", past_jle},
      {"a recursion of two direct calls a step", direct},
      {"a recursion whose second call goes through a pointer", pointer},
  };
  compare_as_it_gets_hot(machine, cases, true);
}

// A conditional jump to code with no translation yet goes, outside a loop,
// to a side path translated along with the trace and knowing what was
// known at the jump. f's first block jumps to `side` with constants owed
// and flags not written yet, for the side to use or read; g jumps to the
// same `side` knowing other constants; a recursion's calls lie on the side.
TEST_F(JitDiff, SidePathsGoOnWithWhatTheirJumpKnew) {
  const char* kCaller = R"(
          enter 0
          movl r4, $100
          movl r3, $0
        again:
          movl r2, r4
          sub r2, $60
          push r2
          call f
          add r3, r0
          call g
          add r7, $4
          add r3, r0
          sub r4, $1
          jne again
          movl r0, r3
          leave 0
        g:
          enter 0
          movl r1, 8(r6)
          movl r2, $9
          movl r5, $5000
          cmp r1, $-30
          jl side
          movl r0, $3
          leave 0
          ret
        {F})";
  const std::pair<const char*, const char*> kFunctions[] = {
      {"constants owed into the side", R"(
        f:
          enter 0
          movl r1, 8(r6)
          movl r2, $7
          movl r5, $1000
          cmp r1, $0
          jl side
          movl r0, r1
          leave 0
          ret
        side:
          movl r0, r2
          add r0, r5
          add r0, r1
          leave 0
          ret)"},
      {"flags read on the side", R"(
        f:
          enter 0
          movl r1, 8(r6)
          movl r2, $7
          movl r5, $1000
          cmp r1, $20
          jl side
          movl r0, r1
          leave 0
          ret
        side:
          movl r0, $1
          jb low
          movl r0, r2
          add r0, r5
          cmp r1, $-30
          jge low
          add r0, r1
        low:
          leave 0
          ret)"},
      {"a recursion on the side", R"(
        f:
          enter 0
          movl r1, 8(r6)
          movl r2, $7
          movl r5, $1000
          cmp r1, $0
          jg side
          movl r0, $1
          leave 0
          ret
        side:
          movl r0, r2
          add r0, r5
          add r0, r1
          cmp r1, $5
          jg deeper
          leave 0
          ret
        deeper:
          sub r1, $3
          push r1
          call f
          add r7, $4
          movl r1, 8(r6)
          add r0, r1
          leave 0
          ret)"},
  };
  compare_each_in(machine, kCaller, "{F}", kFunctions, true);
}

// The code of a side path is written while the program runs, after the
// trace that holds it was made: the calls after the write see the new
// immediate of `patched`.
TEST_F(JitDiffWritable, ASidePathsCodeWrittenAfterItWasTranslated) {
  auto fill = [](Addr imm) {
    return R"(
        enter 0
        movl r3, $0
        movl r4, $150
      again:
        cmp r4, $75
        jne go
        movl r2, $40
        movl r5, $)" +
           std::to_string(imm) + R"(
        movl (r5), r2
      go:
        push r4
        call f
        add r7, $4
        add r3, r0
        sub r4, $1
        jne again
        movl r0, r3
        leave 0
      f:
        enter 0
        movl r1, 8(r6)
        cmp r1, $0
        jg side
        movl r0, $0
        leave 0
        ret
      side:
      patched:
        movl r0, $1
        add r0, r1
        leave 0
        ret)";
  };
  const int process_threshold = jit::hot_threshold();
  for (int hot : {1, 3, process_threshold}) {
    HotThreshold scope(hot);
    load_pointing_into(fill, "patched", 2);
    Outcome reference;
    EXPECT_EQ(compare_engines(machine, Start{}, 100000, &reference), "")
        << "threshold " << hot << "\n"
        << machine.listing();
    EXPECT_EQ(reference.status, kEnded);
  }
}

// A function's frame slots, reached from r7 while r6 is known from it
// (after its enter): with r7 lagging behind pushes and pops in the block,
// and at offsets far from the frame, past the stack's top, on the last of
// the calls only.
TEST_F(JitDiff, FrameSlotsReachedFromR7AgreeWithThoseReachedFromR6) {
  const std::string kCaller = kSumOfCallsToF + R"(
        f:
          enter 8
          {BODY}
          leave 8
          ret)";
  const std::pair<const char*, const char*> kBodies[] = {
      {"after pushes and a pop",
       "push r1\npush $5\nmovl r0, 8(r6)\nmovl -24(r6), r0\npush r0\nmovl r2, -24(r6)\n"
       "add r0, r2\npop r1\nmovl -28(r6), r1\nadd r0, r1\npop r1\nadd r0, r1\nmovl r2, -28(r6)\n"
       "add r0, r2\nadd r7, $4"},
      {"a byte and a word stored, a dword loaded",
       "movl r0, 8(r6)\nmovl -24(r6), r0\nmovb -24(r6), r0\nmovw -22(r6), r0\nmovl r0, -24(r6)"},
      {"past the stack's top on the last call",
       "movl r0, 8(r6)\ncmp r0, $1\njne done\nmovl r0, 4096(r6)\ndone:"},
      {"far past the stack's top on the last call",
       "movl r0, 8(r6)\ncmp r0, $1\njne done\nmovl r0, 30000(r6)\ndone:"},
  };
  compare_each_in(machine, kCaller, "{BODY}", kBodies, false);
}

// A small add to r7 after a call (the caller taking its arguments back)
// moves no register: r7 owes it through what follows, the leave's reads
// and the ret. g's part after its call moves r7 in each way below, then
// leaves; on the last round r5 is 0, so the tail's load through it
// faults with r7 still owed (and a division by it fails); main's own last
// leave, right after such an add, ends the program.
TEST_F(JitDiff, AnAddToR7AfterACallIsOwedThroughTheLeaveAndRet) {
  const char* kCaller = R"(
          enter 0
          movl r4, $100
          movl r3, $0
        again:
          movl r5, ${DATA}
          cmp r4, $1
          jne go
          movl r5, $0
        go:
          push r4
          call g
          add r7, $4
          add r3, r0
          sub r4, $1
          jne again
          push r3
          call g
          add r7, $4
          leave 0
        g:
          enter 8
          movl r1, 8(r6)
          movl -4(r6), r1
          push r1
          call f
          {TAIL}
          ret
        f:
          enter 0
          movl r0, 8(r6)
          add r0, $3
          movl r1, $1
          leave 0
          ret)";
  const std::pair<const char*, const char*> kTails[] = {
      {"an add of the push", "add r7, $4\nleave 8"},
      {"two adds of odd amounts", "add r7, $1\nadd r7, $3\nleave 8"},
      {"an add down, then up", "add r7, $-8\nadd r7, $12\nleave 8"},
      {"a push and a pop between", "add r7, $4\npush r0\nadd r7, $4\nsub r7, $4\npop r2\nleave 8"},
      {"r7 read", "add r7, $4\nmovl r2, r7\nadd r0, r2\nsub r0, r2\nleave 8"},
      {"a frame word read past r7", "add r7, $4\nmovl r2, -4(r6)\nadd r0, r2\nleave 8"},
      {"a load that faults on the last round", "add r7, $4\nmovl r2, (r5)\nleave 8"},
      {"a division by zero on the last round", "add r7, $4\ndiv r2, r5\nleave 8"},
      {"too large an add to owe", "add r7, $2000\nadd r7, $-1996\nleave 8"},
      {"an add the ret alone takes", "add r7, $4\nmovl r7, r6\nadd r7, $-20\nleave 0\nadd r7, $0"},
  };
  compare_each_in(machine, kCaller, "{TAIL}", kTails, false);
}

// A call whose callee gives r7 back where the call's push found it (every
// ret of its trace on a path from its start, r7 followed all along, and no
// other way out keeping the host's frame) goes on knowing r7, its stack
// checks made. Each callee below is translated before its caller and
// gives r7 back on every round but the last, yet may not: it moves r7 by
// r5 (0 but on the last round) itself, jumps to code made before it that
// does, or recurses down to a level that does. On the last round r7 comes
// back {END} + 4, and the caller's push, call or f's enter (near the
// base), or a leave or ret (near the top) fail as the interpreter says;
// near the top, the recursion's own levels meet the end first.
TEST_F(JitDiff, OnlyCalleesThatGiveR7BackAreTrustedWithIt) {
  const char* kMain = R"(
          enter 0
          movl r4, $100
          movl r5, $0
        warm:
          call shift
          call mover
          push r4
          call f
          add r7, $4
          sub r4, $1
          jne warm
          movl r4, $100
        again:
          call g
          sub r4, $1
          jne again
          leave 0
        g:
          enter 0
          movl r3, r7
          movl r5, $0
          cmp r4, $1
          jne go
          movl r5, {END}
          add r5, $4
          sub r5, r3
        go:
          call mover
          {AFTER}
          movl r7, r3
          leave 0
          ret
        f:
          enter 8
          movl r0, 8(r6)
          leave 8
          ret
        shift:
          movl r1, (r7)
          add r7, r5
          movl (r7), r1
          ret
        rec:
          enter 0
          movl r1, 8(r6)
          cmp r1, $0
          jg deeper
          leave 0
          movl r1, (r7)
          add r7, r5
          movl (r7), r1
          ret
        deeper:
          sub r1, $1
          push r1
          call rec
          add r7, $4
          leave 0
          ret
        mover:
          {MOVER})";
  // Near the base the caller pushes and calls f; near the top it leaves.
  const char* kBase = "push r4\ncall f\nadd r7, $4";
  const char* kTop = "leave 0\nret";
  const char* kShift = "movl r1, (r7)\nadd r7, r5\nmovl (r7), r1\nret";
  const char* kRec = "push $3\ncall rec\nadd r7, $4\nret";
  struct Case {
    const char* what;
    const char* mover;
    const char* after;
    const char* end;  // r7 comes back 4 above it on the last round
  };
  const Case kCases[] = {
      {"r7 moved by a register, the push fails", kShift, kBase, "${BASE}\nadd r5, $-4"},
      {"r7 moved by a register, the call fails", kShift, kBase, "${BASE}"},
      {"r7 moved by a register, the enter fails", kShift, kBase, "${BASE}\nadd r5, $4"},
      {"r7 moved by a register, the enter's last word fails", kShift, kBase,
       "${BASE}\nadd r5, $35"},
      {"r7 moved by a register, the leave ends the program", kShift, kTop, "${TOP}\nsub r5, $8"},
      {"r7 moved by a register, the ret fails", kShift, kTop, "${TOP}\nsub r5, $32"},
      {"a jump to code made before, the enter fails", "jmp shift", kBase, "${BASE}\nadd r5, $4"},
      {"a jump to code made before, the leave ends the program", "jmp shift", kTop,
       "${TOP}\nsub r5, $8"},
      {"a recursion whose last level moves r7, the enter fails", kRec, kBase,
       "${BASE}\nadd r5, $4"},
      {"a recursion whose last level moves r7, a level's leave ends the program", kRec, kTop,
       "${TOP}\nadd r5, $92"},
      {"a recursion whose last level moves r7, a level's ret fails", kRec, kTop,
       "${TOP}\nadd r5, $68"},
  };
  std::pair<const char*, std::string> cases[std::size(kCases)];
  for (size_t i = 0; i < std::size(kCases); ++i) {
    std::string text = kMain;
    for (auto [mark, piece] :
         {std::pair{"{MOVER}", kCases[i].mover}, std::pair{"{AFTER}", kCases[i].after},
          std::pair{"{END}", kCases[i].end}})
      text.replace(text.find(mark), std::string(mark).size(), piece);
    cases[i] = {kCases[i].what, text};
  }
  compare_as_it_gets_hot(machine, cases, false);
}

// A return the call did not predict drops every host frame before it goes
// on: the code it goes to may return further up, past frames whose code
// trusts a balanced callee with r7. u gives r7 back, but once r4 is set
// (with no branch, so that it stays balanced) it rewrites its return
// address to `elsewhere`, which goes back into g with r7 wherever r5 says:
// {END} + 4 on the last round. u, then t, are translated before g.
TEST_F(JitDiff, AReturnThatWasNotPredictedDropsTheFramesThatTrustR7) {
  const char* kMain = R"(
          enter 0
          movl r4, $0
          movl r5, $100
        warm:
          call u
          call t
          sub r5, $1
          jne warm
          movl r4, $100
        again:
          call g
          sub r4, $1
          jne again
          leave 0
        g:
          enter 0
          movl r3, r7
          movl r5, r3
          sub r5, $4
          cmp r4, $1
          jne go
          movl r5, {END}
        go:
          call t
        back:
          {AFTER}
          movl r7, r3
          leave 0
          ret
        t:
          enter 0
          call u
          leave 0
          ret
        u:
          movl r1, (r7)
          movl r2, $elsewhere
          sub r2, r1
          set r0, r4
          movl r3, $1
          sub r3, r0
          mul r2, r3
          add r1, r2
          movl (r7), r1
          ret
        elsewhere:
          movl r7, r5
          movl r1, $back
          movl (r7), r1
          ret
        f:
          enter 8
          leave 8
          ret)";
  const std::pair<const char*, const char*> kCases[][2] = {
      {{"near the base, f's enter fails", "push r4\ncall f\nadd r7, $4"},
       {"{END}", "${BASE}\nadd r5, $4"}},
      {{"near the top, the leave ends the program", "leave 0\nret"},
       {"{END}", "${TOP}\nsub r5, $8"}},
      {{"near the top, the ret fails", "leave 0\nret"}, {"{END}", "${TOP}\nsub r5, $32"}},
  };
  std::pair<const char*, std::string> cases[std::size(kCases)];
  for (size_t i = 0; i < std::size(kCases); ++i) {
    std::string text = kMain;
    text.replace(text.find("{AFTER}"), 7, kCases[i][0].second);
    text.replace(text.find("{END}"), 5, kCases[i][1].second);
    cases[i] = {kCases[i][0].first, text};
  }
  compare_as_it_gets_hot(machine, cases, false);
}

}  // namespace
}  // namespace zav::test
