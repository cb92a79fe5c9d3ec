// Layouts of a loop's branches: a short body that a jump skips, set aside
// after the rest of the loop, and the head's test repeated at the back
// edge. Both engines must agree on every register, flag, report and byte.
#include <gtest/gtest.h>

#include <string>

#include "assembler.h"
#include "engine_compare.h"
#include "jit_diff_fixture.h"
#include "slot_loop.h"

namespace zav::test {
namespace {

// `if (s >= k) s -= k;` on the sum at -28(r6) as the compiler spells it;
// {BODY} comes after the subtraction, {AFTER} after the join.
std::string wrap(int32_t k, const std::string& body = "", const std::string& after = "",
                 const char* jump = "jl") {
  std::string n = std::to_string(k);
  return "movl r0, $" + n + "\nmovl r2, -28(r6)\nsub r2, r0\n" + jump + " skip\nmovl r0, $" + n +
         "\nlea r2, -28(r6)\nmovl r2, (r2)\nsub r2, r0\n" + body +
         "\nlea r1, -28(r6)\nmovl (r1), r2\nskip:\n" + after;
}

// The loop of slot_loop.h, 300 rounds (the sum grows by the counter each
// round), with a correction of the sum after its update; -32(r6) starts at
// 0 and gathers what the cases read after the join.
TEST_F(JitDiff, BodiesAJumpSkipsAgreeOnEveryWay) {
  const std::string gather = "movl r3, -32(r6)\nadd r3, r1\nadd r3, r2\nmovl -32(r6), r3";
  const struct {
    const char* what;
    std::string middle;
    std::string after = "";
  } cases[] = {
      {"a wrap some rounds take", wrap(1000)},
      {"a wrap no round takes", wrap(1000000)},
      {"a body every round runs", wrap(-5)},
      {"a wrap on an unsigned compare", wrap(3000, "", "", "jb")},
      {"the flags of either way read after the join",
       wrap(700, "", "jle low\nmovl r4, -32(r6)\nadd r4, $1\nmovl -32(r6), r4\nlow:")},
      {"registers either way leaves, read after the join", wrap(900, "", gather)},
      {"a way out after the join", wrap(1000, "", "movl r3, -28(r6)\ncmp r3, $990\njg out"),
       "movl r3, $77\nmovl -32(r6), r3"},
      {"a load in the body", wrap(800, "movl r3, $-28\nadd r3, r6\nmovl r3, (r3)\nadd r2, r3")},
      {"a load in the body that faults", wrap(5000, "movl r3, $16\nmovl r3, (r3)")},
      {"a division by zero in the body", wrap(5000, "movl r3, $0\ndivu r2, r3")},
      {"a trap in the body", wrap(600, "trap 7")},
      {"a store to another slot", wrap(1000, "movl -32(r6), r2")},
      // The body reads what the jump left owed: the difference, a frame address.
      {"a body storing the difference the compare left",
       "movl r0, $1000\nmovl r2, -28(r6)\nsub r2, r0\njl skip\nlea r1, -28(r6)\nmovl (r1), r2\n"
       "skip:"},
      {"a body storing through an address taken before the jump",
       "lea r3, -28(r6)\nmovl r0, $1000\nmovl r2, -28(r6)\nsub r2, r0\njl skip\n"
       "movl (r3), r2\nskip:"},
      {"a body longer than one set aside",
       wrap(1000,
            "add r2, $1\nadd r2, $1\nadd r2, $1\nadd r2, $1\nadd r2, $1\nadd r2, $1\nadd r2, $1\n"
            "add r2, $1\nadd r2, $1\nadd r2, $1\nadd r2, $1\n")},
      {"a correction of another slot",
       "movl r0, $50\nmovl r2, -24(r6)\nsub r2, r0\njl skip\nmovl r3, -32(r6)\nadd r3, $1\n"
       "lea r1, -32(r6)\nmovl (r1), r3\nskip:"},
      // Another jump reaches the middle of the body: it is a join.
      {"a jump into the body",
       "movl r3, -24(r6)\ncmp r3, $150\njge mid\nmovl r0, $1000\nmovl r2, -28(r6)\nsub r2, r0\n"
       "jl skip\nmovl r0, $1000\nlea r2, -28(r6)\nmovl r2, (r2)\nsub r2, r0\nmid:\n"
       "lea r1, -28(r6)\nmovl (r1), r2\nskip:"},
      {"two bodies in one round", wrap(1000) + "\n" +
                                      [] {
                                        std::string second = wrap(400);
                                        for (size_t p;
                                             (p = second.find("skip")) != std::string::npos;)
                                          second.replace(p, 4, "past");
                                        return second;
                                      }()},
      // The join writes r0 first; r1 is read only after the loop.
      {"registers read after the loop, past the counter's postop", wrap(900), gather},
  };
  for (const auto& c : cases) {
    Addr at = machine.origin(4096);
    Assembled a = assemble(slot_loop(300, "movl r1, $0\nmovl -32(r6), r1", c.middle, c.after), at);
    ASSERT_EQ(a.error, "") << c.what;
    ASSERT_TRUE(machine.load(a.bytes));
    EXPECT_EQ(compare_engines(machine, Start{}, 100000), "") << c.what << "\n" << machine.listing();
  }
}

// Loops whose head is their test alone, left at each bound and through each
// kind of jump, the flags read where the loop is left or not.
TEST_F(JitDiff, HeadTestsRepeatedAtTheBackEdgeLeaveWhereTheHeadDoes) {
  const struct {
    const char* what;
    const char* source;
  } cases[] = {
      {"counting up with jge", R"(
          enter 8
          movl r1, $0
          movl -4(r6), r1
        top:
          movl r2, -4(r6)
          cmp r2, $200
          jge out
          lea r0, -4(r6)
          postop r0, (r0), 3
          jmp top
        out:
          movl r0, -4(r6)
          leave 8)"},
      {"counting down with jbe, the flags read after the loop", R"(
          enter 8
          movl r1, $250
          movl -4(r6), r1
        top:
          movl r2, -4(r6)
          cmp r2, $7
          jbe out
          lea r0, -4(r6)
          postop r0, (r0), -2
          jmp top
        out:
          je equal
          movl r3, $5
        equal:
          movl r0, -4(r6)
          leave 8)"},
      {"a bound never reached at the first test", R"(
          enter 8
          movl r1, $900
          movl -4(r6), r1
        top:
          movl r2, -4(r6)
          cmp r2, $100
          jge out
          lea r0, -4(r6)
          postop r0, (r0), 1
          jmp top
        out:
          movl r0, r2
          leave 8)"},
      {"a round that leaves by the back edge's test with a register owed", R"(
          enter 8
          movl r1, $0
          movl -4(r6), r1
        top:
          movl r2, -4(r6)
          sub r2, $150
          jge out
          lea r0, -4(r6)
          postop r0, (r0), 1
          jmp top
        out:
          movl r1, r2
          movl r0, -4(r6)
          leave 8)"},
  };
  for (const auto& c : cases) {
    Addr at = machine.origin(4096);
    Assembled a = assemble(c.source, at);
    ASSERT_EQ(a.error, "") << c.what;
    ASSERT_TRUE(machine.load(a.bytes));
    Outcome reference;
    EXPECT_EQ(compare_engines(machine, Start{}, 100000, &reference), "") << c.what << "\n"
                                                                         << machine.listing();
    EXPECT_EQ(reference.status, kEnded) << c.what;
  }
}

// A slice that ends at the head's charge, or at the back edge's, makes the
// head's test where the next slice starts and goes on into the round; the
// round that ends the loop leaves through the head. The bounds move the
// last round through every place in a slice (a round is 6 instructions, 42
// to a slice), so that some runs end just as a slice begins; the runs take
// 64 slices a call as well as one.
TEST_F(JitDiff, HeadTestsWhereASliceBeginsLeaveWhereTheHeadDoes) {
  const struct {
    const char* what;
    const char* source;  // {N}: the bound
  } loops[] = {
      {"counting up with jge", R"(
          enter 8
          movl r1, $0
          movl -4(r6), r1
        top:
          movl r2, -4(r6)
          cmp r2, ${N}
          jge out
          lea r0, -4(r6)
          postop r0, (r0), 1
          jmp top
        out:
          movl r0, -4(r6)
          leave 8)"},
      {"counting down with jbe, the flags read after the loop", R"(
          enter 8
          movl r1, ${N}
          add r1, $3000
          movl -4(r6), r1
        top:
          movl r2, -4(r6)
          cmp r2, $3000
          jbe out
          lea r0, -4(r6)
          postop r0, (r0), -1
          jmp top
        out:
          je equal
          movl r3, $5
        equal:
          movl r0, -4(r6)
          leave 8)"},
  };
  for (int hot : {1, jit::hot_threshold()}) {
    HotThreshold scope(hot);
    for (const auto& l : loops)
      for (int n = 2000; n < 2000 + 45; ++n) {
        std::string source = l.source;
        source.replace(source.find("{N}"), 3, std::to_string(n));
        Addr at = machine.origin(4096);
        Assembled a = assemble(source, at);
        ASSERT_EQ(a.error, "") << l.what;
        ASSERT_TRUE(machine.load(a.bytes));
        Outcome reference;
        EXPECT_EQ(compare_engines(machine, Start{}, 100000, &reference), "")
            << l.what << ", bound " << n << ", threshold " << hot << "\n"
            << machine.listing();
        EXPECT_EQ(reference.status, kEnded) << l.what << ", bound " << n;
      }
  }
}

// The loop writes the constant of the body set aside (`patched`), which is
// then translated again and must subtract the new value.
TEST_F(JitDiffWritable, ALoopWritesTheBodyItSetAside) {
  const std::string middle =
      "movl r0, $1000\nmovl r2, -28(r6)\nsub r2, r0\njl skip\npatched:\nmovl r0, $1000\n"
      "lea r2, -28(r6)\nmovl r2, (r2)\nsub r2, r0\nlea r1, -28(r6)\nmovl (r1), r2\n"
      "movl r3, ${IMM}\nmovl r4, -24(r6)\nmovl (r3), r4\nskip:";
  auto fill = [&](Addr imm) {
    std::string source = slot_loop(300, "", middle);
    source.replace(source.find("{IMM}"), 5, std::to_string(imm));
    return source;
  };
  load_pointing_into(fill, "patched", 2);
  EXPECT_EQ(compare_engines(machine, Start{}, 100000), "") << machine.listing();
}

}  // namespace
}  // namespace zav::test
