/*
 * Implements the two shared pieces of the library's bad-pointer rule: the memory-access error and
 * the string walk that never leaves committed memory.
 */
#include "lib_access.h"

#include <cstring>

#include "base/report.h"
#include "vm/dispatch.h"
#include "vm/interp.h"
#include "vm_msg.h"

namespace zav::lib {

// With a current context the script is stopped through runtime_error; otherwise the same message
// is only reported at level 1. Either way the handler gets 0 to return.
int32_t access_error() {
  if (VmContext* ctx = current_context()) {
    runtime_error(ctx, kErrMemoryAccess);
  } else {
    report(1, "%s", vm_msg::kErrMemoryAccess);
  }
  return 0;
}

// The offset from `a` to the first zero byte. Each page is checked for commitment once, then
// memchr scans from `pos` to that page's end. Example: `a` 10 bytes before a page end, no zero
// there, next page uncommitted: the result is 10.
int64_t readable_length(Addr a) {
  if (a >= arena::kLimit || !arena::is_committed(a, 1)) return -1;
  // Each page is checked once and then scanned with memchr.
  uint64_t pos = a;
  while (pos < arena::kLimit && arena::is_committed(static_cast<Addr>(pos), 1)) {
    uint64_t page_end = (pos / arena::kPageSize + 1) * arena::kPageSize;
    const void* hit = std::memchr(arena::g_base + pos, 0, page_end - pos);
    if (hit) return static_cast<const uint8_t*>(hit) - arena::host(a);
    pos = page_end;
  }
  return static_cast<int64_t>(pos - a);
}

}  // namespace zav::lib
