/*
 * Keeps the registry of pull players in atomics, so the device's pull can read the slots, the held
 * flag and the rate without a lock while any thread sets them.
 */
#include "output.h"

#include <atomic>

namespace zav::audio {
namespace {

std::atomic<PullMix> g_sources[kPullSlots];
std::atomic<int> g_rate{0};
std::atomic<bool> g_held{false};

}  // namespace

void set_pull_source(PullSlot slot, PullMix mix) {
  g_sources[slot].store(mix, std::memory_order_release);
}

void set_players_held(bool held) { g_held.store(held, std::memory_order_relaxed); }
bool players_held() { return g_held.load(std::memory_order_relaxed); }

void mix_pull_sources(float* bus, int frames) {
  // While held, nothing is added, so each player's clock stands still.
  if (g_held.load(std::memory_order_relaxed)) return;
  for (auto& s : g_sources)
    if (PullMix mix = s.load(std::memory_order_acquire)) mix(bus, frames);
}

void set_output_rate(int rate) { g_rate.store(rate, std::memory_order_relaxed); }
int output_rate() { return g_rate.load(std::memory_order_relaxed); }

}  // namespace zav::audio
