// The slice interpreter: runs up to 255 instructions of one context.
#pragma once

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "context.h"
#include "vm_msg.h"

namespace zav {

// Set by run-time errors, dispatch errors and "stop all scripts"; while it is
// set every slice ends at once and every thread loop ends.
inline std::atomic<int32_t> g_stop_flag{0};

// Run-time errors in code order; their texts are in vm.msg.
enum RuntimeError : int {
#define X(name) name,
  ZAV_RUNTIME_ERRORS(X)
#undef X
};

// Reports the error at level 1, fails the context (status 2) and sets the
// stop flag. The report names the place (the context's pc, which is past the
// start of the failing instruction) and the calls that led there.
void runtime_error(VmContext* ctx, RuntimeError error);
// The same where the context's pc and registers are not the failing
// instruction's (a fault): `pc` past its start, the frame and stack registers.
void runtime_error_at(VmContext* ctx, RuntimeError error, Addr pc, uint32_t frame, uint32_t sp);

// `trap n` calls this with the 16-bit built-in number and the calling
// context, whose pc is already past the trap. Until one is installed, traps
// do nothing. nullptr restores that.
using TrapDispatcher = void (*)(uint32_t n, VmContext* ctx);
void set_trap_dispatcher(TrapDispatcher dispatcher);

// Runs at most 255 instructions of `ctx`; returns early after a trap, when the
// context stops running, or when the stop flag is set. A fault on script
// memory during the slice (including inside the trap dispatcher, unless it
// guards itself or, as the built-in dispatcher does, runs in a BuiltinNet of
// fault.h) becomes kErrMemoryAccess. Always returns 1.
int run_slice(VmContext* ctx);

// Up to `count` slices back to back, as a thread loop that has nothing else
// to do between them would run them: stops after a slice that ended early
// (trap, the context stopped running, stop flag). Saves the per-slice entry
// cost where slices are short (translated code). Returns the slices started.
int run_slices(VmContext* ctx, int count);

// Instructions executed per slice.
constexpr int kSliceLength = 255;

// The interpreter itself, for the translator (jit.h), which falls back on it:
// runs at most `count` instructions of `ctx` (unguarded) and returns true when
// the slice is over (trap, error, the context stopped running, stop flag).
bool interpret(VmContext* ctx, int count);
// Arrivals at the call targets and loop heads of one image, for the
// translator to tell hot code: a target counts in the counter its address
// hashes to (two that share one only get hot sooner).
struct Heat {
  static constexpr int kBits = 14;
  static constexpr size_t kBytes = sizeof(std::atomic<uint16_t>) << kBits;

  // The counters are mapped at the first arrival, as fresh zero pages that
  // are touched only where a target hashes to: an image whose code is soon
  // hot (or never runs) costs no 32 KiB of zeroing at its load. Without
  // memory every target counts in one counter.
  class Counts {
   public:
    Counts() = default;
    Counts(const Counts&) = delete;
    Counts& operator=(const Counts&) = delete;
    ~Counts() {
      if (auto* c = p_.load(std::memory_order_relaxed)) munmap(c, kBytes);
    }
    std::atomic<uint16_t>& operator[](uint32_t i) {
      std::atomic<uint16_t>* c = p_.load(std::memory_order_acquire);
      if (!c) c = map();
      return c == &fallback_ ? fallback_ : c[i];
    }
    // Empty until the first arrival: clearing untouched counters maps nothing.
    std::atomic<uint16_t>* begin() { return p_.load(std::memory_order_acquire); }
    std::atomic<uint16_t>* end() {
      std::atomic<uint16_t>* c = begin();
      return c == &fallback_ ? c + 1 : c ? c + (size_t{1} << kBits) : nullptr;
    }

   private:
    std::atomic<uint16_t>* map() {
      void* m = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      auto* fresh = m == MAP_FAILED ? &fallback_ : static_cast<std::atomic<uint16_t>*>(m);
      std::atomic<uint16_t>* seen = nullptr;
      if (p_.compare_exchange_strong(seen, fresh, std::memory_order_acq_rel)) return fresh;
      if (fresh != &fallback_) munmap(fresh, kBytes);  // another thread mapped them first
      return seen;
    }
    std::atomic<std::atomic<uint16_t>*> p_{nullptr};
    std::atomic<uint16_t> fallback_{0};
  };
  Counts count;
};
// Counts one arrival at `pc`; true once it has been reached `threshold`
// times (at most 65535).
bool arrive(Heat& heat, Addr pc, int threshold);

// The interpreter as the tier below translated code (jit.h): runs at most
// `count` instructions of `ctx` as interpret() does, reports each store to
// the translator (jit::note_write) and counts arrivals at call targets and at
// the targets of backward jumps in `heat`. The arrival that makes a target
// hot stops it before the target, ctx->pc there, with *left set to the
// instructions the slice still has; otherwise *left is -1. Returns true when
// the slice is over.
bool interpret_cold(VmContext* ctx, int count, int threshold, Heat& heat, int* left);
// Calls the installed trap dispatcher.
void dispatch_trap(uint32_t n, VmContext* ctx);

}  // namespace zav
