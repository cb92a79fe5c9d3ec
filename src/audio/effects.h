// The eight effects, in the order of their bits, each reading the parameter
// block scripts pass (little-endian 32-bit fields: floats, and longs where
// the block has them) with that block's ranges and defaults.
#pragma once

#include <cstdint>
#include <memory>

#include "mixer.h"

namespace zav::audio {

enum EffectKind {
  kChorus,
  kCompressor,
  kDistortion,
  kEcho,
  kFlanger,
  kGargle,
  kParamEq,
  kReverb,
  kEffectKinds
};

// Bytes of each kind's parameter block.
constexpr int kEffectBlockBytes[kEffectKinds] = {28, 24, 20, 20, 28, 8, 12, 16};
constexpr int kMaxEffectBlock = 28;

struct EffectBlocks {
  uint8_t bytes[kEffectKinds][kMaxEffectBlock] = {};
};

// The block's values when every one lies in its range.
bool effect_block_valid(EffectKind kind, const uint8_t* block);

// The chain for the set bits of `bits`, in bit order. Each effect takes its
// block; from the first block out of range on, effects keep their defaults.
std::unique_ptr<EffectChain> make_effect_chain(uint32_t bits, const EffectBlocks& blocks, int rate,
                                               int channels);

// One effect with its defaults (nullptr block) or a block's values, for tests.
std::unique_ptr<Effect> make_effect(EffectKind kind, const uint8_t* block, int rate, int channels);

}  // namespace zav::audio
