// The assembler must produce exactly the encodings the machine defines;
// everything else in the interpreter tests builds on it.
#include "assembler.h"

#include <gtest/gtest.h>

namespace zav::test {
namespace {

// Each case pairs one line of source with the exact bytes expected for it.
struct EncodingCase {
  const char* source;
  std::vector<uint8_t> bytes;
};

TEST(Assembler, EncodesTheDocumentedExamples) {
  const EncodingCase cases[] = {
      {"add r1, r2", {0x3A, 0x21}},
      {"movl r0, $5", {0x04, 0x00, 0x05, 0x00, 0x00, 0x00}},
      {"add r7, $8", {0x3B, 0x77, 0x08, 0x00, 0x00, 0x00}},
      {"push r3", {0x1F, 0x37}},
      {"call r2", {0x25, 0x22}},
      {"enter 16", {0x22, 0x10, 0x00, 0x00, 0x00}},
      {"trap 9", {0x01, 0x09, 0x00}},
      {"ret", {0x26}},
      {"pop r2", {0x21, 0x72}},
      {"movl r1, 8(r6)", {0x10, 0x61, 0x08, 0x00, 0x00, 0x00}},
      {"movl -4(r6), r2", {0x1B, 0x26, 0xFC, 0xFF, 0xFF, 0xFF}},
      {"movb (r3), r1", {0x1C, 0x13}},
      {"movl r0, $1.5f", {0x04, 0x00, 0x00, 0x00, 0xC0, 0x3F}},
  };
  for (const auto& c : cases) {
    // Every case is assembled at the same origin, 0x10000.
    Assembled a = assemble(c.source, 0x10000);
    EXPECT_EQ(a.error, "") << c.source;
    EXPECT_EQ(a.bytes, c.bytes) << c.source;
  }
}

TEST(Assembler, ResolvesForwardLabelsAgainstTheOrigin) {
  Assembled a = assemble("jmp end\nnop\nend: movl r1, $end", 0x20000);
  ASSERT_EQ(a.error, "");
  // jmp takes 5 bytes (opcode plus a 4-byte address) and nop 1, so end is at 0x20000 + 6; bytes 1
  // to 4 hold 0x00020006 little-endian, which is why byte 1 is 0x06 and byte 3 is 0x02.
  EXPECT_EQ(a.labels.at("end"), 0x20006u);
  // jmp end, then movl with the symbolic form (opcode 5)
  EXPECT_EQ(a.bytes[0], 73);
  EXPECT_EQ(a.bytes[1], 0x06);
  EXPECT_EQ(a.bytes[3], 0x02);
  EXPECT_EQ(a.bytes[6], 5);
}

TEST(Assembler, RejectsWhatItCannotEncode) {
  // The cases cover an unknown mnemonic, a missing operand, an undefined label, a wrong operand
  // kind and push or pop with no usable operand; each must give a non-empty error.
  for (const char* bad : {"frob r1", "movl r1", "jmp nowhere", "lea r1, r2", "push", "pop $3"}) {
    EXPECT_NE(assemble(bad, 0x10000).error, "") << bad;
  }
}

}  // namespace
}  // namespace zav::test
