// Microsoft ADPCM: one block to 16-bit PCM. A block holds, per channel, a
// predictor index, a delta and two starting samples (fields interleaved by
// channel), then 4-bit codes, high nibble first, alternating channels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wave.h"

namespace zav::audio {

// Decodes the block at `block` (`info.block_align` bytes) into
// `info.samples_per_block` interleaved frames at `out`. False for a block
// whose predictor index names no coefficient pair of the format; `out` is
// then silence.
bool decode_adpcm_block(const WaveInfo& info, const uint8_t* block, int16_t* out);

}  // namespace zav::audio
