// Runs one program on both engines, the interpreter and translated code, from
// identical starting states, and compares everything a script or the runtime
// can see afterwards. Used by the differential test and by the fuzz target,
// so it needs nothing from the test framework.
#pragma once

#include <sys/mman.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/report.h"
#include "vm/arena.h"
#include "vm/context.h"
#include "vm/interp.h"
#include "vm/interp_decoded.h"
#include "vm/jit.h"
#include "vm/opcodes.h"
#include "vm/program.h"
#include "vm_msg.h"

namespace zav::test {

// One line per instruction: address, bytes, mnemonic and the raw fields.
inline std::string disassemble(const uint8_t* code, size_t size, Addr origin) {
  std::string out;
  char line[128];
  for (size_t i = 0; i < size;) {
    uint8_t op = code[i];
    size_t len = op < kOpcodeCount ? kOpInfo[op].length : 1;
    if (i + len > size) len = size - i;
    int n = std::snprintf(line, sizeof line, "%08" PRIx32 ": ", static_cast<uint32_t>(origin + i));
    for (size_t k = 0; k < 6; ++k)
      n += std::snprintf(line + n, sizeof line - n, k < len ? "%02x " : "   ",
                         k < len ? code[i + k] : 0);
    uint32_t imm = 0;
    if (op >= kOpcodeCount) {
      std::snprintf(line + n, sizeof line - n, "(invalid %u)\n", op);
    } else {
      const OpInfo& info = kOpInfo[op];
      uint8_t rb = len >= 2 ? code[i + 1] : 0;
      if (len == info.length && info.length >= 5) std::memcpy(&imm, code + i + info.length - 4, 4);
      switch (len == info.length ? info.format : OpFormat::N) {
        case OpFormat::N: std::snprintf(line + n, sizeof line - n, "%s\n", info.mnemonic); break;
        case OpFormat::T:
          std::snprintf(line + n, sizeof line - n, "%s %u\n", info.mnemonic,
                        code[i + 1] | code[i + 2] << 8);
          break;
        case OpFormat::R:
          std::snprintf(line + n, sizeof line - n, "%-7s rd=r%d rs=r%d\n", info.mnemonic, rb & 15,
                        rb >> 4);
          break;
        case OpFormat::I:
          std::snprintf(line + n, sizeof line - n, "%-7s 0x%x\n", info.mnemonic, imm);
          break;
        case OpFormat::RI:
          std::snprintf(line + n, sizeof line - n, "%-7s rd=r%d rs=r%d 0x%x\n", info.mnemonic,
                        rb & 15, rb >> 4, imm);
          break;
      }
    }
    out += line;
    i += len;
  }
  return out;
}

// What the trap dispatcher saw at one trap.
struct TrapSeen {
  uint32_t n, pc;
  uint32_t r[8];
  bool z, l, b;
  bool operator==(const TrapSeen&) const = default;
};

// Sets the translator's hot threshold for a scope.
class HotThreshold {
 public:
  explicit HotThreshold(int n) : saved_(jit::hot_threshold()) { jit::set_hot_threshold(n); }
  ~HotThreshold() { jit::set_hot_threshold(saved_); }
  HotThreshold(const HotThreshold&) = delete;
  HotThreshold& operator=(const HotThreshold&) = delete;

 private:
  int saved_;
};

// Everything a run leaves behind.
struct Outcome {
  bool finished = false;  // the context stopped running within the cap
  int calls = 0;          // of run_slices
  uint8_t status = 0;
  bool stop_flag = false;
  // Flags as truth values: a flag byte other than 0 or 1 (only a jump buffer
  // the script wrote can put one there) reads as set on both engines, but
  // only the interpreter writes it back as 1.
  bool z = false, l = false, b = false;
  uint32_t pc = 0;
  uint32_t r[8] = {};
  std::vector<uint8_t> data;  // the data area, then the image's reference count
  std::vector<uint8_t> stack;
  std::vector<std::string> reports;
  std::vector<TrapSeen> traps;

  // Ended by a load, store or jump outside committed memory. The registers,
  // pc and flags are then neither engine's final word (the fault leaves the
  // interpreter's pc and flags at the slice start and translated code's
  // registers at its last exit), so they are not compared.
  bool faulted() const {
    for (const std::string& r : reports)
      if (r.find(vm_msg::kErrMemoryAccess) != std::string::npos) return true;
    return false;
  }
};

// Initial registers and flag bytes; pc starts at the program, r7 at the top
// of the stack unless `r7` says otherwise.
struct Start {
  uint32_t r[8] = {};
  bool set_r7 = false;
  uint8_t z = 0, l = 0, b = 0;
};

// A program image for many programs in turn, with its data area after the
// code part, and a stack area. Programs go one after another into the code
// part, which is filled with invalid opcodes: running off a program's end is
// an error. Loading a program drops what was translated for the image before,
// as loading a program into a new image would. The data area, the image's
// reference count and the stack are put back before every run. An image is at least 64 KiB, so a
// freed one gives its pages back; the image and the stack each fill whole pages, which are put back
// whole, so a wild store can reach no memory that is not put back.
//
// The code part is read-only while programs run (a store into code faults
// alike on both engines), or, for programs that may change their own code,
// writable and put back before every run as well. Whatever host code puts
// back is reported to the translator, as built-ins report their writes.
class Machine {
 public:
  enum class Code { kReadOnly, kWritable };
  static constexpr uint32_t kCodeSize = 64 * 1024;
  static constexpr uint32_t kDataSize = 4096;
  static constexpr uint32_t kImageSize = kCodeSize + kDataSize;
  // With its reference count, to the end of its last page.
  static constexpr uint32_t kImageBlock =
      (kImageSize + 4 + arena::kPageSize - 1) & ~(arena::kPageSize - 1);
  static constexpr uint32_t kStackSize = 2048;  // the top of a page
  static constexpr uint8_t kFiller = 0xFF;

  explicit Machine(Code code = Code::kReadOnly)
      : writable_(code == Code::kWritable), was_enabled_(jit::enabled()) {
    set_report_sink(&sink_);
    set_report_threshold(2);
    set_trap_dispatcher(record_trap);
    if (!arena::init()) return;
    stack_page_ = arena::alloc_zeroed(arena::kPageSize, arena::kPageSize);
    if (stack_page_) stack_ = stack_page_ + arena::kPageSize - kStackSize;
  }
  ~Machine() {
    release();
    arena::free(stack_page_);
    set_trap_dispatcher(nullptr);
    set_report_sink(nullptr);
    set_report_threshold(0);
    jit::set_enabled(was_enabled_);
    g_stop_flag.store(0);
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Where the next program of up to `size` bytes goes: a fresh image when
  // this one has too little code room left or has used a quarter of its
  // translation region (at least 1 MiB). 0 when no memory could be had.
  Addr origin(uint32_t size) {
    if (!image_ || used_ + size > kCodeSize || jit::translated_bytes(image_) > 256 * 1024) renew();
    return image_ ? image_ + used_ : 0;
  }
  Addr data() const { return data_; }
  Addr stack_top() const { return stack_ + kStackSize; }

  // Puts `code` at origin(code.size()) and `data` (up to kDataSize bytes) in
  // the data area; the program then runs from there.
  bool load(const std::vector<uint8_t>& code, const std::vector<uint8_t>& data = {}) {
    Addr at = origin(static_cast<uint32_t>(code.size()));
    if (!at || !stack_ || !data_) return false;
    protect_code(PROT_READ | PROT_WRITE);
    std::memcpy(arena::host(at), code.data(), code.size());
    jit::forget_image(image_);  // a new program starts with nothing translated or decoded
    decoded::forget(image_);
    if (writable_) std::memcpy(code_init_.data() + (at - image_), code.data(), code.size());
    protect_code(writable_ ? PROT_READ | PROT_WRITE : PROT_READ);
    used_ += (static_cast<uint32_t>(code.size()) + 15) & ~15u;
    program_ = at;
    program_size_ = static_cast<uint32_t>(code.size());
    translated_at_load_ = jit::translated_total();
    data_init_.assign(kDataSize, 0);
    if (!data.empty())
      std::memcpy(data_init_.data(), data.data(), std::min<size_t>(data.size(), kDataSize));
    return true;
  }
  // True once code was translated for the program loaded last: without it a
  // translated run is the interpreter again and a comparison proves nothing.
  bool translating() const { return jit::translated_total() > translated_at_load_; }
  std::string listing() const {
    return disassemble(arena::host(program_), program_size_, program_);
  }

  // Runs the loaded program from `start` on one engine, `per_call` slices a
  // call as a thread loop does, until it stops running or `max_calls` calls
  // have run.
  Outcome run(bool translated, const Start& start, int max_calls, int per_call = 1) {
    const int32_t one = 1;
    std::memcpy(arena::host(image_ + kImageSize), &one, 4);
    put_back(image_ + kCodeSize, data_init_);
    if (writable_) put_back(image_, code_init_);
    std::memset(arena::host(image_ + kImageSize + 4), 0, kImageBlock - kImageSize - 4);
    std::memset(arena::host(stack_page_), 0, arena::kPageSize);
    VmContext& c = ctx_;
    c = VmContext{};
    c.image_base = image_;
    c.image_size = kImageSize;
    c.image_refcount = image_ + kImageSize;
    c.stack_base = stack_;
    c.stack_size = kStackSize;
    c.pc = program_;
    std::memcpy(c.r, start.r, sizeof c.r);
    if (!start.set_r7) c.r[7] = stack_top();
    c.zf = start.z;
    c.lf = start.l;
    c.bf = start.b;

    Outcome o;
    sink_.reports = &o.reports;
    g_traps = &o.traps;
    g_stop_flag.store(0);
    jit::set_enabled(translated);
    while (c.status == kRunning && !g_stop_flag.load() && o.calls < max_calls) {
      run_slices(&c, per_call);
      ++o.calls;
    }
    o.finished = c.status != kRunning || g_stop_flag.load();
    o.status = c.status;
    o.stop_flag = g_stop_flag.load() != 0;
    o.z = c.zf != 0;
    o.l = c.lf != 0;
    o.b = c.bf != 0;
    o.pc = c.pc;
    std::memcpy(o.r, c.r, sizeof o.r);
    const uint8_t* d = arena::host(data_);
    o.data.assign(d, d + kDataSize);
    const uint8_t* count = arena::host(image_ + kImageSize);
    o.data.insert(o.data.end(), count, count + 4);
    o.stack.assign(arena::host(stack_), arena::host(stack_) + kStackSize);
    sink_.reports = nullptr;
    g_traps = nullptr;
    g_stop_flag.store(0);
    return o;
  }

 private:
  struct Sink final : ReportSink {
    std::vector<std::string>* reports = nullptr;
    void show_report(int level, const char* text) override {
      if (reports) reports->push_back(std::to_string(level) + ": " + text);
    }
  };

  // Records the trap and acts like a built-in: r0 gets a result, except that
  // 0xFFFF ends the context as `exit` does and 0xFExx sets the flag bytes from
  // the low bits as a `longjmp` to a buffer the script wrote would.
  static inline std::vector<TrapSeen>* g_traps = nullptr;
  static void record_trap(uint32_t n, VmContext* c) {
    TrapSeen t{n, c->pc, {}, c->zf != 0, c->lf != 0, c->bf != 0};
    std::memcpy(t.r, c->r, sizeof t.r);
    if (g_traps) g_traps->push_back(t);
    if (n == 0xFFFF) {
      c->status = kFailed;
      return;
    }
    if ((n & 0xFF00) == 0xFE00) {
      c->zf = n & 3;
      c->lf = (n >> 2) & 3;
      c->bf = (n >> 4) & 3;
    }
    c->r[0] = n * 0x9E3779B1u ^ c->r[1];
  }

  void protect_code(int prot) {
    if (mprotect(arena::host(image_), kCodeSize, prot) != 0) std::abort();
  }
  // Writes `bytes` back at `at` where they differ, and tells the translator.
  static void put_back(Addr at, const std::vector<uint8_t>& bytes) {
    uint8_t* p = arena::host(at);
    size_t first = 0, end = bytes.size();
    while (first < end && p[first] == bytes[first]) ++first;
    while (end > first && p[end - 1] == bytes[end - 1]) --end;
    if (first == end) return;
    std::memcpy(p + first, bytes.data() + first, end - first);
    jit::note_write(at + static_cast<uint32_t>(first), static_cast<uint32_t>(end - first));
    decoded::note_code_write(at + static_cast<uint32_t>(first), static_cast<uint32_t>(end - first));
  }
  void release() {
    if (!image_) return;
    protect_code(PROT_READ | PROT_WRITE);
    jit::forget_image(image_);
    decoded::forget(image_);
    arena::free(image_);
    image_ = data_ = 0;
  }
  void renew() {
    release();
    if (!arena::init()) return;
    image_ = arena::alloc_zeroed(kImageBlock, arena::kPageSize);
    if (!image_) return;
    data_ = image_ + kCodeSize;
    std::memset(arena::host(image_), kFiller, kCodeSize);
    if (writable_) code_init_.assign(kCodeSize, kFiller);
    protect_code(writable_ ? PROT_READ | PROT_WRITE : PROT_READ);
    used_ = 0;
  }

  const bool writable_;
  Sink sink_;
  bool was_enabled_;
  Addr image_ = 0, stack_page_ = 0, stack_ = 0, data_ = 0;
  uint32_t used_ = 0;
  Addr program_ = 0;
  uint32_t program_size_ = 0;
  uint64_t translated_at_load_ = 0;
  std::vector<uint8_t> data_init_;
  std::vector<uint8_t> code_init_;  // the code part as loaded, when writable
  VmContext ctx_{};
};

inline std::string difference(const Outcome& interp, const Outcome& jit);

// Runs the loaded program on the interpreter a slice at a time, then
// translated: a slice at a time, and again (everything it reaches translated
// already) 64 slices a call, as the thread loop runs it. Returns the first
// difference, "" when none. A translated run gets twice the slices the
// interpreter needed: its slices end early when the next block does not fit,
// but a block is at most 64 instructions, so each runs at least 192 of them.
inline std::string compare_engines(Machine& m, const Start& start, int max_slices,
                                   Outcome* reference = nullptr) {
  Outcome interp = m.run(false, start, max_slices);
  int cap = interp.finished ? 2 * interp.calls + 2 : max_slices;
  std::string diff = difference(interp, m.run(true, start, cap));
  if (diff.empty()) {  // a call runs at most 64 slices and at least one
    diff = difference(interp, m.run(true, start, interp.finished ? cap : max_slices / 64, 64));
    if (!diff.empty()) diff = "(translated, 64 slices a call)\n" + diff;
  }
  if (reference) *reference = std::move(interp);
  return diff;
}

// "" when the two runs agree, else what differs first. Runs that did not
// finish are compared only on the traps both reached: the engines end their
// slices at different instructions.
inline std::string difference(const Outcome& interp, const Outcome& jit) {
  char buf[160];
  auto hex = [&](const char* what, uint32_t a, uint32_t b) {
    std::snprintf(buf, sizeof buf, "%s: interpreter 0x%08x, translated 0x%08x\n", what, a, b);
    return std::string(buf);
  };
  auto trap_text = [&](const TrapSeen& t) {
    std::snprintf(buf, sizeof buf, "trap %u at pc 0x%x r0..r7 %x %x %x %x %x %x %x %x zlb %d%d%d",
                  t.n, t.pc, t.r[0], t.r[1], t.r[2], t.r[3], t.r[4], t.r[5], t.r[6], t.r[7], t.z,
                  t.l, t.b);
    return std::string(buf);
  };
  std::string out;
  size_t common = std::min(interp.traps.size(), jit.traps.size());
  for (size_t i = 0; i < common && out.empty(); ++i)
    if (!(interp.traps[i] == jit.traps[i]))
      out = "trap " + std::to_string(i) + ":\n  interpreter " + trap_text(interp.traps[i]) +
            "\n  translated  " + trap_text(jit.traps[i]) + "\n";
  if (!out.empty() || (!interp.finished && !jit.finished)) return out;
  if (interp.finished != jit.finished)
    return "finished: interpreter " + std::to_string(interp.finished) + " after " +
           std::to_string(interp.calls) + " calls, translated " + std::to_string(jit.finished) +
           " after " + std::to_string(jit.calls) + "\n";
  if (interp.traps.size() != jit.traps.size())
    out += "traps: interpreter " + std::to_string(interp.traps.size()) + ", translated " +
           std::to_string(jit.traps.size()) + "\n";
  if (interp.status != jit.status) out += hex("status", interp.status, jit.status);
  if (interp.stop_flag != jit.stop_flag) out += hex("stop flag", interp.stop_flag, jit.stop_flag);
  if (interp.reports != jit.reports) {
    out += "reports:\n";
    for (const std::string& r : interp.reports) out += "  interpreter " + r + "\n";
    for (const std::string& r : jit.reports) out += "  translated  " + r + "\n";
  }
  if (!interp.faulted()) {
    if (interp.pc != jit.pc) out += hex("pc", interp.pc, jit.pc);
    for (int i = 0; i < 8; ++i)
      if (interp.r[i] != jit.r[i])
        out += hex(("r" + std::to_string(i)).c_str(), interp.r[i], jit.r[i]);
    if (interp.z != jit.z || interp.l != jit.l || interp.b != jit.b)
      out += hex("flags zlb", interp.z << 8 | interp.l << 4 | interp.b,
                 jit.z << 8 | jit.l << 4 | jit.b);
  }
  auto bytes = [&](const char* what, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (a[i] != b[i]) {
        std::snprintf(buf, sizeof buf, "%s byte %zu: interpreter 0x%02x, translated 0x%02x\n", what,
                      i, a[i], b[i]);
        out += buf;
        return;
      }
  };
  bytes("data", interp.data, jit.data);
  bytes("stack", interp.stack, jit.stack);
  if (!out.empty()) {
    std::snprintf(buf, sizeof buf,
                  "interpreter ended with status %d at pc 0x%x after %zu traps%s\n", interp.status,
                  interp.pc, interp.traps.size(), interp.traps.empty() ? "" : ", the last:");
    out += buf;
    if (!interp.traps.empty()) out += "  " + trap_text(interp.traps.back()) + "\n";
  }
  return out;
}

}  // namespace zav::test
