// Handles for scripts: small table indices with a generation, never host
// pointers. A handle names slot (h & 0xFF) - 1 while its generation (the
// bits above) matches the slot's, so a handle that was closed, or never
// given out, finds nothing even after its slot is reused. Handles are always
// positive, so 0 and -1 stay free for failure.
#pragma once

#include <cstdint>
#include <memory>

namespace zav::files {

template <typename T, int N>
class HandleTable {
  static_assert(N >= 1 && N <= 255, "the slot lives in the handle's low byte");

 public:
  // The new handle, or 0 when every slot is taken (`item` is then dropped).
  int32_t add(std::unique_ptr<T> item) {
    for (int i = 0; i < N; ++i) {
      if (slots_[i].item) continue;
      slots_[i].generation = (slots_[i].generation + 1) & 0x7FFFFF;
      slots_[i].item = std::move(item);
      return static_cast<int32_t>(slots_[i].generation << 8 | static_cast<uint32_t>(i + 1));
    }
    return 0;
  }
  // The item of a live handle, else nullptr.
  T* get(int32_t handle) {
    Slot* s = slot(handle);
    return s ? s->item.get() : nullptr;
  }
  // Removes a live handle's item and hands it over; nullptr for any other value.
  std::unique_ptr<T> take(int32_t handle) {
    Slot* s = slot(handle);
    return s ? std::move(s->item) : nullptr;
  }
  // Calls `fn` on every item, emptying the table.
  template <typename Fn>
  void drain(Fn&& fn) {
    for (Slot& s : slots_)
      if (s.item) fn(std::move(s.item));
  }
  bool full() const {
    for (const Slot& s : slots_)
      if (!s.item) return false;
    return true;
  }

 private:
  struct Slot {
    std::unique_ptr<T> item;
    uint32_t generation = 0;
  };
  Slot* slot(int32_t handle) {
    if (handle <= 0) return nullptr;
    uint32_t h = static_cast<uint32_t>(handle), index = (h & 0xFF) - 1;
    if (index >= static_cast<uint32_t>(N) || !slots_[index].item) return nullptr;
    return slots_[index].generation == h >> 8 ? &slots_[index] : nullptr;
  }
  Slot slots_[N];
};

}  // namespace zav::files
