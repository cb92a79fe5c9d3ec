// Shared by the script-library families: reading script strings and failing
// on a bad script pointer.
//
// Bad-pointer rule for the whole library. A built-in whose result already
// has a failure value (0 of the rectangle built-ins, free, the regex and
// key-frame built-ins, 0 or non-zero of the case-changing ones) gives that
// value for a pointer outside committed memory. A built-in with no failure
// value (the mem… copies, strlen, strcpy, sprintf, crc…) stops the script
// with its memory-access error, exactly as the same wild pointer dereferenced
// by the script itself would. Nothing outside committed memory is touched
// either way.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::lib {

// Stops the calling script with its memory-access error; returns 0 for the
// handler to return. Without a current context (a handler called directly)
// it only reports.
int32_t access_error();

// Bytes of the string at `a` before its terminator, or up to the end of
// committed memory when no terminator comes first; -1 when `a` itself is not
// committed. String walks of the library use this, so they never leave
// committed memory.
int64_t readable_length(Addr a);

// [a, a + len) is committed. `len` is 64-bit so that sums never wrap.
inline bool range_ok(Addr a, uint64_t len) {
  if (len == 0) return true;
  if (a + len > arena::kLimit) return false;
  return arena::is_committed(a, static_cast<uint32_t>(len));
}

}  // namespace zav::lib
