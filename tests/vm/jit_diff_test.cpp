// Translated code against the interpreter. Seeded random programs that are
// well formed (valid addresses, balanced stacks, bounded loops and recursion)
// but otherwise use every instruction in every form run to their end on both
// engines from identical states; registers, flags, pc, memory, reports and
// what each trap saw must come out the same. Each program ends one way:
// normally, through a `ret` to 0xFFFFFFFF, or through one of the run-time
// errors, an `exit` trap, or a wild access.
//
// A failing seed is printed with its source and listing; ZAV_JIT_DIFF_SEED=n
// runs just that seed, ZAV_JIT_DIFF_SEEDS=n changes how many run.
#include <gtest/gtest.h>

#include <bitset>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "assembler.h"
#include "engine_compare.h"
#include "jit_diff_fixture.h"

namespace zav::test {
namespace {

constexpr uint32_t kInts[] = {
    0,          1,          2,          3,          7,          0xFFFFFFFF, 0xFFFFFFFE, 31,
    32,         33,         63,         64,         0x7F,       0x80,       0xFF,       0x100,
    0x7FFF,     0x8000,     0xFFFF,     0x10000,    0x7FFFFFFF, 0x80000000, 0x80000001, 0xC0000000,
    0x12345678, 0xDEADBEEF, 1000000007, 0xFFFFFF80, 0xFFFF8000, 100,        0xFFFFFF9C, 0x55555555,
};
constexpr uint32_t kFloats[] = {
    0x00000000,
    0x80000000,
    0x3F800000,
    0xBFC00000,
    0x3F000000,
    0x4F32D05E /* 3e9 */,
    0xCF32D05E,
    0x4F000000 /* 2^31 */,
    0x4EFFFFFF /* just below */,
    0xCF000000 /* -2^31 */,
    0xCF000001,
    0x7F800000 /* inf */,
    0xFF800000,
    0x7FC00000 /* NaN */,
    0xFFC00000,
    0x7FC12345,
    0x7F800001 /* signalling NaN */,
    0xFFA00005,
    0x00000001 /* denormals */,
    0x007FFFFF,
    0x80000001,
    0x7F7FFFFF /* max */,
    0x00800000 /* min normal */,
    0x40490FDB,
    0x4B800000 /* 2^24 */,
    0xC2F60000,
    0x3DCCCCCD,
    0x42280000,
};
const char* const kJumps[] = {"je", "jne", "jg", "jge", "jl", "jle", "ja", "jae", "jb", "jbe"};

// How a program ends.
enum Ending {
  kLeave,      // main's bottom-frame leave
  kThreadRet,  // main called with a return address of 0xFFFFFFFF
  kDivideByZero,
  kCallNull,
  kStackOverflow,
  kStackUnderflow,
  kInvalidOpcode,
  kWildAccess,
  kExitTrap,
  kEndingCount,
};

class ProgramGenerator {
 public:
  static constexpr int kMaxLines = 1000;  // keeps a program well under 8 KiB

  ProgramGenerator(uint32_t seed, Addr data, Addr stack_top)
      : rng_(seed), data_(data), stack_top_(stack_top) {}

  std::string source() {
    ending_ = chance(45)   ? kLeave
              : chance(20) ? kThreadRet
                           : static_cast<Ending>(2 + next(kEndingCount - 2));
    functions_ = next(5);
    for (int i = 0; i < functions_; ++i) args_.push_back(next(4));
    line("start:");
    if (ending_ == kThreadRet) {  // as a new script thread starts a function
      line("push $" + num(int_value()));
      line("push $-1");
    }
    frame_ = frame_size();
    line("enter " + num(frame_));
    int statements = 6 + next(30), fail_at = next(statements + 1);
    for (int i = 0; i <= statements; ++i) {
      if (i == fail_at && ending_ >= kDivideByZero) failure();
      if (i < statements) statement(0);
    }
    line("leave " + num(frame_));
    if (ending_ == kThreadRet) line("ret");
    for (int f = 0; f < functions_; ++f) function(f);
    recursive_function();
    return out_;
  }

  // Random contents for the data area.
  std::vector<uint8_t> data_bytes() {
    std::vector<uint8_t> d(Machine::kDataSize);
    for (size_t i = 0; i < d.size(); i += 4) {
      uint32_t v = chance(50) ? int_value() : chance(50) ? float_value() : rng_();
      std::memcpy(&d[i], &v, 4);
    }
    return d;
  }

 private:
  uint32_t next(uint32_t n) { return n ? rng_() % n : 0; }
  bool chance(uint32_t percent) { return next(100) < percent; }
  static std::string num(int64_t v) { return std::to_string(v); }
  static std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
  }
  void line(const std::string& s) {
    out_ += s;
    out_ += '\n';
    ++lines_;
  }
  std::string label() { return "L" + num(labels_++); }

  uint32_t int_value() { return chance(80) ? kInts[next(std::size(kInts))] : rng_(); }
  uint32_t float_value() { return kFloats[next(std::size(kFloats))]; }
  uint32_t value() { return chance(70) ? int_value() : float_value(); }
  int frame_size() {
    static const int kSizes[] = {96, 100, 128, 200};
    return kSizes[next(4)];
  }
  // Registers: destinations r0..r5 (r6, r7 hold the frame and the stack),
  // sources any; a field is sometimes written 8 higher, which names the same
  // register.
  int dst() { return next(6); }
  int src() { return next(8); }
  std::string r(int reg) { return "r" + num(reg + (chance(10) ? 8 : 0)); }

  // Frame offsets a statement may store to: the locals below the loop
  // counters at -24, -28, -32, -36.
  int32_t frame_store(int width) {
    return -(20 + frame_) + static_cast<int32_t>(next(frame_ - 16 - width + 1));
  }
  // and may read: up to the caller's r6 in main, the arguments in functions.
  int32_t frame_load(int width) {
    int32_t top = function_ < 0 ? 4 : 8 + 4 * args_[function_];
    return -(20 + frame_) + static_cast<int32_t>(next(top + 20 + frame_ - width + 1));
  }
  std::string frame(int32_t off) { return num(off) + "(r6)"; }
  std::string data_addr(int width) { return hex(data_ + next(Machine::kDataSize - width + 1)); }

  // Points `reg` at `width` writable bytes: in the data area or the locals.
  void pointer(int reg, int width) {
    switch (next(4)) {
      case 0: line("movl " + r(reg) + ", $" + data_addr(width)); break;
      case 1: line("lea " + r(reg) + ", " + frame(frame_store(width))); break;
      case 2: {
        uint32_t off = next(Machine::kDataSize - width + 1);
        line("movl " + r(reg) + ", $" + hex(data_));
        line("add " + r(reg) + ", $" + num(off));
        break;
      }
      default:  // opcode 5, with junk in the unused high nibble
        line(".byte 5, " + num(next(16) << 4 | (reg + 8 * next(2))));
        line(".long " + data_addr(width));
        break;
    }
  }

  void constant(int reg) { line("movl " + r(reg) + ", $" + num(static_cast<int32_t>(value()))); }

  // One statement: a few instructions, or a construct with nested statements.
  void statement(int depth) {
    if (lines_ > kMaxLines) return void(line("nop"));
    int pick = next(100);
    if (pick < 8) return constant(dst());
    if (pick < 20) return alu();
    if (pick < 24) return division();
    if (pick < 30) return floating(depth);
    if (pick < 38) return load();
    if (pick < 46) return store();
    if (pick < 50) return step();
    if (pick < 53) return zero_test(depth);
    if (pick < 57) return push_pop();
    if (pick < 68) return conditional(depth);
    if (pick < 74 && depth < 4) return loop(depth);
    if (pick < 81) return call();
    if (pick < 85) return trap();
    if (pick < 88) return raw();
    if (pick < 90) return line("nop");
    if (pick < 91 && depth == 0) return straight_run();
    return alu();
  }

  void alu() {
    static const char* const kOps[] = {"add", "sub", "mul",  "and",  "or",  "xor", "shl", "shr",
                                       "sar", "cmp", "movl", "xchg", "neg", "not", "set", "lea"};
    std::string op = kOps[next(std::size(kOps))];
    if (chance(30)) constant(src() % 6);
    if (op == "xchg") return line("xchg " + r(dst()) + ", " + r(dst()));
    if (op == "neg" || op == "not" || op == "set")
      return line(op + " " + r(dst()) + ", " + r(src()));
    if (op == "lea")
      return line("lea " + r(dst()) + ", " + frame(static_cast<int32_t>(int_value())));
    if ((op == "add" || op == "sub" || op == "cmp") && chance(40))
      return line(op + " " + r(op == "cmp" ? src() : dst()) + ", $" +
                  num(static_cast<int32_t>(int_value())));
    line(op + " " + r(op == "cmp" ? src() : dst()) + ", " + r(src()));
  }

  void division() {
    static const char* const kOps[] = {"div", "mod", "divu", "modu"};
    std::string op = kOps[next(4)];
    int d = dst(), s = dst();
    if (chance(15)) {  // the most negative int by -1
      line("movl " + r(d) + ", $0x80000000");
      if (s != d) line("movl " + r(s) + ", $-1");
    } else if (!chance(3)) {  // else whatever the divisor holds, maybe 0
      uint32_t v;
      do v = int_value();
      while (v == 0);
      line("movl " + r(s) + ", $" + num(static_cast<int32_t>(v)));
    }
    line(op + " " + r(d) + ", " + r(s));
  }

  void floating(int depth) {
    static const char* const kOps[] = {"fadd", "fsub", "fmul", "fdiv",
                                       "fmod", "ftoi", "itof", "fneg"};
    std::string op = kOps[next(std::size(kOps))];
    int d = dst(), s = src();
    if (chance(70)) line("movl " + r(d) + ", $" + hex(op == "itof" ? int_value() : float_value()));
    if (s < 6 && chance(70)) {
      line("movl " + r(s) + ", $" + hex(op == "itof" ? int_value() : float_value()));
    }
    line(op + " " + r(d) + ", " + r(s));
    if (op == "fsub" && chance(60)) jump_after_flags(depth);
  }

  void load() {
    static const char* const kOps[] = {"movbl", "movsbl", "movwl", "movswl", "movl"};
    static const int kWidth[] = {1, 1, 2, 2, 4};
    int k = next(5), d = dst();
    std::string op = kOps[k];
    switch (next(3)) {
      case 0: return line(op + " " + r(d) + ", " + data_addr(kWidth[k]));
      case 1: return line(op + " " + r(d) + ", " + frame(frame_load(kWidth[k])));
      default: {
        int p = dst();
        pointer(p, kWidth[k]);
        return line(op + " " + r(d) + ", (" + r(p) + ")");
      }
    }
  }

  void store() {
    static const char* const kOps[] = {"movb", "movw", "movl"};
    static const int kWidth[] = {1, 2, 4};
    int k = next(3), s = src();
    std::string op = kOps[k];
    switch (next(3)) {
      case 0: return line(op + " " + data_addr(kWidth[k]) + ", " + r(s));
      case 1: return line(op + " " + frame(frame_store(kWidth[k])) + ", " + r(s));
      default: {
        int p = dst();
        pointer(p, kWidth[k]);
        return line(op + " (" + r(p) + "), " + r(s));
      }
    }
  }

  void step() {
    static const char* const kOps[] = {"preincb",  "postincb", "predecb",  "postdecb", "preincw",
                                       "postincw", "predecw",  "postdecw", "preop",    "postop"};
    int k = next(std::size(kOps)), p = dst();
    pointer(p, k < 4 ? 1 : k < 8 ? 2 : 4);
    std::string tail =
        k < 8 ? "" : ", " + num(static_cast<int32_t>(chance(50) ? int_value() : next(9) - 4));
    line(std::string(kOps[k]) + " " + r(dst()) + ", (" + r(p) + ")" + tail);
  }

  void zero_test(int depth) {
    static const char* const kOps[] = {"zerob", "zerow", "zerol"};
    int k = next(3), width = 1 << k;
    line(std::string(kOps[k]) + " " + (chance(50) ? data_addr(width) : frame(frame_load(width))));
    if (chance(70)) jump_after_flags(depth);
  }

  void push_pop() {
    int n = 1 + next(4);
    for (int i = 0; i < n; ++i) {
      if (chance(15))  // the unused low nibble filled
        line(".byte 31, " + num(src() << 4 | next(16)));
      else
        line(chance(70) ? "push " + r(src()) : "push $" + num(static_cast<int32_t>(value())));
    }
    if (chance(30)) alu();
    for (int i = 0; i < n; ++i) {
      if (chance(15))
        line(".byte 33, " + num(next(16) << 4 | dst()));
      else
        line("pop " + r(dst()));
    }
    if (chance(25)) {  // a push over the word the first push wrote
      line(chance(50) ? "push " + r(src()) : "push $" + num(static_cast<int32_t>(value())));
      line("pop " + r(dst()));
    }
  }

  // Sets the flags one of the ways they can be set.
  void flag_setter() {
    switch (next(8)) {
      case 0: return line("cmp " + r(src()) + ", " + r(src()));
      case 1: return line("cmp " + r(src()) + ", $" + num(static_cast<int32_t>(int_value())));
      case 2: return line("sub " + r(dst()) + ", " + r(src()));
      case 3: return line("sub " + r(dst()) + ", $" + num(static_cast<int32_t>(int_value())));
      case 4: {
        int a = dst(), b = dst();
        line("movl " + r(a) + ", $" + hex(float_value()));
        if (chance(70)) line("movl " + r(b) + ", $" + hex(float_value()));
        return line("fsub " + r(a) + ", " + r(b));
      }
      case 5: {
        static const char* const kOps[] = {"zerob", "zerow", "zerol"};
        int k = next(3);
        return line(std::string(kOps[k]) + " " +
                    (chance(50) ? data_addr(1 << k) : frame(frame_load(1 << k))));
      }
      case 6:
        return line("trap " + num(0xFE00 | next(64)));  // flag bytes as a longjmp may leave them
      default: return;                                  // whatever the flags were
    }
  }

  // Instructions that leave the flags alone, possibly ending the trace or
  // the block between the flags and their jump.
  void filler(int depth) {
    switch (next(8)) {
      case 0: {
        std::string l = label();
        return line("jmp " + l + "\n" + l + ":");
      }
      case 1: return trap();
      case 2: {  // a block of 64 instructions ends here
        for (int i = 0, n = 60 + next(10); i < n; ++i)
          line(chance(50) ? "nop" : "movl " + r(dst()) + ", " + r(src()));
        return;
      }
      case 3: return store();
      case 4: return load();
      case 5: return push_pop();
      case 6: return line("movl " + r(dst()) + ", " + r(src()));
      default: {
        if (depth < 3) return call();
        return;
      }
    }
  }

  // A conditional jump on flags just set, or a few instructions later.
  void jump_after_flags(int depth) {
    if (chance(40)) filler(depth);
    std::string skip = label();
    line(std::string(kJumps[next(10)]) + " " + skip);
    if (chance(30)) line(std::string(kJumps[next(10)]) + " " + skip);  // the same flags again
    if (chance(70)) statement(depth + 1);
    line(skip + ":");
  }

  void conditional(int depth) {
    flag_setter();
    if (chance(40)) filler(depth);
    std::string other = label(), end = label();
    line(std::string(kJumps[next(10)]) + " " + other);
    for (int i = 0, n = next(3); i < n; ++i) statement(depth + 1);
    if (chance(50)) {
      line("jmp " + end);
      line(other + ":");
      for (int i = 0, n = next(3); i < n; ++i) statement(depth + 1);
      line(end + ":");
    } else {
      line(other + ":");
    }
  }

  // `if (v <cc> a) v -= b;` on the frame slot of a deeper counter, as the
  // compiler spells it: a body a round's jump skips, going on where the
  // jump goes; sometimes nudged off that shape (another slot stored, a
  // longer body, a load through a pointer held in the data area).
  void correction(int depth) {
    std::string slot = frame(-24 - 4 * depth), skip = label();
    int a = dst(), v = (a + 1 + next(5)) % 6, p = (v + 1 + next(5)) % 6;
    line("movl " + r(a) + ", $" + num(static_cast<int32_t>(int_value())));
    line("movl " + r(v) + ", " + slot);
    line("sub " + r(v) + ", " + r(a));
    line(std::string(kJumps[next(10)]) + " " + skip);
    line("movl " + r(a) + ", $" + num(static_cast<int32_t>(int_value())));
    line("lea " + r(v) + ", " + slot);
    line("movl " + r(v) + ", (" + r(v) + ")");
    line(std::string(chance(50) ? "sub " : "add ") + r(v) + ", " + r(a));
    if (chance(20))
      line("movl " + r(a) + ", $" + data_addr(4) + "\nmovl " + r(a) + ", (" + r(a) + ")");
    if (chance(20)) alu();
    line("lea " + r(p) + ", " + (chance(80) ? slot : frame(-24 - 4 * (depth + 1))));
    line("movl (" + r(p) + "), " + r(v));
    line(skip + ":");
  }

  // A bounded loop with its counter in the frame slot of its depth; the ways
  // of counting and testing between them use every conditional jump.
  void loop(int depth) {
    std::string slot = frame(-24 - 4 * depth), top = label(), out = label();
    int x = dst();
    int n = depth == 0 && chance(10) ? 20 + next(150) : next(5);
    auto body = [&] {
      for (int i = 0, k = 1 + next(4); i < k; ++i) statement(depth + 1);
    };
    auto counter_down = [&](bool store_between) {
      line("movl " + r(x) + ", " + slot);
      line("sub " + r(x) + ", $1");
      if (store_between) line("movl " + slot + ", " + r(x));
    };
    switch (next(6)) {
      case 5: {  // counting up from the top, storing into the data area indexed by the counter
        // (plus a multiple of a row in the deepest counter's slot, which a
        // loop with no body and no loop inside leaves alone)
        static const char* const kStores[] = {"movb", "movw", "movl"};
        n = n ? n : 1;
        int k = next(3), width = 1 << k, scale = 1 << next(3), step = 1 + next(2);
        int first = chance(30) ? -static_cast<int>(next(4)) : static_cast<int>(next(3));
        int limit = first + n;  // the counter stays below it
        uint32_t span = static_cast<uint32_t>(scale * (limit - 1 - first) + width);
        uint32_t base = data_ + next(Machine::kDataSize - span + 1) - scale * first;
        uint32_t mask = chance(30) ? (1u << next(8)) - 1 : 0;  // or indexed by counter & mask
        if (mask) base = data_ + next(Machine::kDataSize - (scale * mask + width) + 1);
        int row = !mask && depth < 3 && chance(30) ? static_cast<int>(next(8)) : -1;
        int rows = 1 + next(2);
        if (row >= 0) base -= static_cast<uint32_t>(scale * rows * row);
        int y = (x + 1 + next(5)) % 6, z = 0;
        while (z == x || z == y) ++z;
        bool inclusive = chance(50);
        if (row >= 0) {
          line("movl " + r(x) + ", $" + num(row));
          line("movl " + frame(-36) + ", " + r(x));
        }
        line("movl " + r(x) + ", $" + num(first));
        line("movl " + slot + ", " + r(x));
        line(top + ":");
        line("movl " + r(x) + ", " + slot);
        line("cmp " + r(x) + ", $" + num(inclusive ? limit - 1 : limit));
        line(std::string(inclusive ? "jg " : "jge ") + out);
        line("movl " + r(x) + ", " + slot);
        if (mask) {
          line("movl " + r(y) + ", $" + num(mask));
          line("and " + r(x) + ", " + r(y));
        }
        if (row >= 0) {
          line("movl " + r(y) + ", " + frame(-36));
          line("movl " + r(z) + ", $" + num(rows));
          line("mul " + r(y) + ", " + r(z));
          line("add " + r(x) + ", " + r(y));
        }
        line("movl " + r(y) + ", $" + num(scale));
        line("mul " + r(x) + ", " + r(y));
        line("movl " + r(y) + ", $" + hex(base));
        line("add " + r(y) + ", " + r(x));
        constant(z);
        line(std::string(kStores[k]) + " (" + r(y) + "), " + r(z));
        if (row < 0 && chance(50)) body();
        if (row < 0 && !mask && chance(50)) {  // the element back, through the same sum
          static const char* const kLoads[] = {"movbl", "movwl", "movl"};
          // A constant pushed whose word the load does not see: popped
          // back before the load (and pushed over after it), or after it.
          // The index sometimes pushed and popped back into the sum, its
          // word pushed over after the load or left.
          int waits = static_cast<int>(next(3)), through = static_cast<int>(next(3));
          if (waits) line("push $" + num(static_cast<int32_t>(int_value())));
          if (waits == 1) line("pop " + r(z));
          line("movl " + r(x) + ", " + slot);
          line("movl " + r(y) + ", $" + num(scale));
          line("mul " + r(x) + ", " + r(y));
          if (through) line("push " + r(x));
          line("movl " + r(y) + ", $" + hex(base));
          if (through) line("pop " + r(x));
          line("add " + r(y) + ", " + r(x));
          line(std::string(kLoads[k]) + " " + r(y) + ", (" + r(y) + ")");
          if (through == 1) line("push " + r(y) + "\npop " + r(z));
          if (waits == 1) line("push " + r(y) + "\npop " + r(z));
          if (waits == 2) line("pop " + r(z));
        }
        switch (next(3)) {
          case 0:  // the old value into the pointer's register, or another
            line("lea " + r(x) + ", " + slot);
            line("postop " + r(chance(50) ? x : y) + ", (" + r(x) + "), " + num(step));
            break;
          case 1:
            line("movl " + r(x) + ", " + slot);
            line("add " + r(x) + ", $" + num(step));
            line("movl " + slot + ", " + r(x));
            break;
          default:  // the step from a register, the sum stored back
            line("movl " + r(y) + ", $" + num(step));
            line("movl " + r(x) + ", " + slot);
            line("add " + r(x) + ", " + r(y));
            line("movl " + slot + ", " + r(x));
            break;
        }
        line("jmp " + top);
        line(out + ":");
        break;
      }
      case 0: {  // do-while counting down: jne, jg, ja, or jge/jae one lower
        n = n ? n : 1;
        static const char* const kOps[] = {"jne", "jg", "ja", "jge", "jae"};
        int k = next(5);
        line("movl " + r(x) + ", $" + num(k >= 3 ? n - 1 : n));
        line("movl " + slot + ", " + r(x));
        line(top + ":");
        body();
        counter_down(true);
        line(std::string(kOps[k]) + " " + top);
        break;
      }
      case 1: {  // do-while with a zero test of the counter
        n = n ? n : 1;
        static const char* const kOps[] = {"zerob", "zerow", "zerol"};
        line("movl " + r(x) + ", $" + num(n));
        line("movl " + slot + ", " + r(x));
        line(top + ":");
        body();
        counter_down(true);
        line(std::string(kOps[next(3)]) + " " + slot);
        line("jne " + top);
        break;
      }
      case 2: {  // counting up to n against a constant or a register
        n = n ? n : 1;
        static const char* const kOps[] = {"jl", "jb", "jne", "jle", "jbe"};
        int k = next(5), y = (x + 1 + next(5)) % 6;
        line("movl " + r(x) + ", $0");
        line("movl " + slot + ", " + r(x));
        line(top + ":");
        body();
        line("movl " + r(x) + ", " + slot);
        line("add " + r(x) + ", $1");
        line("movl " + slot + ", " + r(x));
        int limit = k >= 3 ? n - 1 : n;
        if (chance(50)) {
          line("cmp " + r(x) + ", $" + num(limit));
        } else {
          line("movl " + r(y) + ", $" + num(limit));
          line("cmp " + r(x) + ", " + r(y));
        }
        line(std::string(kOps[k]) + " " + top);
        break;
      }
      case 3: {  // while with the test at the top and a jump back
        line("movl " + r(x) + ", $" + num(n));
        line("movl " + slot + ", " + r(x));
        line(top + ":");
        switch (next(5)) {
          case 0: line("zerol " + slot + "\nje " + out); break;
          case 1: line("movl " + r(x) + ", " + slot + "\ncmp " + r(x) + ", $0\njle " + out); break;
          case 2: line("movl " + r(x) + ", " + slot + "\ncmp " + r(x) + ", $0\njbe " + out); break;
          case 3: line("movl " + r(x) + ", " + slot + "\ncmp " + r(x) + ", $1\njl " + out); break;
          default: line("movl " + r(x) + ", " + slot + "\ncmp " + r(x) + ", $1\njb " + out); break;
        }
        body();
        if (chance(40)) correction(depth + 1);
        counter_down(true);
        line("jmp " + top);
        line(out + ":");
        break;
      }
      default: {  // counting down in a register the body saves around itself
        n = n ? n : 1;
        line("movl " + r(x) + ", $" + num(n));
        line(top + ":");
        line("push " + r(x));
        body();
        line("pop " + r(x));
        line("sub " + r(x) + ", $1");
        line("jg " + top);
        break;
      }
    }
  }

  void call() {
    if (chance(15)) {  // bounded recursion
      line("push $" + num(next(12)));
      line("call rec");
      return line("add r7, $4");
    }
    int f = function_ + 1 + static_cast<int>(next(4));
    if (f >= functions_) return;
    for (int i = 0; i < args_[f]; ++i)
      line(chance(60) ? "push " + r(src()) : "push $" + num(static_cast<int32_t>(value())));
    std::string name = "f" + num(f);
    int reg = dst();
    switch (next(3)) {
      case 0: line("call " + name); break;
      case 1: line("movl " + r(reg) + ", $" + name + "\ncall " + r(reg)); break;
      default:
        line(".byte 5, " + num(reg) + "\n.long " + name + "\n.byte 37, " +
             num(reg << 4 | next(16)));
        break;
    }
    if (args_[f]) line("add r7, $" + num(4 * args_[f]));
  }

  void trap() {
    uint32_t n = chance(80) ? next(400) : chance(50) ? 0xFE00 | next(64) : next(0xFF00);
    line("trap " + num(n));
  }

  // Instructions the assembler would not write this way.
  void raw() {
    if (chance(40)) return raw_operand();
    static const int kOps[] = {2,  3,  17, 18, 19, 20, 21, 28, 29,
                               30, 58, 62, 68, 69, 72, 84, 85, 91};
    int op = kOps[next(std::size(kOps))];
    bool loads = op >= 17 && op <= 21, stores = op >= 28 && op <= 30;
    int d = dst() + 8 * next(2), s = src() + 8 * next(2);
    if (op == 2) s = dst() + 8 * next(2);  // xchg writes both
    if (loads || stores) {
      int p = dst(), width = op == 19 || op == 20 || op == 29 ? 2 : op == 21 || op == 30 ? 4 : 1;
      pointer(p, width);
      if (loads)
        s = p + 8 * next(2);
      else
        d = p + 8 * next(2);
    }
    if (op == 3 && chance(30)) {  // a constant through opcode 5, junk in the unused nibble
      return line(".byte 5, " + num(next(16) << 4 | d) + "\n.long " +
                  num(static_cast<int32_t>(value())));
    }
    line(".byte " + num(op) + ", " + num(s << 4 | d));
  }

  // Forms with a 32-bit operand and junk in the register nibble they ignore.
  void raw_operand() {
    static const int kOps[] = {4,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                               16, 22, 23, 24, 25, 26, 27, 56, 59, 61};
    int op = kOps[next(std::size(kOps))], junk = next(16), reg = next(6) + 8 * next(2);
    bool abs = (op >= 6 && op <= 10) || (op >= 22 && op <= 24);
    bool frame_op = (op >= 12 && op <= 16) || (op >= 25 && op <= 27);
    bool store_op = op >= 22 && op <= 27;
    int width = op == 8 || op == 9 || op == 14 || op == 15 || op == 23 || op == 26 ? 2
                : op == 10 || op == 16 || op == 24 || op == 27                     ? 4
                                                                                   : 1;
    uint32_t imm = abs ? data_ + next(Machine::kDataSize - width + 1)
                   : frame_op
                       ? static_cast<uint32_t>(store_op ? frame_store(width) : frame_load(width))
                       : int_value();
    // Loads and the immediate forms name rd in the low nibble, stores rs in
    // the high one; an abs store's low nibble and a frame store's are unused.
    int rb = store_op ? (reg % 8 + 8 * next(2)) << 4 | junk : junk << 4 | reg;
    line(".byte " + num(op) + ", " + num(rb) + "\n.long " + num(static_cast<int32_t>(imm)));
  }

  // Straight-line code longer than a block, sometimes longer than a trace;
  // sometimes of instructions whose host code is long enough to fill the
  // room a trace may take before it ends.
  void straight_run() {
    if (chance(20)) {
      for (int i = 0; i < 300 && lines_ <= kMaxLines; ++i) {
        line("enter " + num(4 * next(4)));
        line(chance(50) ? "leave 0" : "pop r0\npush r0\nleave 0");
      }
      return;
    }
    for (int i = 0, n = 70 + next(chance(30) ? 600 : 120); i < n && lines_ <= kMaxLines; ++i) {
      switch (next(5)) {
        case 0: constant(dst()); break;
        case 1: alu(); break;
        case 2: load(); break;
        case 3: store(); break;
        default: line("add " + r(dst()) + ", " + r(src())); break;
      }
    }
  }

  void function(int f) {
    function_ = f;
    frame_ = frame_size();
    line("f" + num(f) + ":");
    line("enter " + num(frame_));
    for (int i = 0, n = 1 + next(8); i < n; ++i) statement(1);
    if (chance(50))
      line("movl r0, " + frame(8));  // the first argument, or the caller's word above it
    line("leave " + num(frame_));
    line("ret");
  }

  // rec(n): n + rec(n - 1), rec(0) = 0.
  void recursive_function() {
    line("rec:\nenter 8\nmovl r0, 8(r6)\ncmp r0, $0\njle rec_done\nsub r0, $1\npush r0\ncall rec");
    line("add r7, $4\nmovl r1, 8(r6)\nadd r0, r1\nrec_done:\nleave 8\nret");
  }

  // The error that ends this program, where the statements put it.
  void failure() {
    int a = dst(), b = dst();
    switch (ending_) {
      case kDivideByZero:
        line("movl " + r(b) + ", $0");
        return line(std::string(chance(50)   ? "div "
                                : chance(50) ? "modu "
                                             : "mod ") +
                    r(a == b ? (a + 1) % 6 : a) + ", " + r(b));
      case kCallNull: return line("movl " + r(a) + ", $0\ncall " + r(a));
      case kStackOverflow:
        switch (next(3)) {
          case 0: return line("push $1000\ncall rec");
          case 1: return line("enter " + num(Machine::kStackSize));
          default: {
            std::string l = label();
            return line(l + ":\npush " + r(src()) + "\njmp " + l);
          }
        }
      case kStackUnderflow:
        return line("movl r7, $" + hex(stack_top_ - 4 * next(2)) +
                    (chance(50) ? "\npop r0" : "\nret"));
      case kInvalidOpcode: return line(".byte " + num(94 + next(162)));
      case kWildAccess: {
        static const char* const kAccesses[] = {
            "movl r0, 0x100",
            "movbl r0, 0xFFFFFFFF",
            "movl 0xF0000000, r1",
            "zerol 0x40",
            "movl start, r0",
            "jmp 0x30",
            "movl r1, $0xF0000000\nmovl r0, (r1)",
            "movl r1, $0xE0000000\ncall r1",
            "movl r1, $0xC0000000\npostincw r0, (r1)",
            "movl r6, $0xC0000000\nmovl r0, 8(r6)",
            "movl r1, $start\npreop r0, (r1), 1",
        };
        return line(kAccesses[next(std::size(kAccesses))]);
      }
      case kExitTrap: return line("trap 65535");
      default: return;
    }
  }

  std::mt19937 rng_;
  Addr data_, stack_top_;
  std::string out_;
  int lines_ = 0, labels_ = 0;
  Ending ending_ = kLeave;
  int functions_ = 0, function_ = -1, frame_ = 96;
  std::vector<int> args_;
};

// The opcodes in `code`, read as one instruction after another.
void note_opcodes(const std::vector<uint8_t>& code, std::bitset<256>& seen) {
  for (size_t i = 0; i < code.size(); i += code[i] < kOpcodeCount ? kOpInfo[code[i]].length : 1)
    seen.set(code[i]);
}

// Sanitizer builds run unoptimised and several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint32_t kSeeds = 1000;
#else
constexpr uint32_t kSeeds = 3000;
#endif

uint32_t env_number(const char* name, uint32_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 0)) : fallback;
}

TEST_F(JitDiff, RandomProgramsAgree) {
  uint32_t first = env_number("ZAV_JIT_DIFF_SEED", 0);
  uint32_t count = first ? 1 : env_number("ZAV_JIT_DIFF_SEEDS", kSeeds);
  first = first ? first : 1;
  std::bitset<256> opcodes;
  std::set<std::string> endings;  // the status and the report of each ending
  // Above 1, code is translated only once hot, and programs with long enough
  // loops go over from the interpreter to translated code while they run.
  const bool eager = jit::hot_threshold() == 1;
  bool any_translated = false;
  for (uint32_t seed = first; seed < first + count; ++seed) {
    Addr at = machine.origin(8192);
    ASSERT_NE(at, 0u);
    ProgramGenerator gen(seed, machine.data(), machine.stack_top());
    std::string source = gen.source();
    Assembled a = assemble(source, at);
    ASSERT_EQ(a.error, "") << "seed " << seed << "\n" << source;
    ASSERT_LE(a.bytes.size(), 8192u) << "seed " << seed;
    ASSERT_TRUE(machine.load(a.bytes, gen.data_bytes()));
    note_opcodes(a.bytes, opcodes);

    Outcome reference;
    std::string diff = compare_engines(machine, Start{}, 100000, &reference);
    ASSERT_EQ(diff, "") << "seed " << seed << " (rerun with ZAV_JIT_DIFF_SEED=" << seed << ")\n"
                        << source << "\n"
                        << machine.listing();
    ASSERT_TRUE(reference.finished) << "seed " << seed << " did not end";
    if (eager) {
      ASSERT_TRUE(machine.translating()) << "seed " << seed << " ran no translated code";
    }
    any_translated = any_translated || machine.translating();
    endings.insert(std::to_string(reference.status) + " " +
                   (reference.reports.empty() ? "" : reference.reports[0]));
  }
  if (count < 1000) return;  // too few programs to expect everything
  EXPECT_TRUE(any_translated) << "no program got hot enough to be translated";
  for (int op = 0; op < kOpcodeCount; ++op)
    EXPECT_TRUE(opcodes[op]) << "never generated: " << kOpInfo[op].name;
  std::string seen;
  for (const std::string& e : endings) seen += "\n  " + e;
  EXPECT_EQ(endings.size(), 7u) << "ended, exit, and the five run-time errors; seen:" << seen;
}

TEST_F(JitDiff, Regressions) {
  const Regression cases[] = {
      // Flag bytes other than 0 and 1, as longjmp copies them from a jump
      // buffer: jl, jge, jb and jae read them as bits.
      {"jl with L = 2", "enter 0\njl yes\nmovl r0, $1\nyes:\nleave 0", {.l = 2}},
      {"jl with Z = 2", "enter 0\njl yes\nmovl r0, $1\nyes:\nleave 0", {.z = 2, .l = 1}},
      {"jge with L = 2", "enter 0\njge yes\nmovl r0, $1\nyes:\nleave 0", {.l = 2}},
      {"jb with B = 2", "enter 0\njb yes\nmovl r0, $1\nyes:\nleave 0", {.b = 2}},
      {"jae with Z = 2", "enter 0\njae yes\nmovl r0, $1\nyes:\nleave 0", {.z = 2, .b = 1}},
      // A run-time error after a compare fused into its jump, before the next
      // compare: the failed context kept the flags from before the compare.
      {"pop past the top after zerol, je",
       "enter 96\nzerol -109(r6)\nje next\nnext:\nmovl r7, ${TOP}\npop r0\ncmp r5, $1",
       {}},
      {"push below the base after cmp, jne",
       "enter 0\ncmp r0, $0\njne next\nnext:\nmovl r7, ${BASE}\npush r0\ncmp r5, $1",
       {}},
      {"enter too large after sub, jl",
       "enter 0\nsub r0, $1\njl next\nnext:\nenter 4096\ncmp r5, $1",
       {}},
      // Flags nothing reads before the next compare are not written, but a
      // pop that may fail counts as a reader: one whose check did not pass.
      {"pop past the top after sub, after a push there passed",
       "enter 0\nmovl r7, ${TOP}\njmp next\nnext:\npush r1\nadd r7, $4\nsub r0, $1\npop r3\n"
       "cmp r5, $1",
       {}},
      // A slice that ends where r1 owes a constant while the pop after it
      // takes back the r1 pushed before: the next slice, taken without
      // leaving, must find r1's host register as the block left it.
      {"slice end between a push and its pop, the register owing a constant",
       "enter 100\nmovl r1, $138\nL0:\npush r1\nmovl r1, $-1077936128\nje L2\njmp L3\nL2:\n"
       "nop\nL3:\npop r1\nsub r1, $1\njg L0\nleave 100",
       {}},
      {"division by zero after cmp, je",
       "enter 0\ncmp r0, $0\nje next\nnext:\nmodu r0, r1\ncmp r5, $1",
       {}},
  };
  for (const Regression& c : cases) {
    Addr at = machine.origin(4096);
    std::string source = c.source;
    for (auto [name, value] : {std::pair{"{TOP}", machine.stack_top()},
                               std::pair{"{BASE}", machine.stack_top() - Machine::kStackSize}})
      if (size_t p = source.find(name); p != std::string::npos)
        source.replace(p, std::strlen(name), std::to_string(value));
    Assembled a = assemble(source, at);
    ASSERT_EQ(a.error, "") << c.what;
    ASSERT_TRUE(machine.load(a.bytes));
    EXPECT_EQ(compare_engines(machine, c.start, 1000), "") << c.what << "\n" << machine.listing();
  }
}

}  // namespace
}  // namespace zav::test
