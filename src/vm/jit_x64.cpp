// The x86-64 translator behind jit.h: the region of code each image gets,
// and running translated code. The layout the code relies on is in
// jit_x64_code.h, the translation of one trace in jit_x64_trace.cpp.
//
// Each program image gets a region of host memory out of one reservation:
// a 4096-entry return cache at its start, then a small header, code growing
// up after it, jump slots growing down from its end. Every translated pc has
// a slot holding the address of its code (or of a stub that asks for the
// translation), so a jump to code that does not exist yet is `jmp [slot]` and
// starts working as soon as the slot is filled, on every thread, without
// patching code.
//
// No page is ever writable and executable at once. The reservation is one
// memory object mapped twice: a view that is only read and executed, where
// the code runs, and a view that is only read and written, elsewhere in the
// address space, through which the translator writes code, slots and return
// cache (x64_emit.h). Switching one view between writable and executable
// around each translation would not do: other script threads run code of the
// same pages at the same time, and a page taken from under them faults.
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
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "fault.h"
#include "interp.h"
#include "jit.h"
#include "jit_x64_code.h"
#include "opcodes.h"

namespace zav::jit {

#if defined(__x86_64__)

namespace x64 {

std::atomic<uint64_t> g_translated{0};

namespace {

#include "jit_shared_space.inc"

// The shadow stack's bounds for this thread's run (see jit_x64_code.h).
// Initial-exec, so that they lie at the same offset from the thread pointer
// in every thread, which the code reaches through fs.
struct ShadowBounds {
  uintptr_t base;   // the further slices' dword
  uintptr_t limit;  // lowest rsp a frame is pushed below
};
__attribute__((tls_model("initial-exec"))) thread_local ShadowBounds t_shadow;

int32_t tls_offset(const void* p) {
  uintptr_t tp;
  asm("mov %%fs:0, %0" : "=r"(tp));  // the thread pointer points at itself
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p) - tp);
}

// The routines every region starts with: enter (save host registers, load
// the script's, jump), exit (the reverse; returns kind | budget << 32), and
// the shadow stack's `returns` and sentinel.
void emit_enter_exit(ImageCode* ic) {
  Emit e{ic->end, ic->w};
  ic->enter = e.p;
  for (int r : {RBX, RBP, R12, R13, R14, R15}) e.push(r);
  e.rr(0, true, {0x89}, RDI, RBP);  // mov rbp, rdi
  e.rr(0, true, {0x89}, RSI, RBX);  // mov rbx, rsi
  e.mov(RSI, RCX);                  // budget
  e.push(R8);                       // further slices
  e.fs_op(0x89, RSP, shadow_base_off());
  e.lea_rip(RAX, e.p);  // the sentinel, patched below
  uint8_t* sentinel_at = e.p - 4;
  e.push(RAX);
  e.rm(0, true, {0x8D}, RAX, Mem{RSP, -1, -8 * kShadowMax});  // lea rax, [rsp - frames]
  e.fs_op(0x89, RAX, shadow_limit_off());
  for (int i = 0; i < 8; ++i) e.load32(vr(i), ctx_field(kOffR + 4 * i));
  e.rr(0, false, {0xFF}, 4, RDX);  // jmp rdx
  ic->exit = e.p;
  e.fs_op(0x8B, RSP, shadow_base_off());  // drops the shadow stack
  for (int i = 0; i < 8; ++i) e.store32(ctx_field(kOffR + 4 * i), vr(i));
  e.mov(RSI, RSI);
  e.rr(0, true, {0xC1}, 4, RSI);  // shl rsi, 32
  e.b(32);
  e.rr(0, true, {0x09}, RSI, RAX);  // or rax, rsi
  e.pop(RDI);
  e.mov(RDI, RDI);
  e.rr(0, true, {0xC1}, 4, RDI);  // shl rdi, 48
  e.b(48);
  e.rr(0, true, {0x09}, RDI, RAX);  // or rax, rdi
  for (int r : {R15, R14, R13, R12, RBP, RBX}) e.pop(r);
  e.b(0xC3);
  ic->returns = e.p;
  e.rr(0, false, {0x83}, 7, RDX);  // cmp edx, -1: the end of a thread's function
  e.b(0xFF);
  uint8_t* on = e.jcc8(CC_NE);
  emit_exit(e, ic, 0xFFFFFFFFu, kExitEnded);
  e.patch8(on, e.p);
  emit_dispatch_edx(e, ic);
  uint8_t* sentinel = e.p;
  e.lea_rip(RAX, sentinel);
  e.push(RAX);
  e.jmp_to(ic->returns);
  e.patch(sentinel_at, sentinel);
  ic->unwound = e.p;
  e.fs_op(0x8B, RSP, shadow_base_off());
  e.jmp_to(sentinel);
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

int32_t shadow_base_off() {
  static const int32_t off = tls_offset(&t_shadow.base);
  return off;
}
int32_t shadow_limit_off() {
  static const int32_t off = tls_offset(&t_shadow.limit);
  return off;
}

void emit_dispatch_edx(Emit& e, ImageCode* ic) {
  e.mov(RAX, RDX);
  e.alu_imm(4, RAX, kRetCacheSize - 1);  // and eax, 4095
  e.lea_rip(RCX, ic->lo);
  e.rm(0, true, {0x8B}, RAX, Mem{RCX, RAX, 0, 3});  // mov rax, [rcx + rax * 8]
  e.alu(0x39, RAX, RDX);                            // cmp eax, edx
  uint8_t* miss = e.jcc8(CC_NE);
  e.rr(0, true, {0xC1}, 5, RAX);  // shr rax, 32
  e.b(32);
  e.rr(0, true, {0x01}, RCX, RAX);  // add rax, rcx
  e.rr(0, false, {0xFF}, 4, RAX);   // jmp rax
  e.patch8(miss, e.p);
  e.store32(ctx_field(kOffPc), RDX);
  e.mov_imm(RAX, kExitLookup);
  e.jmp_to(ic->exit);
}

void emit_exit(Emit& e, ImageCode* ic, Addr pc, uint32_t kind) {
  e.store_imm32(ctx_field(kOffPc), pc);
  e.mov_imm(RAX, kind);
  e.jmp_to(ic->exit);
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
  Emit e{en->stub, ic->w};
  emit_exit(e, ic, pc, kExitLookup);
  slot->code.store(en->stub, std::memory_order_release);
  ic->entries.emplace(pc, en);
  return en;
}

#include "jit_shared_regions.inc"

}  // namespace x64

using namespace x64;
#include "jit_shared_run.inc"

size_t translated_bytes(Addr base) {
  std::lock_guard lock(g_lock);
  auto it = g_images.find(base);
  return it == g_images.end() ? 0 : static_cast<size_t>(it->second->end - it->second->traces);
}

#elif !defined(__aarch64__)  // no translator for this host: the interpreter runs everything

bool supported() { return false; }
int run(VmContext* ctx, int slices) {
  int ran = 0;
  while (ran < slices) {
    ++ran;
    if (interpret(ctx, kSliceLength)) break;
  }
  return ran;
}
void forget_image(Addr) {}
void after_fault() {}
bool script_pc_at(uintptr_t, Addr*, int32_t*) { return false; }
void note_write(Addr, uint32_t) {}
size_t translated_bytes(Addr) { return 0; }
uint64_t translated_total() { return 0; }
std::atomic<bool> g_enabled{false};

#endif

#if !defined(__aarch64__)  // jit_a64.cpp has its own
bool enabled() { return supported() && g_enabled.load(std::memory_order_relaxed); }
void set_enabled(bool on) { g_enabled.store(on, std::memory_order_relaxed); }
#endif

namespace {
// Enough arrivals that code run a few times at start-up stays interpreted,
// few enough that a loop is translated within its first hundred rounds.
constexpr int kHotDefault = 50;
std::atomic<int> g_hot{[] {
  const char* v = std::getenv("ZAV_JIT_HOT");
  int n = v && *v ? std::atoi(v) : kHotDefault;
  return std::clamp(n, 1, 0xFFFF);
}()};
}  // namespace

int hot_threshold() { return g_hot.load(std::memory_order_relaxed); }
void set_hot_threshold(int n) { g_hot.store(std::clamp(n, 1, 0xFFFF), std::memory_order_relaxed); }

}  // namespace zav::jit
