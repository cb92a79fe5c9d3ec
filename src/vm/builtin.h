// What a built-in handler sees: the script address of its first argument
// word. Argument k is the 32-bit word at args + 4k; strings and buffers are
// script addresses, floats their bit patterns. The handler returns one word.
//
// Handlers run under the built-in lock and under a fault guard, so a bad
// argument address becomes the script's memory-access error; still, every
// handler checks the script pointers it is given (script_memory.h) and fails
// with its own result where the platform would have.
#pragma once

#include <cstdint>
#include <cstring>

#include "arena.h"

namespace zav {

using BuiltinHandler = int32_t (*)(Addr args);

inline uint32_t arg_u32(Addr args, int k) {
  uint32_t v;
  std::memcpy(&v, arena::host(args + 4 * static_cast<uint32_t>(k)), 4);
  return v;
}
inline int32_t arg_i32(Addr args, int k) { return static_cast<int32_t>(arg_u32(args, k)); }
inline float arg_f32(Addr args, int k) {
  uint32_t u = arg_u32(args, k);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
// A float result is returned as its bit pattern, rounded to single precision.
inline int32_t float_result(float f) {
  int32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

}  // namespace zav
