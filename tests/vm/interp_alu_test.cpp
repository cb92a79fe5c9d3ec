// Register arithmetic, conversions and flags, checked against C++ itself
// wherever the machine's rule is the host's rule.
#include <cmath>
#include <cstring>
#include <limits>

#include "engine_compare.h"
#include "vm/jit.h"
#include "vm_fixture.h"
#include "vm_msg.h"

namespace zav::test {
namespace {

// Copies the float's 32-bit pattern into an integer with memcpy rather than a pointer cast, which
// keeps the read within C++ aliasing rules. The tests pass these patterns as movl immediates and
// compare results bit for bit, so 0.0 and -0.0 count as different.
uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
// Reverses bits(): reads a result register's word back as the float the script stored there.
float as_float(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Shared by the arithmetic tests and by Flags below. Each eval replaces the fixture's ctx, so only
// the last program run stays inspectable.
class Alu : public VmTest {
 protected:
  // Runs `body` as the whole of main and returns r0.
  uint32_t eval(const std::string& body) {
    // Frees the context from the previous eval before building the next one; without this, each
    // case in a table would leave a context behind.
    free_context(ctx);
    ctx = load("enter 0\n" + body + "\nleave 0\n");
    run(ctx);
    // A script that faults still returns r0 here; the status check makes a fault show up as a
    // failure tagged with the body.
    EXPECT_EQ(ctx->status, kEnded) << body;
    return ctx->r[0];
  }
};

struct IntCase {
  const char* body;
  uint32_t r0;
};

// Results are the low 32 bits the host gives. For example 0x10000 * 0x10001 = 0x100010000 keeps
// 0x10000, and -7 / 2 truncates to -3 with remainder -1 taking the dividend's sign. 0x80000000 /
// -1 yields 0x80000000 instead of stopping. A shift of 33 acts as 1 (3 << 1 = 6) and a shift of 32
// as 0.
TEST_F(Alu, IntegerOperations) {
  const IntCase cases[] = {
      {"movl r0, $5", 5},
      {".byte 5, 0x00\n.long 77", 77},  // opcode 5 behaves as 4
      {"movl r1, $9\nmovl r0, r1", 9},
      {"movl r0, $1\nmovl r1, $2\nxchg r0, r1\nsub r0, r1", 1},
      {"movl r0, $7\nmovl r1, $5\nadd r0, r1", 12},
      {"movl r0, $7\nadd r0, $-10", static_cast<uint32_t>(-3)},
      {"movl r0, $0x7FFFFFFF\nadd r0, $1", 0x80000000u},
      {"movl r0, $7\nmovl r1, $5\nsub r0, r1", 2},
      {"movl r0, $7\nsub r0, $9", static_cast<uint32_t>(-2)},
      {"movl r0, $0x10000\nmovl r1, $0x10001\nmul r0, r1", 0x10000u},
      {"movl r0, $-7\nmovl r1, $2\ndiv r0, r1", static_cast<uint32_t>(-3)},
      {"movl r0, $-7\nmovl r1, $2\nmod r0, r1", static_cast<uint32_t>(-1)},
      {"movl r0, $7\nmovl r1, $-2\nmod r0, r1", 1},
      {"movl r0, $0x80000000\nmovl r1, $-1\ndiv r0, r1", 0x80000000u},
      {"movl r0, $0x80000000\nmovl r1, $-1\nmod r0, r1", 0},
      {"movl r0, $4000000000\nmovl r1, $3\ndivu r0, r1", 1333333333},
      {"movl r0, $4000000000\nmovl r1, $3\nmodu r0, r1", 1},
      {"movl r0, $7\nmovl r1, $0xFFFFFFFF\ndivu r0, r1", 0},
      {"movl r0, $-7\nmovl r1, $0xFFFFFFFF\nmodu r0, r1", 0xFFFFFFF9u},
      {"movl r0, $3\nmovl r1, $33\nshl r0, r1", 6},
      {"movl r0, $-8\nmovl r1, $1\nshr r0, r1", 0x7FFFFFFCu},
      {"movl r0, $-8\nmovl r1, $33\nsar r0, r1", static_cast<uint32_t>(-4)},
      {"movl r0, $1\nmovl r1, $32\nshl r0, r1", 1},
      {"movl r1, $5\nneg r0, r1", static_cast<uint32_t>(-5)},
      {"movl r0, $0\nnot r0", 0xFFFFFFFFu},
      {"movl r0, $0xF0\nmovl r1, $0x3C\nand r0, r1", 0x30},
      {"movl r0, $0xF0\nmovl r1, $0x0F\nor r0, r1", 0xFF},
      {"movl r0, $0xFF\nmovl r1, $0x0F\nxor r0, r1", 0xF0},
      {"movl r1, $0\nset r0, r1", 1},
      {"movl r1, $5\nset r0, r1", 0},
      // Register fields of 8..15 name r0..r7 again: they must not reach past r7.
      {".byte 4, 0x09\n.long 44\nmovl r0, r1", 44},
  };
  for (const IntCase& c : cases) EXPECT_EQ(eval(c.body), c.r0) << c.body;
}

// fmod takes the sign of rd: 5.5 fmod -2 gives 1.5 and -5.5 fmod 2 gives -1.5. itof of 16777217
// rounds to 16777216 because a float carries 24 significant bits.
TEST_F(Alu, FloatOperations) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* body;
    float r0;
  } cases[] = {
      {"movl r0, $1.5f\nmovl r1, $2.25f\nfadd r0, r1", 3.75f},
      {"movl r0, $1.5f\nmovl r1, $2.25f\nfsub r0, r1", -0.75f},
      {"movl r0, $1.5f\nmovl r1, $-4.0f\nfmul r0, r1", -6.0f},
      {"movl r0, $1.0f\nmovl r1, $0.0f\nfdiv r0, r1", std::numeric_limits<float>::infinity()},
      {"movl r0, $5.5f\nmovl r1, $-2.0f\nfmod r0, r1", 1.5f},
      {"movl r0, $-5.5f\nmovl r1, $2.0f\nfmod r0, r1", -1.5f},
      {"movl r0, $5.5f\nmovl r1, $0.0f\nfmod r0, r1", nan},
      {"movl r1, $2.5f\nfneg r0, r1", -2.5f},
      {"movl r1, $-3\nitof r0, r1", -3.0f},
      {"movl r1, $16777217\nitof r0, r1", 16777216.0f},
  };
  // NaN never equals itself, so NaN cases only check isnan; every other case compares exact bits.
  for (const auto& c : cases) {
    float got = as_float(eval(c.body));
    if (std::isnan(c.r0))
      EXPECT_TRUE(std::isnan(got)) << c.body;
    else
      EXPECT_EQ(bits(got), bits(c.r0)) << c.body;
  }
}

// NaNs are bits a script can store and look at, so every host and both
// engines give x86-64's: a NaN operand comes back quieted (bit 22 set, sign
// and payload kept), the first one (rd) when both are, signaling or not; a
// NaN made from numbers is the negative default 0xFFC00000; fneg only flips
// the sign; fmod follows the rules of the other four.
TEST_F(Alu, FloatNansHaveTheSameBitsOnEveryHostAndEngine) {
  constexpr uint32_t kInf = 0x7F800000u, kNegInf = 0xFF800000u, kOne = 0x3F800000u,
                     kTwo = 0x40000000u, kZero = 0, kNegZero = 0x80000000u;
  // Quiet NaNs have bit 22 set. Their low bits are payloads that must survive the operation
  // unchanged.
  constexpr uint32_t kQuiet = 0x7FC12345u, kNegQuiet = 0xFFC00ABCu;  // quiet, with payloads
  // Bit 22 is clear here. Quieting sets it, so 0x7F812345 comes back as 0x7FC12345, as the fdiv
  // case below expects.
  constexpr uint32_t kSignaling = 0x7F812345u, kNegSignaling = 0xFF800001u;
  constexpr uint32_t kDefault = 0xFFC00000u;
  const struct {
    const char* op;
    uint32_t rd, rs, want;
  } cases[] = {
      // Invalid operations on numbers.
      {"fadd", kInf, kNegInf, kDefault},
      {"fsub", kInf, kInf, kDefault},
      {"fsub", kNegInf, kNegInf, kDefault},
      {"fmul", kZero, kInf, kDefault},
      {"fmul", kNegInf, kNegZero, kDefault},
      {"fdiv", kZero, kNegZero, kDefault},
      {"fdiv", kInf, kNegInf, kDefault},
      {"fmod", kInf, kOne, kDefault},
      {"fmod", kOne, kZero, kDefault},
      // One NaN operand, either side.
      {"fadd", kOne, kQuiet, kQuiet},
      {"fadd", kQuiet, kOne, kQuiet},
      {"fsub", kNegQuiet, kTwo, kNegQuiet},
      {"fmul", kInf, kNegQuiet, kNegQuiet},
      {"fdiv", kOne, kSignaling, 0x7FC12345u},
      {"fdiv", kZero, kNegSignaling, 0xFFC00001u},
      {"fmod", kNegQuiet, kTwo, kNegQuiet},
      {"fmod", kTwo, kNegQuiet, kNegQuiet},
      {"fmod", kQuiet, kZero, kQuiet},
      // Two NaN operands: rd's, even when only rs is signaling.
      {"fadd", kQuiet, kNegQuiet, kQuiet},
      {"fsub", kNegQuiet, kQuiet, kNegQuiet},
      {"fmul", kQuiet, kSignaling, kQuiet},
      {"fdiv", kNegQuiet, kSignaling, kNegQuiet},
      {"fadd", kSignaling, kNegSignaling, 0x7FC12345u},
      {"fsub", kNegSignaling, kQuiet, 0xFFC00001u},
      {"fmod", kQuiet, kNegSignaling, kQuiet},
      // One operand.
      {"fneg", 0, kQuiet, 0xFFC12345u},
      {"fneg", 0, kNegSignaling, 0x7F800001u},
      {"ftoi", 0, kNegQuiet, 0x80000000u},
      {"ftoi", 0, kSignaling, 0x80000000u},
  };
  HotThreshold at_once(1);
  // The engine setting is global, so it is saved here and restored after both passes; otherwise
  // later tests would run with whatever the last pass chose.
  const bool was_enabled = jit::enabled();
  for (bool translated : {false, true}) {
    // On hosts without a translator only the interpreted pass runs.
    if (translated && !jit::supported()) continue;
    jit::set_enabled(translated);
    for (const auto& c : cases) {
      std::string body = "movl r0, $" + std::to_string(c.rd) + "\nmovl r1, $" +
                         std::to_string(c.rs) + "\n" + c.op + " r0, r1";
      EXPECT_EQ(eval(body), c.want) << std::hex << c.op << " " << c.rd << ", " << c.rs
                                    << (translated ? " translated" : " interpreted");
      // Requires translated bytes for the image, so the second pass really exercises the
      // translator and not just the interpreter again.
      if (translated) {
        EXPECT_GT(jit::translated_bytes(ctx->image_base), 0u) << body;
      }
    }
  }
  jit::set_enabled(was_enabled);
}

// ftoi truncates toward zero (2.7 to 2, -2.7 to -2). Anything out of range or NaN gives
// 0x80000000, which is also the exact result for -2147483648.0f.
TEST_F(Alu, FloatToIntTruncatesAndSaturatesToTheIndefiniteValue) {
  struct Case {
    float in;
    uint32_t out;
  } cases[] = {
      {2.7f, 2},
      {-2.7f, static_cast<uint32_t>(-2)},
      {-2147483648.0f, 0x80000000u},
      {3e9f, 0x80000000u},
      {-3e9f, 0x80000000u},
      {std::numeric_limits<float>::quiet_NaN(), 0x80000000u},
  };
  for (const auto& c : cases) {
    // The float goes into the script as the decimal form of its bit pattern, since movl here takes
    // an integer word.
    std::string body = "movl r1, $" + std::to_string(bits(c.in)) + "\nftoi r0, r1";
    EXPECT_EQ(eval(body), c.out) << c.in;
  }
}

// Flags after cmp, sub and fsub, read back through every conditional jump.
class Flags : public Alu {
 protected:
  // Returns a bit mask: bit k set when the k-th conditional jump was taken.
  uint32_t taken_mask(const std::string& compare) {
    // The order of these jumps fixes the bit order of the mask and must match the results arrays
    // in expected_int and in the float test.
    static const char* kJumps[] = {"je", "jne", "jg", "jge", "jl", "jle", "ja", "jae", "jb", "jbe"};
    std::string body = "movl r0, $0\n";
    // The compare is repeated before every jump, so the add and or between blocks cannot leave
    // flags behind. A taken jump k ORs 1 << k into r0; for example, jg taken adds 4.
    for (int k = 0; k < 10; ++k) {
      std::string l = "j" + std::to_string(k);
      body += compare + "\n" + kJumps[k] + " " + l + "\nadd r0, $0\njmp n" + l + "\n" + l +
              ": movl r3, $" + std::to_string(1 << k) + "\nor r0, r3\nn" + l + ":\n";
    }
    return eval(body);
  }
  // Computes the mask on the host in kJumps order: signed results for jg..jle, unsigned for
  // ja..jbe.
  static uint32_t expected_int(uint32_t a, uint32_t b) {
    int32_t sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
    bool results[] = {a == b, a != b, sa > sb, sa >= sb, sa<sb, sa <= sb, a> b,
                      a >= b, a < b,  a <= b};
    uint32_t m = 0;
    for (int k = 0; k < 10; ++k) m |= results[k] << k;
    return m;
  }
};

TEST_F(Flags, IntegerComparisonsDriveEveryJump) {
  // These values sit at the sign boundary, where signed and unsigned order disagree. a=0x80000000,
  // b=1 takes jl but also ja.
  const uint32_t values[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu};
  for (uint32_t a : values) {
    for (uint32_t b : values) {
      // Each pair is checked four ways: register and immediate forms of cmp and of sub. sub works
      // on a copy in r4, so r1 and r2 are unchanged for the next variant.
      std::string load = "movl r1, $" + std::to_string(a) + "\nmovl r2, $" + std::to_string(b);
      uint32_t want = expected_int(a, b);
      EXPECT_EQ(taken_mask(load + "\ncmp r1, r2"), want) << a << " cmp " << b;
      EXPECT_EQ(taken_mask(load + "\ncmp r1, $" + std::to_string(b)), want) << a << " cmpi " << b;
      // sub sets the flags from the operands before it subtracts
      EXPECT_EQ(taken_mask(load + "\nmovl r4, r1\nsub r4, r2"), want) << a << " sub " << b;
      EXPECT_EQ(taken_mask(load + "\nmovl r4, r1\nsub r4, $" + std::to_string(b)), want)
          << a << " subi " << b;
    }
  }
}

TEST_F(Flags, FloatSubtractionSetsZeroAndLessOnly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {-1.5f, 0.0f, -0.0f, 2.0f, 1e30f, nan};
  for (float x : values) {
    for (float y : values) {
      std::string cmp = "movl r1, $" + std::to_string(bits(x)) + "\nmovl r2, $" +
                        std::to_string(bits(y)) + "\nfsub r1, r2";
      // The host's == treats -0.0 and 0.0 as equal and is false for NaN. With B always 0, ja
      // follows !Z, jae is always taken, jb never is, and jbe follows Z.
      bool z = x == y, l = x < y;  // B is always 0 after fsub
      bool results[] = {z, !z, !l && !z, !l || z, l && !z, l || z, !z, true, false, z};
      uint32_t want = 0;
      for (int k = 0; k < 10; ++k) want |= results[k] << k;
      EXPECT_EQ(taken_mask(cmp), want) << x << " fsub " << y;
    }
  }
}

// A NaN operand leaves both Z and L clear, so jg is taken while je is not.
TEST_F(Flags, NanCountsAsGreater) {
  const std::string cmp =
      "movl r1, $" + std::to_string(bits(std::nanf(""))) + "\nmovl r2, $1.0f\nfsub r1, r2";
  uint32_t m = taken_mask(cmp);
  EXPECT_FALSE(m & 1);        // je
  EXPECT_TRUE(m & (1 << 2));  // jg
}

// After cmp 1, 2 leaves L and B set, each case checks that only Z moves. nonzero holds 0x01000000,
// which is zero in its low byte and low halfword; only its byte at +3 is nonzero.
TEST_F(Flags, ZeroTestsChangeOnlyZ) {
  // cmp 1, 2 sets L and B and clears Z; each zero test then sets Z alone.
  struct Case {
    const char* test;
    uint8_t z;
  } cases[] = {
      {"zerol zero", 1},      {"zerol nonzero", 0},   {"zerow nonzero", 1}, {"zerob nonzero", 1},
      {"zerob nonzero+3", 0}, {"zerow nonzero+2", 0}, {"zerol 0(r6)", 1},   {"zerob -1(r6)", 1},
  };
  for (const Case& c : cases) {
    free_context(ctx);
    ctx = load(std::string("enter 0\nmovl r1, $1\nmovl r2, $2\ncmp r1, r2\n") + c.test +
               "\nleave 0\nzero: .long 0\nnonzero: .long 0x01000000");
    run(ctx);
    // lf and bf must still be 1 from the cmp; a zero test that touched them would fail here.
    EXPECT_EQ(ctx->zf, c.z) << c.test;
    EXPECT_EQ(ctx->lf, 1) << c.test;
    EXPECT_EQ(ctx->bf, 1) << c.test;
  }
}

// A zero divisor stops the script before rd is written, so r0 keeps 41 and the later movl never
// runs. The stop flag is raised and exactly one report comes out at level 1.
TEST_F(Alu, DivisionByZeroStopsWithRdUnchanged) {
  for (const char* op : {"div", "mod", "divu", "modu"}) {
    // The previous op left a report and the stop flag set; both are cleared so each op is judged
    // on its own.
    sink.reports.clear();
    g_stop_flag.store(0);
    free_context(ctx);
    ctx = load(std::string("enter 0\nmovl r0, $41\nmovl r1, $0\n") + op +
               " r0, r1\nmovl r0, $1\nleave 0");
    run(ctx);
    EXPECT_EQ(ctx->status, kFailed) << op;
    EXPECT_EQ(ctx->r[0], 41u) << op;
    EXPECT_EQ(g_stop_flag.load(), 1);
    EXPECT_EQ(only_report(), vm_msg::kErrDivideByZero);
    EXPECT_EQ(sink.reports[0].level, 1);
  }
}

}  // namespace
}  // namespace zav::test
