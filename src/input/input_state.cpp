#include "input_state.h"

#include <mutex>

namespace zav::input {
namespace {

// The host writes at the head while a script thread reads at the tail, and a
// full ring moves the tail from the writer's side, so both ends share a lock.
std::mutex g_ring_lock;
uint8_t g_ring[kTypedRingSize];
int g_head = 0;
int g_tail = 0;

}  // namespace

void typed_put(uint8_t byte) {
  std::lock_guard lock(g_ring_lock);
  g_ring[g_head] = byte;
  g_head = (g_head + 1) % kTypedRingSize;
  if (g_head == g_tail) g_tail = (g_tail + 1) % kTypedRingSize;
}

bool typed_get(uint8_t& byte) {
  std::lock_guard lock(g_ring_lock);
  if (g_head == g_tail) return false;
  byte = g_ring[g_tail];
  g_tail = (g_tail + 1) % kTypedRingSize;
  return true;
}

void typed_clear() {
  std::lock_guard lock(g_ring_lock);
  g_head = g_tail = 0;
}

int typed_count() {
  std::lock_guard lock(g_ring_lock);
  return (g_head - g_tail + kTypedRingSize) % kTypedRingSize;
}

}  // namespace zav::input
