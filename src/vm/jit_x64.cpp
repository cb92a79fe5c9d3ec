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

// ---- address space for translated code ----

constexpr size_t kSpaceSize = size_t(4) << 30;
constexpr size_t kRegionMin = size_t(1) << 20;
constexpr size_t kRegionMax = size_t(64) << 20;

struct Space {
  int fd = -1;            // the memory object behind both views
  uint8_t* lo = nullptr;  // the executable view
  ptrdiff_t w = 0;        // from a byte there to the same byte in the writable view
  size_t used = 0;
  bool failed = false;
};

// Returns kind | arg << 8 | budget left << 32 | further slices left << 48.
using EnterFn = uint64_t (*)(VmContext* ctx, uint8_t* base, uint8_t* code, uint32_t budget,
                             uint32_t slices);

std::mutex g_lock;  // translation, the image table and the space
Space g_space;
// Never destroyed: a script thread may still be translating while the
// process exits, and what they point to stays reachable for leak checkers.
std::unordered_map<Addr, ImageCode*>& g_images = *new std::unordered_map<Addr, ImageCode*>;
// Code of freed images and dropped code, kept until its range is reused. The
// records are reused too, never freed (see ImageCode::users).
std::vector<ImageCode*>& g_retired = *new std::vector<ImageCode*>;
std::atomic<uint64_t> g_generation{0};  // bumped whenever an image's code is dropped
std::atomic<bool> g_enabled{[] {
  const char* v = std::getenv("ZAV_JIT");
  return !(v && v[0] == '0');
}()};
// Lowest and highest script address of any translated byte so far (never
// narrowed): note_write's quick test.
std::atomic<Addr> g_code_lo{0xFFFFFFFFu}, g_code_hi{0};

struct Memo {
  Addr base = 0;
  uint64_t generation = ~0ull;
  ImageCode* code = nullptr;
};
thread_local Memo t_memo;
// The code this thread's run() uses, so that a fault jumping out of it can
// still count the thread out (after_fault).
thread_local ImageCode* t_running = nullptr;

bool open_space() {
  int fd = memfd_create("zav-jit", MFD_CLOEXEC);
  if (fd < 0) return false;
  void* x = MAP_FAILED;
  void* w = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(kSpaceSize)) == 0) {
    x = mmap(nullptr, kSpaceSize, PROT_NONE, MAP_SHARED | MAP_NORESERVE, fd, 0);
    w = mmap(nullptr, kSpaceSize, PROT_NONE, MAP_SHARED | MAP_NORESERVE, fd, 0);
  }
  if (x == MAP_FAILED || w == MAP_FAILED) {
    if (x != MAP_FAILED) munmap(x, kSpaceSize);
    if (w != MAP_FAILED) munmap(w, kSpaceSize);
    close(fd);
    return false;
  }
  g_space.fd = fd;
  g_space.lo = static_cast<uint8_t*>(x);
  g_space.w = reinterpret_cast<uintptr_t>(w) - reinterpret_cast<uintptr_t>(x);
  fault::set_code_range(g_space.lo, kSpaceSize);
  return true;
}

// Gives the memory of a region nobody runs back; both views of it fault
// until it is reused.
void drop_region(ImageCode* ic) {
  size_t size = static_cast<size_t>(ic->hi - ic->lo);
  mprotect(ic->lo, size, PROT_NONE);
  mprotect(ic->wr(ic->lo), size, PROT_NONE);
  fallocate(g_space.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, ic->lo - g_space.lo,
            static_cast<off_t>(size));
  ic->dropped = true;
}

bool open_region(uint8_t* lo, size_t size) {
  return mprotect(lo, size, PROT_READ | PROT_EXEC) == 0 &&
         mprotect(lo + g_space.w, size, PROT_READ | PROT_WRITE) == 0;
}

// A record with a region of at least `size` bytes (updated to the size
// taken), reset for a new image; nullptr when the space is used up. Dropped
// ranges are handed out again once nobody runs their code, so programs loaded
// over and over (`call` every frame) do not use up the space.
ImageCode* take_region(size_t& size) {
  if (!g_space.lo && !g_space.failed && !open_space()) g_space.failed = true;
  if (g_space.failed) return nullptr;
  ImageCode* ic = nullptr;
  for (size_t i = 0; i < g_retired.size() && !ic; ++i) {
    ImageCode* old = g_retired[i];
    if (old->users.load() != 0) continue;
    if (!old->dropped) drop_region(old);
    size_t old_size = static_cast<size_t>(old->hi - old->lo);
    if (old_size < size) continue;
    if (!open_region(old->lo, old_size)) return nullptr;
    g_retired.erase(g_retired.begin() + static_cast<std::ptrdiff_t>(i));
    ic = old;
    size = old_size;
  }
  if (!ic) {
    if (kSpaceSize - g_space.used < size) return nullptr;
    uint8_t* lo = g_space.lo + g_space.used;
    if (!open_region(lo, size)) return nullptr;
    g_space.used += size;
    ic = new ImageCode;
    ic->lo = lo;
  }
  ic->hi = ic->lo + size;
  ic->w = g_space.w;
  ic->entries.clear();
  ic->seen.clear();
  for (auto& n : ic->heat.count) n.store(0, std::memory_order_relaxed);
  ic->host_pcs.clear();
  ic->dropped = false;
  return ic;
}

// Takes the image's code out of use: new runs translate afresh, threads
// running it now leave it at their next slice or exit. Till then each of
// their stores into the image leaves the code too, for the fresh code may
// rest on the bytes it writes. Caller holds g_lock.
void retire(ImageCode* ic) {
  ic->header()->stale.store(1);
  ic->header()->span.store(0xFFFFFFFFu);
  auto it = g_images.find(ic->base);
  if (it != g_images.end() && it->second == ic) g_images.erase(it);
  g_generation.fetch_add(1);
  g_retired.push_back(ic);
}

// The routines every region starts with: enter (save host registers, load
// the script's, jump) and exit (the reverse; returns kind | budget << 32).
void emit_enter_exit(ImageCode* ic) {
  Emit e{ic->end, ic->w};
  ic->enter = e.p;
  for (int r : {RBX, RBP, R12, R13, R14, R15}) e.push(r);
  e.rr(0, true, {0x89}, RDI, RBP);  // mov rbp, rdi
  e.rr(0, true, {0x89}, RSI, RBX);  // mov rbx, rsi
  e.mov(RSI, RCX);                  // budget
  e.push(R8);                       // further slices: [rsp] while the code runs
  for (int i = 0; i < 8; ++i) e.load32(vr(i), ctx_field(kOffR + 4 * i));
  e.rr(0, false, {0xFF}, 4, RDX);  // jmp rdx
  ic->exit = e.p;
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
bool script_pc_at(uintptr_t, Addr*) { return false; }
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
