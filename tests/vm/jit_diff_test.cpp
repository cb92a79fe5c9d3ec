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
#include "slot_loop.h"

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
        static const char* const kStores[] = {"movb", "movw", "movl"};
        n = n ? n : 1;
        int k = next(3), width = 1 << k, scale = 1 << next(3), step = 1 + next(2);
        int first = chance(30) ? -static_cast<int>(next(4)) : static_cast<int>(next(3));
        int limit = first + n;  // the counter stays below it
        uint32_t span = static_cast<uint32_t>(scale * (limit - 1 - first) + width);
        uint32_t base = data_ + next(Machine::kDataSize - span + 1) - scale * first;
        uint32_t mask = chance(30) ? (1u << next(8)) - 1 : 0;  // or indexed by counter & mask
        if (mask) base = data_ + next(Machine::kDataSize - (scale * mask + width) + 1);
        int y = (x + 1 + next(5)) % 6, z = 0;
        while (z == x || z == y) ++z;
        bool inclusive = chance(50);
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
        line("movl " + r(y) + ", $" + num(scale));
        line("mul " + r(x) + ", " + r(y));
        line("movl " + r(y) + ", $" + hex(base));
        line("add " + r(y) + ", " + r(x));
        constant(z);
        line(std::string(kStores[k]) + " (" + r(y) + "), " + r(z));
        if (chance(50)) body();
        if (chance(50)) {
          line("lea " + r(x) + ", " + slot);
          line("postop " + r(y) + ", (" + r(x) + "), " + num(step));
        } else {
          line("movl " + r(x) + ", " + slot);
          line("add " + r(x) + ", $" + num(step));
          line("movl " + slot + ", " + r(x));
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

class JitDiff : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!jit::supported()) GTEST_SKIP() << "no translator on this host";
    ASSERT_TRUE(arena::init());
  }
  Machine machine;
};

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

// Cases the random programs found, small enough to read. {TOP} and {BASE}
// stand for the ends of the stack area.
struct Regression {
  const char* what;
  const char* source;
  Start start;
};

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

// Runs each program on both engines with translation on first use, after a
// few arrivals and at the process's threshold; {DATA} stands for the data
// area. Every program reaches some loop head or function more than 64
// times. `ended`: each must end normally, not only end.
template <size_t N>
void compare_as_it_gets_hot(Machine& machine, const std::pair<const char*, const char*> (&cases)[N],
                            bool ended) {
  const int process_threshold = jit::hot_threshold();
  for (int hot : {1, 3, process_threshold}) {
    HotThreshold scope(hot);
    for (const auto& [what, text] : cases) {
      Addr at = machine.origin(4096);  // first: it may make a new image and data area
      std::string source = text;
      for (size_t p; (p = source.find("{DATA}")) != std::string::npos;)
        source.replace(p, 6, std::to_string(machine.data()));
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
TEST_F(JitDiffWritable, StoresCheckedAtALoopsEntryStillMeetTheCodeAndTheCounter) {
  const struct {
    const char* what;
    const char* store;
    std::string first, bound, scale, base;
    std::string step = "1", rounds = "100", middle = "";
    bool writes_code = true;
    std::string index = "movl r2, -24(r6)";  // what the store is indexed by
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
  };
  HotThreshold at_once(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Addr at = machine.origin(4096);
    auto fill = [&](Addr imm) {
      std::string source =
          "enter 16\nmovl r5, r6\ncall target\nmovl r1, $" + c.first +
          "\nmovl -24(r6), r1\nmovl r1, $0\nmovl -28(r6), r1\njmp top\n"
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
            std::pair{"{JUMP}", imm - machine.data() - 1}})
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

}  // namespace
}  // namespace zav::test
