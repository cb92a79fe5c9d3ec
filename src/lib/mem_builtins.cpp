// The copies take n as an unsigned count. A range that is not committed is
// the script's memory-access error (these built-ins have no failure value);
// nothing is touched then. Overlapping copies are always done as moves: the
// host's memcpy must never see overlap.
#include "mem_builtins.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "vm/builtin.h"
#include "vm/script_heap.h"

namespace zav {
namespace bi {

int32_t malloc_(Addr args) { return static_cast<int32_t>(heap_alloc(arg_u32(args, 0))); }

int32_t free_(Addr args) { return heap_free(arg_u32(args, 0)) ? 1 : 0; }

int32_t memcpy_(Addr args) { return memmove_(args); }

int32_t memmove_(Addr args) {
  uint32_t n = arg_u32(args, 2);
  uint8_t* dst = script_span_w(arg_u32(args, 0), n);
  const uint8_t* src = script_span(arg_u32(args, 1), n);
  if (!dst || !src) return memory_error();
  if (n) std::memmove(dst, src, n);
  return 1;
}

int32_t memset_(Addr args) {
  uint32_t n = arg_u32(args, 2);
  uint8_t* dst = script_span_w(arg_u32(args, 0), n);
  if (!dst) return memory_error();
  if (n) std::memset(dst, static_cast<uint8_t>(arg_u32(args, 1)), n);
  return 1;
}

int32_t memcmp_(Addr args) {
  uint32_t n = arg_u32(args, 2);
  const uint8_t* a = script_span(arg_u32(args, 0), n);
  const uint8_t* b = script_span(arg_u32(args, 1), n);
  if (!a || !b) return memory_error();
  if (n == 0) return 0;
  int r = std::memcmp(a, b, n);  // unsigned bytes
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int32_t memswap(Addr args) {
  Addr a = arg_u32(args, 0), b = arg_u32(args, 1);
  uint32_t n = arg_u32(args, 2);
  uint8_t* p = script_span_w(a, n);
  uint8_t* q = script_span_w(b, n);
  if (!p || !q) return memory_error();
  bool overlap = a < b + uint64_t{n} && b < a + uint64_t{n};
  if (overlap) {
    // Byte by byte from the start: overlapping swaps give exactly that result.
    for (uint32_t i = 0; i < n; ++i) std::swap(p[i], q[i]);
    return 1;
  }
  uint8_t tmp[256];
  for (uint32_t i = 0; i < n; i += sizeof tmp) {
    uint32_t k = n - i < sizeof tmp ? n - i : static_cast<uint32_t>(sizeof tmp);
    std::memcpy(tmp, p + i, k);
    std::memcpy(p + i, q + i, k);
    std::memcpy(q + i, tmp, k);
  }
  return 1;
}

}  // namespace bi
}  // namespace zav
