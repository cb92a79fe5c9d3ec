#include "script_memory.h"

#include "jit.h"

namespace zav {

bool script_read(Addr a, void* out, uint32_t len) {
  if (!script_range_ok(a, len)) return false;
  std::memcpy(out, arena::host(a), len);
  return true;
}

bool script_write(Addr a, const void* in, uint32_t len) {
  if (!script_range_ok(a, len)) return false;
  std::memcpy(arena::host(a), in, len);
  jit::note_write(a, len);  // the script may run these bytes as code
  return true;
}

int64_t script_strlen(Addr a) {
  // Walk page by page: each page is checked once, then scanned with memchr.
  uint64_t pos = a;
  while (pos < arena::kLimit) {
    uint64_t page_end = (pos / arena::kPageSize + 1) * arena::kPageSize;
    if (!arena::is_committed(static_cast<Addr>(pos), 1)) return -1;
    const void* hit = std::memchr(arena::g_base + pos, 0, page_end - pos);
    if (hit) return static_cast<const uint8_t*>(hit) - (arena::g_base + a);
    pos = page_end;
  }
  return -1;
}

bool script_read_cstring(Addr a, std::string& out, uint32_t max) {
  int64_t n = script_strlen(a);
  if (n < 0 || n > max) return false;
  out.assign(reinterpret_cast<const char*>(arena::host(a)), static_cast<size_t>(n));
  return true;
}

}  // namespace zav
