// The bits of a NaN that float arithmetic makes, the same on every host:
// scripts can store a float and look at its bits, so what one machine's
// instructions would leave there cannot decide them. x86-64's scalar
// instructions are the rule: a NaN operand comes back quieted (bit 22 set,
// sign and payload kept), the first one when several are, signaling or not;
// a NaN made from numbers (inf - inf, 0 * inf, 0 / 0, sqrt(-1)) is the
// negative default 0xFFC00000. ARM64 prefers a signaling operand to the
// first and makes 0x7FC00000; a compiler may swap the operands of an add.
// Used by the interpreter, the compiler's constant folding and the float
// built-ins; the translators emit the same rule.
#pragma once

#include <cstdint>
#include <cstring>

namespace zav {

constexpr uint32_t kDefaultNan = 0xFFC00000u;

inline bool is_nan_bits(uint32_t u) { return (u & 0x7FFFFFFFu) > 0x7F800000u; }

// `result` of an operation on the floats with bits a then b.
inline uint32_t float_op_result(uint32_t a, uint32_t b, float result) {
  uint32_t r;
  std::memcpy(&r, &result, 4);
  if (result == result) return r;
  if (is_nan_bits(a)) return a | 0x00400000u;
  if (is_nan_bits(b)) return b | 0x00400000u;
  return kDefaultNan;
}

// `result` of a function of the float with bits x, computed in double: a
// NaN it makes from a number is the default one; one it returns for a NaN
// argument is the argument quieted on every host already (or, for fabs,
// with its sign cleared) and kept.
inline uint32_t float_fn_result(uint32_t x, float result) {
  uint32_t r;
  std::memcpy(&r, &result, 4);
  return result != result && !is_nan_bits(x) ? kDefaultNan : r;
}

}  // namespace zav
