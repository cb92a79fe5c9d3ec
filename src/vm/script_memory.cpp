/*
 * Holds the out-of-line checked accessors: a per-thread error flag that built-ins raise and the
 * dispatcher collects, page-walking scans that find how far committed memory or a terminated
 * string reaches, and a write path that drops translated and decoded code over the written bytes.
 */
#include "script_memory.h"

#include <algorithm>

#include "interp_decoded.h"
#include "jit.h"

namespace zav {
namespace {
// Per thread, so a built-in on one script thread never marks an error for another.
thread_local bool t_memory_error = false;
}

int32_t memory_error() {
  t_memory_error = true;
  return 0;
}

bool take_memory_error() {
  bool e = t_memory_error;
  t_memory_error = false;
  return e;
}

uint32_t script_committed_prefix(Addr a, uint32_t max) {
  // Advances a page at a time while each page is committed, and clamps the result to min(a + max,
  // kLimit); e.g. with 0x1000-byte pages, a = 0x1FF0 and the page at 0x2000 uncommitted, the
  // result is 0x10.
  uint64_t end = std::min<uint64_t>(uint64_t{a} + max, arena::kLimit), pos = a;
  while (pos < end && arena::is_committed(static_cast<Addr>(pos), 1))
    pos = (pos / arena::kPageSize + 1) * arena::kPageSize;
  return static_cast<uint32_t>(std::min(pos, end) - std::min<uint64_t>(a, end));
}

bool script_string(Addr a, ScriptString& s) {
  if (a >= arena::kLimit || !arena::is_committed(a, 1)) return false;
  // Each page is checked once and then scanned with memchr.
  uint64_t pos = a;
  while (pos < arena::kLimit && arena::is_committed(static_cast<Addr>(pos), 1)) {
    uint64_t page_end = (pos / arena::kPageSize + 1) * arena::kPageSize;
    if (const void* hit = std::memchr(arena::g_base + pos, 0, page_end - pos)) {
      s = {a, arena::host(a),
           static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - arena::host(a)), true};
      return true;
    }
    pos = page_end;
  }
  // No terminator came before uncommitted memory or the arena limit, so len covers all that was
  // scanned.
  s = {a, arena::host(a), static_cast<uint32_t>(pos - a), false};
  return true;
}

int64_t script_strlen(Addr a) {
  ScriptString s;
  return script_string(a, s) && s.terminated ? int64_t{s.len} : -1;
}

bool script_read_cstring(Addr a, std::string& out, uint32_t max) {
  int64_t n = script_strlen(a);
  if (n < 0 || n > max) return false;
  out.assign(reinterpret_cast<const char*>(arena::host(a)), static_cast<size_t>(n));
  return true;
}

uint8_t* script_span_w(Addr a, uint64_t len) {
  uint8_t* p = script_span(a, len);
  if (p) {  // the script may run these bytes as code
    jit::note_write(a, static_cast<uint32_t>(len));
    decoded::note_code_write(a, static_cast<uint32_t>(len));
  }
  return p;
}

bool script_write(Addr a, const void* in, uint32_t len) {
  uint8_t* p = script_span_w(a, len);
  if (p && len) std::memcpy(p, in, len);
  return p != nullptr;
}

}  // namespace zav
