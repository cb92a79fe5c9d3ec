// The translated code's memory as both translators (x86-64, ARM64) lay it
// out, shared by each one's runner and trace translator: what the code hands
// back on exit, the context fields it reaches, and each image's region of
// code and slots. The slot of a pc (Entry) holds a stub in the host's own
// instructions, so each translator's header defines it and names its
// ImageCode as ImageCodeOf<Entry>.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "context.h"
#include "interp.h"

namespace zav::jit {

// ---- exits: what the translated code hands back to run() ----

enum ExitKind : uint32_t {
  kExitBudget = 0,     // the next block does not fit in the slice
  kExitLookup = 1,     // pc has no code yet
  kExitTrap = 2,       // argument: the built-in number; pc is past the trap
  kExitEnded = 3,      // the context ended normally
  kExitError = 4,      // argument: the run-time error
  kExitInterpret = 5,  // the interpreter runs the instruction at pc
  kExitStore = 6,      // the store at pc may meet translated bytes
};

// Context fields the code reaches through its context register.
constexpr int kOffZ = offsetof(VmContext, zf);
constexpr int kOffL = offsetof(VmContext, lf);
constexpr int kOffB = offsetof(VmContext, bf);
constexpr int kOffPc = offsetof(VmContext, pc);
constexpr int kOffStackBase = offsetof(VmContext, stack_base);
constexpr int kOffStackSize = offsetof(VmContext, stack_size);
constexpr int kOffR = offsetof(VmContext, r);

constexpr int kBlockMax = 64;   // instructions charged at once (must fit a slice)
constexpr int kTraceMax = 512;  // instructions per translation
constexpr int kRetCacheSize = 4096;

// A store of up to 4 bytes from this far below the image can reach its
// first byte.
constexpr uint32_t kStoreReach = 3;

// Read by translated code, after the return cache.
struct Header {
  // kStoreReach + the end of the image's translated bytes (as an offset from
  // the image base); 0 while there are none. A store at address a may meet
  // them when a - (base - kStoreReach) < span.
  std::atomic<uint32_t> span;
  std::atomic<uint32_t> stale;  // nonzero once the code is dropped
};
constexpr size_t kHeaderOffset = kRetCacheSize * 8;
constexpr size_t kCodeOffset = kHeaderOffset + 64;

template <typename Entry>
struct ImageCodeOf {
  Addr base = 0;
  uint32_t size = 0;
  uint8_t* lo = nullptr;                     // region start: the return cache (executable view)
  uint8_t* end = nullptr;                    // next free code byte
  uint8_t* limit = nullptr;                  // lowest slot
  uint8_t* hi = nullptr;                     // region end
  ptrdiff_t w = 0;                           // to the writable view
  uint8_t* enter = nullptr;                  // the entry routine
  uint8_t* exit = nullptr;                   // the common exit
  uint8_t* returns = nullptr;                // a return nothing predicted (x86-64)
  uint8_t* unwound = nullptr;                // the same, dropping every frame first
  uint8_t* traces = nullptr;                 // where translated traces start
  std::unordered_map<Addr, Entry*> entries;  // executable-view addresses
  // One bit per image byte that some translation was made from, up to the
  // highest such byte.
  std::vector<uint64_t> seen;
  Heat heat;  // arrivals counted while the code is not hot yet
  // Per translated instruction, in the order of the code: the offset of its
  // host code from `lo`, its script pc and how far the script's r7 is from
  // the host register holding it there (the x86-64 translator moves only a
  // lag for pushes and pops inside a block). Only a fault's report reads it.
  struct HostPc {
    uint32_t off;
    Addr pc;
    int32_t r7_lag = 0;
  };
  std::vector<HostPc> host_pcs;
  // Accesses whose 32-bit script sum may have wrapped (x86-64): a fault of
  // the access at offset `at` from `lo` in the arena's guards goes on at
  // `resume`, the script's way back to the interpreter. The fault handler
  // reads them without a lock while the translator appends, so they live in
  // chunks that never move, in code order, and `wrap_count` is stored after
  // the entries it covers. An access that leaves stores owed (`owes`: see
  // x64::Emit::deferred) goes on at `resume` after any fault in the arena,
  // whose stub writes them.
  struct Wrap {
    uint32_t at, resume;
    bool owes = false;
  };
  static constexpr uint32_t kWrapChunk = 4096, kWrapChunks = 64;
  std::unique_ptr<Wrap[]> wrap_chunks[kWrapChunks];
  std::atomic<uint32_t> wrap_count{0};
  bool dropped = false;  // the region's memory is given back
  // run() calls using this code right now. Left alone when the record is
  // reused: a thread that found it through a stale memo may still count
  // itself in and out (see acquire).
  std::atomic<int> users{0};

  template <typename T>
  T* wr(T* x) const {
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(x) + w);
  }
  std::atomic<uint64_t>* ret_cache() const {
    return wr(reinterpret_cast<std::atomic<uint64_t>*>(lo));
  }
  Header* header_x() const { return reinterpret_cast<Header*>(lo + kHeaderOffset); }
  Header* header() const { return wr(header_x()); }
  bool stale() const { return header()->stale.load(std::memory_order_relaxed) != 0; }

  bool wrap_room(size_t more) const { return wrap_count.load() + more <= kWrapChunk * kWrapChunks; }
  // Publishes a trace's wrapped accesses, before its code can run; the
  // caller made sure of the room. Under the translators' lock.
  void add_wraps(const std::vector<Wrap>& add) {
    uint32_t n = wrap_count.load(std::memory_order_relaxed);
    for (const Wrap& x : add) {
      auto& chunk = wrap_chunks[n / kWrapChunk];
      if (!chunk) chunk = std::make_unique<Wrap[]>(kWrapChunk);
      chunk[n++ % kWrapChunk] = x;
    }
    wrap_count.store(n, std::memory_order_release);
  }
  // Where a wrapped access at `host_pc` goes on after its fault (`in_guard`:
  // in the arena's guards), or 0 when no wrapped access is there or the
  // fault is the script's own. Safe in a signal handler.
  uintptr_t wrap_resume(uintptr_t host_pc, bool in_guard) const {
    uintptr_t base = reinterpret_cast<uintptr_t>(lo);
    if (host_pc < base || host_pc - base >= static_cast<uintptr_t>(hi - lo)) return 0;
    auto off = static_cast<uint32_t>(host_pc - base);
    uint32_t low = 0, high = wrap_count.load(std::memory_order_acquire);
    while (low < high) {
      uint32_t mid = low + (high - low) / 2;
      const Wrap& x = wrap_chunks[mid / kWrapChunk][mid % kWrapChunk];
      if (x.at == off) return in_guard || x.owes ? base + x.resume : 0;
      if (x.at < off)
        low = mid + 1;
      else
        high = mid;
    }
    return 0;
  }
};

// Bytes of an image written after translations were made from them: once,
// and again after that ("hot"). Hot bytes are left to the interpreter from
// then on, so a program that keeps rewriting some of its code pays an exit
// for each write instead of a translation. Kept across drops of the image's
// code; forgotten with the image.
struct Rewrites {
  std::vector<uint64_t> once, hot;
};

}  // namespace zav::jit
