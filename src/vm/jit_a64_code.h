// The ARM64 translated code's memory, as the translator (jit_a64_trace.cpp)
// and the runner (jit_a64.cpp) share it: what the code hands back on exit,
// the context fields it reaches, and each image's region of code and slots.
//
// Host registers while translated code runs:
//   w19..w26  script registers r0..r7 (every write is a 32-bit operation, so
//             [x27, wN, uxtw] addresses script memory)
//   x27       arena base          x28  the VmContext
//   w12       instructions left in the slice
//   w13       further slices this call may run
//   x14       the image's region (its return cache)
//   x15       the image's header
//   w8        kStoreReach - the image base, for the store check
//   w0        the exit's kind; w9..w11, w16, w17 scratch
// The flags Z, L, B live in the context's bytes; a conditional jump right
// after the instruction that set them uses the host flags instead, and then
// the bytes are written only on the way that can still read them.
#pragma once

#if defined(__aarch64__)

#include <atomic>
#include <cstdint>

#include "a64_emit.h"
#include "jit_code_common.h"

namespace zav::jit::a64 {

constexpr size_t kTraceRoom = kTraceMax * 160 + 8192;  // host bytes a trace may need

// Host registers of the translated code.
constexpr int kBase = 27, kCtx = 28, kBudget = 12, kSlices = 13, kRegion = 14, kHeader = 15,
              kReach = 8, kKind = 0;
// Scratch: an address, two values, two constants.
constexpr int kT0 = 9, kT1 = 10, kT2 = 11, kK0 = 16, kK1 = 17;
// Script register i lives in host register w19 + i.
inline int vr(int i) { return 19 + (i & 7); }

// Slot for one translated (or wanted) pc: the code address jumps go through,
// then a stub that exits asking for the translation.
struct Entry {
  std::atomic<uint8_t*> code;
  bool translated;
  uint32_t stub[6];
};

using ImageCode = ImageCodeOf<Entry>;

// Host bytes translated so far, all images.
extern std::atomic<uint64_t> g_translated;

// Leaves translated code at `pc` with `kind` (and its argument above the low byte).
void emit_exit(A64Emit& e, ImageCode* ic, Addr pc, uint32_t kind);
// Makes code written in [from, to) (executable view) safe to run.
void flush_code(uint8_t* from, uint8_t* to);
// The slot of `pc`, made with its stub on first request; nullptr when the
// region is full.
Entry* entry_for(ImageCode* ic, Addr pc);
// Whether any bit of [from, to) is set in a set of an image's bytes.
bool any_bit(const std::vector<uint64_t>& bits, int64_t from, int64_t to);
// Records that translations rely on the bytes [pc, pc + len) of the image.
void note_source(ImageCode* ic, Addr pc, uint32_t len);
// After a translation: the span stores compare with, and the global bounds.
void publish_span(ImageCode* ic);

// Translates the trace starting at `start` (which has no code yet) and
// publishes its block starts. Returns the code for `start`, or nullptr when
// the region is full or `start` lies outside the image. Caller holds the
// translation lock.
uint8_t* translate(ImageCode* ic, Addr start, const Rewrites* rewrites);

}  // namespace zav::jit::a64

#endif
