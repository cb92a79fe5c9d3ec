// Loads, stores, increments and the zero/sign extension of narrow values,
// through each addressing form: absolute, frame-relative and indirect.
#include "vm_fixture.h"

namespace zav::test {
namespace {

class Memory : public VmTest {
 protected:
  // Runs `body` as main with a data word `data` holding 0x80FF7F01 and a
  // frame of 8 bytes whose word at -24(r6) also holds it.
  uint32_t eval(const std::string& body) {
    free_context(ctx);
    ctx = load("enter 8\nmovl r5, data\nmovl -24(r6), r5\nmovl r2, $data\nlea r3, -24(r6)\n" +
               body + "\nleave 8\ndata: .long 0x80FF7F01\nspare: .long 0");
    run(ctx);
    EXPECT_EQ(ctx->status, kEnded) << body;
    return ctx->r[0];
  }
  uint32_t word_at(const std::string& name) { return peek32(label(name)); }
};

TEST_F(Memory, LoadsExtendAsTheOpcodeSays) {
  // The word's bytes in memory: 01 7F FF 80.
  struct Case {
    const char* load;
    uint32_t abs, fr, ind;  // expected r0 for "data+k", "-24+k(r6)", "(r2)"
  } cases[] = {
      {"movbl", 0x01, 0x01, 0x01},
      {"movsbl", 0x01, 0x01, 0x01},
      {"movwl", 0x7F01, 0x7F01, 0x7F01},
      {"movswl", 0x7F01, 0x7F01, 0x7F01},
      {"movl", 0x80FF7F01u, 0x80FF7F01u, 0x80FF7F01u},
  };
  for (const auto& c : cases) {
    std::string op = c.load;
    EXPECT_EQ(eval(op + " r0, data"), c.abs) << op;
    EXPECT_EQ(eval(op + " r0, -24(r6)"), c.fr) << op;
    EXPECT_EQ(eval(op + " r0, (r2)"), c.ind) << op;
  }
  // High bytes: 0xFF and 0x80FF sign-extend, zero-extend otherwise.
  EXPECT_EQ(eval("movbl r0, data+2"), 0xFFu);
  EXPECT_EQ(eval("movsbl r0, data+2"), 0xFFFFFFFFu);
  EXPECT_EQ(eval("movsbl r0, -22(r6)"), 0xFFFFFFFFu);
  EXPECT_EQ(eval("add r2, $2\nmovsbl r0, (r2)"), 0xFFFFFFFFu);
  EXPECT_EQ(eval("movwl r0, data+2"), 0x80FFu);
  EXPECT_EQ(eval("movswl r0, data+2"), 0xFFFF80FFu);
  EXPECT_EQ(eval("movswl r0, -22(r6)"), 0xFFFF80FFu);
  EXPECT_EQ(eval("add r2, $2\nmovswl r0, (r2)"), 0xFFFF80FFu);
  // Unaligned word access is allowed.
  EXPECT_EQ(eval("movl r0, data+1"), 0x0080FF7Fu);
}

TEST_F(Memory, StoresWriteTheLowBitsOnly) {
  struct Case {
    const char* body;
    uint32_t spare;  // the word after `data` afterwards
  } cases[] = {
      {"movl r1, $0x12345678\nmovb spare, r1", 0x78},
      {"movl r1, $0x12345678\nmovw spare, r1", 0x5678},
      {"movl r1, $0x12345678\nmovl spare, r1", 0x12345678},
      {"movl r1, $0x12345678\nmovb spare+3, r1", 0x78000000},
      {"movl r1, $0x12345678\nmovl r4, $spare\nmovb (r4), r1", 0x78},
      {"movl r1, $0x12345678\nmovl r4, $spare\nmovw (r4), r1", 0x5678},
      {"movl r1, $0x12345678\nmovl r4, $spare\nmovl (r4), r1", 0x12345678},
  };
  for (const auto& c : cases) {
    eval(c.body);
    EXPECT_EQ(word_at("spare"), c.spare) << c.body;
    EXPECT_EQ(word_at("data"), 0x80FF7F01u) << c.body;
  }
  // Frame-relative stores, read back.
  EXPECT_EQ(eval("movl r1, $0xAABBCCDD\nmovb -24(r6), r1\nmovl r0, -24(r6)"), 0x80FF7FDDu);
  EXPECT_EQ(eval("movl r1, $0xAABBCCDD\nmovw -24(r6), r1\nmovl r0, -24(r6)"), 0x80FFCCDDu);
  EXPECT_EQ(eval("movl r1, $0xAABBCCDD\nmovl -24(r6), r1\nmovl r0, -24(r6)"), 0xAABBCCDDu);
  EXPECT_EQ(eval("lea r0, -24(r6)\nsub r0, r3"), 0u);
}

TEST_F(Memory, IncrementsWrapInTheirWidth) {
  struct Case {
    const char* op;
    uint32_t start;  // the byte or word before
    uint32_t result, after;
  } cases[] = {
      {"predecb", 0x00, 0xFF, 0xFF},        {"preincb", 0xFF, 0x00, 0x00},
      {"postincb", 0xFF, 0xFF, 0x00},       {"postdecb", 0x00, 0x00, 0xFF},
      {"preincb", 0x41, 0x42, 0x42},        {"postdecb", 0x41, 0x41, 0x40},
      {"postdecw", 0x0000, 0x0000, 0xFFFF}, {"predecw", 0x0000, 0xFFFF, 0xFFFF},
      {"preincw", 0xFFFF, 0x0000, 0x0000},  {"postincw", 0xFFFF, 0xFFFF, 0x0000},
  };
  for (const auto& c : cases) {
    bool word = std::string(c.op).back() == 'w';
    std::string body = "movl r1, $" + std::to_string(c.start | 0xAB0000u) + "\nmovl spare, r1\n" +
                       "movl r1, $spare\n" + c.op + " r0, (r1)";
    EXPECT_EQ(eval(body), c.result) << c.op << " " << c.start;
    uint32_t mask = word ? 0xFFFF : 0xFF;
    EXPECT_EQ(word_at("spare") & mask, c.after) << c.op;
    EXPECT_EQ(word_at("spare") & ~mask, 0xAB0000u & ~mask) << c.op << " touched its neighbour";
  }
}

TEST_F(Memory, PreAndPostOperateOnWholeWords) {
  EXPECT_EQ(eval("movl r1, $spare\nmovl r4, $10\nmovl spare, r4\npreop r0, (r1), 4"), 14u);
  EXPECT_EQ(word_at("spare"), 14u);
  EXPECT_EQ(eval("movl r1, $spare\nmovl r4, $10\nmovl spare, r4\npostop r0, (r1), -4"), 10u);
  EXPECT_EQ(word_at("spare"), 6u);
}

}  // namespace
}  // namespace zav::test
