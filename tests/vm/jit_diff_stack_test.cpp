// Constants pushed whose stores the translator leaves out when a push over
// the same word follows before anything can see memory: whatever comes
// between (a load through a pointer, a fault, an error, a trap, a store
// overlapping the word, a join, a slice's end) must find the word as the
// interpreter leaves it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "assembler.h"
#include "engine_compare.h"
#include "jit_diff_fixture.h"

namespace zav::test {
namespace {

// {WILD} stands for an address no memory backs.
std::string filled(std::string source) {
  for (size_t p; (p = source.find("{WILD}")) != std::string::npos;) source.replace(p, 6, "16");
  return source;
}

TEST_F(JitDiff, AConstantsPushLeftOutIsSeenWhereverMemoryIsSeen) {
  // Each case follows `enter 0`, with r5 = r7 - 4: the word the next push writes.
  const std::pair<const char*, const char*> cases[] = {
      {"the word read through a pointer, then pushed over",
       "push $7\npop r1\nmovl r0, (r5)\npush r3\npop r4\nleave 0"},
      {"the word pushed over by a register, then read through a pointer",
       "push $7\npop r1\npush r3\npop r4\nmovl r0, (r5)\nleave 0"},
      {"the word pushed over by another constant, then read through a pointer",
       "push $7\npop r1\npush $9\npop r4\nmovl r0, (r5)\nleave 0"},
      {"a load faulting before the word is pushed over",
       "movl r5, ${WILD}\npush $7\npop r1\nmovl r0, (r5)\npush r3\npop r4\nleave 0"},
      {"a division by zero before the word is pushed over",
       "push $7\npop r1\nmovl r5, $0\ndiv r0, r5\npush r3\npop r4\nleave 0"},
      {"a trap before the word is pushed over",
       "push $7\npop r1\ntrap 7\npush r3\npop r4\nleave 0"},
      {"a frame store over half of the word, then a load through a pointer",
       "push $0x11223344\npop r1\nmovl -26(r6), r3\nmovl r0, (r5)\npush r2\npop r4\nleave 0"},
      {"a byte stored into the word through a pointer, then a push over it",
       "push $0x11223344\npop r1\nmovb (r5), r3\nmovl r0, (r5)\npush r2\npop r4\nleave 0"},
      {"r7 moved by a byte between the push and the push over the word",
       "push $0x11223344\npop r1\nsub r7, $1\npush r3\nadd r7, $5\nmovl r0, (r5)\nleave 0"},
      // The join's code runs for both ways in; only one pushed the constant.
      {"a join that a way which pushed another word reaches",
       R"(movl r1, $40
        loop:
          cmp r1, $20
          jl odd
          push $9
          pop r4
          jmp join
        odd:
          push $5
          pop r4
        join:
          movl r0, (r5)
          add r3, r0
          push r1
          pop r4
          sub r1, $1
          jne loop
          movl r0, r3
          leave 0)"},
  };
  for (int hot : {1, 3}) {
    HotThreshold scope(hot);
    for (const auto& [what, text] : cases) {
      SCOPED_TRACE(std::string(what) + ", threshold " + std::to_string(hot));
      Addr at = machine.origin(4096);
      Assembled a = assemble(filled(std::string("enter 0\nmovl r5, r7\nsub r5, $4\n") + text), at);
      ASSERT_EQ(a.error, "");
      ASSERT_TRUE(machine.load(a.bytes));
      Start start;
      start.r[2] = 0x55667788;
      start.r[3] = 0x0BADF00D;
      Outcome reference;
      EXPECT_EQ(compare_engines(machine, start, 1000, &reference), "") << machine.listing();
      EXPECT_TRUE(reference.finished);
    }
  }
}

// Rounds longer than a block, with the block's end between a constant's
// push and a load of its word through a pointer (before the push over it):
// a slice that ends there leaves with the word in memory, and the slice
// after it starts from there.
TEST_F(JitDiff, ASliceEndingBeforeAConstantIsPushedOverLeavesItInMemory) {
  for (int middle = 50; middle <= 130; middle += 4) {
    std::string source =
        "enter 0\nmovl r5, r7\nsub r5, $4\nmovl r1, $300\nloop:\npush $5\npop r4\n";
    for (int i = 0; i < middle; ++i) source += "add r3, $1\n";
    source += "movl r0, (r5)\nadd r2, r0\npush r3\npop r4\nsub r1, $1\njne loop\nleave 0";
    SCOPED_TRACE("a round of " + std::to_string(middle + 9) + " instructions");
    for (int hot : {1, 3}) {
      HotThreshold scope(hot);
      Assembled a = assemble(filled(source), machine.origin(4096));
      ASSERT_EQ(a.error, "");
      ASSERT_TRUE(machine.load(a.bytes));
      Outcome reference;
      EXPECT_EQ(compare_engines(machine, Start{}, 1000, &reference), "") << machine.listing();
      EXPECT_TRUE(reference.finished);
    }
  }
}

// A counted loop whose loads through `i * 4 + base` the translator shows,
// once at the loop's entry, to stay clear of the words its pushes write: the
// constant pushed before the load then waits past it for the push over it.
// A fault of the load must still find the constant in memory and name the
// load's line; a base from which the loads reach the pushes' words must be
// refused (round 77 reads the word the constant was pushed to); rounds
// longer than a block end slices between the push and the load. An index
// pushed and popped back into the load's sum, whose word a push after the
// load writes again, is stored only when the load faults.
TEST_F(JitDiff, LoadsShownClearOfThePushesLetConstantsPushedWait) {
  // {N} rounds, loading from round {FROM} on (a fault then comes in the
  // loop's own code), {PAD} instructions between the push and the load,
  // which {LOAD} makes through `base + r3` into r5.
  const std::string loop = R"(
      enter 64
      movl r0, $0
      movl -4(r6), r0
      movl r1, $0
    head:
      movl r0, ${N}
      movl r2, -4(r6)
      sub r2, r0
      jge done
      movl r0, ${FROM}
      movl r2, -4(r6)
      sub r2, r0
      jl skip
      push $7
      pop r4
      {PAD}
      movl r3, -4(r6)
      movl r2, $4
      mul r3, r2
      {LOAD}
      add r1, r5
    skip:
      lea r0, -4(r6)
      postop r0, (r0), 1
      jmp head
    done:
      movl r0, r1
      leave 64)";
  struct Case {
    const char* what;
    int rounds, from, pad;
    int64_t from_data, from_top;  // the load's base: data area + from_data, or top + from_top
    bool ends;
    int popped;  // the index pushed and popped back: 1 pushed over after the load, 2 left
  };
  const Case cases[] = {
      {"loads from the data area", 200, 0, 0, 8, 0, true, 0},
      {"a load faulting with the constant waiting", 200, 5, 0, -1, 0, false, 0},
      {"loads that reach the pushes' words", 90, 0, 0, 0, -400, true, 0},
      {"rounds longer than a block", 40, 0, 70, 8, 0, true, 0},
      {"an index popped back", 200, 0, 0, 8, 0, true, 1},
      {"an index popped back, the load faulting", 200, 5, 0, -1, 0, false, 1},
      {"an index popped back, loads that reach the pushes' words", 90, 0, 0, 0, -400, true, 1},
      {"an index popped back, its word left as it is", 200, 0, 0, 8, 0, true, 2},
  };
  const std::string direct = "movl r0, ${BASE}\nadd r0, r3\nmovl r0, (r0)\npush r0\npop r5";
  const std::string popped =
      "push $8\npush r3\nmovl r0, ${BASE}\npop r5\nadd r0, r5\nmovl r0, (r0)\n";
  const std::string over = popped + "push r0\npop r5\npop r4";
  const std::string left = popped + "pop r4\nmovl r5, r0";
  for (int hot : {1, 3}) {
    HotThreshold scope(hot);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", threshold " + std::to_string(hot));
      Addr at = machine.origin(4096);
      int64_t base = c.from_top        ? int64_t{machine.stack_top()} + c.from_top
                     : c.from_data < 0 ? 16
                                       : int64_t{machine.data()} + c.from_data;
      std::string pad;
      for (int i = 0; i < c.pad; ++i) pad += "add r3, $1\n";
      std::string source = loop;
      for (auto [name, value] :
           {std::pair<std::string, std::string>{"{N}", std::to_string(c.rounds)},
            {"{FROM}", std::to_string(c.from)},
            {"{PAD}", pad},
            {"{LOAD}", c.popped == 1   ? over
                       : c.popped == 2 ? left
                                       : direct},
            {"{BASE}", std::to_string(base)}})
        source.replace(source.find(name), name.size(), value);
      Assembled a = assemble(source, at);
      ASSERT_EQ(a.error, "");
      std::vector<uint8_t> data(4096);
      for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
      ASSERT_TRUE(machine.load(a.bytes, data));
      Outcome reference;
      EXPECT_EQ(compare_engines(machine, Start{}, 100000, &reference), "") << machine.listing();
      EXPECT_TRUE(reference.finished);
      EXPECT_EQ(reference.status == kEnded, c.ends)
          << int{reference.status} << (reference.reports.empty() ? "" : reference.reports[0]);
      EXPECT_EQ(reference.faulted(), !c.ends);
    }
  }
}

}  // namespace
}  // namespace zav::test
