// Both checksums run most significant bit first from their own tables. The
// tables are built once rather than at each call: the results are the same.
#include "crc_builtins.h"

#include <array>

#include "vm/builtin.h"

namespace zav {
namespace {

template <typename T, T kPoly>
constexpr std::array<T, 256> msb_table() {
  constexpr int kTop = sizeof(T) * 8 - 1;
  std::array<T, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    T r = static_cast<T>(i << (kTop - 7));
    for (int b = 0; b < 8; ++b) r = static_cast<T>((r >> kTop) & 1 ? (r << 1) ^ kPoly : r << 1);
    t[i] = r;
  }
  return t;
}

constexpr auto kCrc16 = msb_table<uint16_t, 0x1021>();
constexpr auto kCrc32 = msb_table<uint32_t, 0x04C11DB7>();

// The data bytes, or nullptr when they are not all committed. A length of
// zero or less is no data.
const uint8_t* data_of(Addr args, uint32_t& len) {
  int32_t n = arg_i32(args, 1);
  len = n > 0 ? static_cast<uint32_t>(n) : 0;
  return script_span(arg_u32(args, 0), len);  // never read for len 0
}

}  // namespace

namespace bi {

// A bad data pointer is the script's memory-access error: there is no
// failure value, every word is a possible checksum.
int32_t crc16(Addr args) {
  uint32_t len;
  const uint8_t* p = data_of(args, len);
  if (!p) return memory_error();
  uint16_t r = 0xFFFF;
  for (uint32_t i = 0; i < len; ++i) r = static_cast<uint16_t>((r << 8) ^ kCrc16[(r >> 8) ^ p[i]]);
  return static_cast<int32_t>(~static_cast<uint32_t>(r));
}

int32_t crc32(Addr args) {
  uint32_t len;
  const uint8_t* p = data_of(args, len);
  if (!p) return memory_error();
  uint32_t r = 0xFFFFFFFF;
  for (uint32_t i = 0; i < len; ++i) r = (r << 8) ^ kCrc32[(r >> 24) ^ p[i]];
  return static_cast<int32_t>(~r);
}

}  // namespace bi
}  // namespace zav
