// The regex engine on arbitrary patterns and subjects: input is the pattern,
// a zero byte, then the subject (up to the next zero). Compilation must fail
// cleanly or succeed, and every match must end within its limits with spans
// inside the subject.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/rex_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  size_t plen = zero ? static_cast<size_t>(zero - data) : size;
  const uint8_t* subject = zero ? zero + 1 : data + size;
  size_t rest = data + size - subject;
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(subject, 0, rest));
  uint32_t slen = static_cast<uint32_t>(end ? end - subject : rest);

  zav::rex::Program prog;
  if (!zav::rex::compile(data, plen, prog)) return 0;
  std::vector<uint32_t> spans(2 * (prog.groups + 1));
  for (bool fold : {false, true}) {
    if (zav::rex::match(prog, subject, slen, fold, spans.data()) != zav::rex::kMatched) continue;
    for (size_t k = 0; k < spans.size(); k += 2) {
      if (spans[k] == zav::rex::kUnset) continue;
      if (spans[k] > slen || spans[k + 1] > slen) std::abort();
    }
    if (spans[0] > spans[1]) std::abort();
  }
  return 0;
}
