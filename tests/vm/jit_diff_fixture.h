// The fixtures the differential tests between the translator and the
// interpreter share (jit_diff_test.cpp, jit_diff_cases_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "assembler.h"
#include "engine_compare.h"

namespace zav::test {

class JitDiff : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!jit::supported()) GTEST_SKIP() << "no translator on this host";
    ASSERT_TRUE(arena::init());
  }
  Machine machine;
};

// A main that calls f(100), f(99), ..., f(1) and leaves the sum of what
// they return in r0; the text of f follows it.
inline const std::string kSumOfCallsToF = R"(
      enter 0
      movl r4, $100
      movl r3, $0
    again:
      push r4
      call f
      add r7, $4
      add r3, r0
      sub r4, $1
      jne again
      movl r0, r3
      leave 0
)";

// Cases the random programs found, small enough to read. {TOP} and {BASE}
// stand for the ends of the stack area.
struct Regression {
  const char* what;
  const char* source;
  Start start;
};

// Runs each program on both engines with translation on first use, after a
// few arrivals and at the process's threshold; {DATA} stands for the data
// area, {TOP} and {BASE} for the ends of the stack area. Every program reaches some loop head or
// function more than 64 times. `ended`: each must end normally, not only end.
template <size_t N, typename Text>
void compare_as_it_gets_hot(Machine& machine, const std::pair<const char*, Text> (&cases)[N],
                            bool ended) {
  const int process_threshold = jit::hot_threshold();
  for (int hot : {1, 3, process_threshold}) {
    HotThreshold scope(hot);
    for (const auto& [what, text] : cases) {
      Addr at = machine.origin(4096);  // first: it may make a new image and data area
      std::string source = text;
      for (auto [name, value] :
           {std::pair{"{DATA}", machine.data()}, std::pair{"{TOP}", machine.stack_top()},
            std::pair{"{BASE}", machine.stack_top() - Machine::kStackSize}})
        for (size_t p; (p = source.find(name)) != std::string::npos;)
          source.replace(p, std::string(name).size(), std::to_string(value));
      Assembled a = assemble(source, at);
      ASSERT_EQ(a.error, "") << what;
      ASSERT_TRUE(machine.load(a.bytes));
      Outcome reference;
      EXPECT_EQ(compare_engines(machine, Start{}, 100000, &reference), "")
          << what << ", threshold " << hot << "\n"
          << machine.listing();
      EXPECT_TRUE(reference.finished && (!ended || reference.status == kEnded))
          << what << ": status " << int{reference.status}
          << (reference.reports.empty() ? "" : ", " + reference.reports[0]);
      if (hot <= 64) {
        EXPECT_TRUE(machine.translating()) << what << ", threshold " << hot;
      }
    }
  }
}

// A machine whose code may be written by the script.
class JitDiffWritable : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!jit::supported()) GTEST_SKIP() << "no translator on this host";
    ASSERT_TRUE(arena::init());
  }
  Machine machine{Machine::Code::kWritable};
  // Loads the program fill(a) where a is `skip` bytes past `label`, found by
  // assembling fill(0) first (the address does not change the lengths).
  template <typename Fill>
  void load_pointing_into(const Fill& fill, const char* label, uint32_t skip) {
    Addr at = machine.origin(4096);
    Assembled first = assemble(fill(0), at);
    ASSERT_EQ(first.error, "");
    Assembled a = assemble(fill(first.labels[label] + skip), at);
    ASSERT_EQ(a.error, "");
    ASSERT_TRUE(machine.load(a.bytes));
  }
};

}  // namespace zav::test
