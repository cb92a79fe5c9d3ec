// Catching a script's wild pointers.
//
// Every script address lies inside the arena's reservation, so a load, store
// or jump outside committed memory raises SIGSEGV on an arena address. Code
// that touches script memory on a script's behalf runs under a FaultGuard:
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
// guarded code must hold no lock or object it would have to release; a
// built-in that takes locks enters a guard of its own after taking them.
#pragma once

#include <setjmp.h>

#include <cstddef>

#include "arena.h"

namespace zav {

struct FaultGuard {
  jmp_buf env;
  FaultGuard* prev;
  Addr addr;  // the faulting script address, after a fault
};

namespace fault {

// Called once by arena::init().
void install_handler();

// Faults inside this host range (translated script code, jit.h) count as
// the script's own too: such code only runs on a script's behalf.
void set_code_range(const void* lo, size_t size);
void enter(FaultGuard* guard);
void leave(FaultGuard* guard);

}  // namespace fault
}  // namespace zav
