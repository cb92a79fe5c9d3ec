// What the interpreter's two loops share: the byte loop (interp.cpp) and
// the loop over pre-decoded slots (interp_loop_decoded.cpp). Only they
// include it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "interp.h"
#include "interp_decoded.h"

namespace zav::interp_loop {

// The instruction the interpreter is at, for a fault that jumps out of the
// slice and so loses the pc it keeps in a local: the byte loop's pc, or the
// slot of the decoded loop (t_slot, with its table; null while the byte loop
// runs). One store per instruction (per slot): defined here, so no access goes
// through a wrapper, and initial-exec, so it is one instruction. A slot whose
// low bit is set (marked) starts with a constant move the run loop writes
// after the load that may fault: the move counts as done.
__attribute__((tls_model("initial-exec"))) inline thread_local uint32_t t_pc;
__attribute__((tls_model("initial-exec"))) inline thread_local const decoded::Slot* t_slot;
__attribute__((tls_model("initial-exec"))) inline thread_local const decoded::Table* t_table;
inline const decoded::Slot* marked(const decoded::Slot* s) {
  return reinterpret_cast<const decoded::Slot*>(reinterpret_cast<uintptr_t>(s) | 1);
}
// The slices the decoded loop may run on into, and those it has.
__attribute__((tls_model("initial-exec"))) inline thread_local int t_more, t_extra;

extern std::atomic<TrapDispatcher> g_dispatcher;

inline uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint16_t ld16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void st16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

inline float as_float(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline uint32_t as_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Truncation toward zero; NaN and values outside int32 give 0x80000000, as
// the x86 conversion instruction does.
inline uint32_t float_to_int(float f) {
  if (f >= -2147483648.0f && f < 2147483648.0f)
    return static_cast<uint32_t>(static_cast<int32_t>(f));
  return 0x80000000u;
}

// What interpret_cold adds to a slice.
struct Cold {
  int threshold;
  Heat* heat;
  int left;  // instructions the slice still has when it stopped before hot code
};

// Returns true when the slice is over (trap, error, the context stopped
// running, stop flag), false when `count` instructions ran. Stores into the
// decoded part of `watch` (when not null) clear what they overwrote there.
// With `cold` it runs as interpret_cold does: every store is reported to the
// translator, and arrivals at call targets and backward jump targets are
// counted; one that makes its target hot stops the slice there.
bool slice(VmContext* c, int count, decoded::Table* watch, Cold* cold = nullptr);

// The same machine over the pre-decoded slots of the context's image: one
// indirect jump per slot, operands already decoded, fused sequences charged
// as the instructions they stand for. Whatever it does not handle (code
// outside the table, a slot that does not fit in what is left of the slice,
// bytes that do not decode) the byte interpreter above takes over for the
// rest of the slice, so slices end where they always did. Where up to `more`
// slices may follow, it runs on into them (counting those begun in t_extra)
// as long as the stop flag is not set: back to back, slices are one stream
// of instructions, and a slot that straddles the end of one runs as it is.
// It takes up to 16 slices at a time as one budget and looks at the stop
// flag where it takes them: a stop is seen within 16 slices' instructions,
// and a loop pays for neither the flag nor the slices' ends in between.
bool slice_decoded(VmContext* c, decoded::Table* t, int count, int more);

}  // namespace zav::interp_loop
