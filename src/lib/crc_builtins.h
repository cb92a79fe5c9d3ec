// The checksum built-ins.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::bi {

// p data, length -> 0xFFFF0000 | CRC-16 (poly 0x1021, init 0xFFFF, final
// complement taken on the whole word, so the upper half is always set).
int32_t crc16(Addr args);
// p data, length -> CRC-32/BZIP2 (poly 0x04C11DB7, MSB first, init and final
// complement 0xFFFFFFFF).
int32_t crc32(Addr args);

}  // namespace zav::bi
