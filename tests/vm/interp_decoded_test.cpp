// The interpreter's pre-decoded form against its byte interpreter: every
// fused sequence (with aliased registers, both ways of every branch, slices
// ending inside it) and code rewritten by stores and by built-ins must give
// the same state after every slice.
#include "vm/interp_decoded.h"

#include <cstdio>
#include <functional>

#include "vm/jit.h"
#include "vm/line_table.h"
#include "vm/script_memory.h"
#include "vm_fixture.h"

namespace zav::test {
namespace {

struct State {
  uint32_t pc;
  uint32_t r[8];
  uint8_t zf, lf, bf, status;
  std::vector<uint8_t> image, stack;
};

class Decoded : public VmTest {
 protected:
  bool jit_was = false;
  int warm_was = 1;
  void SetUp() override {
    VmTest::SetUp();
    jit_was = jit::enabled();
    jit::set_enabled(false);
    warm_was = decoded::warm_arrivals();
    decoded::set_warm_arrivals(1);  // every slot decoded as it is reached
  }
  void TearDown() override {
    decoded::set_warm_arrivals(warm_was);
    jit::set_enabled(jit_was);
    VmTest::TearDown();
  }

  State snapshot() const {
    State s{};
    s.pc = ctx->pc;
    std::memcpy(s.r, ctx->r, sizeof s.r);
    s.zf = ctx->zf;
    s.lf = ctx->lf;
    s.bf = ctx->bf;
    s.status = ctx->status;
    const uint8_t* image = arena::host(ctx->image_base);
    s.image.assign(image, image + ctx->image_size);
    const uint8_t* stack = arena::host(ctx->stack_base);
    s.stack.assign(stack, stack + ctx->stack_size);
    return s;
  }
  void restore(const State& s) {
    ctx->pc = s.pc;
    std::memcpy(ctx->r, s.r, sizeof s.r);
    ctx->zf = s.zf;
    ctx->lf = s.lf;
    ctx->bf = s.bf;
    ctx->status = s.status;
    std::memcpy(arena::host(ctx->image_base), s.image.data(), s.image.size());
    std::memcpy(arena::host(ctx->stack_base), s.stack.data(), s.stack.size());
    decoded::forget(ctx->image_base);  // the code was put back behind its back
  }

  // Runs the context slice by slice on one interpreter until it stops (at
  // most `max` slices), calling `between` with the slice number before each.
  std::vector<State> trace(bool use_decoded, int max, const std::function<void(int)>& between) {
    std::vector<State> out;
    for (int i = 0; i < max && ctx->status == kRunning && !g_stop_flag.load(); ++i) {
      if (between) between(i);
      if (use_decoded)
        run_slice(ctx);
      else
        interpret(ctx, kSliceLength);
      out.push_back(snapshot());
    }
    return out;
  }

  // Both interpreters from the same start; reports the first difference.
  void expect_same_run(const std::string& name, int max_slices = 200,
                       const std::function<void(int)>& between = nullptr) {
    State start = snapshot();
    std::vector<State> bytes = trace(false, max_slices, between);
    restore(start);
    std::vector<State> slots = trace(true, max_slices, between);
    ASSERT_FALSE(bytes.empty()) << name;
    EXPECT_EQ(bytes.back().status, kEnded) << name << ": the program did not end";
    ASSERT_EQ(bytes.size(), slots.size()) << name;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const State &b = bytes[i], &d = slots[i];
      std::string where = name + ", after slice " + std::to_string(i + 1);
      ASSERT_EQ(b.pc - ctx->image_base, d.pc - ctx->image_base) << where;
      for (int k = 0; k < 8; ++k) ASSERT_EQ(b.r[k], d.r[k]) << where << ", r" << k;
      ASSERT_EQ(b.zf, d.zf) << where;
      ASSERT_EQ(b.lf, d.lf) << where;
      ASSERT_EQ(b.bf, d.bf) << where;
      ASSERT_EQ(b.status, d.status) << where;
      ASSERT_TRUE(b.image == d.image) << where << ": image bytes differ";
      ASSERT_TRUE(b.stack == d.stack) << where << ": stack bytes differ";
    }
  }

  // `body` runs `iterations` times in a loop counted down in -4(r6), after
  // `pad` nops, so slices end at every point of it across the iterations.
  // r5 and -8(r6) hold values that change with the count (some negative);
  // r3 is an offset 0..12 into `data`. f doubles its argument.
  static std::string program(const std::string& body, int pad, int iterations = 60) {
    std::string s = "enter 64\nmovl r0, $" + std::to_string(iterations) + "\nmovl -4(r6), r0\n";
    for (int i = 0; i < pad; ++i) s += "nop\n";
    s += R"(
    top:
      movl r5, -4(r6)
      sub r5, $30         ; 30 .. -29
      movl -8(r6), r5
      movl r3, -4(r6)
      movl r0, $12
      and r3, r0
      movl r1, r5
      movl r2, $7
      mul r1, r2
)" + body +
         R"(
    next:
      lea r4, -4(r6)
      postop r4, (r4), -1
      cmp r4, $1
      jg top
      movl r0, -12(r6)
      leave 64
    f:
      enter 0
      movl r0, 8(r6)
      add r0, r0
      leave 0
      ret
    data:
      .long 0x11223344, -5, 0x7F, 0x8000, 0
)";
    return s;
  }
};

TEST_F(Decoded, FusedSequencesRunAsTheirInstructions) {
  const char* const conds[] = {"je", "jne", "jg", "jge", "jl", "jle", "ja", "jae", "jb", "jbe"};
  const char* const ops[] = {"add", "sub", "and", "or", "xor", "mul", "shl", "shr", "sar"};
  const char* const loads[] = {"movbl", "movsbl", "movwl", "movswl", "movl"};
  const char* const stores[] = {"movb", "movw", "movl"};
  std::vector<std::pair<std::string, std::string>> cases;
  for (const char* j : conds) {
    std::string jcc = std::string(j);
    cases.push_back({"local compare " + jcc, "movl r0, $-3\nmovl r2, -8(r6)\nsub r2, r0\n" + jcc +
                                                 " next\nmovl -12(r6), r2"});
    cases.push_back({"local compare, one register " + jcc,
                     "movl r2, $4\nmovl r2, -8(r6)\nsub r2, r2\n" + jcc + " next\nadd r2, $1"});
    cases.push_back({"sub, " + jcc, "sub r5, r3\n" + jcc + " next\nmovl -12(r6), r5"});
    cases.push_back({"cmp, " + jcc, "cmp r5, $7\n" + jcc + " next\nmovl -12(r6), r1"});
    // A zero test leaves L and B of the compare before it, also where it
    // sets Z; r3 is zero one time in four, r5 below 7 either way.
    for (const char* zero : {"zerob -16(r6)", "zerow -16(r6)", "zerol -16(r6)", "zerol data+16"})
      cases.push_back({std::string(zero) + " after cmp, " + jcc,
                       "movl -16(r6), r3\ncmp r5, $7\n" + std::string(zero) + "\nnop\nnop\n" + jcc +
                           " next\nmovl -12(r6), r1"});
    cases.push_back({"zero test after cmp of equals, " + jcc,
                     "movl -16(r6), r3\ncmp r3, r3\nzerol -16(r6)\nnop\n" + jcc + " next"});
    // fsub sets Z and L from floats and clears B; r2 is NaN every other time.
    cases.push_back({"fsub, " + jcc,
                     "movl r1, r5\nitof r1, r1\nmovl r2, r3\nitof r2, r2\nmovl r0, r5\n"
                     "movl r4, $1\nand r0, r4\ncmp r0, $0\nje over\nmovl r2, $0x7FC00000\nover:\n"
                     "fsub r1, r2\nnop\n" +
                         jcc + " next\nmovl -12(r6), r1"});
  }
  for (const char* o : ops) {
    std::string op(o);
    cases.push_back({"constant and local " + op,
                     "movl r0, $3\nmovl r2, -8(r6)\n" + op + " r2, r0\nmovl -12(r6), r2"});
    cases.push_back({"constant and local, one register " + op,
                     "movl r2, $3\nmovl r2, -8(r6)\n" + op + " r2, r2\nmovl -12(r6), r2"});
    cases.push_back({"constant " + op, "movl r0, $5\n" + op + " r1, r0\nmovl -12(r6), r1"});
    cases.push_back(
        {"constant, one register " + op, "movl r1, $-6\n" + op + " r1, r1\nmovl -12(r6), r1"});
    cases.push_back({"local " + op, "movl r2, -8(r6)\n" + op + " r2, r1\nmovl -12(r6), r2"});
    cases.push_back({"pop " + op, "push r3\npop r0\n" + op + " r1, r0\nmovl -12(r6), r1"});
    cases.push_back(
        {"pop, one register " + op, "push r5\npop r1\n" + op + " r1, r1\nmovl -12(r6), r1"});
    cases.push_back({"local assignment " + op, "lea r1, -8(r6)\nmovl r1, (r1)\n" + op +
                                                   " r1, r3\nlea r0, -12(r6)\nmovl (r0), r1"});
    cases.push_back({"pop, push " + op,
                     "push r3\npop r0\n" + op + " r1, r0\npush r1\npop r2\nmovl -12(r6), r2"});
    cases.push_back({"local, pop " + op,
                     "push r3\nmovl r2, -8(r6)\npop r0\n" + op + " r2, r0\nmovl -12(r6), r2"});
    cases.push_back(
        {"constant spilled across a local " + op,
         "movl r0, $-5\npush r0\nmovl r0, -8(r6)\npop r2\n" + op + " r0, r2\nmovl -12(r6), r0"});
    cases.push_back({"pop, spilled result as an index " + op,
                     "movl r1, $0\npush r3\npop r0\n" + op +
                         " r1, r0\npush r1\nmovl r1, $data\npop r0\nadd r1, r0\nmovl r1, (r1)\n"
                         "movl -12(r6), r1"});
    cases.push_back(
        {"then add " + op, "movl r1, r5\n" + op + " r1, r3\nadd r1, r2\nmovl -12(r6), r1"});
    cases.push_back({"then add, one register " + op, "movl r1, r5\n" + op +
                                                         " r1, r1\nadd r1, r3\n"
                                                         "movl -12(r6), r1"});
    cases.push_back({"then add of itself " + op, "movl r1, r5\n" + op +
                                                     " r1, r3\nadd r1, r1\n"
                                                     "movl -12(r6), r1"});
    cases.push_back({"index, then " + op, "movl r1, $data\nadd r1, r3\nmovl r1, (r1)\n" + op +
                                              " r1, r5\nmovl -12(r6), r1"});
    cases.push_back(
        {"index, then " + op + " of itself",
         "movl r1, $data\nadd r1, r3\nmovl r1, (r1)\n" + op + " r1, r1\nmovl -12(r6), r1"});
    cases.push_back(
        {"index, then " + op + " of the index",
         "movl r1, $data\nadd r1, r3\nmovl r1, (r1)\n" + op + " r1, r3\nmovl -12(r6), r1"});
    cases.push_back({"two pops " + op, "push r3\npush r5\npop r0\n" + op + " r1, r0\npop r0\n" +
                                           op + " r1, r0\nmovl -12(r6), r1"});
    // A term added to a local; the address register the constant's, the
    // local's register the constant's, the address register the term's.
    for (const char* regs : {"r0 r2 r1 r0", "r1 r2 r1 r4", "r0 r3 r1 r3"}) {
      char ra[3], rb[3], rc[3], rd[3];
      ASSERT_EQ(std::sscanf(regs, "%2s %2s %2s %2s", ra, rb, rc, rd), 4);
      const std::string a(ra), b(rb), c(rc), d(rd);
      cases.push_back({"term added to a local " + op + ", " + regs,
                       "movl " + a + ", $1023\nmovl " + b + ", -8(r6)\n" + op + " " + b + ", " + a +
                           "\nlea " + c + ", -12(r6)\nmovl " + c + ", (" + c + ")\nadd " + c +
                           ", " + b + "\nlea " + d + ", -12(r6)\nmovl (" + d + "), " + c +
                           "\nmovl -16(r6), " + a + "\nmovl -20(r6), " + b});
    }
    cases.push_back({"call, then " + op + " of the value returned",
                     "push r5\ncall f\nadd r7, $4\n" + op + " r0, r3\nmovl -12(r6), r0"});
    cases.push_back({"stack drop, then " + op + " of r7",
                     "push r5\nadd r7, $4\n" + op + " r1, r7\nmovl -12(r6), r1"});
    // r3 is 0, 4, 8 or 12: a quarter of it times four indexes data (the
    // constants before the mul, so that it starts a slot).
    const std::string scaled = "movl r1, r3\nmovl r0, $4\nmovl r2, $2\nshr r1, r2\nmul r1, r0\n";
    cases.push_back({"scaled index, then " + op, scaled +
                                                     "movl r4, $data\nadd r4, r1\nmovl r4, (r4)\n" +
                                                     op + " r4, r5\nmovl -12(r6), r4"});
    cases.push_back({"scaled index, then " + op + " of itself",
                     scaled + "movl r4, $data\nadd r4, r1\nmovl r4, (r4)\n" + op +
                         " r4, r4\nmovl -12(r6), r4"});
    cases.push_back({"scaled index, then " + op + " of the scale",
                     scaled + "movl r4, $data\nadd r4, r1\nmovl r4, (r4)\n" + op +
                         " r4, r0\nmovl -12(r6), r4"});
    cases.push_back({"two constant pushes, the second popped for a local " + op,
                     "movl r0, $9\npush r0\nmovl r0, $-4\npush r0\nmovl r0, -8(r6)\npop r2\n" + op +
                         " r0, r2\npop r1\nmovl -12(r6), r0\nmovl -16(r6), r2"});
    // An element term with its index spilled: the scale (2) and the factor
    // (-3) pushed first; -16(r6) is 0..3, so the element stays in data.
    for (const char* regs : {"r0 r2", "r4 r1"}) {
      const std::string a(regs, 2), b(regs + 3, 2);
      const std::string term =
          "movl r1, r3\nmovl r0, $2\nshr r1, r0\nmovl -16(r6), r1\nmovl r0, $-3\npush r0\n"
          "movl r0, $2\npush r0\nmovl " +
          a + ", $1\npush " + a + "\nmovl " + a + ", -16(r6)\npop " + b + "\n" + op + " " + a +
          ", " + b + "\npop " + b + "\nmul " + a + ", " + b + "\npush " + a + "\nmovl " + a +
          ", $data+4\npop " + b + "\nadd " + a + ", " + b + "\nmovl " + a + ", (" + a + ")\n";
      cases.push_back({"spilled element index " + op + ", " + regs,
                       term + "pop r3\nmovl -12(r6), " + a + "\nmovl -20(r6), " + b});
      cases.push_back({"spilled element term " + op + ", " + regs,
                       term + "pop " + b + "\nmul " + a + ", " + b + "\npush " + a +
                           "\npop r3\nmovl -12(r6), " + a + "\nmovl -20(r6), " + b});
      cases.push_back({"spilled element times a register " + op + ", " + regs,
                       term + "pop " + b + "\nmul " + a + ", r5\npush " + a +
                           "\npop r3\nmovl -12(r6), " + a + "\nmovl -20(r6), " + b});
    }
    // The same with the constant pushed last taken back at once (e[i - k]);
    // and an element at a local plus a constant, scaled by a register, the
    // element's register one of the constants' or another.
    const std::string quarter = "movl r1, r3\nmovl r0, $2\nshr r1, r0\nmovl -16(r6), r1\n";
    const std::string push2_index =
        quarter + "movl r0, $2\npush r0\nmovl r0, $1\npush r0\nmovl r0, -16(r6)\npop r2\n" + op +
        " r0, r2\npop r2\nmul r0, r2\npush r0\nmovl r0, $data+4\npop r2\nadd r0, r2\n"
        "movl r0, (r0)\n";
    cases.push_back(
        {"two pushes, element " + op, push2_index + "movl -12(r6), r0\nmovl -20(r6), r2"});
    cases.push_back({"two pushes, element pushed " + op,
                     push2_index + "push r0\npop r1\nmovl -12(r6), r0\nmovl -20(r6), r1"});
    for (const char* e : {"r1", "r0", "r2"}) {
      const std::string d(e);
      cases.push_back({"scaled element at a local " + op + " a constant, into " + d,
                       quarter + "movl r0, $2\nmovl r2, $1\nmovl r3, -16(r6)\n" + op +
                           " r3, r2\nmul r3, r0\nmovl " + d + ", $data+4\nadd " + d +
                           ", r3\nmovl " + d + ", (" + d + ")\nmovl -12(r6), " + d +
                           "\nmovl -20(r6), r3"});
    }
    cases.push_back({"local plus a local " + op + " a constant, stored",
                     "movl r1, -8(r6)\nmovl r0, $7\nmovl r2, -4(r6)\n" + op +
                         " r2, r0\nadd r2, r1\nmovl -12(r6), r2\nmovl -20(r6), r1"});
    cases.push_back(
        {"local assignment, own register " + op,
         "lea r1, -8(r6)\nmovl r1, (r1)\n" + op + " r1, r1\nlea r1, -12(r6)\nmovl (r1), r1"});
    // The terms of a long sum: a factor and a scale before an element term
    // (c * e[(i + k) * s]), two constants before one whose index is the
    // local op the second (c * e[i * s]); four pops, three more registers
    // added; and an element stored at a local op a constant (e[i * s] = v).
    for (const char* regs : {"r4 r5 r2", "r0 r2 r1"}) {
      const std::string a(regs, 2), b(regs + 3, 2), c(regs + 6, 2);
      cases.push_back({"factor and scale, spilled element term " + op + ", " + regs,
                       quarter + "movl " + c + ", $-3\nmovl " + a + ", $2\npush " + a + "\nmovl " +
                           a + ", $1\npush " + a + "\nmovl " + a + ", -16(r6)\npop " + b + "\n" +
                           op + " " + a + ", " + b + "\npop " + b + "\nmul " + a + ", " + b +
                           "\npush " + a + "\nmovl " + a + ", $data+4\npop " + b + "\nadd " + a +
                           ", " + b + "\nmovl " + a + ", (" + a + ")\nmul " + a + ", " + c +
                           "\nmovl -12(r6), " + a + "\nmovl -20(r6), " + b});
    }
    for (const char* regs : {"r5 r2", "r0 r3"}) {
      const std::string a(regs, 2), b(regs + 3, 2);
      cases.push_back({"two pushes, spilled element term " + op + ", " + regs,
                       quarter + "movl " + a + ", $-3\npush " + a + "\nmovl " + a + ", $1\npush " +
                           a + "\nmovl " + a + ", -16(r6)\npop " + b + "\n" + op + " " + a + ", " +
                           b + "\npush " + a + "\nmovl " + a + ", $data+4\npop " + b + "\nadd " +
                           a + ", " + b + "\nmovl " + a + ", (" + a + ")\npop " + b + "\nmul " + a +
                           ", " + b + "\npush " + a + "\npop r1\nmovl -12(r6), " + a +
                           "\nmovl -20(r6), " + b});
    }
    cases.push_back({"four pops " + op, "push r3\npush r5\npush r3\npush r5\npop r0\n" + op +
                                            " r1, r0\npop r0\n" + op + " r1, r0\npop r0\n" + op +
                                            " r1, r0\npop r0\n" + op +
                                            " r1, r0\nmovl -12(r6), r1"});
    cases.push_back({"then three adds " + op, "movl r1, r5\n" + op +
                                                  " r1, r3\nadd r1, r2\nadd r1, r5\nadd r1, r0\n"
                                                  "movl -12(r6), r1"});
    cases.push_back({"then three adds of one register " + op,
                     "movl r1, r5\n" + op +
                         " r1, r1\nadd r1, r3\nadd r1, r3\nadd r1, r3\n"
                         "movl -12(r6), r1"});
    cases.push_back({"then two adds and one of itself " + op,
                     "movl r1, r5\n" + op +
                         " r1, r3\nadd r1, r2\nadd r1, r5\nadd r1, r1\n"
                         "movl -12(r6), r1"});
    for (const char* v : {"r5", "r0", "r2"})
      cases.push_back({"element at a local " + op + " a constant stored, from " + std::string(v),
                       quarter + "movl r0, $1\nmovl r2, -16(r6)\n" + op +
                           " r2, r0\nmovl r1, $data+4\nadd r1, r2\nmovl (r1), " + v});
  }
  for (const char* l : loads) {
    std::string ld(l);
    cases.push_back({"lea, " + ld, "lea r0, -8(r6)\n" + ld + " r1, (r0)\nmovl -12(r6), r1"});
    cases.push_back(
        {"lea, own register " + ld, "lea r0, -7(r6)\n" + ld + " r0, (r0)\nmovl -12(r6), r0"});
    cases.push_back(
        {"index, " + ld, "movl r1, $data\nadd r1, r3\n" + ld + " r2, (r1)\nmovl -12(r6), r2"});
    cases.push_back({"index, own register " + ld,
                     "movl r1, $data\nadd r1, r3\n" + ld + " r1, (r1)\nmovl -12(r6), r1"});
  }
  // An element indexed by a local tested for zero: data+4 .. data+16 holds
  // negative, positive and zero words.
  for (const char* l : loads) {
    for (const char* j : {"je", "jne"}) {
      const std::string test =
          "movl -16(r6), r3\nmovl r0, -16(r6)\nmovl r2, $data+4\nadd r2, r0\n" + std::string(l) +
          " r2, (r2)\ncmp r2, $0\n" + j + " next\n";
      cases.push_back({std::string("local index tested, ") + l + ", " + j,
                       test + "movl -12(r6), r2\nmovl -20(r6), r0"});
    }
  }
  for (const char* l : loads) {
    std::string ld(l);
    const std::string index = "movl r0, $5\nmovl r2, -4(r6)\nmovl r3, $data\nadd r3, r2\n";
    cases.push_back({"local index, " + ld, index + ld + " r3, (r3)\nmovl -12(r6), r3"});
    cases.push_back(
        {"local index, another register " + ld, index + ld + " r1, (r3)\nmovl -12(r6), r1"});
  }
  for (const char* s : stores) {
    std::string st(s);
    const std::string index = "movl r0, $-7\nmovl r2, -4(r6)\nmovl r3, $data\nadd r3, r2\n";
    cases.push_back({"local index, " + st, index + st + " (r3), r0"});
    cases.push_back({"local index, another register " + st, index + st + " (r3), r5"});
  }
  for (const char* s : stores) {
    std::string st(s);
    cases.push_back({"lea, " + st, "lea r0, -12(r6)\n" + st + " (r0), r5"});
    cases.push_back({"lea, own register " + st, "lea r0, -13(r6)\n" + st + " (r0), r0"});
    cases.push_back({"index, " + st, "movl r1, $data\nadd r1, r3\n" + st + " (r1), r5"});
    cases.push_back(
        {"index, own register " + st, "movl r1, $data\nadd r1, r3\n" + st + " (r1), r1"});
  }
  cases.push_back(
      {"index postop", "movl r1, $data\nadd r1, r3\npostop r2, (r1), 3\nmovl -12(r6), r2"});
  cases.push_back({"lea postop", "lea r0, -8(r6)\npostop r1, (r0), -2\nmovl -12(r6), r1"});
  cases.push_back({"lea preop", "lea r0, -8(r6)\npreop r0, (r0), 5\nmovl -12(r6), r0"});
  cases.push_back({"local assignment, jmp",
                   "lea r1, -8(r6)\nmovl r1, (r1)\nadd r1, r3\nlea r0, -12(r6)\n"
                   "movl (r0), r1\njmp next"});
  for (const char* to : {"r1", "r0"})
    cases.push_back({std::string("loop step by a local, stored through ") + to,
                     "movl r0, -8(r6)\nlea r2, -12(r6)\nmovl r2, (r2)\nadd r2, r0\nlea " +
                         std::string(to) + ", -12(r6)\nmovl (" + to + "), r2\njmp next"});
  for (const char* xchg : {"r0, r2", "r4, r1", "r2, r2"})
    cases.push_back({std::string("local minus a constant, pushed, xchg ") + xchg + ", call",
                     "movl r0, $2\nmovl r2, -8(r6)\nsub r2, r0\npush r2\nxchg " +
                         std::string(xchg) + "\ncall f\nadd r7, $4\nmovl -12(r6), r0"});
  cases.push_back(
      {"constant, jmp", "movl r2, $-3\njmp over\nmovl r2, $5\nover:\nmovl -12(r6), r2"});
  cases.push_back(
      {"local, jmp", "movl r2, -8(r6)\njmp over\nmovl r2, $5\nover:\nmovl -12(r6), r2"});
  cases.push_back({"lea postop, jmp", "lea r0, -12(r6)\npostop r2, (r0), 9\njmp next"});
  cases.push_back({"constant, pop, index",
                   "push r3\nmovl r1, $data\npop r2\nadd r1, r2\nmovl r1, (r1)\nmovl -12(r6), r1"});
  cases.push_back({"constant, pop, index below the constant",
                   "movl r2, $0\nsub r2, r3\npush r2\nmovl r1, $data\npop r2\nadd r1, r2\n"
                   "movl r1, (r1)\nmovl -12(r6), r1"});
  cases.push_back({"two constants", "movl r0, $5\nmovl r2, $-9\nmovl -12(r6), r2\nmovl r1, r0"});
  cases.push_back({"constant, local", "movl r0, $5\nmovl r2, -8(r6)\nmovl -12(r6), r2"});
  cases.push_back({"constant push", "movl r0, $9\npush r0\npop r2\nmovl -12(r6), r2"});
  cases.push_back(
      {"constant push of another register", "movl r0, $9\npush r5\npop r2\nmovl -12(r6), r2"});
  cases.push_back(
      {"two constant pushes",
       "movl r0, $9\npush r0\nmovl r0, $-4\npush r0\npop r2\npop r1\nmovl -12(r6), r2"});
  cases.push_back(
      {"two constant pushes, the second of another register",
       "movl r0, $9\npush r0\nmovl r0, $-4\npush r5\npop r2\npop r1\nmovl -12(r6), r2"});
  cases.push_back({"two constant pushes, jumped into between them",
                   "movl r1, r7\ncmp r5, $0\njl mid\nmovl r0, $9\npush r0\nmid:\nmovl r0, $5\n"
                   "push r0\npop r2\nmovl r7, r1\nmovl -12(r6), r2"});
  cases.push_back(
      {"push, xchg, call", "push r5\nxchg r0, r5\ncall f\nadd r7, $4\nmovl -12(r6), r0"});
  cases.push_back({"spilled index",
                   "movl r1, $4\npush r1\nmovl r1, $data\npop r2\nadd r1, r2\n"
                   "movl r1, (r1)\nmovl -12(r6), r1"});
  cases.push_back({"call", "push r5\ncall f\nadd r7, $4\nmovl -12(r6), r0"});
  // r7 set through register fields, with pushes and pops around it.
  cases.push_back({"r7 moved by movl and add",
                   "movl r1, r7\nsub r1, $8\nmovl r7, r1\npush r5\npop r2\nadd r7, $8\n"
                   "push r3\npop r0\nmovl -12(r6), r2"});
  cases.push_back({"r7 swapped",
                   "movl r1, r7\nsub r1, $12\nxchg r7, r1\npush r5\n"
                   "xchg r1, r7\npush r3\npop r2\nmovl -12(r6), r2"});
  cases.push_back({"scaled index",
                   "movl r0, $1\nmovl r1, r3\nmul r1, r0\nmovl r4, $data\n"
                   "add r4, r1\nmovl r4, (r4)\nmovl -12(r6), r4"});
  cases.push_back({"scaled index, squared",
                   "movl r1, r3\nmovl r0, $2\nshr r1, r0\nmul r1, r1\n"
                   "movl r4, $data\nadd r4, r1\nmovl r4, (r4)\n"
                   "movl -12(r6), r4"});
  cases.push_back({"r7 dropped, then moved by add",
                   "movl r1, $-8\npush r5\npush r3\nadd r7, $12\nadd r7, r1\npop r2\n"
                   "movl -12(r6), r2"});
  cases.push_back({"r7 popped", "push r7\npop r7\nadd r7, $4\npush r5\npop r2\nmovl -12(r6), r2"});
  cases.push_back({"r7 as a fused sequence's register",
                   "movl r1, r7\nmovl r7, $0\nadd r7, r1\npush r5\npop r2\nmovl -12(r6), r2"});

  for (const auto& [name, body] : cases) {
    for (int pad = 0; pad < 5; ++pad) {
      free_context(ctx);
      ctx = load(program(body, pad));
      ASSERT_NE(ctx, nullptr);
      expect_same_run(name + ", " + std::to_string(pad) + " nops before");
      if (HasFatalFailure()) return;
    }
  }
}

// An element term whose index was spilled: the scale and the factor on the
// stack, the element read from `data`.
#define SPILLED_TERM                                                                         \
  "movl r0, $1\npush r0\nmovl r0, -8(r6)\npop r2\nsub r0, r2\npop r2\nmul r0, r2\npush r0\n" \
  "movl r0, $data\npop r2\nadd r0, r2\nmovl r0, (r0)\npop r2\nmul r0, r2\npush r0"
#define PUSH2 "movl r0, $2\npush r0\nmovl r0, $4\npush r0\n"
// A factor and a scale before an element term, and two constants before one
// whose index is the local times the second.
#define FACTOR_SPILLED_TERM                                                                      \
  "movl r2, $2\nmovl r4, $4\npush r4\nmovl r4, $1\npush r4\nmovl r4, -8(r6)\npop r5\n"           \
  "add r4, r5\npop r5\nmul r4, r5\npush r4\nmovl r4, $data\npop r5\nadd r4, r5\nmovl r4, (r4)\n" \
  "mul r4, r2"
#define PUSH2_SPILLED_TERM                                                                     \
  "movl r5, $4\npush r5\nmovl r5, $4\npush r5\nmovl r5, -8(r6)\npop r2\nmul r5, r2\npush r5\n" \
  "movl r5, $data\npop r2\nadd r5, r2\nmovl r5, (r5)\npop r2\nmul r5, r2\npush r5"
#define FOUR_POPS "pop r0\nadd r1, r0\npop r0\nadd r1, r0\npop r0\nadd r1, r0\npop r0\nadd r1, r0"
#define PUSH2_INDEX                                                                    \
  PUSH2                                                                                \
  "movl r0, -8(r6)\npop r2\nsub r0, r2\npop r2\nmul r0, r2\npush r0\nmovl r0, $data\n" \
  "pop r2\nadd r0, r2\nmovl r0, (r0)"

// Stack errors inside fused sequences leave the state the byte interpreter
// leaves: the instructions before the failing one done, pc past it.
TEST_F(Decoded, ErrorsInsideFusedSequences) {
  const char* const bodies[] = {
      "movl r7, ${TOP}\npop r0\nadd r1, r0",
      "movl r7, ${TOP}\npop r0\nmul r1, r0\npush r1",
      "movl r7, ${TOP}\nmovl r2, -8(r6)\npop r0\nsub r2, r0",
      "movl r7, ${TOP}\nmovl r1, $data\npop r2\nadd r1, r2\nmovl r1, (r1)",
      "movl r7, ${BASE}\nmovl r0, $9\npush r0",
      "movl r7, ${BASE}\nmovl r0, $9\npush r0\nmovl r0, $3\npush r0",
      "movl r7, ${BASE}\nadd r7, $4\nmovl r0, $9\npush r0\nmovl r0, $3\npush r0",
      "movl r7, ${BASE}\nmovl r0, $9\npush r0\nmovl r0, $3\npush r0\nmovl r0, -8(r6)\npop r2\n"
      "sub r0, r2",
      "movl r7, ${BASE}\nadd r7, $4\nmovl r0, $9\npush r0\nmovl r0, $3\npush r0\n"
      "movl r0, -8(r6)\npop r2\nsub r0, r2",
      // An element term's push, and each of its pops.
      "movl r7, ${BASE}\n" SPILLED_TERM,
      "movl r7, ${TOP}\n" SPILLED_TERM,
      "movl r7, ${TOP}\nadd r7, $-4\n" SPILLED_TERM,
      "movl r7, ${TOP}\nadd r7, $-8\n" SPILLED_TERM,
      // The same after two pushes (one slot), and two pushes taken back as
      // the operands of an element's index.
      "movl r7, ${BASE}\n" PUSH2 SPILLED_TERM,
      "movl r7, ${BASE}\nadd r7, $4\n" PUSH2 SPILLED_TERM,
      "movl r7, ${BASE}\nadd r7, $8\n" PUSH2 SPILLED_TERM,
      "movl r7, ${TOP}\n" PUSH2 SPILLED_TERM,
      "movl r7, ${BASE}\n" PUSH2_INDEX,
      "movl r7, ${BASE}\nadd r7, $4\n" PUSH2_INDEX,
      "movl r7, ${TOP}\n" PUSH2_INDEX,
      "movl r7, ${TOP}\n" PUSH2_INDEX "\npush r0",
      "movl r7, ${BASE}\npush r5\nxchg r0, r5\ncall f",
      "movl r7, ${BASE}\nadd r7, $4\npush r5\nxchg r0, r5\ncall f",
      "movl r7, ${BASE}\nmovl r0, $2\nmovl r2, -8(r6)\nsub r2, r0\npush r2\nxchg r0, r2\ncall f",
      "movl r7, ${BASE}\nadd r7, $4\nmovl r0, $2\nmovl r2, -8(r6)\nsub r2, r0\npush r2\n"
      "xchg r0, r2\ncall f",
      // The same without the drop before it, and with a drop that leaves
      // room for neither push, or for both but not f's enter.
      "movl r7, ${BASE}\nadd r7, $4\nnop\nmovl r0, $2\nmovl r2, -8(r6)\nsub r2, r0\npush r2\n"
      "xchg r0, r2\ncall f",
      "movl r7, ${BASE}\nadd r7, $0\nmovl r0, $2\nmovl r2, -8(r6)\nsub r2, r0\npush r2\n"
      "xchg r3, r2\ncall f",
      "movl r7, ${BASE}\nadd r7, $8\nmovl r0, $2\nmovl r2, -8(r6)\nsub r2, r0\npush r2\n"
      "xchg r0, r2\ncall f",
      "movl r7, ${BASE}\nmovl r0, $9\npush r0\nmovl r0, -8(r6)\npop r2\nadd r0, r2",
      "movl r7, ${TOP}\nmovl r0, $9\npush r0\nmovl r0, -8(r6)\npop r2\nadd r0, r2",
      "movl r7, ${TOP}\npop r0\nmul r1, r0\npush r1\nmovl r1, $data\npop r0\nadd r1, r0\n"
      "movl r1, (r1)",
      "movl r7, ${TOP}\nadd r7, $-8\npop r0\nadd r1, r0\npop r0\nadd r1, r0",
      "movl r7, ${BASE}\npush r5\nmovl r1, $data\npop r2\nadd r1, r2\nmovl r1, (r1)",
      "movl r7, ${TOP}\npush r5\nmovl r1, $data\npop r2\nadd r1, r2\nmovl r1, (r1)",
      // Each push and the pop that is checked of the terms of a long sum,
      // and each pop of four.
      "movl r7, ${BASE}\n" FACTOR_SPILLED_TERM,
      "movl r7, ${BASE}\nadd r7, $4\n" FACTOR_SPILLED_TERM,
      "movl r7, ${TOP}\n" FACTOR_SPILLED_TERM,
      "movl r7, ${BASE}\n" PUSH2_SPILLED_TERM,
      "movl r7, ${BASE}\nadd r7, $4\n" PUSH2_SPILLED_TERM,
      "movl r7, ${TOP}\n" PUSH2_SPILLED_TERM,
      "movl r7, ${TOP}\n" FOUR_POPS,
      "movl r7, ${TOP}\nadd r7, $-4\n" FOUR_POPS,
      "movl r7, ${TOP}\nadd r7, $-8\n" FOUR_POPS,
      "movl r7, ${TOP}\nadd r7, $-12\n" FOUR_POPS,
      // The called function's enter runs out of stack (the first call, with
      // room, has its slots decoded).
      "push r5\ncall f\nadd r7, $4\nmovl r7, ${BASE}\nadd r7, $8\npush r5\nxchg r0, r5\ncall f",
      "push r5\ncall f\nadd r7, $4\nmovl r7, ${BASE}\nadd r7, $4\ncall f",
      "push r5\ncall f\nadd r7, $4\nmovl r7, ${BASE}\nadd r7, $20\npush r5\ncall f",
  };
  for (const char* body : bodies) {
    free_context(ctx);
    ctx = create_context(4096, 1024);
    ASSERT_NE(ctx, nullptr);
    std::string source = program(body, 0);
    for (auto [name, value] : {std::pair{"{TOP}", ctx->stack_base + ctx->stack_size},
                               std::pair{"{BASE}", ctx->stack_base}})
      if (size_t p = source.find(name); p != std::string::npos)
        source.replace(p, std::strlen(name), std::to_string(value));
    Assembled a = assemble(source, ctx->image_base);
    ASSERT_EQ(a.error, "");
    std::copy(a.bytes.begin(), a.bytes.end(), arena::host(ctx->image_base));
    labels = a.labels;

    State start = snapshot();
    interpret(ctx, kSliceLength);
    State bytes = snapshot();
    ASSERT_EQ(bytes.status, kFailed) << body;
    g_stop_flag.store(0);
    restore(start);
    run_slice(ctx);
    State slots = snapshot();
    g_stop_flag.store(0);
    EXPECT_EQ(slots.status, kFailed) << body;
    EXPECT_EQ(bytes.pc, slots.pc) << body;
    for (int k = 0; k < 8; ++k) EXPECT_EQ(bytes.r[k], slots.r[k]) << body << ", r" << k;
    EXPECT_TRUE(bytes.stack == slots.stack) << body;
    ASSERT_EQ(sink.reports.size(), 2u);
    EXPECT_EQ(sink.reports[0].text, sink.reports[1].text);
    sink.reports.clear();
  }
}

// A wild address inside a fused sequence is the memory error the byte
// interpreter gives, with the registers the instructions before it set.
TEST_F(Decoded, FaultsInsideFusedSequences) {
  const char* const bodies[] = {
      "movl r0, $5\nmovl r2, -4(r6)\nmovl r3, $0xFFFFFF00\nadd r3, r2\nmovl r3, (r3)",
      "movl r0, $5\nmovl r2, -4(r6)\nmovl r3, $0x100\nadd r3, r2\nmovb (r3), r0",
      "movl r1, $0x10\nadd r1, r3\nmovl r2, (r1)",
      "movl r1, $0xFFFFFFF0\nadd r1, r3\nmovl r1, (r1)\nmul r1, r5",
      "movl r0, $1\nmovl r2, r5\nmul r3, r0\nmovl r1, $0xFFFFFFF0\nadd r1, r3\nmovl r1, (r1)",
      "movl r0, $1\nmovl r2, r5\nmul r3, r0\nmovl r1, $0xFFFFFFF0\nadd r1, r3\nmovl r1, (r1)\n"
      "add r1, r5",
      "movl r4, r6\nmovl r6, $0xFFFFFFF0\nmovl r1, 8(r6)\njmp next",
      "movl r4, r6\nmovl r6, $0xFFFFFFF0\nmovl r0, $9\npush r0\nmovl r0, $3\npush r0\n"
      "movl r0, 8(r6)\npop r2\nsub r0, r2",
      "movl r0, $2\npush r0\nmovl r0, $4\npush r0\nmovl r4, r6\nmovl r6, $0xFFFFFFF0\n"
      "movl r0, $1\npush r0\nmovl r0, 8(r6)\npop r2\nsub r0, r2\npop r2\nmul r0, r2\npush r0\n"
      "movl r0, $data\npop r2\nadd r0, r2\nmovl r0, (r0)\npop r2\nmul r0, r2\npush r0",
      "movl r0, $2\npush r0\nmovl r0, $4\npush r0\nmovl r0, $1\npush r0\nmovl r0, -8(r6)\n"
      "pop r2\nsub r0, r2\npop r2\nmul r0, r2\npush r0\nmovl r0, $0xFFFFFF00\npop r2\n"
      "add r0, r2\nmovl r0, (r0)\npop r2\nmul r0, r2\npush r0",
      "movl r4, r6\nmovl r6, $0xFFFFFFF0\n" PUSH2
      "movl r0, $1\npush r0\nmovl r0, 8(r6)\npop r2\n"
      "sub r0, r2\npop r2\nmul r0, r2\npush r0\nmovl r0, $data\npop r2\nadd r0, r2\n"
      "movl r0, (r0)\npop r2\nmul r0, r2\npush r0",
      PUSH2
      "movl r0, $1\npush r0\nmovl r0, -8(r6)\npop r2\nsub r0, r2\npop r2\nmul r0, r2\n"
      "push r0\nmovl r0, $0xFFFFFF00\npop r2\nadd r0, r2\nmovl r0, (r0)\npop r2\nmul r0, r2\n"
      "push r0",
      "movl r4, r6\nmovl r6, $0xFFFFFFF0\n" PUSH2
      "movl r0, 8(r6)\npop r2\nsub r0, r2\npop r2\n"
      "mul r0, r2\npush r0\nmovl r0, $data\npop r2\nadd r0, r2\nmovl r0, (r0)",
      PUSH2
      "movl r0, -8(r6)\npop r2\nsub r0, r2\npop r2\nmul r0, r2\npush r0\n"
      "movl r0, $0xFFFFFF00\npop r2\nadd r0, r2\nmovl r0, (r0)\npush r0",
      "movl r4, r6\nmovl r6, $0xFFFFFFF0\nmovl r0, $2\nmovl r2, $1\nmovl r3, 8(r6)\n"
      "add r3, r2\nmul r3, r0\nmovl r1, $data\nadd r1, r3\nmovl r1, (r1)",
      "movl r0, $2\nmovl r2, $1\nmovl r3, -8(r6)\nsub r3, r2\nmul r3, r0\n"
      "movl r1, $0xFFFFFF00\nadd r1, r3\nmovl r1, (r1)",
      "movl r4, r6\nmovl r6, $0xFFFFFFF0\nmovl r1, 8(r6)\nmovl r0, $7\nmovl r2, 8(r6)\n"
      "mul r2, r0\nadd r2, r1\nmovl 12(r6), r2",
      "movl r1, -8(r6)\nmovl r0, $7\nmovl r2, -0x10000000(r6)\nmul r2, r0\nadd r2, r1\n"
      "movl -12(r6), r2",
      "movl r1, -8(r6)\nmovl r0, $7\nmovl r2, -4(r6)\nmul r2, r0\nadd r2, r1\n"
      "movl -0x10000000(r6), r2",
      "movl -16(r6), r3\nmovl r0, -16(r6)\nmovl r2, $0xFFFFFFF0\nadd r2, r0\nmovsbl r2, (r2)\n"
      "cmp r2, $0\nje next",
      "movl r4, r6\nmovl r6, $0xFFFFFFF0\nmovl r0, $3\nmovl r2, 8(r6)\nand r2, r0\n"
      "lea r1, 8(r6)\nmovl r1, (r1)\nadd r1, r2\nlea r0, 8(r6)\nmovl (r0), r1",
      "movl r4, r6\nmovl r6, $0xFFFFFFF0\nmovl r0, 8(r6)\nlea r2, 8(r6)\nmovl r2, (r2)\n"
      "add r2, r0\nlea r1, 8(r6)\nmovl (r1), r2\njmp next",
      "movl r4, r6\nmovl r6, $0xFFFFFFF0\nmovl r0, $2\nmovl r2, 8(r6)\nsub r2, r0\npush r2\n"
      "xchg r0, r2\ncall f",
      // The terms of a long sum: their local, their element; an element
      // stored to: its local, its address.
      "movl r4, r6\nmovl r6, $0xFFFFFFF0\nmovl r2, $2\nmovl r4, $4\npush r4\nmovl r4, $1\npush r4\n"
      "movl r4, 8(r6)\npop r5\nadd r4, r5\npop r5\nmul r4, r5\npush r4\nmovl r4, $data\npop r5\n"
      "add r4, r5\nmovl r4, (r4)\nmul r4, r2",
      "movl r2, $2\nmovl r4, $4\npush r4\nmovl r4, $1\npush r4\nmovl r4, -8(r6)\npop r5\n"
      "add r4, r5\npop r5\nmul r4, r5\npush r4\nmovl r4, $0xFFFFFF00\npop r5\nadd r4, r5\n"
      "movl r4, (r4)\nmul r4, r2",
      "movl r4, r6\nmovl r6, $0xFFFFFFF0\nmovl r5, $4\npush r5\nmovl r5, $4\npush r5\n"
      "movl r5, 8(r6)\npop r2\nmul r5, r2\npush r5\nmovl r5, $data\npop r2\nadd r5, r2\n"
      "movl r5, (r5)\npop r2\nmul r5, r2\npush r5",
      "movl r5, $4\npush r5\nmovl r5, $4\npush r5\nmovl r5, -8(r6)\npop r2\nmul r5, r2\npush r5\n"
      "movl r5, $0xFFFFFF00\npop r2\nadd r5, r2\nmovl r5, (r5)\npop r2\nmul r5, r2\npush r5",
      "movl r4, r6\nmovl r6, $0xFFFFFFF0\nmovl r0, $4\nmovl r2, 8(r6)\nmul r2, r0\n"
      "movl r1, $data\nadd r1, r2\nmovl (r1), r5",
      "movl r0, $4\nmovl r2, -4(r6)\nmul r2, r0\nmovl r1, $0xFFFFFF00\nadd r1, r2\nmovl (r1), r5",
      "movl r4, r6\nmovl r6, $0xFFFFFFF0\nadd r7, $-4\nmovl r0, $2\nmovl r2, 8(r6)\nsub r2, r0\n"
      "push r2\nxchg r2, r4\ncall f",

      // A function's first test reading past the frame its enter made.
      "jmp over\nh:\nenter 8\nmovl r0, $2\nmovl r2, -0x10000000(r6)\nsub r2, r0\njge next\n"
      "over:\nmovl r5, $3\ncall h",
  };
  for (const char* body : bodies) {
    State got[2];
    std::string report[2];
    for (int decode = 0; decode < 2; ++decode) {
      decoded::set_warm_arrivals(decode ? 1 : 0xFFFF);
      free_context(ctx);
      ctx = load(program(body, 0));
      ASSERT_NE(ctx, nullptr);
      for (int i = 0; i < 10 && ctx->status == kRunning; ++i) run_slice(ctx);
      g_stop_flag.store(0);
      got[decode] = snapshot();
      ASSERT_EQ(sink.reports.size(), 1u) << body;
      report[decode] = sink.reports[0].text;
      sink.reports.clear();
    }
    EXPECT_EQ(got[0].status, kFailed) << body;
    EXPECT_EQ(got[1].status, kFailed) << body;
    for (int k = 0; k < 8; ++k) EXPECT_EQ(got[0].r[k], got[1].r[k]) << body << ", r" << k;
    EXPECT_EQ(report[0], report[1]) << body;
  }
}

// A fault names the line of the slot it happened in: every form that reaches
// memory, after slots that cannot fault (the loop's constant operations, a
// move into r6, which the byte interpreter runs), each on a line of its own.
TEST_F(Decoded, FaultsNameTheirOwnLine) {
  const std::string wild = "0xF0000000", at_wild = "movl r1, $" + wild;
  const std::string bad_frame = "movl r4, r6\nmovl r6, $" + wild;
  std::vector<std::pair<std::string, std::string>> cases;  // before, faulting
  for (const char* ld : {"movbl", "movsbl", "movwl", "movswl", "movl"}) {
    cases.push_back({"nop", std::string(ld) + " r0, " + wild});
    cases.push_back({at_wild, std::string(ld) + " r0, (r1)"});
    cases.push_back({bad_frame, std::string(ld) + " r0, 8(r6)"});
    cases.push_back({bad_frame, "lea r0, 8(r6)\n" + std::string(ld) + " r2, (r0)"});
  }
  for (const char* st : {"movb", "movw", "movl"}) {
    cases.push_back({"nop", std::string(st) + " " + wild + ", r0"});
    cases.push_back({at_wild, std::string(st) + " (r1), r0"});
    cases.push_back({bad_frame, std::string(st) + " 8(r6), r0"});
    cases.push_back({bad_frame, "lea r0, 8(r6)\n" + std::string(st) + " (r0), r2"});
  }
  for (const char* step :
       {"preincb", "postincb", "predecb", "postdecb", "preincw", "postincw", "predecw", "postdecw"})
    cases.push_back({at_wild, std::string(step) + " r0, (r1)"});
  for (const char* update : {"postop", "preop"}) {
    cases.push_back({at_wild, std::string(update) + " r0, (r1), 3"});
    cases.push_back({bad_frame, "lea r0, 8(r6)\n" + std::string(update) + " r2, (r0), 3"});
  }
  const std::string index = "movl -16(r6), r3";
  for (const char* ld : {"movbl", "movsbl", "movwl", "movswl", "movl"})
    cases.push_back({index, "movl r0, -16(r6)\nmovl r2, $" + wild + "\nadd r2, r0\n" +
                                std::string(ld) + " r2, (r2)\ncmp r2, $0\njne after"});
  // The same split over two lines: the load's line is named, not the index's.
  cases.push_back({index + "\nmovl r0, -16(r6)\nmovl r2, $" + wild + "\nadd r2, r0",
                   "movsbl r2, (r2)\ncmp r2, $0\njne after"});
  cases.push_back({bad_frame,
                   "movl r0, $3\nmovl r2, 8(r6)\nand r2, r0\nlea r1, 8(r6)\nmovl r1, (r1)\n"
                   "add r1, r2\nlea r0, 8(r6)\nmovl (r0), r1"});
  cases.push_back({bad_frame,
                   "movl r0, 8(r6)\nlea r2, 8(r6)\nmovl r2, (r2)\nadd r2, r0\nlea r1, 8(r6)\n"
                   "movl (r1), r2\njmp after"});
  cases.push_back(
      {bad_frame, "movl r0, $2\nmovl r2, 8(r6)\nsub r2, r0\npush r2\nxchg r0, r2\ncall f"});
  cases.push_back({bad_frame,
                   "add r7, $0\nmovl r0, $2\nmovl r2, 8(r6)\nsub r2, r0\npush r2\nxchg r0, r2\n"
                   "call f"});
  // A function's enter on the line before its first test, whose load faults.
  cases.push_back({"jmp over\nh:\nenter 0",
                   "movl r0, $2\nmovl r2, -0x10000000(r6)\nsub r2, r0\njge after\nover:\ncall h"});
  cases.push_back({"movl r0, $2\npush r0\nmovl r0, $4\npush r0",
                   "movl r0, $1\npush r0\nmovl r0, -8(r6)\npop r2\nadd r0, r2\npop r2\nmul r0, r2\n"
                   "push r0\nmovl r0, $" +
                       wild +
                       "\npop r2\nadd r0, r2\nmovl r0, (r0)\npop r2\nmul r0, r2\npush r0\n"
                       "pop r2"});
  cases.push_back({bad_frame,
                   "movl r0, $4\nmovl r2, 8(r6)\nmul r2, r0\nmovl r1, $data\nadd r1, r2\n"
                   "movl (r1), r5"});
  cases.push_back({"movl r2, $2\nmovl r4, $4\npush r4",
                   "movl r4, $1\npush r4\nmovl r4, -8(r6)\npop r5\nadd r4, r5\npop r5\n"
                   "mul r4, r5\npush r4\nmovl r4, $" +
                       wild + "\npop r5\nadd r4, r5\nmovl r4, (r4)\nmul r4, r2"});
  cases.push_back({"movl r5, $4\npush r5\nmovl r5, $4\npush r5",
                   "movl r5, -8(r6)\npop r2\nmul r5, r2\npush r5\nmovl r5, $" + wild +
                       "\npop r2\nadd r5, r2\nmovl r5, (r5)\npop r2\nmul r5, r2\npush r5\npop r2"});
  for (const char* zero : {"zerob", "zerow", "zerol"}) {
    cases.push_back({"nop", std::string(zero) + " " + wild});
    cases.push_back({bad_frame, std::string(zero) + " 8(r6)"});
  }
  for (const auto& [before, faulting] : cases) {
    const std::string name = before + " / " + faulting;
    std::string report[2];
    for (int decode = 0; decode < 2; ++decode) {
      decoded::set_warm_arrivals(decode ? 1 : 0xFFFF);
      free_context(ctx);
      ctx = load(program(before + "\nfaulting:\n" + faulting + "\nafter:\n", 0));
      ASSERT_NE(ctx, nullptr);
      LineTable lines;
      lines.files = {"a.c"};
      lines.functions = {"main"};
      lines.rows = {{0, 1, 0, 0},
                    {labels["faulting"] - ctx->image_base, 2, 0, 0},
                    {labels["after"] - ctx->image_base, 3, 0, 0}};
      lines.code_size = ctx->image_size;
      set_line_table(ctx->image_base, lines);
      for (int i = 0; i < 10 && ctx->status == kRunning; ++i) run_slice(ctx);
      g_stop_flag.store(0);
      forget_line_table(ctx->image_base);
      EXPECT_EQ(ctx->status, kFailed) << name;
      ASSERT_EQ(sink.reports.size(), 1u) << name;
      report[decode] = sink.reports[0].text;
      sink.reports.clear();
    }
    EXPECT_NE(report[1].find("a.c(2)"), std::string::npos) << name << ": " << report[1];
    EXPECT_EQ(report[0], report[1]) << name;
  }
}

// A store into code takes effect at the next instruction, as the byte
// interpreter has it: here the constant of a fused compare, and the fused
// sequence that makes the store.
TEST_F(Decoded, StoresIntoCodeTakeEffect) {
  const std::string bodies[] = {
      // The compare's constant becomes a multiple of r3: its outcome changes.
      "movl r1, $cmp_k\nadd r1, $2\nmovl r2, r3\nmovl r0, $5\nmul r2, r0\nmovl (r1), r2\n"
      "cmp_k:\nmovl r0, $40\nmovl r2, -8(r6)\nsub r2, r0\njl next\nmovl -12(r6), r2",
      // A fused index store overwrites the next instruction's constant.
      "movl r3, $2\nmovl r2, -4(r6)\nmovl r1, $patch\nadd r1, r3\nmovw (r1), r2\n"
      "patch:\nmovl r0, $1\nmovl -12(r6), r0",
      // A jmp turned into a jne and back.
      "movl r1, $hop\nmovl r2, -4(r6)\nmovl r0, $1\nand r2, r0\nadd r2, r2\nmovl r0, $73\n"
      "add r0, r2\nmovb (r1), r0\n"
      "hop:\njmp next\nmovl -12(r6), r5",
      // A loop step that stores into its own jump: its target moves back by
      // six bytes and forth again on alternate iterations.
      "movl r2, -4(r6)\nmovl r0, $1\nand r2, r0\nmovl r0, $12\nmul r2, r0\nmovl r0, $6\n"
      "sub r2, r0\nmovl r4, r6\nmovl r6, $hop\nlea r1, 1(r6)\nmovl r1, (r1)\nadd r1, r2\n"
      "lea r0, 1(r6)\nmovl (r0), r1\nhop:\njmp back\nmovl r5, $77\nback:\nmovl r6, r4\n"
      "movl -12(r6), r5",
      // The same with the step read from a local (here the constant of the
      // instruction before the step, written first).
      "movl r2, -4(r6)\nmovl r0, $1\nand r2, r0\nmovl r0, $12\nmul r2, r0\nmovl r0, $6\n"
      "sub r2, r0\nmovl r1, $step+2\nmovl (r1), r2\nmovl r4, r6\nmovl r6, $hop\n"
      "step:\nmovl r5, $0\nmovl r0, -28(r6)\nlea r2, 1(r6)\nmovl r2, (r2)\nadd r2, r0\n"
      "lea r1, 1(r6)\nmovl (r1), r2\nhop:\njmp back\nmovl r5, $77\nback:\nmovl r6, r4\n"
      "movl -12(r6), r5",
      // A term added to a local that is its own constant: it doubles.
      "movl r4, r6\nmovl r6, $self\nself:\nmovl r0, $3\nmovl r2, 2(r6)\nand r2, r0\n"
      "lea r1, 2(r6)\nmovl r1, (r1)\nadd r1, r2\nlea r0, 2(r6)\nmovl (r0), r1\nmovl r6, r4\n"
      "movl -12(r6), r1",
      // A local plus a product stored into the product's constant.
      "movl r4, r6\nmovl r6, $self\nself:\nmovl r1, 2(r6)\nmovl r0, $3\nmovl r2, 2(r6)\n"
      "add r2, r0\nadd r2, r1\nmovl 8(r6), r2\nmovl r6, r4\nmovl -12(r6), r2",
      // The factor's mul, 38 bytes into an element term's slot, turned into
      // an add and back (a slot is cleared from further back than 32 bytes);
      // a mul the first time, so that the longer slot is the one decoded.
      "movl r2, -4(r6)\nmovl r0, $1\nand r2, r0\nmovl r0, $" + std::to_string(OP_MUL - OP_ADD) +
          "\nmul r2, r0\nmovl r0, $" + std::to_string(OP_MUL) +
          "\nsub r0, r2\nmovl r1, $term+38\nmovb (r1), r0\nmovl -16(r6), r3\nmovl r0, $-2\n"
          "push r0\nmovl r0, $1\npush r0\nterm:\nmovl r0, $1\npush r0\nmovl r0, -16(r6)\npop r2\n"
          "sub r0, r2\npop r2\nmul r0, r2\npush r0\nmovl r0, $data+4\npop r2\nadd r0, r2\n"
          "movl r0, (r0)\npop r2\nmul r0, r2\npush r0\npop r2\nmovl -12(r6), r2",
      // An element stored at a local and a constant (always 0) into that
      // constant: the next round's r0 is the word stored in this one.
      "movl r2, $0\nmovl -16(r6), r2\nself:\nmovl r0, $3\nmovl r2, -16(r6)\nand r2, r0\n"
      "movl r1, $self+2\nadd r1, r2\nmovl (r1), r5\nmovl -12(r6), r0",
  };
  int n = 0;
  for (const std::string& body : bodies) {
    for (int pad = 0; pad < 5; ++pad) {
      free_context(ctx);
      ctx = load(program(body, pad));
      ASSERT_NE(ctx, nullptr);
      expect_same_run("code store " + std::to_string(n) + ", " + std::to_string(pad) + " nops");
      if (HasFatalFailure()) return;
    }
    ++n;
  }
}

// The compiler's spilled sequences become one slot each (a kind numbered
// past a byte must not be taken for the opcode it wraps onto).
TEST_F(Decoded, SpilledSequencesAreOneSlot) {
  const std::string push2 = "movl r0, $2\npush r0\nmovl r0, $4\npush r0\n";
  const std::string index =
      "movl r0, $1\npush r0\nmovl r0, -16(r6)\npop r2\nand r0, r2\npop r2\nmul r0, r2\n"
      "push r0\nmovl r0, $data\npop r2\nadd r0, r2\nmovl r0, (r0)\n";
  const struct {
    std::string before, seq, after;
    int count;
  } cases[] = {
      {"", push2, "pop r2\npop r2", 4},
      {"push r5\n",
       "movl r0, $4\npush r0\nmovl r0, $4\npush r0\n"
       "movl r0, -16(r6)\npop r2\nmul r0, r2\n",
       "pop r2\npop r2", 7},
      {"movl -16(r6), r3\n" + push2, index, "movl -12(r6), r0\npop r2", 12},
      {"movl -16(r6), r3\n" + push2, index + "pop r2\nmul r0, r2\npush r0\n", "pop r2", 15},
      {"movl -16(r6), r3\n", push2 + index + "pop r2\nmul r0, r2\npush r0\n", "pop r2", 19},
      {"movl -16(r6), r3\n", push2 + index.substr(index.find("movl r0, -16")), "", 14},
      {"movl -16(r6), r3\n", push2 + index.substr(index.find("movl r0, -16")) + "push r0\n",
       "pop r2", 15},
      {"movl -16(r6), r3\n",
       "movl r0, $4\nmovl r2, $1\nmovl r1, -16(r6)\nand r1, r2\nmul r1, r0\nmovl r4, $data\n"
       "add r4, r1\nmovl r4, (r4)\n",
       "", 8},
      {"",
       "movl r1, -8(r6)\nmovl r0, $7\nmovl r2, -4(r6)\nmul r2, r0\nadd r2, r1\n"
       "movl -12(r6), r2\n",
       "", 6},
      {"", FACTOR_SPILLED_TERM "\n", "", 16},
      {"", PUSH2_SPILLED_TERM "\n", "pop r2", 15},
      {"push r3\npush r5\npush r3\npush r5\n", FOUR_POPS "\n", "", 8},
      {"", "add r1, r5\nadd r1, r3\nadd r1, r2\nadd r1, r0\n", "", 4},
      {"", "movl r0, $4\nmovl r2, -16(r6)\nmul r2, r0\nmovl r1, $data\nadd r1, r2\nmovl (r1), r5\n",
       "", 6},
  };
  for (const auto& k : cases) {
    free_context(ctx);
    ctx = load(program(k.before + "seq:\n" + k.seq + k.after, 0));
    ASSERT_NE(ctx, nullptr);
    expect_same_run(k.seq);
    if (HasFatalFailure()) return;
    decoded::Table* t = decoded::table_for(ctx->image_base, ctx->image_size);
    ASSERT_NE(t, nullptr);
    const decoded::Slot& slot = t->slots[label("seq") - ctx->image_base];
    EXPECT_NE(slot.handler.load(), 0) << k.seq;
    EXPECT_EQ(slot.count, k.count) << k.seq;
  }
}

// Writes that built-ins report clear what was decoded from those bytes.
TEST_F(Decoded, ReportedWritesTakeEffect) {
  ctx = load(
      program("k:\nmovl r0, $20\nmovl r2, -8(r6)\nsub r2, r0\njge next\nmovl -12(r6), r2", 0, 400));
  ASSERT_NE(ctx, nullptr);
  Addr k = label("k");
  expect_same_run("a built-in rewrites a constant", 400, [&](int slice) {
    uint32_t v = static_cast<uint32_t>(slice * 3 - 20);
    if (slice % 2 == 1) {
      ASSERT_TRUE(script_write(k + 2, &v, 4));
    }
  });
}

// Jumps and calls out of the image (here into another block of the arena,
// which jumps or returns back) leave the slots for the byte interpreter and
// come back to them.
TEST_F(Decoded, JumpsOutOfTheImageAndBack) {
  Addr outside = arena::alloc_zeroed(64);
  ASSERT_NE(outside, 0u);
  const std::string out = std::to_string(outside), out_jump = std::to_string(outside + 16);
  const std::string bodies[] = {
      "call " + out + "\nmovl -12(r6), r1",
      "movl r0, $0\nmovl r2, -8(r6)\nsub r2, r0\njl " + out_jump + "\nback:\nmovl -12(r6), r2",
      "cmp r5, $3\njge " + out_jump + "\nback:\nmovl -12(r6), r5",
      "jmp " + out_jump + "\nback:\nmovl -12(r6), r2",
  };
  for (const std::string& body : bodies) {
    free_context(ctx);
    ctx = load(program(body, 0));
    ASSERT_NE(ctx, nullptr);
    std::string helper = "add r1, r5\nret\n";
    for (int i = 0; i < 13; ++i) helper += "nop\n";
    helper += "jump:\nmovl r2, $7\n";
    if (labels.count("back")) helper += "jmp " + std::to_string(label("back"));
    Assembled a = assemble(helper, outside);
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(a.labels.at("jump"), outside + 16);
    std::copy(a.bytes.begin(), a.bytes.end(), arena::host(outside));
    expect_same_run(body);
    if (HasFatalFailure()) break;
  }
  arena::free(outside);
}

// Code is decoded once it has been reached often enough: a loop from its
// warm-up on, code that runs once never. Going over from the byte
// interpreter to the slots and back (at a loop head, at a call, after the
// loop) leaves the state the byte interpreter alone leaves.
TEST_F(Decoded, WarmCodeIsDecodedAndRunsTheSame) {
  const char* const bodies[] = {
      "movl r0, $3\nmovl r2, -8(r6)\nsub r2, r0\njge next\nmovl -12(r6), r2",
      "push r5\nxchg r0, r5\ncall f\nadd r7, $4\nmovl -12(r6), r0",
      "movl r1, $data\nadd r1, r3\nmovl r2, (r1)\nmovl -12(r6), r2",
  };
  struct Case {
    int warm, iterations;
    bool decoded;  // whether the loop gets slots
  } const cases[] = {{2, 60, true}, {30, 60, true}, {59, 60, true}, {61, 60, false}};
  for (const Case& k : cases) {
    for (const char* body : bodies) {
      decoded::set_warm_arrivals(k.warm);
      free_context(ctx);
      ctx = load(program(body, 1, k.iterations));
      ASSERT_NE(ctx, nullptr);
      std::string name = std::string(body) + ", warm after " + std::to_string(k.warm);
      expect_same_run(name);
      if (HasFatalFailure()) return;
      decoded::Table* t = decoded::table_for(ctx->image_base, ctx->image_size);
      ASSERT_NE(t, nullptr);
      // What was decoded: where the loop starts (its head, past `enter`) up to the end.
      EXPECT_EQ(t->span.load() > label("top") - ctx->image_base, k.decoded) << name;
      EXPECT_FALSE(t->slots[0].handler.load()) << name << ": the enter of main ran once";
    }
  }
}

// Slices run back to back (as a thread loop runs them) end where the same
// number of single slices ends, with fused sequences straddling the ends of
// the slices in between.
TEST_F(Decoded, SlicesBackToBackEndWhereSingleSlicesEnd) {
  for (int slices : {2, 5, 16, 17, 40}) {
    for (int pad = 0; pad < 3; ++pad) {
      free_context(ctx);
      ctx =
          load(program("movl r0, $3\nmovl r2, -8(r6)\nadd r2, r0\nmovl r0, $5\npush r0\n"
                       "movl r0, $6\npush r0\npop r1\npop r2\nmovl -12(r6), r2",
                       pad, 1000));
      ASSERT_NE(ctx, nullptr);
      State start = snapshot();
      for (int i = 0; i < slices; ++i) interpret(ctx, kSliceLength);
      State one = snapshot();
      restore(start);
      EXPECT_EQ(run_slices(ctx, slices), slices);
      State many = snapshot();
      std::string where = std::to_string(slices) + " slices, " + std::to_string(pad) + " nops";
      ASSERT_EQ(one.status, kRunning) << where;
      EXPECT_EQ(one.pc, many.pc) << where;
      for (int k = 0; k < 8; ++k) EXPECT_EQ(one.r[k], many.r[k]) << where << ", r" << k;
      EXPECT_EQ(one.zf, many.zf) << where;
      EXPECT_EQ(one.lf, many.lf) << where;
      EXPECT_EQ(one.bf, many.bf) << where;
      EXPECT_TRUE(one.stack == many.stack) << where;
    }
  }
}

// A loop's step (lea c,y(r6); postop d,(c),x; jmp head) whose head tests the
// same local (movl a,$k; movl b,y(r6); sub b,a; jcc done) makes that test
// itself. Every condition, loops up and down, signed and unsigned, with the
// registers of the two aliased in the ways that matter; slices end at every
// place of the rounds. Then heads and steps that change under it: a store
// into the head's constant or its condition, a step that steps its own
// constant, a step of another local.
TEST_F(Decoded, LoopStepsTestTheirHeads) {
  struct Loop {
    const char* jcc;
    int start, delta, k;
  } const loops[] = {{"je", 0, 1, 100},   {"jne", 7, 1, 7},    {"jg", -50, 1, 60},
                     {"jge", -50, 1, 60}, {"jl", 60, -1, -50}, {"jle", 60, -1, -50},
                     {"ja", 0, 3, 300},   {"jae", 0, 3, 300},  {"jb", 300, -3, 5},
                     {"jbe", 300, -3, 5}};
  // The head's a and b, the step's c and d.
  const char* const regs[] = {"r0 r2 r0 r0", "r1 r0 r2 r4", "r0 r2 r2 r0", "r2 r1 r1 r2"};
  auto loop_text = [](const Loop& l, const std::string& rr, int pad, const std::string& local,
                      const std::string& body) {
    const std::string a = rr.substr(0, 2), b = rr.substr(3, 2), c = rr.substr(6, 2),
                      d = rr.substr(9, 2);
    std::string s = "enter 32\n";
    for (int i = 0; i < pad; ++i) s += "nop\n";
    return s + "movl r4, r6\nmovl r0, $" + std::to_string(l.start) +
           "\nmovl -4(r6), r0\nmovl r5, $0\nhead:\nmovl " + a + ", $" + std::to_string(l.k) +
           "\nmovl " + b + ", -4(r6)\nsub " + b + ", " + a + "\n" + l.jcc +
           " done\nmovl r3, -4(r6)\nadd r5, r3\n" + body + "step:\nlea " + c + ", " + local +
           "\npostop " + d + ", (" + c + "), " + std::to_string(l.delta) +
           "\njmp head\ndone:\nmovl r0, r5\nmovl r6, r4\nleave 32";
  };
  for (const Loop& l : loops) {
    for (const char* rr : regs) {
      for (int pad = 0; pad < 9; ++pad) {  // a round is 9 instructions
        free_context(ctx);
        ctx = load(loop_text(l, rr, pad, "-4(r6)", ""));
        ASSERT_NE(ctx, nullptr);
        expect_same_run(std::string(l.jcc) + " loop, " + rr + ", " + std::to_string(pad) + " nops");
        if (HasFatalFailure()) return;
      }
    }
  }
  const Loop up{"jge", 0, 1, 41};
  const std::string changing[] = {
      // The head's constant brought down by one a round.
      "movl r1, $head+2\nmovl r2, (r1)\nmovl r0, $1\nsub r2, r0\nmovl (r1), r2\n",
      // Its condition jg and jge by turns.
      "movl r1, $head+14\nmovl r2, -4(r6)\nmovl r0, $1\nand r2, r0\nmovl r0, $" +
          std::to_string(OP_JG) + "\nadd r0, r2\nmovb (r1), r0\n",
      // Its local -4(r6) and -8(r6) (20 ahead) by turns of four rounds, written
      // in the first: in the others it tests another local than the step's.
      "movl r0, -4(r6)\nmovl r2, $20\nadd r0, r2\nmovl -8(r6), r0\nmovl r2, -4(r6)\nmovl r0, "
      "$3\nand r2, r0\ncmp r2, $0\njne same\nmovl r1, $head+8\n"
      "movl r2, -4(r6)\nmovl r0, $4\nand r2, r0\nmovl r0, $-4\nsub r0, r2\nmovl (r1), r0\n"
      "same:\n",
      // The step's own constant as the local it steps: it doubles.
      "movl r6, $step+12\n",
  };
  for (const std::string& body : changing) {
    for (int pad = 0; pad < 3; ++pad) {
      free_context(ctx);
      ctx = load(loop_text(up, "r0 r2 r0 r0", pad, "-4(r6)", body));
      ASSERT_NE(ctx, nullptr);
      if (body.find("step+12") != std::string::npos) poke32(label("step") + 8, 1);
      expect_same_run(body + ", " + std::to_string(pad) + " nops");
      if (HasFatalFailure()) return;
    }
  }
  // A step of another local, back to a head that tests -4(r6).
  free_context(ctx);
  ctx = load(loop_text(up, "r0 r2 r0 r0", 0, "-8(r6)",
                       "lea r1, -4(r6)\npostop r2, (r1), 1\nmovl r0, $0\nmovl -8(r6), r0\n"));
  ASSERT_NE(ctx, nullptr);
  expect_same_run("a step of another local");
}

// A step that faults (its frame moved away in the round's body) names its
// own line, the head's test never having run.
TEST_F(Decoded, AFaultingLoopStepNamesItsLine) {
  std::string report[2];
  State got[2];
  for (int decode = 0; decode < 2; ++decode) {
    decoded::set_warm_arrivals(decode ? 1 : 0xFFFF);
    free_context(ctx);
    ctx = load(
        "enter 32\nmovl r0, $0\nmovl -4(r6), r0\nhead:\nmovl r0, $50\nmovl r2, -4(r6)\n"
        "sub r2, r0\njge done\nmovl r3, -4(r6)\nadd r5, r3\ncmp r3, $5\njl step\n"
        "movl r4, r6\nmovl r6, $0xF0000000\nstep:\nlea r0, -4(r6)\npostop r0, (r0), 1\n"
        "jmp head\ndone:\nmovl r0, r5\nleave 32");
    ASSERT_NE(ctx, nullptr);
    LineTable lines;
    lines.files = {"a.c"};
    lines.functions = {"main"};
    lines.rows = {{0, 1, 0, 0},
                  {labels["head"] - ctx->image_base, 2, 0, 0},
                  {labels["step"] - ctx->image_base, 3, 0, 0},
                  {labels["done"] - ctx->image_base, 4, 0, 0}};
    lines.code_size = ctx->image_size;
    set_line_table(ctx->image_base, lines);
    for (int i = 0; i < 10 && ctx->status == kRunning; ++i) run_slice(ctx);
    g_stop_flag.store(0);
    forget_line_table(ctx->image_base);
    got[decode] = snapshot();
    EXPECT_EQ(ctx->status, kFailed);
    ASSERT_EQ(sink.reports.size(), 1u);
    report[decode] = sink.reports[0].text;
    sink.reports.clear();
  }
  EXPECT_NE(report[1].find("a.c(3)"), std::string::npos) << report[1];
  EXPECT_EQ(report[0], report[1]);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(got[0].r[k], got[1].r[k]) << "r" << k;
  EXPECT_EQ(got[0].zf, got[1].zf);
  EXPECT_EQ(got[0].lf, got[1].lf);
  EXPECT_EQ(got[0].bf, got[1].bf);
}

// Runs of slices taken as one budget count the slices begun: a program that
// ends, fails or goes over to the byte interpreter part-way through a run
// leaves the state, and the count, of single slices run until it stops. The
// ends land in the first slice, at and after the sixteenth (where the loop
// takes its next slices), and further on.
TEST_F(Decoded, RunsOfSlicesCountTheSlicesBegun) {
  Addr outside = arena::alloc_zeroed(16);
  ASSERT_NE(outside, 0u);
  Assembled helper = assemble("add r1, r5\nret\n", outside);
  ASSERT_EQ(helper.error, "");
  std::copy(helper.bytes.begin(), helper.bytes.end(), arena::host(outside));
  const std::string loop2 =
      "movl r0, $300\nmovl -4(r6), r0\nagain:\nlea r4, -4(r6)\npostop r4, (r4), -1\n"
      "cmp r4, $1\njg again\n";
  struct Ending {
    std::string name, code;
    uint8_t status;
  } const endings[] = {
      {"end", "", kEnded},
      {"divide by zero", "movl r1, $0\ndiv r0, r1\n", kFailed},
      // Reached by a jump: cold at first where code is warm after 30 arrivals.
      {"a loop after it", "jmp there\nthere:\n" + loop2, kEnded},
      // The byte interpreter runs the call, and the loop after it to the slice's end.
      {"call out of the image, loop", "movl r5, $2\ncall " + std::to_string(outside) + "\n" + loop2,
       kEnded},
  };
  struct Body {
    const char* name;
    const char* code;
    int warm;
  } const bodies[] = {
      {"fused", "movl r0, $3\nmovl r2, -8(r6)\nadd r2, r0\nmovl -8(r6), r2\n", 1},
      {"cold until the 30th round", "movl r0, $3\nmovl r2, -8(r6)\nadd r2, r0\n", 30},
      {"cold until the 4th round", "movl r0, $3\nmovl r2, -8(r6)\nadd r2, r0\n", 4},
      // An instruction that sets r7 through its fields runs on the byte interpreter.
      {"r7 set", "movl r1, r7\nmovl r7, r1\nmovl r2, -8(r6)\n", 1},
  };
  for (const Ending& e : endings) {
    for (const Body& b : bodies) {
      for (int rounds : {3, 240, 400, 500, 1300, 2000}) {
        decoded::set_warm_arrivals(b.warm);
        free_context(ctx);
        ctx = load("enter 16\nmovl r0, $" + std::to_string(rounds) + "\nmovl -4(r6), r0\ntop:\n" +
                   b.code + "lea r4, -4(r6)\npostop r4, (r4), -1\ncmp r4, $1\njg top\n" + e.code +
                   "leave 16");
        ASSERT_NE(ctx, nullptr);
        const std::string where =
            std::string(b.name) + ", " + e.name + " after " + std::to_string(rounds) + " rounds";
        State start = snapshot();
        int singles = 0;
        for (; ctx->status == kRunning && singles < 1000; ++singles) interpret(ctx, kSliceLength);
        State one = snapshot();
        g_stop_flag.store(0);
        restore(start);
        int total = 0, ran = 0;
        do {
          ran = run_slices(ctx, 40);
          total += ran;
        } while (ran == 40 && ctx->status == kRunning);
        g_stop_flag.store(0);
        State many = snapshot();
        ASSERT_EQ(one.status, e.status) << where;
        EXPECT_EQ(many.status, e.status) << where;
        EXPECT_EQ(total, singles) << where;
        EXPECT_EQ(one.pc, many.pc) << where;
        for (int k = 0; k < 8; ++k) EXPECT_EQ(one.r[k], many.r[k]) << where << ", r" << k;
        EXPECT_TRUE(one.stack == many.stack) << where;
        if (HasFailure()) break;
      }
    }
  }
  arena::free(outside);
}

// A slice still ends after exactly 255 instructions when fused sequences
// straddle its end.
TEST_F(Decoded, SlicesEndAtTheSameInstruction) {
  std::string body;
  for (int i = 0; i < 100; ++i) body += "movl r0, $1\nmovl r2, -8(r6)\nadd r2, r0\n";
  ctx = load(body + "leave 0\nret");  // main's leave ends the program: the ret never runs
  uint32_t start = ctx->pc;
  ctx->r[6] = ctx->stack_base + 64;
  run_slice(ctx);
  EXPECT_EQ(ctx->pc - start, 85u * 14);  // 85 sequences of three: 255 instructions
  run_slice(ctx);
  EXPECT_EQ(ctx->status, kEnded);
  EXPECT_EQ(ctx->pc - start, 100u * 14 + 5);
}

// A recursion through the call forms: g(n) is n below two, else
// g(n - 1) op g(n - 2), its first test `cond` on n - 2 (a test that lets n
// below two through is caught by a second one). main calls it for n from -3
// up to `top` - 1 and keeps a mix of the results in -8(r6).
struct Recursion {
  std::string cond = "jge", op = "add";
  std::string xchg1 = "r0, r2", xchg2 = "r0, r3";  // the calls' swaps
  std::string ra = "r0", rb = "r2";                // the first test's registers
  int frame = 0, top = 13;
  std::string leaf;  // run first on the way out of a leaf
};

std::string recursion_program(const Recursion& k, int pad) {
  std::string s = "enter 16\nmovl r0, $-3\nmovl -4(r6), r0\nmovl r0, $0\nmovl -8(r6), r0\n";
  for (int i = 0; i < pad; ++i) s += "nop\n";
  const std::string f = std::to_string(k.frame);
  s += R"(
  top:
    movl r5, -4(r6)
    push r5
    call g
    add r7, $4
    movl r1, -8(r6)
    add r1, r1
    xor r1, r0
    movl -8(r6), r1
    lea r4, -4(r6)
    postop r4, (r4), 1
    cmp r4, $)" +
       std::to_string(k.top - 1) + R"(
    jl top
    movl r0, -8(r6)
    leave 16
  g:
    enter )" +
       f + "\ntest:\nmovl " + k.ra + ", $2\nmovl " + k.rb + ", 8(r6)\nsub " + k.rb + ", " + k.ra +
       "\n" + k.cond + R"( rec
  leaf:
)" + k.leaf +
       R"(
    movl r0, 8(r6)
    jmp end
  rec:
    movl r1, 8(r6)
    cmp r1, $2
    jl leaf
  call1:
    movl r0, $1
    movl r2, 8(r6)
    sub r2, r0
    push r2
    xchg )" +
       k.xchg1 + R"(
    call g
  call2:
    add r7, $4
  k2:
    movl r1, $2
    movl r3, 8(r6)
    sub r3, r1
    push r3
    xchg )" +
       k.xchg2 + R"(
    call g
  ret2:
    add r7, $4
  opk:
    )" +
       k.op +
       R"( r0, r3
    leave )" +
       f + R"(
    ret
  end:
    leave )" +
       f + "\nret\n";
  return s;
}

// Calls, function entries and returns as slots of their own: every test of
// the entry, every operation before the return, the swaps of a call's
// registers (the pushed one with the constant's, with another, and two
// others, which is no such slot), frames with locals, slices ending
// everywhere in them.
TEST_F(Decoded, CallsRunAsTheirInstructions) {
  std::vector<std::pair<std::string, Recursion>> cases;
  for (const char* cond : {"je", "jne", "jg", "jge", "jl", "jle", "ja", "jae", "jb", "jbe"}) {
    Recursion k;
    k.cond = cond;
    cases.push_back({std::string("entry test ") + cond, k});
    k.ra = "r3";
    k.rb = "r1";
    cases.push_back({std::string("entry test in r3, r1 ") + cond, k});
  }
  for (const char* op : {"add", "sub", "and", "or", "xor", "mul", "shl", "shr", "sar"}) {
    Recursion k;
    k.op = op;
    cases.push_back({std::string("return of ") + op, k});
  }
  for (const char* x1 : {"r2, r0", "r2, r4", "r5, r2", "r4, r1", "r2, r2"}) {
    Recursion k;
    k.xchg1 = x1;
    cases.push_back({std::string("first call's xchg ") + x1, k});
  }
  for (const char* x2 : {"r3, r0", "r3, r1", "r4, r3", "r4, r1", "r3, r3"}) {
    Recursion k;
    k.xchg2 = x2;
    cases.push_back({std::string("second call's xchg ") + x2, k});
  }
  Recursion framed;
  framed.frame = 8;
  cases.push_back({"frame of 8 bytes", framed});
  for (const auto& [name, k] : cases) {
    for (int pad = 0; pad < 3; ++pad) {
      free_context(ctx);
      ctx = load(recursion_program(k, pad));
      ASSERT_NE(ctx, nullptr);
      expect_same_run(name + ", " + std::to_string(pad) + " nops before", 400);
      if (HasFatalFailure()) return;
    }
  }
  // The default case's slots are the call forms (the table above runs them).
  free_context(ctx);
  ctx = load(recursion_program(Recursion{}, 0));
  ASSERT_NE(ctx, nullptr);
  run(ctx);
  EXPECT_EQ(ctx->status, kEnded);
  decoded::Table* t = decoded::table_for(ctx->image_base, ctx->image_size);
  ASSERT_NE(t, nullptr);
  const struct {
    const char* at;
    int count;
  } slots[] = {{"g", 5}, {"call1", 6}, {"call2", 7}, {"ret2", 4}, {"end", 2}};
  for (const auto& k : slots) {
    const decoded::Slot& slot = t->slots[label(k.at) - ctx->image_base];
    EXPECT_NE(slot.handler.load(), 0) << k.at;
    EXPECT_EQ(slot.count, k.count) << k.at;
  }
}

// The stack running out at every word of the recursion's frames (its enter,
// each push of a call, the bottom frame's leave) and a ret or leave at the
// stack's top: the error and the state the byte interpreter leaves.
TEST_F(Decoded, CallsRunOutOfStackWhereTheBytesDo) {
  std::vector<std::pair<std::string, uint32_t>> cases;  // program, stack size
  for (uint32_t size = 48; size <= 420; size += 4) {
    cases.push_back({recursion_program(Recursion{}, 0), size});
    Recursion framed;
    framed.frame = 8;
    cases.push_back({recursion_program(framed, 0), size});
  }
  // g called with r7 at the top (no argument): the word it returns through
  // is the stack's last, so the ret after its leave fails; and main ending
  // in leave and ret.
  Recursion k;
  cases.push_back({"movl r7, $STACK_TOP\ncall g\n" + recursion_program(k, 0), 1024});
  cases.push_back({"movl r7, $STACK_TOP\nmovl r0, $5\npush r0\ncall g\n" + recursion_program(k, 0) +
                       "\nmain_end:\nleave 0\nret",
                   1024});
  // Returns entered with the frame's words or the return address at the
  // top: the leave ends the program, or the ret fails.
  for (auto [to, below] : {std::pair{"ret2", 20}, {"ret2", 28}, {"end", 20}, {"end", 24}})
    cases.push_back({"movl r7, $STACK_TOP\nsub r7, $" + std::to_string(below) + "\ncall " + to +
                         "\n" + recursion_program(k, 0),
                     1024});
  for (auto [source, size] : cases) {
    std::string where = "stack of " + std::to_string(size) + ": " + source.substr(0, 40);
    free_context(ctx);
    ctx = create_context(4096, size);
    ASSERT_NE(ctx, nullptr);
    if (size_t p = source.find("STACK_TOP"); p != std::string::npos)
      source.replace(p, 9, std::to_string(ctx->stack_base + ctx->stack_size));
    Assembled a = assemble(source, ctx->image_base);
    ASSERT_EQ(a.error, "");
    std::copy(a.bytes.begin(), a.bytes.end(), arena::host(ctx->image_base));
    labels = a.labels;
    State start = snapshot();
    decoded::set_warm_arrivals(0xFFFF);  // the byte interpreter throughout
    for (int i = 0; i < 400 && ctx->status == kRunning; ++i) run_slice(ctx);
    State bytes = snapshot();
    g_stop_flag.store(0);
    restore(start);
    decoded::set_warm_arrivals(1);
    for (int i = 0; i < 400 && ctx->status == kRunning; ++i) run_slice(ctx);
    State slots = snapshot();
    g_stop_flag.store(0);
    EXPECT_EQ(bytes.status, slots.status) << where;
    EXPECT_EQ(bytes.pc, slots.pc) << where;
    for (int r = 0; r < 8; ++r) EXPECT_EQ(bytes.r[r], slots.r[r]) << where << ", r" << r;
    EXPECT_EQ(bytes.zf, slots.zf) << where;
    EXPECT_EQ(bytes.lf, slots.lf) << where;
    EXPECT_TRUE(bytes.stack == slots.stack) << where;
    ASSERT_EQ(sink.reports.size() % 2, 0u) << where;
    if (sink.reports.size() == 2) {
      EXPECT_EQ(sink.reports[0].text, sink.reports[1].text) << where;
    }
    sink.reports.clear();
  }
}

// Code rewritten under the recursion: main changes the constant of the
// entry's test and of the second call, a leaf the operation the callers
// return into (their slots are cleared while they wait).
TEST_F(Decoded, CallsSeeTheirCodeRewritten) {
  std::string rewrite_k =
      "movl r4, 8(r6)\nmovl r1, $1\nand r4, r1\nmovl r1, $2\nadd r4, r1\n"
      "movl r1, $test+2\nmovl (r1), r4\nmovl r1, $k2+2\nmovl (r1), r4";
  Recursion constants;
  constants.leaf = rewrite_k;
  Recursion op;
  op.leaf = "movl r4, 8(r6)\nmovl r1, $1\nand r4, r1\nmovl r1, $" +
            std::to_string(OP_XOR - OP_ADD) + "\nmul r4, r1\nmovl r1, $" + std::to_string(OP_ADD) +
            "\nadd r4, r1\nmovb opk, r4";
  for (const auto& [name, k] : {std::pair{"constants", constants}, std::pair{"operation", op}}) {
    for (int pad = 0; pad < 3; ++pad) {
      free_context(ctx);
      ctx = load(recursion_program(k, pad));
      ASSERT_NE(ctx, nullptr);
      expect_same_run(std::string(name) + " rewritten, " + std::to_string(pad) + " nops", 400);
      if (HasFatalFailure()) return;
    }
  }
}

// Slices run back to back end inside the recursion where single slices do.
TEST_F(Decoded, CallsAcrossSlicesBackToBack) {
  for (int slices : {3, 8, 21, 55}) {
    free_context(ctx);
    ctx = load(recursion_program(Recursion{}, 1));
    ASSERT_NE(ctx, nullptr);
    State start = snapshot();
    for (int i = 0; i < slices; ++i) interpret(ctx, kSliceLength);
    State one = snapshot();
    restore(start);
    EXPECT_EQ(run_slices(ctx, slices), slices);
    State many = snapshot();
    std::string where = std::to_string(slices) + " slices";
    ASSERT_EQ(one.status, kRunning) << where;
    EXPECT_EQ(one.pc, many.pc) << where;
    for (int r = 0; r < 8; ++r) EXPECT_EQ(one.r[r], many.r[r]) << where << ", r" << r;
    EXPECT_EQ(one.zf, many.zf) << where;
    EXPECT_EQ(one.lf, many.lf) << where;
    EXPECT_TRUE(one.stack == many.stack) << where;
  }
}

}  // namespace
}  // namespace zav::test
