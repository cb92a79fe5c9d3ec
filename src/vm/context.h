// One execution context of the script machine: a running program activation
// on one script thread. Scripts see its exact bytes (setjmp copies it into a
// 64-byte jump buffer), so the layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "arena.h"

namespace zav {

enum ContextStatus : uint8_t {
  kRunning = 0,
  kEnded = 1,   // main returned, or a thread function returned
  kFailed = 2,  // run-time error, dispatch error, or exit
};

struct VmContext {
  int32_t owner;        // script thread slot (0..31) running this context
  uint8_t status;       // ContextStatus
  uint8_t zf;           // last comparison: equal / tested value zero
  uint8_t lf;           // last comparison: less (signed or float)
  uint8_t bf;           // last comparison: below (unsigned)
  Addr pc;              // next instruction byte
  Addr image_refcount;  // the image's shared reference count (int32)
  Addr image_base;
  Addr stack_base;  // lowest address of this context's stack area
  uint32_t image_size;
  uint32_t stack_size;
  uint32_t r[8];  // r0 result, r1..r5 preserved, r6 frame, r7 stack
};

static_assert(sizeof(VmContext) == 64);
static_assert(offsetof(VmContext, status) == 4);
static_assert(offsetof(VmContext, pc) == 8);
static_assert(offsetof(VmContext, image_refcount) == 12);
static_assert(offsetof(VmContext, image_base) == 16);
static_assert(offsetof(VmContext, stack_base) == 20);
static_assert(offsetof(VmContext, image_size) == 24);
static_assert(offsetof(VmContext, stack_size) == 28);
static_assert(offsetof(VmContext, r) == 32);

}  // namespace zav
