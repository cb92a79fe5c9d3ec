// What a built-in handler sees: the script address of its first argument
// word. Argument k is the 32-bit word at args + 4k; strings and buffers are
// script addresses, floats their bit patterns. The handler returns one word.
//
// Script memory. A handler touches memory at an address a script gave (an
// argument, a word read from script memory, the argument words themselves)
// only through the accessors below and those of script_memory.h, never
// through arena::host: nothing a script passes can make a handler fault.
// Memory the runtime allocated and keeps for itself (plane pixels and colour
// tables, regex result blocks) may be used directly, as scripts cannot free
// it; a field a script can overwrite there (a plane's bitmap header) is never
// trusted as an address or a size.
//
// A bad pointer. A built-in whose result has a failure value (0 of the
// rectangle, key-frame, regex, palette, plane and file built-ins, -1 of
// pack_read, 1 of strlwr...) returns that value. One with none (the mem…
// copies, strlen, strcpy, sprintf, crc…) calls memory_error() and returns;
// the dispatcher then stops the script with its memory-access error, as the
// same pointer dereferenced by the script itself would. Either way the
// handler returns normally: its destructors run, its locks are released.
//
// Handlers run one at a time under the built-in lock, inside the
// dispatcher's last-resort net (fault.h): a fault the rule above should have
// prevented still ends as the memory-access error, without unwinding.
#pragma once

#include <cstdint>
#include <cstring>

#include "arena.h"
#include "script_memory.h"

namespace zav {

using BuiltinHandler = int32_t (*)(Addr args);

// Argument word k. The dispatcher checks the words of fixed-count rows
// before the call; a word that is not committed anyway (past a variadic
// call's words, a stack pointer gone wild) reads as 0 and records the
// memory error.
inline uint32_t arg_u32(Addr args, int k) {
  uint32_t v = 0;
  if (!script_read(args + 4 * static_cast<uint32_t>(k), &v, 4)) memory_error();
  return v;
}
inline int32_t arg_i32(Addr args, int k) { return static_cast<int32_t>(arg_u32(args, k)); }
inline float arg_f32(Addr args, int k) {
  uint32_t u = arg_u32(args, k);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
// Argument words [0, n) at once; false, with the memory error recorded, when
// they are not all committed.
inline bool arg_words(Addr args, uint32_t* out, int n) {
  if (script_read(args, out, 4 * static_cast<uint32_t>(n))) return true;
  memory_error();
  return false;
}
// A float result is returned as its bit pattern, rounded to single precision.
inline int32_t float_result(float f) {
  int32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

}  // namespace zav
