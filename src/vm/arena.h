// The script address space.
//
// Scripts hold 32-bit addresses and do arithmetic on them, so every byte a
// script can name lives in one reserved region of 4 GiB (the arena): a script
// address is an offset into it, and the host pointer is base + address.
//
//   0x00000000 .. 0x0000FFFF   never mapped: address 0 and small offsets fault
//   0x00010000 .. top          blocks handed out by the allocator below
//   top        .. 0xFFFF0000   reserved, not committed
//   0xFFFF0000 .. 4 GiB + 64K  never mapped, so base + any 32-bit address plus
//                              an unaligned word never leaves the reservation
//
// Memory is committed as the allocator grows and large free blocks are given
// back to the system, so an access outside committed memory faults; fault.h
// turns such faults into script errors. Block bookkeeping lives in host
// memory, where no wild script store can corrupt it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zav {

using Addr = uint32_t;  // a script address

namespace arena {

constexpr Addr kFirst = 0x10000;     // lowest address a block can have
constexpr Addr kLimit = 0xFFFF0000;  // blocks end at or below this
constexpr uint64_t kReserved = (1ull << 32) + 0x10000;
// Never committed address space on either side of the reservation: the x86-64
// translator forms `base + sign-extended index * scale + disp` in 64 bits
// (scale at most 4, |disp| under 2 GiB), which differs from the script's
// wrapping 32-bit sum only when it lands outside [base, base + kReserved);
// it then lands here and faults, and the fault handler takes the script back
// to the interpreter (fault.h).
constexpr uint64_t kGuardBelow = 10ull << 30;
constexpr uint64_t kGuardAbove = 8ull << 30;
// Memory is committed and protected this many bytes at a time: a whole
// number of the kernel's pages. x86-64 kernels use 4 KiB pages; ARM64 ones
// 4, 16 (Raspberry Pi 5, Apple machines) or 64 KiB, all served by the largest.
#if defined(__aarch64__)
constexpr uint32_t kPageSize = 65536;
#else
constexpr uint32_t kPageSize = 4096;
#endif

// The host address of script address 0; valid after init().
inline uint8_t* g_base = nullptr;

// Reserves the region and installs the fault handler. Idempotent and
// thread-safe; false only when the system refuses the reservation.
bool init();

inline uint8_t* host(Addr a) { return g_base + a; }
template <typename T>
inline T* host_as(Addr a) {
  return reinterpret_cast<T*>(g_base + a);
}

// True when `p` points into the reservation; `to_addr` maps it back.
inline bool contains(const void* p) {
  auto u = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(g_base);
  return u >= b && u - b < kReserved;
}
// True when `p` lies in the guards around the reservation.
inline bool in_guard(const void* p) {
  auto u = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(g_base);
  return g_base && u - (b - kGuardBelow) < kGuardBelow + kReserved + kGuardAbove && !contains(p);
}
inline Addr to_addr(const void* p) {
  return static_cast<Addr>(reinterpret_cast<const uint8_t*>(p) - g_base);
}

// Allocation. Alignment is a power of two; at least 16 is always given.
// Every function returns 0 on failure (out of space, size 0 or too large).
Addr alloc(uint32_t size, uint32_t align = 16);
Addr alloc_zeroed(uint32_t size, uint32_t align = 16);
// Grows or shrinks in place when it can, else moves the contents. Address 0
// allocates; size 0 frees and returns 0. On failure the old block is kept.
Addr realloc(Addr a, uint32_t size);
// False (and nothing happens) when `a` is not the address of a live block,
// so a double free or a wild free is harmless.
bool free(Addr a);
// Usable size of a live block, 0 for any other address.
uint32_t size_of(Addr a);

// One bit per committed page, kept by the allocator; here so that the
// checks below are inline (built-ins make them on every argument).
constexpr size_t kPageWords = (kReserved / kPageSize + 63) / 64;
inline std::atomic<uint64_t> g_committed[kPageWords];

inline bool page_committed(uint64_t page) {
  return g_committed[page >> 6].load(std::memory_order_relaxed) & (1ull << (page & 63));
}

// True when every byte of [a, a + len) is committed (readable and writable).
// Built-ins acting for a script use this before touching its memory.
inline bool is_committed(Addr a, uint32_t len) {
  if (len == 0) return true;
  uint64_t end = uint64_t{a} + len;
  if (end > kLimit) return false;
  for (uint64_t p = a / kPageSize; p <= (end - 1) / kPageSize; ++p)
    if (!page_committed(p)) return false;
  return true;
}

// Scratch pages, for the fault handler's last-resort net around built-ins
// (fault.h). A page of the reservation that is not committed can be lent: a
// zero page, readable and writable, is mapped there until it is given back,
// and the page is then inaccessible again exactly as before. A lent page does
// not count as committed (is_committed is false, statistics are unchanged),
// and the allocator never commits it: an allocation that needs it fails as
// out of memory until it is given back, so code still running on the lent
// page can never write into a block handed out meanwhile. Both calls are
// safe inside a signal handler; `page` is an address / kPageSize.
enum class Lend { kLent, kAlreadyLent, kCommitted, kFailed };
Lend lend_scratch_page(uint32_t page);
void return_scratch_page(uint32_t page);
bool is_lent(uint32_t page);

struct Stats {
  uint64_t committed;  // bytes of the arena backed by memory
  uint64_t in_use;     // bytes in live blocks
  uint32_t blocks;     // live blocks
};
Stats stats();

}  // namespace arena
}  // namespace zav
