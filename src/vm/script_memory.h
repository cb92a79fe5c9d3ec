// Checked access to script memory for code acting on a script's behalf:
// built-in handlers, the formatter, the thread and program-flow built-ins.
// Nothing here touches memory that is not committed, and nothing else may
// touch memory at an address a script gave (builtin.h states the rule).
//
// The checks only answer: a built-in whose result has a failure value
// returns that value when one refuses. A built-in with no failure value calls
// memory_error() and returns; the dispatcher then stops the script with its
// memory-access error, as the same wild pointer dereferenced by the script
// itself would have.
//
// A pointer or view handed out is valid while the handler runs: scripts free
// memory only through built-ins, which run one at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "arena.h"

namespace zav {

// ---- the running built-in's memory-access error ----

// Records the error for the built-in running on this thread; returns 0 for
// the handler to return.
int32_t memory_error();
// Whether one was recorded since the last call, clearing it (the dispatcher's).
bool take_memory_error();

// ---- checks ----

// [a, a + len) lies in committed script memory (len 0 is always fine). The
// length is 64-bit so that sums never wrap.
inline bool script_range_ok(Addr a, uint64_t len) {
  return len == 0 ||
         (a + len <= arena::kLimit && arena::is_committed(a, static_cast<uint32_t>(len)));
}

// The host address of [a, a + len), or nullptr when it is not all committed.
// For len 0 a pointer that must not be dereferenced.
inline uint8_t* script_span(Addr a, uint64_t len) {
  return script_range_ok(a, len) ? arena::host(a) : nullptr;
}

// Bytes of [a, a + max) that are committed from `a` on, without a gap.
uint32_t script_committed_prefix(Addr a, uint32_t max);

inline bool script_read(Addr a, void* out, uint32_t len) {
  const uint8_t* p = script_span(a, len);
  if (p && len) std::memcpy(out, p, len);
  return p != nullptr;
}
// For writing: as script_span, and translated code made from those bytes is
// dropped, since a script may run what a built-in writes.
uint8_t* script_span_w(Addr a, uint64_t len);
bool script_write(Addr a, const void* in, uint32_t len);

// The string at `a`: its bytes up to the terminator, or up to the end of
// committed memory when no terminator comes first (`terminated` says which).
struct ScriptString {
  Addr addr = 0;
  uint8_t* p = nullptr;
  uint32_t len = 0;
  bool terminated = false;
};
// False when `a` itself is not committed.
bool script_string(Addr a, ScriptString& s);

// Length of the zero-terminated string at `a`, or -1 when it is not
// terminated inside committed memory.
int64_t script_strlen(Addr a);

// Reads the zero-terminated byte string at `a` (at most `max` bytes before
// the terminator); false if it runs into uncommitted memory or past `max`.
bool script_read_cstring(Addr a, std::string& out, uint32_t max = 0xFFFFFFFFu);

}  // namespace zav
