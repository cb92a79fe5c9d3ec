// Checked access to script memory for code acting on a script's behalf.
// Every helper refuses (returns false) instead of touching memory that is not
// committed, so built-ins can fail cleanly on a wild pointer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "arena.h"

namespace zav {

// [a, a + len) lies in committed script memory (len 0 is always fine).
inline bool script_range_ok(Addr a, uint32_t len) { return arena::is_committed(a, len); }

bool script_read(Addr a, void* out, uint32_t len);
bool script_write(Addr a, const void* in, uint32_t len);

// Reads the zero-terminated byte string at `a` (at most `max` bytes before
// the terminator); false if it runs into uncommitted memory or past `max`.
bool script_read_cstring(Addr a, std::string& out, uint32_t max = 0xFFFFFFFFu);

// Length of the zero-terminated string at `a`, or -1 when it is not
// terminated inside committed memory.
int64_t script_strlen(Addr a);

}  // namespace zav
