// What every file built-in does with its script arguments: strings read
// through the checked accessors, and script buffers filled or drained piece
// by piece, so that only the bytes that really move must lie in the
// script's memory and a wild buffer becomes the script's memory error.
#pragma once

#include <cstdint>
#include <string>

#include "vm/builtin.h"
#include "vm/script_memory.h"

namespace zav::files {

// Longest path a script may pass; anything longer is no file name.
constexpr uint32_t kMaxScriptPath = 4096;

// The zero-terminated string at `a`; false for address 0, memory that is not
// the script's, or more than `max` bytes.
inline bool script_string(Addr a, std::string& out, uint32_t max = kMaxScriptPath) {
  return a != 0 && script_read_cstring(a, out, max);
}

// The bytes at `offset` from `a` in script memory. A range past the end of
// the address space is handed to the accessor as one it refuses.
inline Addr script_at(Addr a, uint64_t offset, uint32_t len) {
  uint64_t at = uint64_t{a} + offset;
  return at + len > arena::kLimit ? static_cast<Addr>(arena::kLimit) : static_cast<Addr>(at);
}
inline bool put_script(Addr a, uint64_t offset, const void* src, uint32_t len) {
  return script_write(script_at(a, offset, len), src, len);
}
inline bool get_script(Addr a, uint64_t offset, void* dst, uint32_t len) {
  return script_read(script_at(a, offset, len), dst, len);
}

// [a, a + len) is the script's committed memory; the built-ins using it
// return their failure value otherwise.
inline bool script_block(Addr a, uint32_t len) { return script_range_ok(a, len); }

}  // namespace zav::files
