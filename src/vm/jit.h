// Script code translated into host machine code.
//
// On x86-64 and ARM64 the instructions of a program image run as native code,
// translated a trace at a time (straight-line code up to a jump, call, return
// or trap) once they are hot. Until then the interpreter runs them and counts
// arrivals at call targets and loop heads (interpret_cold); the arrival that
// makes one hot leaves the interpreter there, so a long loop is translated
// while it runs and goes on in translated code from its head. Translated
// code that reaches code not translated yet counts an arrival there too.
// The translated code keeps r0..r7 in host registers, reaches script memory
// through the arena's base, checks the stack exactly as the interpreter does
// and leaves through one exit that writes the context back. Whatever it does
// not translate (fmod, invalid opcodes, code outside the image) the
// interpreter runs, one instruction at a time.
//
// A slice still runs at most 255 instructions: each translated block charges
// its length before it starts, and a block that no longer fits ends the slice
// early, at the block's first instruction. (On x86-64 a loop charges at its
// head what each round runs whichever way it goes, and only the blocks some
// rounds skip charge their own.) So the slice boundaries differ from the
// interpreter's; everything a script can compute does not.
//
// A program may write into its own code, which the interpreter sees at once:
// translated code notices its stores into bytes its image's code was
// translated from, the interpreter's stores are looked at when it stands in
// for translated code, and built-ins report what they write (note_write).
// The image's translations are then dropped and made again from the new
// bytes; threads running the dropped code leave it at their next slice.
// (Translated code does not look for its stores into another image's code,
// such as that of the program beneath a `call`.)
//
// Translated code is never writable where it runs (jit_x64.cpp, jit_a64.cpp).
#pragma once

#include <cstdint>

#include "context.h"

namespace zav::jit {

// True when this build can translate (x86-64, ARM64).
bool supported();

// On by default where supported; the environment variable ZAV_JIT=0 turns it
// off at start, and tests switch between the two engines with this.
bool enabled();
void set_enabled(bool on);

// Arrivals that make code hot (1: translate everything on first use). The
// environment variable ZAV_JIT_HOT=n sets it at start; tests set it too.
int hot_threshold();
void set_hot_threshold(int n);

// Up to `slices` slices of `ctx` (at most 65535), as run_slices does them;
// runs inside its fault guard. Between slices the translated code goes on by
// itself unless the stop flag is set. Returns the slices started.
int run(VmContext* ctx, int slices);

// The image at `base` is being freed: its translations are dropped.
void forget_image(Addr base);

// Host code wrote [a, a + len) of script memory on a script's behalf (the
// checked writes of script_memory.h call this): translations made from those
// bytes are dropped.
void note_write(Addr a, uint32_t len);

// The fault guard around run() caught a fault: what run() could not undo on
// its way out is undone here.
void after_fault();

// The script pc of the instruction whose translated code holds the host
// address `host_pc` (a fault's), and what to add to the host register that
// holds r7 there for the script's r7; false when no translated code holds it.
bool script_pc_at(uintptr_t host_pc, Addr* pc, int32_t* r7_lag);

// Bytes of host code translated so far for the image at `base` (0 when none,
// even when its region exists); for tests and benchmarks.
size_t translated_bytes(Addr base);
// Bytes of host code translated so far in the process, for every image.
uint64_t translated_total();

}  // namespace zav::jit
