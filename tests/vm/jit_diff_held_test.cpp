// Loops whose frame slots live in host registers: a slot plus a constant
// times 2, 4 or 8 (one lea of the slot's register, wrapping at 32 bits as
// the script does), and stores into the slots' window addressed from r6's
// register alone (a postop whose address register is never made unless it
// is read). Both engines must agree on every register, flag and byte.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "assembler.h"
#include "engine_compare.h"
#include "jit_diff_fixture.h"
#include "slot_loop.h"

namespace zav::test {
namespace {

TEST_F(JitDiff, HeldSlotsScaledAndStoredThroughTheWindowAgree) {
  // Each body leaves its value in r3, which is added into -32(r6).
  const std::pair<const char*, const char*> bodies[] = {
      {"(i + 3) * 4", "movl r3, -24(r6)\nadd r3, $3\nmovl r2, $4\nmul r3, r2"},
      {"(i - 7) * 4, the constant in a register",
       "movl r3, -24(r6)\nmovl r2, $7\nsub r3, r2\nmovl r2, $4\nmul r3, r2"},
      {"(i + 0x3FFFFFF0) * 8, wrapping",
       "movl r3, -24(r6)\nsub r3, $0xC0000010\nmovl r2, $8\nmul r3, r2"},
      {"(i - 5) * 2, read twice",
       "movl r3, -24(r6)\nsub r3, $5\nmovl r2, $2\nmul r3, r2\n"
       "movl r4, r3\nadd r3, r4"},
      {"s * 4 from the sum's register", "movl r3, -28(r6)\nmovl r2, $4\nmul r3, r2"},
      {"i * 4 as an element's index",
       "movl r3, -24(r6)\nmovl r2, $4\nmul r3, r2\nmovl r1, ${DATA}\nadd r1, r3\nmovl r3, (r1)"},
      {"a postop whose address is read after it",
       "lea r4, -32(r6)\npostop r3, (r4), 7\nadd r3, r4\nsub r3, r4"},
      {"a postop giving its old value into its address register",
       "lea r3, -28(r6)\npostop r3, (r3), 2"},
      {"a byte stored into the sum's slot", "movl r3, $0x55\nmovb -27(r6), r3\nmovl r3, $1"},
  };
  // Each also with a load of the data area in the round: the slots are then
  // stored as the loop goes, not only written back on the way out.
  std::string names[2 * std::size(bodies)];
  std::pair<const char*, std::string> cases[2 * std::size(bodies)];
  for (size_t i = 0; i < std::size(bodies); ++i)
    for (int memory = 0; memory < 2; ++memory) {
      std::string& name = names[2 * i + memory];
      name = std::string(bodies[i].first) + (memory ? ", the slots stored each round" : "");
      cases[2 * i + memory] = {name.c_str(),
                               slot_loop(100, "",
                                         std::string(bodies[i].second) +
                                             "\nmovl r0, -32(r6)\nadd r0, r3\nmovl -32(r6), r0" +
                                             (memory ? "\nmovl r1, ${DATA}\nmovl r1, (r1)" : ""),
                                         "movl r2, -32(r6)")};
    }
  compare_as_it_gets_hot(machine, cases, true);
}

// Element loads through the same held index share one sign extension of
// it while nothing writes the index or the host register holding the
// extension: a second load after each such write must not reuse it.
TEST_F(JitDiff, ElementLoadsThroughOneIndexAgree) {
  const std::string element =
      "movl r3, -24(r6)\nmovl r2, $4\nmul r3, r2\nmovl r1, ${DATA}\n"
      "add r1, r3\nmovl r1, (r1)\nmovl r3, $0\nmovl r0, -32(r6)\nadd r0, r1\n"
      "movl -32(r6), r0\n";
  const std::pair<const char*, const char*> between[] = {
      {"nothing", ""},
      {"a load of a slot not held",
       "movl r4, -40(r6)\nmovl r0, -32(r6)\nadd r0, r4\nmovl -32(r6), r0"},
      {"a division", "movl r4, $7\nmovl r5, -24(r6)\ndiv r5, r4\nmovl -40(r6), r5"},
      {"the index stepped",
       "lea r4, -24(r6)\npostop r5, (r4), 1\nlea r4, -24(r6)\n"
       "postop r5, (r4), -1"},
  };
  std::pair<const char*, std::string> cases[std::size(between)];
  for (size_t i = 0; i < std::size(between); ++i)
    cases[i] = {between[i].first, slot_loop(100, "", element + between[i].second + "\n" + element,
                                            "movl r2, -32(r6)\nmovl r3, -40(r6)")};
  compare_as_it_gets_hot(machine, cases, true);
}

}  // namespace
}  // namespace zav::test
