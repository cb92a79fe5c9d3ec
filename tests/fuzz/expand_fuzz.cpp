// Fuzzes the expander with the input as a compressed file, and checks that
// the input as plain data survives a compression round trip.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/lzw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zav::files;
  uint32_t length = 0;
  Expanded out;
  if (expand_from_memory(data, size, length, out) == ExpandStatus::kOk && out.produced > length)
    std::abort();
  free_expanded(out.data, out.produced);

  std::string packed = compress_to_memory(data, size);
  if (expand_from_memory(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), length,
                         out) != ExpandStatus::kOk ||
      length != size || out.produced != size || (size && std::memcmp(out.data, data, size) != 0))
    std::abort();
  free_expanded(out.data, out.produced);
  return 0;
}
