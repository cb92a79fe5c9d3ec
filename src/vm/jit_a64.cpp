// The ARM64 translator behind jit.h: the region of code each image gets,
// and running translated code. The layout the code relies on is in
// jit_a64_code.h, the translation of one trace in jit_a64_trace.cpp. The
// design is the x86-64 translator's (jit_x64.cpp), instruction for
// instruction where the two machines allow.
//
// Each program image gets a region of host memory out of one reservation:
// a 4096-entry return cache at its start, then a small header, code growing
// up after it, jump slots growing down from its end. Every translated pc has
// a slot holding the address of its code (or of a stub that asks for the
// translation), so a jump to code that does not exist yet loads the slot
// and branches to what it holds, and starts working as soon as the slot is filled, on every thread,
// without patching code.
//
// No page is ever writable and executable at once. The reservation is one
// memory object mapped twice: a view that is only read and executed, where
// the code runs, and a view that is only read and written, elsewhere in the
// address space, through which the translator writes code, slots and return
// cache (a64_emit.h). Switching one view between writable and executable
// around each translation would not do: other script threads run code of the
// same pages at the same time, and a page taken from under them faults.
//
// ARM64 fetches instructions through a cache of its own: every range of new
// code is cleaned to the point of unification and its instruction-cache
// lines invalidated (__builtin___clear_cache on the executable view) before
// any pointer to it is published.
//
// Code a script overwrites: translated code keeps the bytes it was made from
// in mind, so a store into them must not go unnoticed. Every translated store
// that can reach the image first compares its address with the span of the
// image's translated bytes (the header's `span`); one inside leaves to run(),
// which drops every translation of the image when the store really meets
// translated bytes, and lets the interpreter do the store. Threads running
// the dropped code leave it at their next slice. Built-ins writing script
// memory report the write through note_write().
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "fault.h"
#include "interp.h"
#include "jit.h"
#include "jit_a64_code.h"
#include "opcodes.h"

namespace zav::jit {

#if defined(__aarch64__)

namespace a64 {

std::atomic<uint64_t> g_translated{0};

namespace {

#include "jit_shared_space.inc"

// The routines every region starts with: enter (save host registers, load
// the script's, jump) and exit (the reverse; returns kind | budget << 32 |
// slices << 48). The arguments arrive in x0..x4 (EnterFn).
void emit_enter_exit(ImageCode* ic) {
  A64Emit e{ic->end, ic->w};
  ic->enter = e.p;
  e.stpx(29, 30, SP, -96, true);
  for (int i = 0; i < 5; ++i) e.stpx(19 + 2 * i, 20 + 2 * i, SP, 16 + 16 * i, false);
  e.movx(kCtx, 0);
  e.movx(kBase, 1);
  e.mov(kBudget, 3);
  e.mov(kSlices, 4);
  e.mov_imm64(kRegion, reinterpret_cast<uint64_t>(ic->lo));
  e.mov_imm64(kHeader, reinterpret_cast<uint64_t>(ic->header_x()));
  e.mov_imm(kReach, kStoreReach - ic->base);
  for (int i = 0; i < 8; ++i) e.ldr_imm(vr(i), kCtx, kOffR + 4 * i);
  e.br(2);
  ic->exit = e.p;
  for (int i = 0; i < 8; ++i) e.str_imm(vr(i), kCtx, kOffR + 4 * i);
  e.orrx_lsl(0, 0, kBudget, 32);
  e.orrx_lsl(0, 0, kSlices, 48);
  for (int i = 4; i >= 0; --i) e.ldpx(19 + 2 * i, 20 + 2 * i, SP, 16 + 16 * i, false);
  e.ldpx(29, 30, SP, 96, true);
  e.ret();
  flush_code(ic->enter, e.p);
  ic->end = e.p;
}

ImageCode* create_image_code(Addr base, uint32_t size) {
  size_t want = std::min(kRegionMax, std::max(kRegionMin, size_t(size) * 8));
  want = (want + 0xFFFF) & ~size_t(0xFFFF);
  ImageCode* ic = take_region(want);
  if (!ic) return nullptr;
  ic->base = base;
  ic->size = size;
  ic->limit = ic->hi;
  ic->end = ic->lo + kCodeOffset;
  // Empty return-cache lines hold a pc that can never hash to them.
  for (int i = 0; i < kRetCacheSize; ++i) ic->ret_cache()[i].store(static_cast<uint64_t>(i ^ 1));
  ic->header()->span.store(0);
  ic->header()->stale.store(0);
  emit_enter_exit(ic);
  ic->traces = ic->end;
  return ic;
}

}  // namespace

void emit_exit(A64Emit& e, ImageCode* ic, Addr pc, uint32_t kind) {
  e.mov_imm(kT0, pc);
  e.str_imm(kT0, kCtx, kOffPc);
  e.mov_imm(kKind, kind);
  e.b_to(ic->exit);
}

void flush_code(uint8_t* from, uint8_t* to) {
  __builtin___clear_cache(reinterpret_cast<char*>(from), reinterpret_cast<char*>(to));
}

Entry* entry_for(ImageCode* ic, Addr pc) {
  auto it = ic->entries.find(pc);
  if (it != ic->entries.end()) return it->second;
  if (static_cast<size_t>(ic->limit - ic->end) < sizeof(Entry) + kTraceRoom) return nullptr;
  ic->limit -= sizeof(Entry);
  ic->limit -= reinterpret_cast<uintptr_t>(ic->limit) & 7;
  auto* en = reinterpret_cast<Entry*>(ic->limit);
  Entry* slot = new (ic->wr(en)) Entry;
  slot->translated = false;
  auto* stub = reinterpret_cast<uint8_t*>(en->stub);
  A64Emit e{stub, ic->w};
  emit_exit(e, ic, pc, kExitLookup);
  flush_code(stub, e.p);
  slot->code.store(stub, std::memory_order_release);
  ic->entries.emplace(pc, en);
  return en;
}

#include "jit_shared_regions.inc"

}  // namespace a64

using namespace a64;
#include "jit_shared_run.inc"

size_t translated_bytes(Addr base) {
  std::lock_guard lock(g_lock);
  auto it = g_images.find(base);
  return it == g_images.end() ? 0 : static_cast<size_t>(it->second->end - it->second->traces);
}

bool enabled() { return g_enabled.load(std::memory_order_relaxed); }
void set_enabled(bool on) { g_enabled.store(on, std::memory_order_relaxed); }

#endif

}  // namespace zav::jit
