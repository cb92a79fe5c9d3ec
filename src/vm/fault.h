// Catching a script's wild pointers.
//
// Every script address lies inside the arena's reservation, so a load, store
// or jump outside committed memory raises SIGSEGV on an arena address. The
// script's own code (interpreted or translated) runs under a FaultGuard:
// such a fault then jumps back to where the guard was entered instead of
// killing the process. Faults anywhere else go to the previous handler.
//
//   FaultGuard guard;
//   fault::enter(&guard);
//   if (_setjmp(guard.env) == 0) {
//     ... touch script memory ...
//     fault::leave(&guard);
//   } else {
//     ... guard.addr is the faulting script address; the guard is already left ...
//   }
//
// The jump skips destructors and unlock calls between the two points, so the
// guarded code must hold no lock or object it would have to release: the
// interpreter and the translated code, which touch script memory directly.
//
// Built-in handlers are C++ code with destructors and never run under a
// guard of their own: they reach script memory only through the checked
// accessors of script_memory.h. The dispatcher runs each inside a
// BuiltinNet, a last resort for a handler that touches memory it did not
// check anyway (a bug, or a block freed by another thread between check and
// use). A fault on an arena address inside the net does not jump: the
// signal handler lends a zero page at the faulting page (arena.h), raises the
// stop flag and lets the access run again, so the built-in finishes normally
// on harmless data; leaving the net gives the pages back and reports whether
// anything was caught, which the dispatcher turns into the script's
// memory-access error. At most kPages pages are lent at once per call: the
// next fault first gives back the oldest, so a handler sweeping a large wild
// range still ends, a page at a time. While a page is lent, other script
// threads see it as zeros instead of faulting; the stop flag ends them at
// their next slice. Faults the net cannot serve (outside the arena, or on a
// page that stays faulting while committed) go to the previous handler.
#pragma once

#include <setjmp.h>

#include <cstddef>
#include <cstdint>

#include "arena.h"

namespace zav {

struct FaultGuard {
  jmp_buf env;
  FaultGuard* prev;
  Addr addr;  // the faulting script address, after a fault
  // After a fault: the host pc and the host registers translated code keeps
  // the script registers in (x86-64 r8..r15, ARM64 x19..x26), so the error
  // can say where it happened. Zero on hosts without a translator.
  uintptr_t host_pc;
  uint32_t host_r8[8];
};

struct BuiltinNet {
  static constexpr int kPages = 16;
  BuiltinNet* prev;
  FaultGuard* outer;       // the guard in force when the net was entered
  uint32_t pages[kPages];  // lent pages, oldest first from `first` (a ring)
  int first, count;
  uint32_t faults;             // faults caught
  uint32_t committed_fault;    // page of the last fault on a committed page, or ~0
  uint32_t committed_retries;  // faults on it in a row
};

namespace fault {

// Called once by arena::init().
void install_handler();

// Faults inside this host range (translated script code, jit.h) count as
// the script's own too: such code only runs on a script's behalf.
void set_code_range(const void* lo, size_t size);
// A fault of translated code in the arena (`in_guard`: in its guards) asks
// `find` where the access goes on: a nonzero host pc resumes there (an
// access whose 32-bit script sum wrapped, or one that left stores owed, on
// its way back to the interpreter), zero makes it an ordinary fault. Called
// in the signal handler.
void set_wrap_finder(uintptr_t (*find)(uintptr_t host_pc, bool in_guard));
void enter(FaultGuard* guard);
void leave(FaultGuard* guard);

// Around one built-in handler (the dispatcher's). Leaving gives back every
// page the net lent and returns the number of faults it caught.
void enter_net(BuiltinNet* net);
uint32_t leave_net(BuiltinNet* net);
// Faults every net has caught since start-up: a built-in that keeps the rule
// never adds to it.
uint64_t net_catches();

}  // namespace fault
}  // namespace zav
