// Hand-made programs for each form the translator makes (calls and returns,
// slots held in registers, element accesses, pushes and pops, stores that
// may reach the code), run on both engines, which must agree. The random
// programs are in jit_diff_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "assembler.h"
#include "engine_compare.h"
#include "jit_diff_fixture.h"
#include "slot_loop.h"

namespace zav::test {
namespace {

// Code that gets hot while it runs: the interpreter runs it until a loop
// head or a function has been reached often enough, then translated code goes
// on from there, reaching code that is not hot yet through the interpreter
// again. Each program runs with translation on first use, after a few
// arrivals and at the process's threshold; {DATA} is the data area.
TEST_F(JitDiff, CodeGoesOverToTranslatedCodeWhenHot) {
  const std::pair<const char*, const char*> cases[] = {
      {"a long loop in main", R"(
          enter 0
          movl r1, $0
          movl r2, $300
        top:
          add r1, r2
          movl {DATA}, r1
          sub r2, $1
          jne top
          movl r0, r1
          leave 0)"},
      {"a function called from a loop", R"(
          enter 0
          movl r3, $0
          movl r4, $200
        again:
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
          movl r0, 8(r6)
          add r0, $5
          leave 0
          ret)"},
      {"recursion", R"(
          enter 0
          push $12
          call fib
          add r7, $4
          leave 0
        fib:
          enter 0
          movl r1, 8(r6)
          cmp r1, $2
          jl small
          sub r1, $1
          push r1
          call fib
          add r7, $4
          movl r2, r0
          movl r1, 8(r6)
          sub r1, $2
          push r1
          call fib
          add r7, $4
          add r0, r2
          leave 0
          ret
        small:
          movl r0, r1
          leave 0
          ret)"},
      {"nested loops with a branch taken every other round", R"(
          enter 0
          movl r1, $0
          movl r5, $0
          movl r4, $1
        outer:
          movl r2, $0
        inner:
          movl r3, r2
          and r3, r4
          je even
          add r5, r2
          jmp next
        even:
          xor r5, r1
          movl {DATA}, r5
        next:
          add r2, $1
          cmp r2, $30
          jl inner
          add r1, $1
          cmp r1, $20
          jl outer
          movl r0, r5
          leave 0)"},
      {"a loop that calls a built-in each round", R"(
          enter 0
          movl r1, $90
        top:
          movl r0, r1
          trap 7
          sub r1, $1
          jg top
          leave 0)"},
  };
  compare_as_it_gets_hot(machine, cases, true);
}

// Calls and returns: a call the host can predict leaves a frame on the
// host's shadow stack, and the code after it checks the address the script
// returned to. Each case returns somewhere else than its call, calls through
// a pointer, ends inside a call, or leaves frames behind, in a loop or a
// recursion long enough to run translated; run as in the test above.
TEST_F(JitDiff, CallsAndReturnsAgreeWhereverTheyGo) {
  const std::pair<const char*, const char*> cases[] = {
      {"recursion through a pointer until the stack overflows", R"(
          enter 0
          movl r5, $rec
          push $0
          call r5
          add r7, $4
          leave 0
        rec:
          enter 4
          movl r2, 8(r6)
          movl -24(r6), r2
          add r2, $1
          push r2
          call r5
          add r7, $4
          leave 4
          ret)"},
      {"every other return address overwritten through a pointer", R"(
          enter 0
          movl r3, $0
          movl r4, $100
        again:
          call f
          add r3, $1000
        back:
          add r3, $1
          sub r4, $1
          jne again
          movl r0, r3
          leave 0
        f:
          enter 0
          movl r2, r4
          movl r1, $1
          and r2, r1
          je keep
          movl r1, $back
          movl 4(r6), r1
        keep:
          leave 0
          ret)"},
      {"calls through a pointer to two functions in turn", R"(
          jmp main
        f:
          enter 0
          movl r0, 8(r6)
          add r0, $3
          leave 0
          ret
        g:
          enter 0
          movl r0, 8(r6)
          shl r0, r5
          leave 0
          ret
        main:
          enter 0
          movl r3, $0
          movl r4, $0
        again:
          add r4, $1
          push r4
          movl r1, $f
          movl r2, r4
          movl r5, $1
          and r2, r5
          je one
          movl r1, $g
        one:
          call r1
          add r7, $4
          xor r3, r0
          cmp r4, $100
          jl again
          movl r0, r3
          leave 0)"},
      {"calls that drop their return address and jump back", R"(
          enter 0
          movl r4, $3000
        again:
          call g
          add r4, $1000
        back:
          sub r4, $1
          jne again
          movl r0, $0
          movl r4, $50
        more:
          call f
          sub r4, $1
          jne more
          leave 0
        g:
          add r7, $4
          jmp back
        f:
          enter 0
          add r0, r4
          leave 0
          ret)"},
      // The trace follows a forward jmp to code not translated yet, knowing
      // what it knew before the jump; code jumping there from elsewhere
      // knows nothing.
      {"returns jumping over code to the function's end", R"(
          enter 0
          xor r3, r3
          movl r4, $0
        again:
          add r4, $1
          push r4
          call f
          add r7, $4
          add r3, r0
          cmp r4, $100
          jl again
          movl r0, r3
          leave 0
        f:
          enter 0
          movl r1, 8(r6)
          cmp r1, $50
          jl small
          movl r0, $1
          jmp out
        small:
          movl r0, $2
          movl r2, $7
          jmp out
          movl r0, $3
        out:
          add r0, r1
          leave 0
          ret)"},
      {"a call to the instruction after it", R"(
          enter 0
          movl r4, $100
        again:
          call next
        next:
          add r7, $4
          sub r4, $1
          jne again
          leave 0)"},
      {"a return to the end from inside a call", R"(
          push $7
          push $-1
          enter 0
          movl r4, $60
        again:
          call f
          sub r4, $1
          jne again
          leave 0
          ret
        f:
          enter 0
          cmp r4, $1
          jne normal
          movl r1, $-1
          movl 4(r6), r1
        normal:
          leave 0
          ret)"},
  };
  compare_as_it_gets_hot(machine, cases, false);
}

// Translated code keeps in mind which registers hold which frame slots (and
// which hold frame addresses or constants) and reuses them instead of
// loading again. Each case makes a slot known, writes its bytes in one of
// the ways that may alias it, then reads it back into r0: a stale reuse
// shows as a different r0. {SLOT} is the absolute address of -24(r6) after
// the first `enter 16`, {TOP} the top of the stack area.
TEST_F(JitDiff, KnownSlotsFollowEveryWriteThatMayAliasThem) {
  const std::string known = "enter 16\nmovl r1, $0x11223344\nmovl -24(r6), r1\nmovl r2, $-86\n";
  const std::string back = "movl r0, -24(r6)\nleave 16";
  const std::pair<const char*, std::string> cases[] = {
      {"a byte store into the slot", "movb -23(r6), r2\n"},
      {"a dword store overlapping it from below", "movl -26(r6), r2\n"},
      {"a dword store overlapping it from above", "movl -21(r6), r2\n"},
      {"a store through a known frame address", "lea r3, -22(r6)\nmovw (r3), r2\n"},
      {"a store through a pointer no longer known", "lea r3, -24(r6)\nadd r3, $0\nmovl (r3), r2\n"},
      {"a store through a copy of r6", "movl r3, r6\nadd r3, $-24\nmovb (r3), r2\n"},
      {"an absolute store into the frame", "movl {SLOT}, r2\n"},
      {"preop through a known frame address", "lea r3, -24(r6)\npreop r4, (r3), 5\n"},
      {"postincb through an unknown pointer", "movl r3, r6\nadd r3, $-21\npostincb r4, (r3)\n"},
      {"a push onto the slot", "movl r5, r7\nmovl r7, r6\nadd r7, $-20\npush r2\nmovl r7, r5\n"},
      {"xchg takes the value away", "movl r1, -24(r6)\nxchg r1, r2\nmovl r0, r1\n"},
      {"the holder overwritten", "movl r1, -24(r6)\nadd r1, $1\nmovl r0, -24(r6)\n"},
      {"a new frame", "enter 8\nmovl r0, -24(r6)\nmovl r1, r0\nleave 8\n"},
      {"a load through a known address reuses the holder",
       "lea r3, -24(r6)\nmovl r4, (r3)\nmovl -24(r6), r2\nmovl r0, (r3)\n"},
      // The block after a branch is reached with r1 holding the slot on the
      // way that falls through, and from `again` with r1 holding 9.
      {"a jump into a block the trace fell into",
       "movl r4, $2\nagain:\ncmp r4, $2\nje skip\nmid:\nmovl r0, -24(r6)\nmovl r5, r0\n"
       "sub r4, $1\njl out\nmovl r1, $9\njmp again\nskip:\nsub r4, $1\njmp mid\nout:\n"},
      // Words pushed within a trace are known as well, and a stack check
      // that passed is not made again for the same r7.
      {"a frame store onto a pushed word", "push r1\nmovl -40(r6), r2\npop r0\nmovl -24(r6), r0\n"},
      {"a store through a copy of r7 onto a pushed word",
       "push r1\nmovl r3, r7\nmovb (r3), r2\npop r0\nmovl -24(r6), r0\n"},
      {"a push over a word a register holds",
       "push r1\npop r3\npush r2\npop r0\nmovl -24(r6), r0\nmovl r4, r3\n"},
      {"pop after r7 moved by constants",
       "push r1\npush r2\nadd r7, $4\npop r3\nsub r7, $8\npop r4\nadd r7, $-4\npop r5\n"},
      {"push r7 and pop it", "push r7\npop r3\nmovl r4, r7\n"},
      {"pop into r7", "movl r5, r7\npush r5\npop r7\npush r1\npop r3\n"},
      {"pop to the top after a push there passed",
       "movl r5, r7\nmovl r7, {TOP}\njmp next\nnext:\npush r1\npop r3\npop r3\nmovl r7, r5\n"},
      // Words pushed as known constants pop as constants, until written.
      {"a pushed constant written through a copy of r7",
       "movl r3, $5\npush r3\nmovl r4, r7\nmovl (r4), r2\npop r0\nmovl -24(r6), r0\n"},
      {"a pushed immediate written by a byte store",
       "push $0x01020304\nmovl r4, r7\nadd r4, $1\nmovb (r4), r2\npop r0\nmovl -24(r6), r0\n"},
      {"a pushed constant under a frame store", "push $7\nmovl -40(r6), r2\npop r0\n"},
      {"pushed constants popped after r7 moved by constants",
       "push $5\npush $6\nadd r7, $4\npop r0\nsub r7, $8\npop r1\npop r3\n"},
      {"pushed constants popped from between two words",
       "push $5\npush $6\nadd r7, $2\npop r0\nadd r7, $2\n"},
      {"a pushed constant pushed over", "push $5\npop r3\npush r2\npop r0\nadd r0, r3\n"},
      {"popped constants folded into arithmetic",
       "movl r3, $4\npush r3\npush $3\nmovl r3, $1\npop r5\nmul r1, r5\npop r4\nshl r1, r4\n"
       "add r2, r4\nmovl r0, r1\n"},
      // A register that pushed a word and then had a constant moved in
      // (not yet written to its host register) still holds the word there; the
      // result goes to the slot, which r0 is read back from.
      {"a constant moved in after a push",
       "push r1\nmovl r1, $9\npop r0\nadd r0, r1\nmovl -24(r6), r0\n"},
      {"two constants moved in after a push",
       "push r1\nmovl r1, $9\nmovl r1, $10\npop r0\nadd r0, r1\nmovl -24(r6), r0\n"},
      {"the constant used before the pop",
       "push r1\nmovl r1, $9\nadd r1, $1\npop r0\nmovl -24(r6), r0\n"},
      {"a word pushed over it",
       "push r1\nmovl r1, $9\npop r3\npush r2\npop r0\nadd r0, r1\nmovl -24(r6), r0\n"},
      {"the word written through a copy of r7",
       "push r1\nmovl r1, $9\nmovl r4, r7\nmovl (r4), r2\npop r0\nadd r0, r1\nmovl -24(r6), r0\n"},
      {"words pushed from a register owing constants in turn",
       "push r1\nmovl r1, $3\npush r1\nmovl r1, $4\npop r3\npop r4\nadd r3, r4\nadd r3, r1\n"
       "movl -24(r6), r3\n"},
      // A frame address is owed as a constant is: made from r6 as it was.
      {"a frame address used after r6 moved",
       "lea r3, -24(r6)\nmovl r5, r6\nmovl r6, r7\nmovl r4, (r3)\nmovl r6, r5\nadd r4, $1\n"
       "movl -24(r6), r4\n"},
      {"a frame address used after xchg with r6",
       "lea r3, -24(r6)\nmovl r5, r7\nxchg r5, r6\nmovl r4, (r3)\nxchg r5, r6\nadd r4, $2\n"
       "movl -24(r6), r4\n"},
      {"a frame address pushed and popped",
       "lea r3, -24(r6)\npush r3\npop r4\nmovl r0, (r4)\nadd r0, $3\nmovl -24(r6), r0\n"},
      // A constant owed is stored through a pointer as an immediate of the
      // store's width.
      {"constants stored through a pointer at each width",
       "movl r3, r7\nadd r3, $-64\nmovl r4, $0x12345678\nmovl (r3), r4\nmovl r4, $0x7ABCD\n"
       "movw (r3), r4\nmovl r4, $0x19F\nmovb (r3), r4\nmovl r0, (r3)\nmovl -24(r6), r0\n"},
      // A constant owed plus a register is one lea, which must wrap as
      // 32-bit addition does, for values and for addresses.
      {"a constant plus a register, wrapping",
       "movl r4, -24(r6)\nmovl r3, $0xF0000000\nadd r3, r4\nmovl -24(r6), r3\n"},
      {"a pointer below r7 made by a sum past 2^32",
       "push r1\npush r2\nadd r7, $8\nmovl r4, r7\nadd r4, $0x80000000\nmovl r3, $0x7FFFFFF8\n"
       "add r3, r4\nmovl r5, (r3)\nmovl -24(r6), r5\n"},
      {"a shift by a known 33", "movl r3, $33\nshl r1, r3\nsar r2, r3\nshr r1, r3\n"},
      {"division by a known -1", "movl r3, $-1\nmovl r1, $0x80000000\ndiv r1, r3\nmod r2, r3\n"},
      {"multiplication by known powers of two",
       "movl r3, $4\nmul r1, r3\nmovl r3, $1\nmul r2, r3\nmovl r3, $0x80000000\nmul r1, r3\n"
       "movl r3, $0\nmul r2, r3\nmovl r0, r1\n"},
      {"division by a known 0", "movl r3, $0\ndiv r1, r3\n"},
      {"divu and modu by a known constant", "movl r3, $7\ndivu r2, r3\nmodu r1, r3\n"},
      {"compare with a known constant",
       "movl r3, $5\nsub r1, r3\njl below\nmovl r0, $1\nbelow:\n"
       "cmp r2, r3\njae done\nmovl r0, $2\ndone:\nmul r2, r3\nxor r1, r3\n"},
  };
  for (const auto& [what, middle] : cases) {
    Addr at = machine.origin(4096);
    std::string source = known + middle + back;
    if (size_t p = source.find("{SLOT}"); p != std::string::npos)
      source.replace(p, 6, std::to_string(machine.stack_top() - 28));
    if (size_t p = source.find("{TOP}"); p != std::string::npos)
      source.replace(p, 5, std::to_string(machine.stack_top()));
    Assembled a = assemble(source, at);
    ASSERT_EQ(a.error, "") << what;
    ASSERT_TRUE(machine.load(a.bytes));
    EXPECT_EQ(compare_engines(machine, Start{}, 1000), "") << what << "\n" << machine.listing();
  }
}

// The loop of slot_loop.h, 300 rounds, with its counter and sum kept in
// host registers while translated code loops. Each case writes or reads the
// slots some other way inside the loop (middle), or starts the loop where
// they cannot be held (before the slots are set, or after the loop has run
// once, going round it again); the engines must agree on every register,
// flag, report and byte. {TOP}, {BASE} are the stack area's ends, {DATA}
// the data area, {SUM} the sum's address, {SUMHI} its upper half's, {BELOW}
// the slot below it, {EDGE} three bytes below the sum.
TEST_F(JitDiff, LoopSlotsFollowEveryWriteThatMayAliasThem) {
  const std::string round_200 = "movl r3, -24(r6)\ncmp r3, $200\njl fine\n";
  const std::string push_3 = "push r2\npush r2\npush r2\npop r3\npop r3\npop r3\nfine:";
  const struct {
    const char* what;
    std::string before;
    std::string middle;
    std::string after = "";
  } cases[] = {
      {"nothing else", "", ""},
      {"a store through a copy of r6", "",
       "movl r3, r6\nadd r3, $-28\nmovl r4, (r3)\nadd r4, $5\nmovl (r3), r4"},
      {"a byte store into the sum", "", "movl r4, $3\nmovb -28(r6), r4"},
      {"a word store overlapping the counter", "", "movl r4, $0\nmovw -22(r6), r4"},
      {"a word store through a known frame address", "",
       "lea r3, -26(r6)\nmovl r4, $2\nmovw (r3), r4"},
      {"an absolute store into the sum", "", "movl r4, {SUM}\nadd r4, $5\nmovl {SUM}, r4"},
      {"an absolute word store over the sum's top half", "", "movl r4, $5\nmovw {SUMHI}, r4"},
      {"an absolute dword store just below the sum", "", "movl r4, $5\nmovl {BELOW}, r4"},
      {"an absolute dword store reaching the sum's first byte", "",
       "movl r4, $0x01000000\nmovl {EDGE}, r4"},
      {"postincb through an unknown pointer", "", "movl r3, r6\nadd r3, $-28\npostincb r4, (r3)"},
      {"preop through an unknown pointer it replaces", "",
       "movl r3, r6\nadd r3, $-28\npreop r3, (r3), 7"},
      {"preop through a known address of the sum", "", "lea r3, -28(r6)\npreop r4, (r3), -1"},
      {"a load of the sum through an unknown pointer", "",
       "movl r3, r6\nadd r3, $-28\nmovl r4, (r3)\nadd r4, r4\nmovl -36(r6), r4"},
      {"a byte load of the counter", "", "movbl r4, -24(r6)\nmovl -36(r6), r4"},
      {"pushes and pops", "", "push r1\npush $9\npop r3\npop r4\nadd r3, r4\nmovl -32(r6), r3"},
      {"pushes onto the sum", "movl r7, r6\nadd r7, $-24",
       "push r2\npop r3\nlea r0, -28(r6)\nmovl r1, (r0)\nadd r1, $1\nmovl (r0), r1\n"
       "movl r4, -32(r6)\nadd r4, r1\nmovl -32(r6), r4"},
      {"pushes over both slots from above", "movl r7, r6\nadd r7, $-12",
       "push r2\npush r2\npush r2\npush r2\npush r2\npush r2\nadd r7, $24\nlea r0, -28(r6)\n"
       "movl r1, (r0)\nadd r1, $1\nmovl (r0), r1"},
      // The loop's entry checks once that every r7 of a round passes the
      // stack check; when one may not, the push or pop that fails names it
      // (on round 200, once the loop runs translated).
      {"pushes reaching the stack's base", "movl r7, ${BASE}+12", round_200 + push_3},
      {"pushes going past the stack's base", "movl r7, ${BASE}+8", round_200 + push_3},
      {"pops going past the stack's top", "movl r7, ${TOP}\nadd r7, $-8",
       round_200 + "pop r3\npop r3\npush r3\npush r3\nfine:"},
      {"a pop and a push at the top", "movl r7, ${TOP}\nadd r7, $-4",
       round_200 + "pop r3\npush r3\nfine:"},
      {"slots in the data area", "movl r6, ${DATA}+64", ""},
      {"slots across the stack's base", "movl r6, ${BASE}+26", ""},
      {"slots in memory that is not there, once the loop is translated", "", "",
       "cmp r5, r6\njne done\nmovl r6, $256\njmp top\ndone:"},
      {"an if inside the loop", "",
       "movl r3, -24(r6)\nmovl r4, $1\nand r3, r4\ncmp r3, $0\nje even\nlea r0, -28(r6)\nmovl r1, "
       "(r0)\n"
       "add r1, $3\nmovl (r0), r1\neven:"},
      {"a register known on one way into the join only", "",
       "movl r3, $5\ncmp r2, $100\njge small\nmovl r3, $7\nsmall:\nmovl r4, -32(r6)\nadd r4, r3\n"
       "movl -32(r6), r4"},
      // A frame address made before a join is forgotten there, so the
      // preops after it go through an unknown pointer beside the slots held.
      {"a preop through a frame address known before a join only", "",
       "lea r3, -32(r6)\ncmp r2, $100\njge skip\nmovl r4, $0\nskip:\npreop r4, (r3), 1\n"
       "preop r4, (r3), 1\npreop r4, (r3), 1"},
      {"an inner loop on another slot", "",
       "movl r1, $0\nmovl -32(r6), r1\ninner:\nlea r0, -32(r6)\npostop r0, (r0), 1\nmovl r1, "
       "-32(r6)\n"
       "cmp r1, $3\njl inner"},
      {"shifts and a division beside the slots", "",
       "movl r3, -24(r6)\nmovl r4, $3\nshl r3, r4\nmovl r4, $7\ndivu r3, r4\nmovl -32(r6), r3"},
      {"a trap inside the loop", "", "movl r1, -28(r6)\ntrap 12"},
      {"a wild load inside the loop", "",
       "movl r3, -24(r6)\ncmp r3, $200\njl fine\nmovl r4, (r3)\nfine:"},
      {"a division by zero inside the loop", "",
       "movl r3, -24(r6)\nsub r3, $150\nmovl r4, $9\ndiv r4, r3"},
  };
  for (const auto& c : cases) {
    Addr at = machine.origin(4096);
    std::string source = slot_loop(300, c.before, c.middle, c.after);
    for (auto [name, value] :
         {std::pair{"{TOP}", machine.stack_top()},
          std::pair{"{BASE}", machine.stack_top() - Machine::kStackSize},
          std::pair{"{DATA}", machine.data()}, std::pair{"{SUMHI}", machine.stack_top() - 30},
          std::pair{"{SUM}", machine.stack_top() - 32},
          std::pair{"{BELOW}", machine.stack_top() - 36},
          std::pair{"{EDGE}", machine.stack_top() - 35}})
      for (size_t p; (p = source.find(name)) != std::string::npos;)
        source.replace(p, std::strlen(name), std::to_string(value));
    Assembled a = assemble(source, at);
    ASSERT_EQ(a.error, "") << c.what;
    ASSERT_TRUE(machine.load(a.bytes));
    EXPECT_EQ(compare_engines(machine, Start{}, 100000), "") << c.what << "\n" << machine.listing();
  }
}

// An element load as the compiler spells it, (index + k) * size + symbol then
// a load through the sum, which translated code makes one access with the
// index sign-extended. The script's sum wraps at 32 bits; where the wide one
// differs, it lands outside the arena and the engines must still agree: on
// the word the wrapped address names, or on a memory-access error at the
// load. {SYM} is the data area plus 64, {K} the constant added first.
TEST_F(JitDiff, ScaledLoadsWrapAsThe32BitSumDoes) {
  struct Case {
    const char* what;
    uint32_t index;
    int32_t k;
    const char* load;  // the load and its element size
    int size;
  };
  const Case cases[] = {
      {"index 0", 0, 0, "movl", 4},
      {"index -1", 0xFFFFFFFF, 0, "movl", 4},
      {"index -16 words", 0xFFFFFFF0, 0, "movl", 4},
      {"a negative sum of index and k", 3, -7, "movl", 4},
      {"0x40000001 * 4 wraps to 4", 0x40000001, 0, "movl", 4},
      {"0xC0000001 * 4 wraps to 4 from below", 0xC0000001, 0, "movl", 4},
      {"0x7FFFFFFF + 513 wraps to 0x80000200, * 4 to 0x800", 0x7FFFFFFF, 513, "movl", 4},
      {"0x80000000 - 1 wraps to 0x7FFFFFFF, * 4 to -4", 0x80000000, -1, "movl", 4},
      {"just under 2^29: far above, in the arena", 0x1FFFFFFF, 0, "movl", 4},
      {"2^29: 2^31 above", 0x20000000, 0, "movl", 4},
      {"just over 2^29", 0x20000001, 0, "movl", 4},
      {"just over -2^29: 2 GiB below, which the script reads above", 0xE0000001, 0, "movl", 4},
      {"-2^29", 0xE0000000, 0, "movl", 4},
      {"just under -2^29", 0xDFFFFFFF, 0, "movl", 4},
      {"a word: 0x80000002 * 2 wraps to 4", 0x80000002, 0, "movswl", 2},
      {"a word: -3 * 2", 0xFFFFFFFD, 0, "movwl", 2},
      {"a word index just over 2^30", 0x40000001, 0, "movwl", 2},
  };
  // Words of the data area that name their own offset.
  std::vector<uint8_t> data(Machine::kDataSize);
  for (uint32_t i = 0; i < data.size(); i += 4) {
    uint32_t w = 0xA5000000u | i;
    std::memcpy(&data[i], &w, 4);
  }
  // The sum as the index register's host and the address register's: the
  // latter (r3) is what the load goes through, then the index is written
  // over, so that the translator need not make the script's sum in it.
  const char* const kShapes[] = {
      "movl r2, $SIZE\nmul r1, r2\nmovl r3, ${SYM}\nadd r3, r1\nLOAD r3, (r3)\nmovl r1, $0",
      "movl r2, $SIZE\nmul r1, r2\nmovl r3, ${SYM}\nadd r1, r3\nLOAD r1, (r1)\nmovl r3, r1",
  };
  HotThreshold scope(1);
  for (const char* shape : kShapes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + shape);
      Addr at = machine.origin(4096);
      Addr sym = machine.data() + 64;
      ASSERT_LT(sym, 0x80000000u);
      std::string body = shape;
      for (auto [name, value] :
           {std::pair<const char*, std::string>{"SIZE", std::to_string(c.size)},
            {"{SYM}", std::to_string(sym)},
            {"LOAD", c.load}})
        for (size_t p; (p = body.find(name)) != std::string::npos;)
          body.replace(p, std::strlen(name), value);
      std::string source = "enter 0\n";
      if (c.k) source += "add r1, $" + std::to_string(c.k) + "\n";
      source += body + "\nleave 0";
      Assembled a = assemble(source, at);
      ASSERT_EQ(a.error, "");
      ASSERT_TRUE(machine.load(a.bytes, data));
      Start start;
      start.r[1] = c.index;
      Outcome reference;
      EXPECT_EQ(compare_engines(machine, start, 1000, &reference), "") << machine.listing();
      // What the script's 32-bit address names: a word of the data area, or
      // nothing mapped.
      uint32_t address =
          sym + (c.index + static_cast<uint32_t>(c.k)) * static_cast<uint32_t>(c.size);
      uint32_t offset = address - machine.data();
      if (offset < Machine::kDataSize - 4) {
        EXPECT_EQ(reference.status, kEnded);
        uint32_t word;
        std::memcpy(&word, &data[offset], 4);
        uint32_t want = c.size == 4 ? word
                        : std::strcmp(c.load, "movswl") == 0
                            ? static_cast<uint32_t>(static_cast<int16_t>(word))
                            : (word & 0xFFFF);
        EXPECT_EQ(reference.r[3], want);
      } else if (!arena::is_committed(address, c.size)) {
        EXPECT_EQ(reference.status, kFailed);
        ASSERT_FALSE(reference.reports.empty());
      }
    }
  }
}

// Pushes and pops inside a block move r7 only in the translator's books
// until something needs it exact. Every way out of such a block must leave
// r7 (and the stack) as the interpreter does: an error, a trap, a failed
// stack check, a conditional jump, the block's end by length, the slice's
// end, and a pushed word read or written through a pointer (r2, which
// points at the second word pushed from the top unless a case sets it).
// {T8} and {B8} stand for 8 bytes inside the ends of the stack area.
TEST_F(JitDiff, PushesAndPopsInsideABlockLeaveR7AsTheInterpreterDoes) {
  // Rounds past a block's length, with two words pushed where a block
  // ends; with rounds of these lengths, some slices end at a later block's
  // start.
  std::vector<std::string> long_loops;
  for (int middle = 56; middle <= 130; middle += 6) {
    std::string source = "enter 0\nmovl r1, $300\nloop:\npush r1\npush $5\n";
    for (int i = 0; i < middle; ++i) source += "add r3, $1\n";
    long_loops.push_back(source +
                         "pop r2\nadd r0, r2\npop r2\nmul r0, r2\nsub r1, $1\njne loop\nleave 0");
  }
  const Regression cases[] = {
      {"a division by zero after two pushes",
       "enter 0\npush r1\npush $3\nmovl r2, $0\ndiv r0, r2\nleave 0",
       {.r = {5, 9}}},
      {"a trap between pushes and pops",
       "enter 0\npush r1\npush $3\ntrap 7\npop r0\npop r1\nleave 0",
       {.r = {5, 9}}},
      {"the third push below the base",
       "movl r7, ${B8}\njmp next\nnext:\npush r1\npush r2\npush r3\nmovl r0, $1",
       {}},
      {"the third pop past the top",
       "movl r7, ${T8}\njmp next\nnext:\npop r0\npop r1\npop r2\nmovl r3, $1",
       {}},
      {"a pushed word read through a pointer",
       "push $7\npush r1\nmovl r0, (r2)\npop r3\npop r4\nadd r3, r4\nmovl r1, $0\nret",
       {.r = {0, 0x1234}}},
      {"a word pushed as a constant, written through a pointer, then popped",
       "push $7\npush $8\nmovl (r2), r1\npop r0\nadd r0, $1\npop r3\nret",
       {.r = {0, 0x1234}}},
      {"a conditional jump while two words are pushed",
       "enter 0\nmovl r1, $40\nloop:\npush r1\npush $5\ncmp r1, $7\nje skip\npop r2\n"
       "add r0, r2\npop r2\nadd r0, r2\njmp next\nskip:\npop r2\npop r2\nadd r0, $100\n"
       "next:\nsub r1, $1\njne loop\nleave 0",
       {}},
      // Words whose registers were written since, so that only the stack holds them.
      {"pops feeding adds, the register written after",
       "enter 0\npush r1\npush r2\nxor r1, r1\nxor r2, r2\npop r3\nadd r0, r3\npop r3\n"
       "xor r0, r3\nmovl r3, $0\nleave 0",
       {.r = {3, 0x10, 0x200}}},
      {"pops feeding a mul and an and, the register read after",
       "enter 0\npush r1\npush r2\nxor r1, r1\nxor r2, r2\npop r3\nmul r0, r3\npop r3\n"
       "and r0, r3\nmovl r4, r3\nleave 0",
       {.r = {3, 0x10, 0x3F}}},
      {"a pop feeding an or, the register pushed again",
       "enter 0\npush r1\nxor r1, r1\npop r3\nor r0, r3\npush r3\npop r5\nleave 0",
       {.r = {3, 0x10}}},
  };
  std::vector<Regression> all(std::begin(cases), std::end(cases));
  for (const std::string& source : long_loops)
    all.push_back({"a loop whose blocks end by length while two words are pushed, over many slices",
                   source.c_str(),
                   {}});
  HotThreshold scope(1);
  for (const Regression& c : all) {
    SCOPED_TRACE(c.what);
    Addr at = machine.origin(4096);
    std::string source = c.source;
    Addr top = machine.stack_top(), base = top - Machine::kStackSize;
    for (auto [name, value] : {std::pair{"{T8}", top - 8}, std::pair{"{B8}", base + 8}})
      if (size_t p = source.find(name); p != std::string::npos)
        source.replace(p, std::strlen(name), std::to_string(value));
    Assembled a = assemble(source, at);
    ASSERT_EQ(a.error, "");
    ASSERT_TRUE(machine.load(a.bytes));
    Start start = c.start;
    if (source.find("(r2)") != std::string::npos) start.r[2] = top - 8;
    Outcome reference;
    EXPECT_EQ(compare_engines(machine, start, 1000, &reference), "") << machine.listing();
    EXPECT_TRUE(reference.finished);
  }
}

// A load through a constant plus a register, which translated code makes
// one access with the register zero-extended: the index comes through a
// push and a pop, as the compiler spills it. The script's sum wraps at 32
// bits; where the wide one does, it lands above the arena and the engines
// must still agree, on the word the wrapped address names or on a
// memory-access error.
TEST_F(JitDiff, SpilledIndexLoadsWrapAsThe32BitSumDoes) {
  struct Case {
    const char* what;
    char from;    // the script's 32-bit sum: 's' the symbol, 'd' the data area, 'a' 0, plus `off`
    int64_t off;  // the index is the sum less the symbol: it wraps when the sum is below
  };
  const Case cases[] = {
      {"8 above the symbol", 's', 8},
      {"the index 0", 's', 0},
      {"the data area's start, wrapped", 'd', 0},
      {"8 below the symbol, wrapped", 's', -8},
      {"the unmapped first 64 KiB, wrapped", 'a', 16},
      {"just under 64 KiB, wrapped", 'a', 0xFFF0},
      {"the top of the address space", 'a', 0xFFFFFFFC},
      {"the largest index that does not wrap", 'a', 0xFFFFFFFF},
  };
  std::vector<uint8_t> data(Machine::kDataSize);
  for (uint32_t i = 0; i < data.size(); i += 4) {
    uint32_t w = 0xA5800000u | i;
    std::memcpy(&data[i], &w, 4);
  }
  const char* const kLoads[] = {"movl", "movsbl", "movwl", "movswl", "movbl"};
  // The popped register written again (the load goes through the register
  // the word was pushed from), or read (the load goes through it).
  const char* const kAfter[] = {"movl r2, $0", "movl r3, r2"};
  HotThreshold scope(1);
  for (int shape = 0; shape < 10; ++shape) {
    const char *load = kLoads[shape / 2], *after = kAfter[shape % 2];
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + load + ", then " + after);
      Addr at = machine.origin(4096);
      const Addr sym = machine.data() + 64;
      const uint32_t sum = static_cast<uint32_t>((c.from == 's'   ? sym
                                                  : c.from == 'd' ? machine.data()
                                                                  : 0) +
                                                 c.off);
      // The index pushed; the symbol into the register it came from; the
      // index popped into another, added, loaded through.
      std::string source = "enter 0\npush r1\nmovl r1, $" + std::to_string(sym) +
                           "\npop r2\nadd r1, r2\n" + load + " r1, (r1)\n" + after + "\nleave 0";
      Assembled a = assemble(source, at);
      ASSERT_EQ(a.error, "");
      ASSERT_TRUE(machine.load(a.bytes, data));
      Start start;
      start.r[1] = sum - sym;
      Outcome reference;
      EXPECT_EQ(compare_engines(machine, start, 1000, &reference), "") << machine.listing();
      if (sum - machine.data() <= Machine::kDataSize - 4) {
        EXPECT_EQ(reference.status, kEnded);
        uint32_t word;
        std::memcpy(&word, &data[sum - machine.data()], 4);
        EXPECT_EQ(reference.r[1] & 0xFF, word & 0xFF);
      } else if (sum < 0x10000) {
        EXPECT_EQ(reference.status, kFailed);
      }
    }
  }
}

// Stores relative to r6 are checked against the image once for a stretch of
// code. Each case stores through r6 first where it cannot reach the code,
// then through the same r6 into the immediate of `target`, translated
// already on the same line: the code run must be the new one. r6 points
// into the stack below the image, and then into the image's unused code
// room (where the first store meets the image too). {D} is the offset from
// r6 to target's immediate.
// (the fixture: jit_diff_fixture.h)

TEST_F(JitDiffWritable, FrameStoresAfterOneThatCannotReachTheCodeStillReachIt) {
  const std::string head = "enter 8\nmovl r4, r6\nmovl r6, ${FRAME}\nmovl r1, $7\n";
  const std::string tail = "movl r6, r4\ntarget:\nmovl r0, $1\nleave 8";
  const std::pair<const char*, std::string> cases[] = {
      {"a frame store", "movl -8(r6), r1\nmovb {D}(r6), r1\n"},
      {"a word store straddling the immediate", "movl -8(r6), r1\nmovw {D-1}(r6), r1\n"},
      {"a store through a frame address", "movl -8(r6), r1\nlea r3, {D}(r6)\nmovb (r3), r1\n"},
      {"an increment through a frame address",
       "movl -8(r6), r1\nlea r3, {D}(r6)\npreincb r5, (r3)\n"},
      {"a postop through a frame address",
       "movb -4(r6), r1\nlea r3, {D}(r6)\npostop r5, (r3), 9\n"},
      {"a frame store far from the first",
       "movl -8(r6), r1\nmovl -1500(r6), r1\nmovb {D}(r6), r1\n"},
  };
  for (bool near : {false, true}) {
    for (const auto& [what, middle] : cases) {
      SCOPED_TRACE(std::string(what) + (near ? ", r6 near the code" : ", r6 in the stack"));
      Addr at = machine.origin(4096);
      Addr frame = near ? at + 2048 : machine.stack_top() - 256;
      auto fill = [&](uint32_t d) {
        std::string source = head + middle + tail;
        source.replace(source.find("{FRAME}"), 7, std::to_string(frame));
        for (auto [name, value] : {std::pair{"{D}", d}, std::pair{"{D-1}", d - 1}})
          if (size_t p = source.find(name); p != std::string::npos)
            source.replace(p, std::strlen(name), std::to_string(static_cast<int32_t>(value)));
        return source;
      };
      Assembled first = assemble(fill(0), at);  // the offsets do not change the lengths
      ASSERT_EQ(first.error, "");
      Assembled a = assemble(fill(first.labels["target"] + 2 - frame), at);
      ASSERT_EQ(a.error, "");
      ASSERT_TRUE(machine.load(a.bytes));
      Outcome reference;
      EXPECT_EQ(compare_engines(machine, Start{}, 1000, &reference), "") << machine.listing();
      EXPECT_NE(reference.r[0], 1u) << "the store did not reach the code";
    }
  }
}

// A loop whose rounds all run the same instructions, charged once a round,
// that writes its own code each round: through a pointer into the immediate
// of an instruction further on in the same round, which must then load the
// new value (the sum at -32(r6) adds up the counter through it).
TEST_F(JitDiffWritable, ALoopWritesTheCodeOfItsOwnRound) {
  const std::string middle =
      "movl r3, ${IMM}\nmovl (r3), r2\npatched:\nmovl r4, $0\nmovl r1, -32(r6)\nadd r1, r4\n"
      "movl -32(r6), r1";
  const std::string after = "movl r2, -32(r6)\nmovl -28(r6), r2";
  auto fill = [&](Addr imm) {
    std::string source = slot_loop(300, "movl r1, $0\nmovl -32(r6), r1", middle, after);
    source.replace(source.find("{IMM}"), 5, std::to_string(imm));
    return source;
  };
  load_pointing_into(fill, "patched", 2);
  Outcome reference;
  EXPECT_EQ(compare_engines(machine, Start{}, 100000, &reference), "") << machine.listing();
  EXPECT_EQ(reference.r[0], 299u * 300u / 2);
}

// Stores through an element address into the code: the scaled sum, wrapped
// at 32 bits where the index is large, names the immediate of `patched`,
// translated already, which must then load the stored value. An element
// load through the same sum comes first, as one scaled access.
TEST_F(JitDiffWritable, StoresThroughAScaledSumReachTheCode) {
  const std::pair<uint32_t, int32_t> cases[] = {
      {0, 0},            // index, and the symbol's distance from the immediate
      {0x40000000, 0},   // * 4 wraps to 0
      {0xFFFFFFFF, 4},   // -1
      {0xC0000001, -4},  // * 4 wraps to 4 from below
  };
  const std::string source =
      "enter 0\nmovl r5, r1\nmovl r2, $4\nmul r1, r2\nmovl r3, ${SYM}\nadd r3, r1\n"
      "movl r3, (r3)\nmovl r1, r5\nmul r1, r2\nmovl r4, ${SYM}\nadd r4, r1\nmovl r5, $77\n"
      "movl (r4), r5\npatched:\nmovl r0, $1\nleave 0";
  HotThreshold scope(1);
  for (auto [index, distance] : cases) {
    SCOPED_TRACE("index " + std::to_string(index));
    Addr at = machine.origin(4096);
    auto fill = [&](Addr sym) {
      std::string text = source;
      for (size_t p; (p = text.find("{SYM}")) != std::string::npos;)
        text.replace(p, 5, std::to_string(sym));
      return text;
    };
    Assembled first = assemble(fill(0), at);
    ASSERT_EQ(first.error, "");
    Assembled a = assemble(fill(first.labels["patched"] + 2 + distance), at);
    ASSERT_EQ(a.error, "");
    ASSERT_TRUE(machine.load(a.bytes));
    Start start;
    start.r[1] = index;
    Outcome reference;
    EXPECT_EQ(compare_engines(machine, start, 1000, &reference), "") << machine.listing();
    EXPECT_EQ(reference.r[0], 77u);
  }
}

// A loop storing through `counter * scale + base`, its counter compared with
// a constant and stepped once a round, or through `x * scale + base` with x
// masked or a loaded byte, checks once at its entry that every store stays
// clear of the code and the counter's slot. Each case's range
// (or the way the counter really moves) meets one of them where the check
// must see it: the stores that reach `target`'s immediate (called, and so
// translated, before the loop) must change what it returns, and a store
// into the counter's slot must end the loop. A jump enters the loop, so
// that all its rounds run as one. {IMM} is the immediate's
// address, {DATA} the data area, {SLOT} the counter's slot -24(r6).
// Some index by the counter plus a multiple of the slot -32(r6), which
// `before` sets (and the loop leaves alone, but in one case).
TEST_F(JitDiffWritable, StoresCheckedAtALoopsEntryStillMeetTheCodeAndTheCounter) {
  // The counter plus 2 * the slot.
  const std::string kPlusSlot =
      "movl r2, -24(r6)\nmovl r3, -32(r6)\nmovl r4, $2\nmul r3, r4\nadd r2, r3";
  const struct {
    const char* what;
    const char* store;
    std::string first, bound, scale, base;
    std::string step = "1", rounds = "100", middle = "";
    bool writes_code = true;
    std::string index = "movl r2, -24(r6)";  // what the store is indexed by
    std::string before = "";
  } cases[] = {
      {"stores into the data area", "movl", "0", "64", "4", "{DATA}", "1", "100", "", false},
      {"the last round's byte meets the code", "movb", "0", "8", "8", "{IMM}+-56"},
      {"the first round's word meets the code, from a negative counter", "movw", "-1", "3", "256",
       "{IMM}+256"},
      // Round 1 stores at the data area; the step takes the counter past
      // the largest int, to where the word store lands on the immediate.
      {"a counter that wraps", "movw", "{HALF}", "{HALF}+1", "2", "{IMM}", "{WRAP}", "1"},
      {"a counter written through a pointer", "movb", "0", "8", "1", "{DATA}", "1", "3",
       "movl r3, r6\nadd r3, $-24\nmovl r4, ${JUMP}\nmovl (r3), r4"},
      {"dword stores reaching the counter's slot", "movl", "0", "8", "4", "{SLOT}+-12", "1", "100",
       "", false},
      // Indexed by a value known to lie in [0, 7], or [0, 255]: the whole
      // range is checked, whatever the counter.
      {"a masked index whose last value meets the code", "movb", "0", "8", "8", "{IMM}+-56", "1",
       "100", "", true, "movl r2, -24(r6)\nmovl r4, $7\nand r2, r4"},
      {"a masked index whose range meets the code, its values not", "movb", "0", "8", "1",
       "{IMM}+-7", "1", "3", "", false, "movl r2, -24(r6)\nmovl r4, $7\nand r2, r4"},
      {"a masked index whose range reaches the code from far below", "movb", "7", "8", "4096",
       "{IMM}+-28672", "1", "100", "", true, "movl r2, -24(r6)\nmovl r4, $7\nand r2, r4"},
      {"an index loaded as a byte", "movl", "0", "64", "4", "{DATA}", "1", "100", "", false,
       "movl r3, ${DATA}\nmovl r2, -24(r6)\nadd r3, r2\nmovbl r2, (r3)"},
      {"a slot's multiple added, into the data area", "movl", "0", "64", "4", "{DATA}", "1", "100",
       "", false, kPlusSlot, "movl r1, $2\nmovl -32(r6), r1"},
      {"a slot's multiple added, the last round's byte meets the code", "movb", "0", "8", "8",
       "{IMM}+-104", "1", "100", "", true, kPlusSlot, "movl r1, $3\nmovl -32(r6), r1"},
      {"a slot's multiple added, dword stores reaching the counter's slot", "movl", "0", "8", "4",
       "{SLOT}+-36", "1", "100", "", false, kPlusSlot, "movl r1, $3\nmovl -32(r6), r1"},
      // 2^32 more than the 32-bit addresses, or 2^32 less: they wrap to the code.
      {"a slot's multiple added, past 4 GiB and round to the code", "movb", "0", "8", "8",
       "{IMM}+-56", "1", "100", "", true, kPlusSlot, "movl r1, $268435456\nmovl -32(r6), r1"},
      {"a slot's multiple added, below 0 and round to the code", "movb", "0", "8", "8", "{IMM}+-56",
       "1", "100", "", true, kPlusSlot, "movl r1, $-268435456\nmovl -32(r6), r1"},
      // The slot changes in round 5: round 6's store meets the count of rounds.
      {"a slot added, and written in the loop", "movl", "0", "7", "4", "{DATA}", "1", "100",
       "movl r3, -24(r6)\ncmp r3, $5\njne same\nmovl r3, ${YSET}\nmovl -32(r6), r3\nsame:", false,
       "movl r2, -24(r6)\nmovl r3, -32(r6)\nmovl r4, $1\nmul r3, r4\nadd r2, r3",
       "movl r1, $0\nmovl -32(r6), r1"},
  };
  HotThreshold at_once(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Addr at = machine.origin(4096);
    auto fill = [&](Addr imm) {
      std::string source =
          "enter 16\nmovl r5, r6\ncall target\nmovl r1, $" + c.first +
          "\nmovl -24(r6), r1\nmovl r1, $0\nmovl -28(r6), r1\n" + c.before +
          "\njmp top\n"
          "top:\nmovl r2, -24(r6)\ncmp r2, $" +
          c.bound + "\njge out\n" + c.index + "\nmovl r4, $" + c.scale +
          "\nmul r2, r4\nmovl r3, $" + c.base + "\nadd r3, r2\nmovl r4, $42\n" + c.store +
          " (r3), r4\n" + c.middle + "\nlea r0, -28(r6)\npostop r1, (r0), 1\ncmp r1, $" + c.rounds +
          "\njge out\nlea r0, -24(r6)\npostop r0, (r0), " + c.step +
          "\njmp top\n"
          "out:\nmovl r2, $0\njl less\nmovl r2, $9\nless:\n"  // the flags it left with
          "call target\nmovl r6, r5\nleave 16\n.space 64\n"
          "target:\nmovl r0, $1\nret\n.space 16\n";
      // The wrap: half the distance from the immediate to the data area,
      // and the step that adds 2^32 less that distance.
      uint32_t distance = machine.data() - imm;
      for (auto [name, value] :
           {std::pair{"{IMM}", imm}, std::pair{"{DATA}", machine.data()},
            std::pair{"{SLOT}", machine.stack_top() - 28}, std::pair{"{HALF}", distance / 2},
            std::pair{"{WRAP}", 0x80000000u - distance / 2},
            std::pair{"{JUMP}", imm - machine.data() - 1},
            std::pair{"{YSET}", (machine.stack_top() - 32 - machine.data()) / 4 - 6}})
        for (size_t p; (p = source.find(name)) != std::string::npos;)
          source.replace(p, std::strlen(name), std::to_string(value));
      return source;
    };
    Assembled first = assemble(fill(0x10000), at);  // the values do not change the lengths
    ASSERT_EQ(first.error, "");
    // The immediate's first or second byte: an even distance to the data area.
    Addr imm = machine.data() - ((machine.data() - (first.labels["target"] + 2)) & ~1u);
    Assembled a = assemble(fill(imm), at);
    ASSERT_EQ(a.error, "");
    ASSERT_TRUE(machine.load(a.bytes));
    Outcome reference;
    EXPECT_EQ(compare_engines(machine, Start{}, 100000, &reference), "") << machine.listing();
    EXPECT_EQ(reference.status, kEnded);
    EXPECT_EQ(reference.r[0] != 1, c.writes_code) << "r0 " << reference.r[0];
  }
}

// A function that writes the instruction its call returns to, then
// returns into it: the code run there must be the new one ({IMM} is the
// immediate after `patched`, which gets the round's counter).
TEST_F(JitDiffWritable, AReturnGoesIntoCodeWrittenSinceTheCall) {
  const std::string source = R"(
      enter 0
      movl r3, $0
      movl r4, $100
    again:
      call f
    patched:
      movl r0, $1
      add r3, r0
      sub r4, $1
      jg again
      xchg r0, r3
      leave 0
    f:
      enter 0
      movl r1, ${IMM}
      movl (r1), r4
      leave 0
      ret
  )";
  const int process_threshold = jit::hot_threshold();
  for (int hot : {1, 3, process_threshold}) {
    HotThreshold scope(hot);
    auto fill = [&](Addr imm) {
      std::string text = source;
      text.replace(text.find("{IMM}"), 5, std::to_string(imm));
      return text;
    };
    load_pointing_into(fill, "patched", 2);
    Outcome reference;
    EXPECT_EQ(compare_engines(machine, Start{}, 100000, &reference), "")
        << "threshold " << hot << "\n"
        << machine.listing();
    EXPECT_EQ(reference.r[0], 100u * 101u / 2);
  }
}

// A compare whose flags nothing seems to read, then a frame store that turns
// the next instruction into a jump on those flags: the store is not known
// to stay clear of the code (r6 points into the image's code room), so the
// flags must be there when the jump reads them.
TEST_F(JitDiffWritable, AFrameStoreTurnsACompareIntoAJumpOnEarlierFlags) {
  const std::string source = R"(
      enter 8
      movl r4, r6
      movl r6, ${FRAME}
      movl r0, $2
      movl r1, $3
      movl r2, $5
      movl r5, $78        ; jl
      sub r1, r2          ; 3 - 5: L
      jge skip            ; not taken
      movb {D}(r6), r5    ; the compare below becomes jl yes
      movl r6, r4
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
      leave 8
  )";
  Addr at = machine.origin(4096);
  Addr frame = at + 2048;
  auto fill = [&](uint32_t d) {
    std::string text = source;
    text.replace(text.find("{FRAME}"), 7, std::to_string(frame));
    text.replace(text.find("{D}"), 3, std::to_string(static_cast<int32_t>(d)));
    return text;
  };
  Assembled first = assemble(fill(0), at);
  ASSERT_EQ(first.error, "");
  Assembled a = assemble(fill(first.labels["setter"] - frame), at);
  ASSERT_EQ(a.error, "");
  ASSERT_TRUE(machine.load(a.bytes));
  Outcome reference;
  EXPECT_EQ(compare_engines(machine, Start{}, 1000, &reference), "") << machine.listing();
  EXPECT_EQ(reference.r[0], 1u);
}

// Loops that touch no memory but their slots (and the words they push) keep
// the slots in host registers alone and write them back on the way out.
// Each case leaves the loop some other way, mid-round (after the sum's
// update, before the counter's), or changes the slots on several ways
// through the round; the slices end mid-round too. The engines must agree
// on every register, flag and byte of the stack.
TEST_F(JitDiff, LoopSlotsHeldInRegistersReachMemoryOnEveryWayOut) {
  const struct {
    const char* what;
    std::string middle;
    std::string after = "";
  } cases[] = {
      {"a way out after the sum's update", "movl r3, -24(r6)\ncmp r3, $250\njge out"},
      {"a way out whose target reads the flags", "movl r3, -28(r6)\ncmp r3, $9000\njg out",
       "jle low\nmovl r4, $1\nlow:"},
      {"an if whose two ways store the sum",
       "movl r3, -24(r6)\nmovl r4, $1\nand r3, r4\ncmp r3, $0\nje even\nmovl r1, -28(r6)\n"
       "add r1, $3\nmovl -28(r6), r1\neven:\nmovl r1, -28(r6)\nsub r1, $1\nmovl -28(r6), r1"},
      {"a way out of the block an if skips",
       "movl r3, -24(r6)\ncmp r3, $100\njl small\nmovl r4, -28(r6)\ncmp r4, $7000\njg out\n"
       "small:"},
      {"a third slot, through a known frame address",
       "lea r3, -32(r6)\nmovl r4, (r3)\nadd r4, r2\nmovl (r3), r4\nmovl r4, -32(r6)\n"
       "cmp r4, $20000\njg out"},
      {"pushes in the round", "push r1\npush $9\nadd r7, $8"},
      // A constant owed at a jump to a join is written only when the join
      // may read it before writing it.
      {"a constant owed into a join that writes it first",
       "movl r3, $5\ncmp r2, $100\njge over\nmovl r3, $7\nmovl r4, -32(r6)\nadd r4, r3\n"
       "movl -32(r6), r4\nover:\nmovl r3, $9\nmovl r4, -32(r6)\nadd r4, r3\nmovl -32(r6), r4"},
      {"a constant owed into a join that reads it after a write of another",
       "movl r3, $5\ncmp r2, $100\njge over\nmovl r3, $7\nover:\nmovl r4, $2\nadd r4, r3\n"
       "movl r1, -32(r6)\nadd r1, r4\nmovl -32(r6), r1"},
      {"a constant owed into a join that pushes it",
       "movl r3, $5\ncmp r2, $100\njge over\nmovl r3, $7\nover:\npush r3\npop r4\n"
       "movl r1, -32(r6)\nadd r1, r4\nmovl -32(r6), r1"},
      {"a division by zero after the sum's update",
       "movl r3, -24(r6)\nsub r3, $170\nmovl r4, $9\ndivu r4, r3"},
      // Rounds with an if and an else: the jump over the else stays in the loop.
      {"an if and an else that both store the sum",
       "movl r3, -24(r6)\nmovl r4, $1\nand r3, r4\ncmp r3, $0\nje even\nmovl r1, -28(r6)\n"
       "add r1, $3\nmovl -28(r6), r1\njmp joined\neven:\nmovl r1, -28(r6)\nsub r1, $1\n"
       "movl -28(r6), r1\njoined:"},
      {"an else that leaves the loop",
       "movl r3, -24(r6)\nmovl r4, $1\nand r3, r4\ncmp r3, $0\nje even\nmovl r1, -28(r6)\n"
       "add r1, $3\nmovl -28(r6), r1\njmp joined\neven:\nmovl r3, -24(r6)\ncmp r3, $201\n"
       "jge out\njoined:"},
      {"an if and an else that push a word each",
       "movl r3, -24(r6)\ncmp r3, $150\njl low\npush r3\njmp joined\nlow:\npush $4\njoined:\n"
       "pop r4\nmovl r1, -32(r6)\nadd r1, r4\nmovl -32(r6), r1"},
      {"an if and an else where r7 differs at the else",
       "cmp r2, $150\njl low\npush r2\njmp joined\nlow:\npush r2\npush r2\npop r4\njoined:\n"
       "pop r4\nmovl r1, -32(r6)\nadd r1, r4\nmovl -32(r6), r1"},
      // The second time round, the code after the loop is translated already.
      {"a way out into code translated before", "",
       "movl r3, -32(r6)\nadd r3, $1\nmovl -32(r6), r3\ncmp r3, $2\njge twice\nmovl r1, $0\n"
       "movl -24(r6), r1\njmp top\ntwice:"},
  };
  for (const auto& c : cases) {
    Addr at = machine.origin(4096);
    Assembled a = assemble(slot_loop(300, "movl r1, $0\nmovl -32(r6), r1", c.middle, c.after), at);
    ASSERT_EQ(a.error, "") << c.what;
    ASSERT_TRUE(machine.load(a.bytes));
    EXPECT_EQ(compare_engines(machine, Start{}, 100000), "") << c.what << "\n" << machine.listing();
  }
}

// Flags set right before a push and a call: a block checks the stack its
// pushes, its call and the called function's `enter` reach once, at its
// start, and the flags are then written only where something may read them.
// Each case reads them somewhere else: after the call returns, first thing
// in the function called, in a function that one calls, at a trap, at an
// exit, or in the failed context of a stack overflow.
TEST_F(JitDiff, FlagsSetBeforeACallAreThereWhereverTheyAreRead) {
  // r4 counts down from 100; the flags of `sub r2, r1` (r2 = r4 - 50, r1 =
  // 50 or 0 in turn) go through the push and the call; {CALLEE} reads or
  // keeps them, r0 gathers what was read.
  const std::string caller = R"(
      enter 0
      movl r4, $100
      movl r3, $0
    again:
      movl r2, r4
      sub r2, $50
      movl r1, r4
      movl r5, $1
      and r1, r5
      movl r5, $50
      mul r1, r5
      sub r2, r1
      push r2
      call f
      add r7, $4
      jl less
      add r3, $3
    less:
      jb below
      add r3, $5
    below:
      xor r3, r0
      sub r4, $1
      jne again
      movl r0, r3
      leave 0
    f:
      enter 0
    )";
  const std::pair<const char*, std::string> cases[] = {
      {"read after the return", caller + "movl r0, 8(r6)\nleave 0\nret"},
      {"read first thing in the function called",
       caller + "movl r0, $1\njg up\nmovl r0, $2\nup:\ncmp r0, r4\nleave 0\nret"},
      {"read in a function the function calls", caller + R"(
          push $7
          call g
          add r7, $4
          leave 0
          ret
        g:
          enter 0
          movl r0, $0
          jbe up
          movl r0, $9
        up:
          leave 0
          ret)"},
      {"seen by a trap", caller + "movl r0, 8(r6)\ntrap 7\ncmp r0, r4\nleave 0\nret"},
      {"seen at an exit", caller + R"(
          movl r0, 8(r6)
          movl r1, $-10
          add r1, r4
          set r5, r1        ; r4 = 10: goes on at out, without a compare
          movl r1, $out
          movl r2, $back
          neg r2
          add r1, r2
          mul r1, r5
          add r1, $back
          push r1
          ret
        back:
          leave 0
          ret
        out:
          trap 65535)"},
  };
  compare_as_it_gets_hot(machine, cases, false);

  // A recursion that overflows the stack: the push, the call or the
  // `enter` fails as the frame's size goes through a few values, with the
  // flags of the `sub` before them.
  std::vector<std::pair<std::string, std::string>> table;
  for (int locals : {0, 4, 8, 12, 16, 20, 24, 28, 36})
    table.push_back({"overflow with " + std::to_string(locals) + " bytes of locals", R"(
          enter 0
          push $3
          call rec
          add r7, $4
          leave 0
        rec:
          enter )" + std::to_string(locals) + R"(
          movl r2, 8(r6)
          sub r2, $1
          push r2
          call rec
          add r7, $4
          leave )" + std::to_string(locals) + R"(
          ret)"});
  for (const auto& [what, text] : table) {
    const std::pair<const char*, std::string> one[] = {{what.c_str(), text}};
    compare_as_it_gets_hot(machine, one, false);
  }
}

// A conditional jump reads the flags even where the stack is known to have
// room for a call's push. The flags of a compare must reach a second jump at
// the first one's target, which other code may join, with the stack checked
// before either (f(n) is 1 when n & 3 < 2 and 21 otherwise, whether the
// signed or the unsigned compare is read first), or past pushes to a jump
// whose target compares again. And a loop's count, set a
// store before the jump back to a head that pushes and pops, must be what
// the jump reads.
TEST_F(JitDiff, AConditionalJumpPastACheckedStackReadsTheFlags) {
  const std::string caller = kSumOfCallsToF + R"(
    f:
      enter 0
      movl r2, 8(r6)
      movl r5, $3
      and r2, r5
      movl r0, $1
      )";
  const std::pair<const char*, std::string> cases[] = {
      {"pushes before the compare", caller + R"(
          push r2
          pop r1
          cmp r2, $2
          jl low
          add r0, $16
        low:
          jb below
          add r0, $4
        below:
          cmp r0, r4
          leave 0
          ret)"},
      {"pushes before the compare and between the jumps", caller + R"(
          push r2
          pop r1
          cmp r2, $2
          jb low
          add r0, $4
        low:
          push r2
          pop r1
          jl below
          add r0, $16
        below:
          cmp r0, r4
          leave 0
          ret)"},
      {"pushes between the compare and the jump, a compare at its target", caller + R"(
          cmp r2, $2
          push r2
          pop r1
          jl low
          add r0, $16
        low:
          sub r1, $1
          jb below
          add r0, $4
        below:
          leave 0
          ret)"},
      {"a loop that pops a word more than it pushes, its count in the frame", R"(
          enter 512
          movl r3, $0
          movl r0, $100
          movl -28(r6), r0
        top:
          push r0
          push $7
          pop r5
          pop r4
          pop r1
          add r3, r1
          sub r0, $1
          movl -28(r6), r0
          jg top
          movl r0, r3
          leave 512)"},
  };
  compare_as_it_gets_hot(machine, cases, true);
}

// A compare, then a long straight stretch that sets no flags (several
// blocks), then a jump that reads them, or a compare that sets them again:
// the flags must reach the jump however far it is, near the end of the
// translator's look ahead and past it.
TEST_F(JitDiff, FlagsReachAJumpFarAhead) {
  auto round = [](int adds, bool reads) {
    std::string s = "enter 0\nmovl r4, $40\nmovl r3, $0\ntop:\ncmp r4, $20\n";
    for (int i = 0; i < adds; ++i) s += "add r3, $" + std::to_string(i % 7 + 1) + "\n";
    if (reads) s += "jl low\nadd r3, $1000\nlow:\n";
    return s + "sub r4, $1\njne top\nmovl r0, r3\nleave 0";
  };
  const std::pair<const char*, std::string> cases[] = {
      {"a jump 40 instructions on", round(40, true)},
      {"a jump 126 instructions on", round(126, true)},
      {"a jump 127 instructions on", round(127, true)},
      {"a jump 128 instructions on", round(128, true)},
      {"a jump 140 instructions on", round(140, true)},
      {"a compare 100 instructions on", round(100, false)},
  };
  compare_as_it_gets_hot(machine, cases, true);
}

// Two element loads in one block, either or both of whose 32-bit sums wrap:
// each wrapped access must find its own way back to the interpreter.
TEST_F(JitDiff, TwoWrappedLoadsInOneBlockEachGoBackAtTheirOwnGroup) {
  struct Case {
    const char* what;
    uint32_t first, second;  // word indexes from the symbol
  };
  const Case cases[] = {
      {"neither wraps", 1, 2},
      {"the first wraps to 4", 0x40000001, 2},
      {"the second wraps to 8", 1, 0x40000002},
      {"both wrap, below the symbol", 0xFFFFFFFF, 0xFFFFFFFE},
      {"the first reads 2 GiB above, unmapped", 0x20000000, 2},
      {"the second reads 2 GiB above, unmapped", 1, 0x20000000},
  };
  std::vector<uint8_t> data(Machine::kDataSize);
  for (uint32_t i = 0; i < data.size(); i += 4) {
    uint32_t w = 0xA5400000u | i;
    std::memcpy(&data[i], &w, 4);
  }
  HotThreshold scope(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Addr at = machine.origin(4096);
    const Addr sym = machine.data() + 64;
    const std::string s = std::to_string(sym);
    std::string source = "enter 0\nmovl r2, $4\nmul r1, r2\nmovl r3, $" + s +
                         "\nadd r3, r1\nmovl r3, (r3)\nmovl r1, $0\nmul r4, r2\nmovl r5, $" + s +
                         "\nadd r5, r4\nmovl r5, (r5)\nmovl r4, $0\nleave 0";
    Assembled a = assemble(source, at);
    ASSERT_EQ(a.error, "");
    ASSERT_TRUE(machine.load(a.bytes, data));
    Start start;
    start.r[1] = c.first;
    start.r[4] = c.second;
    Outcome reference;
    EXPECT_EQ(compare_engines(machine, start, 1000, &reference), "") << machine.listing();
    auto word_at = [&](uint32_t index, uint32_t* word) {
      uint32_t offset = sym + index * 4 - machine.data();
      if (offset > Machine::kDataSize - 4) return false;
      std::memcpy(word, &data[offset], 4);
      return true;
    };
    uint32_t w1, w2;
    if (word_at(c.first, &w1) && word_at(c.second, &w2)) {
      EXPECT_EQ(reference.status, kEnded);
      EXPECT_EQ(reference.r[3], w1);
      EXPECT_EQ(reference.r[5], w2);
    } else {
      EXPECT_EQ(reference.status, kFailed);
    }
  }
}

// In a loop, a register loaded from a slot held in a host register, that
// slot less a constant, a postop's old value, or a sum stored back into its
// slot, owes the slot's register (plus the constant) until something reads
// it. Each case reads such a register on one way out of the round or after
// the slot's register changed: a jump out to a trap, an error, the slice's
// end inside a round, the back edge into code after the loop, a store
// through a pointer the slots' reload follows, a store, postop or sum into
// the slot it owes, pushes and stores of it, an operand of another
// register's sum, product or difference, an element load indexed by it
// (words of the code, which differ). The third slot is -32(r6); {DATA} the
// data area.
TEST_F(JitDiff, RegistersOwingAHeldSlotAreWrittenWhereverTheyAreRead) {
  const struct {
    const char* what;
    const char* middle;
    const char* after;
  } cases[] = {
      {"copies at a way out", "movl r3, -24(r6)\nmovl r4, -28(r6)\ncmp r3, $250\njge out",
       "trap 7"},
      {"a slot less a constant at a way out",
       "movl r4, $240\nmovl r3, -24(r6)\nsub r3, r4\njge out\nmovl r5, -28(r6)\nsub r5, $9",
       "trap 7"},
      {"a difference no flag reader follows, at an error",
       "movl r5, -24(r6)\nsub r5, $3\nmovl r3, -24(r6)\nsub r3, $170\nmovl r4, $9\ndivu r4, r3",
       ""},
      {"a postop's old value at a way out",
       "lea r3, -32(r6)\npostop r4, (r3), 5\nmovl r3, -32(r6)\ncmp r3, $900\njg out", "trap 7"},
      {"the stored sum at the end of a slice in a block rounds may skip",
       "movl r4, -24(r6)\nmovl r5, $1\nand r4, r5\ncmp r4, $0\nje skip\nmovl {DATA}, r1\n"
       "movl r3, -24(r6)\nsub r3, $1\nmovl {DATA}+4, r3\nskip:",
       ""},
      {"a difference owed around the loop, read after it", "movl r3, -24(r6)\nsub r3, $2",
       "trap 7"},
      {"a copy of a slot a store through a pointer reloads",
       "movl r3, -24(r6)\nmovl r4, r5\nsub r4, $24\nmovl r0, -24(r6)\nadd r0, $1\n"
       "movl (r4), r0\nmovl {DATA}, r3",
       ""},
      {"a copy of a slot stored to", "movl r3, -32(r6)\nmovl r4, -24(r6)\nmovl -32(r6), r4",
       "trap 7"},
      {"a copy of a slot a postop steps",
       "movl r3, -32(r6)\nlea r4, -32(r6)\npostop r4, (r4), 7\nmovl {DATA}, r3\n"
       "movl {DATA}+4, r4",
       ""},
      {"a copy of a slot a sum is stored back into",
       "movl r3, -32(r6)\nmovl r1, -32(r6)\nmovl r4, -24(r6)\nadd r1, r4\nmovl -32(r6), r1\n"
       "movl {DATA}, r3",
       ""},
      {"bytes, words and pushes of a copy",
       "movl r3, -24(r6)\npush r3\npop r4\nmovl {DATA}+4, r4\nmovl r3, -24(r6)\n"
       "movb {DATA}, r3\nmovl r4, ${DATA}+2\nmovw (r4), r3",
       ""},
      {"a copy as another register's operand",
       "movl r3, -24(r6)\nmovl r4, $7\nadd r4, r3\nmovl r5, $12\nxor r5, r3\nmovl r0, $3\n"
       "mul r0, r3\nsub r0, r3\nmovl {DATA}, r4\nmovl {DATA}+4, r5\nmovl {DATA}+8, r0",
       ""},
      {"an element load indexed by a copy",
       "movl r3, -24(r6)\nmovl r4, $4\nmul r3, r4\nmovl r0, $top\nadd r0, r3\n"
       "movl r0, (r0)\nmovl r3, $0\nadd r0, $1\nmovl -32(r6), r0",
       "trap 7"},
  };
  for (const auto& c : cases) {
    Addr at = machine.origin(4096);
    std::string source = slot_loop(300, "movl r1, $0\nmovl -32(r6), r1", c.middle, c.after);
    for (size_t p; (p = source.find("{DATA}")) != std::string::npos;)
      source.replace(p, 6, std::to_string(machine.data()));
    Assembled a = assemble(source, at);
    ASSERT_EQ(a.error, "") << c.what;
    ASSERT_TRUE(machine.load(a.bytes));
    EXPECT_EQ(compare_engines(machine, Start{}, 100000), "") << c.what << "\n" << machine.listing();
  }
}

}  // namespace
}  // namespace zav::test
