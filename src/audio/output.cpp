#include "output.h"

#include <atomic>

namespace zav::audio {
namespace {

std::atomic<PullMix> g_sources[kPullSlots];
std::atomic<int> g_rate{0};

}  // namespace

void set_pull_source(PullSlot slot, PullMix mix) {
  g_sources[slot].store(mix, std::memory_order_release);
}

void mix_pull_sources(float* bus, int frames) {
  for (auto& s : g_sources)
    if (PullMix mix = s.load(std::memory_order_acquire)) mix(bus, frames);
}

void set_output_rate(int rate) { g_rate.store(rate, std::memory_order_relaxed); }
int output_rate() { return g_rate.load(std::memory_order_relaxed); }

}  // namespace zav::audio
