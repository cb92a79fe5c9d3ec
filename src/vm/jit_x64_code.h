// The translated code's memory, as the translator (jit_x64_trace.cpp) and
// the runner (jit_x64.cpp) share it: what the code hands back on exit, the
// context fields it reaches, and each image's region of code and slots.
//
// Host registers while translated code runs:
//   r8d..r15d  script registers r0..r7 (always zero-extended: every write is
//              a 32-bit operation, so [rbx + r8..r15] addresses script memory)
//   rbx        arena base          rbp  the VmContext
//   esi        instructions left in the slice
//   rsp        the shadow stack of host return points (below)
//   rax, rcx, rdx, xmm0, xmm1  scratch; rdi, rcx, rdx may hold a loop's
//              frame slots (see the translator)
// The flags Z, L, B live in the context's bytes; a conditional jump right
// after the instruction that set them uses the host flags instead, and then
// the bytes are written only on the way that can still read them.
#pragma once

#if defined(__x86_64__)

#include <atomic>
#include <cstdint>

#include "jit_code_common.h"
#include "x64_emit.h"

namespace zav::jit::x64 {

constexpr size_t kTraceRoom = kTraceMax * 96 + 4096;  // host bytes a trace may need

// Script register i lives in host register r8 + i.
inline int vr(int i) { return R8 + (i & 7); }

inline Mem ctx_field(int off) { return Mem{RBP, -1, off}; }

// Slot for one translated (or wanted) pc: the code address jumps go through,
// then a stub that exits asking for the translation.
// A function whose first block starts with its `enter` has a second entry
// past the enter's stack check and the block's charge (`checked`, or
// nullptr): a call whose block already checked the r7 the enter reaches,
// the call's push and r7 before it (which the function's leave and ret
// reach) moves r7 past the new frame itself, charges `charge` with its own
// block, and goes there.
struct Entry {
  std::atomic<uint8_t*> code;
  bool translated;
  uint8_t stub[23];
  uint8_t* checked = nullptr;
  uint32_t charge = 0;
  // Every host return from a call into this code leaves r7 where the
  // call's push found it (see Translator::unbalanced).
  bool balanced = false;
};

using ImageCode = ImageCodeOf<Entry>;

// The shadow stack: a script `call` whose return the host can predict
// calls the callee with a host `call`, so that the host's own return
// prediction serves the script's `ret`, which pops the script's return
// address into edx and returns with a host `ret`. The code there (the
// trace going on after the call) first compares edx with the address it was
// made for, and sends anything else to the region's `returns` routine,
// which looks the address up in the return cache: a frame left behind, or
// taken by a deeper return, is never wrong, only slower. (A trace's own
// mismatch drops every frame first, `unwound`: code that trusts where a
// balanced callee leaves r7 is never returned to from elsewhere.) At the bottom lies
// a sentinel frame whose code puts itself back and goes to `returns` too,
// and above it the further slices this run may take (a dword). Per thread,
// at fixed offsets from the thread pointer: where that dword lies (the exit
// goes back there, dropping every frame) and the lowest rsp a call may push
// a frame below.
constexpr int kShadowMax = 8192;  // frames per run
int32_t shadow_base_off();
int32_t shadow_limit_off();
// Jumps to the script address in edx through the return cache, or leaves
// for the lookup.
void emit_dispatch_edx(Emit& e, ImageCode* ic);

// Host bytes translated so far, all images.
extern std::atomic<uint64_t> g_translated;

// Leaves translated code at `pc` with `kind` (and its argument above the low byte).
void emit_exit(Emit& e, ImageCode* ic, Addr pc, uint32_t kind);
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

}  // namespace zav::jit::x64

#endif
