// The x86-64 translator behind jit.h.
//
// Host registers while translated code runs:
//   r8d..r15d  script registers r0..r7 (always zero-extended: every write is
//              a 32-bit operation, so [rbx + r8..r15] addresses script memory)
//   rbx        arena base          rbp  the VmContext
//   esi        instructions left in the slice
//   edi        further slices this call may run
//   rax, rcx, rdx, xmm0, xmm1  scratch
// The flags Z, L, B live in the context's bytes; a conditional jump right
// after the instruction that set them uses the host flags instead, and then
// the bytes are written only on the way that can still read them.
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
#include <bitset>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "fault.h"
#include "interp.h"
#include "jit.h"
#include "opcodes.h"
#include "x64_emit.h"

namespace zav::jit {

#if defined(__x86_64__)

namespace {

// ---- exits: what the translated code hands back to run() ----

enum ExitKind : uint32_t {
  kExitBudget = 0,     // the next block does not fit in the slice
  kExitLookup = 1,     // pc has no code yet
  kExitTrap = 2,       // argument: the built-in number; pc is past the trap
  kExitEnded = 3,      // the context ended normally
  kExitError = 4,      // argument: the run-time error
  kExitInterpret = 5,  // the interpreter runs the instruction at pc
  kExitStore = 6,      // the store at pc may meet translated bytes
};

// Context fields the code reaches through rbp.
constexpr int kOffZ = offsetof(VmContext, zf);
constexpr int kOffL = offsetof(VmContext, lf);
constexpr int kOffB = offsetof(VmContext, bf);
constexpr int kOffPc = offsetof(VmContext, pc);
constexpr int kOffStackBase = offsetof(VmContext, stack_base);
constexpr int kOffStackSize = offsetof(VmContext, stack_size);
constexpr int kOffR = offsetof(VmContext, r);

constexpr int kBlockMax = 64;   // instructions charged at once (must fit a slice)
constexpr int kTraceMax = 512;  // instructions per translation
constexpr size_t kTraceRoom = kTraceMax * 96 + 4096;  // host bytes a trace may need
constexpr int kRetCacheSize = 4096;

// A store of up to 4 bytes from this far below the image can reach its
// first byte.
constexpr uint32_t kStoreReach = 3;

// Script register i lives in host register r8 + i.
inline int vr(int i) { return R8 + (i & 7); }

Mem ctx_field(int off) { return Mem{RBP, -1, off}; }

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

// Slot for one translated (or wanted) pc: the code address jumps go through,
// then a stub that exits asking for the translation.
struct Entry {
  std::atomic<uint8_t*> code;
  bool translated;
  uint8_t stub[23];
};

// Read by translated code, after the return cache.
struct Header {
  // kStoreReach + the end of the image's translated bytes (as an offset from
  // the image base); 0 while there are none. A store at address a may meet
  // them when a - (base - kStoreReach) < span.
  std::atomic<uint32_t> span;
  std::atomic<uint32_t> stale;  // nonzero once the code is dropped
};
constexpr size_t kHeaderOffset = kRetCacheSize * 8;
constexpr size_t kCodeOffset = kHeaderOffset + 64;

struct ImageCode {
  Addr base = 0;
  uint32_t size = 0;
  uint8_t* lo = nullptr;                     // region start: the return cache (executable view)
  uint8_t* end = nullptr;                    // next free code byte
  uint8_t* limit = nullptr;                  // lowest slot
  uint8_t* hi = nullptr;                     // region end
  ptrdiff_t w = 0;                           // to the writable view
  uint8_t* enter = nullptr;                  // the entry routine
  uint8_t* exit = nullptr;                   // the common exit
  std::unordered_map<Addr, Entry*> entries;  // executable-view addresses
  // One bit per image byte that some translation was made from, up to the
  // highest such byte.
  std::vector<uint64_t> seen;
  bool dropped = false;  // the region's memory is given back
  // run() calls using this code right now. Left alone when the record is
  // reused: a thread that found it through a stale memo may still count
  // itself in and out (see acquire).
  std::atomic<int> users{0};

  template <typename T>
  T* wr(T* x) const {
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(x) + w);
  }
  std::atomic<uint64_t>* ret_cache() const {
    return wr(reinterpret_cast<std::atomic<uint64_t>*>(lo));
  }
  Header* header_x() const { return reinterpret_cast<Header*>(lo + kHeaderOffset); }
  Header* header() const { return wr(header_x()); }
  bool stale() const { return header()->stale.load(std::memory_order_relaxed) != 0; }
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
std::atomic<uint64_t> g_translated{0};  // host bytes translated, all images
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
  e.mov(RDI, R8);                   // further slices
  for (int i = 0; i < 8; ++i) e.load32(vr(i), ctx_field(kOffR + 4 * i));
  e.rr(0, false, {0xFF}, 4, RDX);  // jmp rdx
  ic->exit = e.p;
  for (int i = 0; i < 8; ++i) e.store32(ctx_field(kOffR + 4 * i), vr(i));
  e.mov(RSI, RSI);
  e.rr(0, true, {0xC1}, 4, RSI);  // shl rsi, 32
  e.b(32);
  e.rr(0, true, {0x09}, RSI, RAX);  // or rax, rsi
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
  return ic;
}

void emit_exit(Emit& e, ImageCode* ic, Addr pc, uint32_t kind) {
  e.store_imm32(ctx_field(kOffPc), pc);
  e.mov_imm(RAX, kind);
  e.jmp_to(ic->exit);
}

// The slot of `pc`, made with its stub on first request; nullptr when the
// region is full.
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

// Sets of the bytes of an image, one bit a byte, grown as needed.
void set_bits(std::vector<uint64_t>& bits, int64_t from, int64_t to) {
  if (int64_t(bits.size()) * 64 < to) bits.resize(static_cast<size_t>((to + 63) / 64 * 2));
  for (int64_t i = from; i < to; ++i) bits[static_cast<size_t>(i / 64)] |= uint64_t(1) << (i % 64);
}
bool any_bit(const std::vector<uint64_t>& bits, int64_t from, int64_t to) {
  to = std::min<int64_t>(to, int64_t(bits.size()) * 64);
  for (int64_t i = std::max<int64_t>(from, 0); i < to; i = (i / 64 + 1) * 64) {
    uint64_t word = bits[static_cast<size_t>(i / 64)] >> (i % 64);
    if (to - i < 64) word &= (uint64_t(1) << (to - i)) - 1;
    if (word) return true;
  }
  return false;
}

// Records that translations rely on the bytes [pc, pc + len) of the image.
void note_source(ImageCode* ic, Addr pc, uint32_t len) {
  set_bits(ic->seen, pc - ic->base, int64_t{pc - ic->base} + len);
}

// True when a store of `len` bytes at `a` meets bytes translations rely on.
bool meets_source(const ImageCode* ic, Addr a, uint32_t len) {
  return any_bit(ic->seen, int64_t{a} - ic->base, int64_t{a} - ic->base + len);
}

// Bytes of an image written after translations were made from them: once,
// and again after that ("hot"). Hot bytes are left to the interpreter from
// then on, so a program that keeps rewriting some of its code pays an exit
// for each write instead of a translation. Kept across drops of the image's
// code; forgotten with the image.
struct Rewrites {
  std::vector<uint64_t> once, hot;
};
std::unordered_map<Addr, Rewrites>& g_rewrites = *new std::unordered_map<Addr, Rewrites>;

// After a translation: the span stores compare with, and the global bounds.
void publish_span(ImageCode* ic) {
  size_t words = ic->seen.size();
  while (words && !ic->seen[words - 1]) --words;
  if (!words) return;
  uint32_t end =
      static_cast<uint32_t>((words - 1) * 64 + 64 - __builtin_clzll(ic->seen[words - 1]));
  ic->header()->span.store(end + kStoreReach, std::memory_order_release);
  Addr lo = ic->base, hi = ic->base + end;
  for (Addr v = g_code_lo.load(); lo < v && !g_code_lo.compare_exchange_weak(v, lo);) {
  }
  for (Addr v = g_code_hi.load(); hi > v && !g_code_hi.compare_exchange_weak(v, hi);) {
  }
}

// ---- translation of one trace ----

enum StubKind { kStubBudget, kStubExit, kStubStore, kStubTarget, kStubFlagsTarget };
struct Stub {
  uint8_t* patch;  // rel32 to point at the stub
  StubKind kind;
  Addr pc;
  uint32_t arg;  // exit kind, a block's index, or the flags to write
  int done = 0;  // kStubStore: instructions of its block before the store
};

// Flags an instruction leaves in the host flags that are not yet written.
enum Pending : uint32_t { kNone, kZero, kFull };

struct Translator {
  ImageCode* ic = nullptr;
  Emit e{nullptr, 0};
  std::vector<Stub> stubs;
  // The blocks of this trace (or, when its first instruction goes to the
  // interpreter, that exit alone, with no charge).
  struct Block {
    Addr pc;
    uint8_t* code;
    uint8_t* charge = nullptr;  // the immediate of its `sub esi, n`
    int count = 0;              // n
    // Other code may jump here: the block assumes nothing about the
    // registers. A block that the trace falls into knowing facts (below)
    // is reached only that way and is not published.
    bool entry = true;
  };
  std::vector<Block> blocks;
  int in_block = 0;
  Pending pending = kNone;             // host flags hold script flags not yet in the context
  const Rewrites* rewrites = nullptr;  // of this image, if any

  const uint8_t* M = arena::g_base;

  uint8_t* code_of(Addr pc) {
    for (const Block& b : blocks)
      if (b.pc == pc && b.entry) return b.code;
    auto it = ic->entries.find(pc);
    if (it != ic->entries.end() && it->second->translated) return it->second->code.load();
    return nullptr;
  }
  bool in_image(Addr pc, uint32_t len) const {
    return pc >= ic->base && pc - ic->base < ic->size && ic->size - (pc - ic->base) >= len;
  }
  bool hot(Addr pc, uint32_t len) const {
    return rewrites && any_bit(rewrites->hot, pc - ic->base, int64_t{pc - ic->base} + len);
  }

  void begin_block(Addr pc) {
    blocks.push_back({pc, e.p});
    blocks.back().entry = !knows_anything();
    if (blocks.back().entry) rebase();
    e.alu_imm(5, RSI, 0);  // sub esi, n: n patched when the block ends
    blocks.back().charge = e.p - 4;
    stubs.push_back({e.jcc(CC_L), kStubBudget, pc, static_cast<uint32_t>(blocks.size() - 1)});
    in_block = 0;
  }
  void end_block() {
    if (blocks.empty() || !blocks.back().charge) return;
    e.put32(blocks.back().charge, static_cast<uint32_t>(in_block));
    blocks.back().count = in_block;
    in_block = 0;
  }

  void exit_stub(uint8_t* patch, Addr pc, uint32_t kind) {
    stubs.push_back({patch, kStubExit, pc, kind});
  }
  void error_on(int cc, Addr pc, RuntimeError err) {
    exit_stub(e.jcc(cc), pc, kExitError | static_cast<uint32_t>(err) << 8);
  }
  // The exit before a store: the store and the rest of its block were
  // charged, but will run after the exit.
  void store_stub(uint8_t* patch, Addr pc) {
    stubs.push_back(
        {patch, kStubStore, pc, static_cast<uint32_t>(blocks.size() - 1), in_block - 1});
  }
  // A store that may reach translated bytes of this image leaves through
  // kExitStore when its address (in `addr`; `scratch` is another scratch
  // register) lies in the header's span.
  void check_store(Addr pc, int addr, int scratch) {
    e.lea32(scratch, Mem{addr, -1, static_cast<int32_t>(kStoreReach - ic->base)});
    e.cmp_rip(scratch, &ic->header_x()->span);
    store_stub(e.jcc(CC_B), pc);
  }
  bool may_reach_image(Addr a) const {
    return a - (ic->base - kStoreReach) < uint64_t{ic->size} + kStoreReach;
  }
  void check_store_abs(Addr pc, Addr a) {
    if (!may_reach_image(a)) return;
    e.cmp_rip_imm(&ic->header_x()->span, a - (ic->base - kStoreReach));
    store_stub(e.jcc(CC_A), pc);
  }
  // Stack check of r7 as the interpreter does it; `fail` is jae's stub.
  void stack_check_r7(Addr pc) {
    e.mov(RAX, R15);
    e.alu_mem(0x2B, RAX, ctx_field(kOffStackBase));
    e.alu_mem(0x3B, RAX, ctx_field(kOffStackSize));
    error_on(CC_AE, pc, kErrStackArea);
  }
  // A jump to a script address known now.
  void jump(Addr target) {
    if (uint8_t* c = code_of(target)) {
      e.jmp_to(c);
      return;
    }
    Entry* en = in_image(target, 1) ? entry_for(ic, target) : nullptr;
    if (en)
      e.jmp_slot(&en->code);
    else
      emit_exit(e, ic, target, kExitLookup);
  }
  void jump_if(int cc, Addr target) {
    if (uint8_t* c = code_of(target))
      e.jcc_to(cc, c);
    else
      stubs.push_back({e.jcc(cc), kStubTarget, target, 0});
  }
  // Jump to the script address in edx through the return cache.
  void dispatch_edx() {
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
  void write_flags(Pending which) {
    e.setcc_mem(CC_E, ctx_field(kOffZ));
    if (which == kFull) {
      e.setcc_mem(CC_L, ctx_field(kOffL));
      e.setcc_mem(CC_B, ctx_field(kOffB));
    }
  }
  void flush_flags() {
    if (pending != kNone) write_flags(pending);
    pending = kNone;
  }
  // Whether code from `pc` on may read the flags before setting all three:
  // follows straight code and plain jumps a little way; anything that leaves
  // the trace's view (calls, returns, traps, the end of a program) counts as
  // a reader.
  // The answer rests on the bytes looked at when it is false, which then count
  // as translated.
  bool flags_read_from(Addr pc) {
    Addr seen[32];
    uint32_t seen_len[32];
    for (int steps = 0; steps < 32; ++steps) {
      if (!in_image(pc, 1) || !arena::is_committed(pc, 1)) return true;
      uint8_t op = M[pc];
      if (op >= kOpcodeCount) return true;
      uint32_t len = kOpInfo[op].length;
      if (!in_image(pc, len) || !arena::is_committed(pc, len) || hot(pc, len)) return true;
      seen[steps] = pc;
      seen_len[steps] = len;
      switch (op) {
        case OP_CMP:
        case OP_CMPI:
        case OP_SUB:
        case OP_SUBI:
        case OP_FSUB:
          for (int i = 0; i <= steps; ++i) note_source(ic, seen[i], seen_len[i]);
          return false;
        case OP_JMP: std::memcpy(&pc, M + pc + 1, 4); continue;
        case OP_JE:
        case OP_JNE:
        case OP_JG:
        case OP_JGE:
        case OP_JL:
        case OP_JLE:
        case OP_JA:
        case OP_JAE:
        case OP_JB:
        case OP_JBE:
        case OP_TRAP:
        case OP_CALL:
        case OP_CALLR:
        case OP_RET:
        case OP_LEAVE:
        case OP_FMOD: return true;
        // A run-time error here ends the run with the flags as they are: the
        // failed context must hold the compare's flags, as the interpreter's does.
        case OP_PUSH:
        case OP_PUSHI:
        case OP_POP:
        case OP_ENTER:
        case OP_DIV:
        case OP_MOD:
        case OP_DIVU:
        case OP_MODU: return true;
        // A store may change the code up to the next compare, and what takes
        // its place may read the flags: they must be in the context then.
        case OP_STB_FR:
        case OP_STW_FR:
        case OP_STL_FR:
        case OP_STB_IND:
        case OP_STW_IND:
        case OP_STL_IND:
        case OP_PREOP:
        case OP_POSTOP:
        case OP_PREINCB:
        case OP_POSTINCB:
        case OP_PREDECB:
        case OP_POSTDECB:
        case OP_PREINCW:
        case OP_POSTINCW:
        case OP_PREDECW:
        case OP_POSTDECW: return true;
        case OP_STB_ABS:
        case OP_STW_ABS:
        case OP_STL_ABS: {
          Addr a;
          std::memcpy(&a, M + pc + 2, 4);
          if (may_reach_image(a)) return true;
          pc += len;
          break;
        }
        default: pc += len;
      }
    }
    return true;
  }
  // [rbx + eax] after eax = r6 + off (32-bit, so it wraps as the script's address does)
  Mem frame(uint32_t off) {
    e.lea32(RAX, Mem{R14, -1, static_cast<int32_t>(off)});
    return Mem{RBX, RAX, 0};
  }
  Mem absolute(uint32_t addr) {
    if (addr < 0x80000000u) return Mem{RBX, -1, static_cast<int32_t>(addr)};
    e.mov_imm(RAX, addr);
    return Mem{RBX, RAX, 0};
  }
  // Loads of each width: 0 dword, 1 zx byte, 2 sx byte, 3 zx word, 4 sx word.
  void load(int kind, int dst, const Mem& m) {
    static const uint8_t kOp[] = {0x8B, 0xB6, 0xBE, 0xB7, 0xBF};
    if (kind == 0)
      e.load32(dst, m);
    else
      e.rm(0, false, {0x0F, kOp[kind]}, dst, m);
  }
  void store(int width, const Mem& m, int src) {
    if (width == 4) e.store32(m, src);
    if (width == 2) e.rm(0x66, false, {0x89}, src, m);
    if (width == 1) e.rm(0, false, {0x88}, src, m, true);
  }
  // A conditional jump on the flags in the context.
  void jump_on_memory_flags(uint8_t op, Addr target) {
    auto byte_op = [&](uint8_t opc, int off) { e.rm(0, false, {opc}, RAX, ctx_field(off)); };
    switch (op) {
      case OP_JE:
      case OP_JNE:
        e.rm(0, false, {0x80}, 7, ctx_field(kOffZ));
        e.b(0);
        jump_if(op == OP_JE ? CC_NE : CC_E, target);
        return;
      case OP_JG:
      case OP_JLE:
      case OP_JA:
      case OP_JBE:  // (L or B) | Z
        byte_op(0x8A, (op == OP_JG || op == OP_JLE) ? kOffL : kOffB);
        byte_op(0x0A, kOffZ);
        jump_if((op == OP_JG || op == OP_JA) ? CC_E : CC_NE, target);
        return;
      default:  // jl, jge, jb, jae: (L or B) & !Z
        // Any nonzero flag byte counts as set, as in the interpreter: longjmp
        // copies the bytes from a buffer the script may have written, so
        // they need not be 0 or 1 and cannot be combined as bits.
        e.rm(0, false, {0x80}, 7, ctx_field(kOffZ));  // cmp byte [Z], 1: carry when Z is 0
        e.b(1);
        e.rr(0, false, {0x19}, RAX, RAX);  // sbb eax, eax: -1 when Z is 0, else 0
        e.rm(0, false, {0x84}, RAX,
             ctx_field((op == OP_JL || op == OP_JGE) ? kOffL : kOffB));  // test [L/B], al
        jump_if((op == OP_JL || op == OP_JB) ? CC_NE : CC_E, target);
        return;
    }
  }

  // ---- what the straight code emitted so far knows of the registers ----
  //
  // Facts hold from the trace's start (where nothing is known) along the
  // path that falls through, and are forgotten as soon as an instruction may
  // make them false. Every fact is also true in memory: stores are never
  // delayed, so exits, traps and errors need nothing written back.
  //
  // Aliasing: a fact `slot` says a register holds the dword at r6 + slot.
  // A store forgets the slots it may overlap: a frame store, or a store
  // through a register known to hold r6 + n, those its bytes overlap (32-bit
  // offsets, wrapping as addresses do); any other store (absolute, through
  // an unknown pointer, push, enter, call) may reach the frame and forgets
  // every slot. Writing r6 forgets every slot and frame address.
  //
  // The stack: while r7 moves only by push, pop and add/sub of constants,
  // it is known as `sp` bytes from its value where the facts began (the
  // "base" below). A fact `stk` says a register holds the dword at base +
  // stk; pushes forget exactly the stack words they overlap, but any frame
  // slot (r6 and r7 are unrelated here), and stores elsewhere forget every
  // stack word. The stack check of an r7 that already passed it here passes
  // again (the stack bounds do not change within a trace), so it is left out.
  struct Known {
    bool has_slot = false, has_addr = false, has_const = false, has_stk = false;
    uint32_t slot = 0;  // holds the dword at [r6 + slot]
    uint32_t addr = 0;  // holds r6 + addr
    uint32_t value = 0;
    uint32_t stk = 0;  // holds the dword at [base + stk]
  };
  Known known[8];
  bool has_sp = true;  // r7 = base + sp
  int32_t sp = 0;
  // base + 4 * (i - kCheckedMid) has passed the stack check, for bit i.
  static constexpr int kCheckedMid = 128;
  std::bitset<256> checked;

  bool knows_anything() const {
    for (const Known& k : known)
      if (k.has_slot || k.has_addr || k.has_const || k.has_stk) return true;
    return checked.any();
  }
  // At a block others may enter, the base is r7 as it is there.
  void rebase() {
    has_sp = true;
    sp = 0;
  }
  static int checked_bit(int32_t off) {
    if (off % 4 != 0 || off < -4 * kCheckedMid || off >= 4 * kCheckedMid) return -1;
    return off / 4 + kCheckedMid;
  }
  bool passed_check(int32_t off) const {
    int bit = checked_bit(off);
    return has_sp && bit >= 0 && checked[static_cast<size_t>(bit)];
  }
  int stack_holder(int32_t off) const {
    for (int i = 0; i < 8; ++i)
      if (known[i].has_stk && known[i].stk == static_cast<uint32_t>(off)) return i;
    return -1;
  }
  void forget_stack() {
    for (Known& k : known) k.has_stk = false;
  }
  // [base + off, + 4) was written by a push.
  void wrote_stack(int32_t off) {
    for (Known& k : known)
      if (k.has_stk && (static_cast<uint32_t>(off) - k.stk < 4 || k.stk - off < 4))
        k.has_stk = false;
    for (Known& k : known) k.has_slot = false;
  }
  // A register holding the dword at [r6 + off], or -1.
  int slot_holder(uint32_t off) const {
    for (int i = 0; i < 8; ++i)
      if (known[i].has_slot && known[i].slot == off) return i;
    return -1;
  }
  // [r6 + off, + width) was written.
  void wrote_frame(uint32_t off, uint32_t width) {
    for (Known& k : known)
      if (k.has_slot && (off - k.slot < 4 || k.slot - off < width)) k.has_slot = false;
    forget_stack();
  }
  void wrote_anywhere() {
    for (Known& k : known) k.has_slot = false;
    forget_stack();
  }
  // The frame address a store's pointer register is known to hold.
  bool frame_pointer(int reg, uint32_t& off) const {
    off = known[reg].addr;
    return known[reg].has_addr;
  }
  void learn(uint8_t op, int d, int s, uint32_t imm);
  // Shorter code for an instruction from what is known; false when none.
  bool folded(uint8_t op, int d, int s, uint32_t imm, Addr next);

  // Emits one instruction at pc (length len). Returns false when the trace ends after it.
  bool instruction(Addr pc, uint8_t op, uint32_t len);
  bool plain(Addr pc, uint8_t op, uint32_t len);
  uint8_t* run(Addr start);
};

int jcc_code(uint8_t op) {
  switch (op) {
    case OP_JE: return CC_E;
    case OP_JNE: return CC_NE;
    case OP_JG: return CC_G;
    case OP_JGE: return CC_GE;
    case OP_JL: return CC_L;
    case OP_JLE: return CC_LE;
    case OP_JA: return CC_A;
    case OP_JAE: return CC_AE;
    case OP_JB: return CC_B;
    default: return CC_BE;
  }
}

// Script registers an instruction writes, one bit each; instructions that
// end the trace count as writing all.
uint32_t written(uint8_t op, int d) {
  const uint32_t rd = 1u << d;
  switch (op) {
    case OP_NOP:
    case OP_CMP:
    case OP_CMPI:
    case OP_STB_ABS:
    case OP_STW_ABS:
    case OP_STL_ABS:
    case OP_STB_FR:
    case OP_STW_FR:
    case OP_STL_FR:
    case OP_STB_IND:
    case OP_STW_IND:
    case OP_STL_IND:
    case OP_ZEROB_ABS:
    case OP_ZEROW_ABS:
    case OP_ZEROL_ABS:
    case OP_ZEROB_FR:
    case OP_ZEROW_FR:
    case OP_ZEROL_FR:
    case OP_JE:
    case OP_JNE:
    case OP_JG:
    case OP_JGE:
    case OP_JL:
    case OP_JLE:
    case OP_JA:
    case OP_JAE:
    case OP_JB:
    case OP_JBE: return 0;
    case OP_PUSH:
    case OP_PUSHI: return 1u << 7;
    case OP_POP: return 1u << 7 | rd;
    case OP_ENTER: return 1u << 7 | 1u << 6;
    case OP_LEAVE: return 0xFE;  // r1..r7
    case OP_MOV:
    case OP_MOVI:
    case OP_MOVA:
    case OP_LDB_ABS:
    case OP_LDSB_ABS:
    case OP_LDW_ABS:
    case OP_LDSW_ABS:
    case OP_LDL_ABS:
    case OP_LEA:
    case OP_LDB_FR:
    case OP_LDSB_FR:
    case OP_LDW_FR:
    case OP_LDSW_FR:
    case OP_LDL_FR:
    case OP_LDB_IND:
    case OP_LDSB_IND:
    case OP_LDW_IND:
    case OP_LDSW_IND:
    case OP_LDL_IND:
    case OP_PREOP:
    case OP_POSTOP:
    case OP_PREINCB:
    case OP_POSTINCB:
    case OP_PREDECB:
    case OP_POSTDECB:
    case OP_PREINCW:
    case OP_POSTINCW:
    case OP_PREDECW:
    case OP_POSTDECW:
    case OP_SET:
    case OP_ADD:
    case OP_ADDI:
    case OP_SUB:
    case OP_SUBI:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD:
    case OP_DIVU:
    case OP_MODU:
    case OP_SHL:
    case OP_SHR:
    case OP_SAR:
    case OP_NEG:
    case OP_NOT:
    case OP_AND:
    case OP_OR:
    case OP_XOR:
    case OP_FTOI:
    case OP_ITOF:
    case OP_FADD:
    case OP_FSUB:
    case OP_FMUL:
    case OP_FDIV:
    case OP_FNEG: return rd;
    default: return 0xFF;  // xchg is handled by the caller; the rest end the trace
  }
}

void Translator::learn(uint8_t op, int d, int s, uint32_t imm) {
  // Memory first, with the pointers as they were before the instruction.
  static const uint32_t kWidth[] = {1, 2, 4};
  uint32_t off = 0;
  if (op >= OP_STB_FR && op <= OP_STL_FR) {
    wrote_frame(imm, kWidth[op - OP_STB_FR]);
  } else if (op >= OP_STB_IND && op <= OP_STL_IND) {
    if (frame_pointer(d, off))
      wrote_frame(off, kWidth[op - OP_STB_IND]);
    else
      wrote_anywhere();
  } else if (op >= OP_PREOP && op <= OP_POSTDECW) {
    uint32_t width = op <= OP_POSTOP ? 4 : op <= OP_POSTDECB ? 1 : 2;
    if (frame_pointer(s, off))
      wrote_frame(off, width);
    else
      wrote_anywhere();
  } else if (op == OP_PUSH || op == OP_PUSHI) {
    if (has_sp)
      wrote_stack(sp - 4);
    else
      wrote_anywhere();
  } else if ((op >= OP_STB_ABS && op <= OP_STL_ABS) || op == OP_ENTER) {
    wrote_anywhere();
  }
  // A store's value register now holds what it stored.
  bool stored = false;
  uint32_t stored_at = 0;
  if (op == OP_STL_FR) stored = true, stored_at = imm;
  if (op == OP_STL_IND) stored = frame_pointer(d, stored_at);
  // A dword load through a known frame address reads that slot.
  bool loaded = false;
  uint32_t loaded_from = 0;
  if (op == OP_LDL_FR) loaded = true, loaded_from = imm;
  if (op == OP_LDL_IND) loaded = frame_pointer(s, loaded_from);
  Known copy = known[s];
  // Where r7 goes, and what a push leaves or a pop finds there.
  int32_t sp_before = sp;
  bool sp_known = has_sp;
  int32_t step = 0;
  bool moves_sp = false;
  if (op == OP_PUSH || op == OP_PUSHI) step = -4, moves_sp = true;
  if (op == OP_POP && d != 7) step = 4, moves_sp = true;
  if (op == OP_ENTER && imm < 4096) step = -static_cast<int32_t>(imm) - 24, moves_sp = true;
  if ((op == OP_ADDI || op == OP_SUBI) && d == 7) {
    int32_t v = static_cast<int32_t>(imm);
    if (v > -4096 && v < 4096) step = op == OP_ADDI ? v : -v, moves_sp = true;
  }

  // Then the registers written.
  uint32_t mask = op == OP_XCHG ? (1u << d | 1u << s) : written(op, d);
  for (int i = 0; i < 8; ++i)
    if (mask >> i & 1) known[i] = Known{};
  if (mask >> 6 & 1) {
    for (Known& k : known) k.has_slot = k.has_addr = false;
  }
  if (mask >> 7 & 1) {
    if (moves_sp && sp_known && sp + step > -65536 && sp + step < 65536) {
      sp += step;
      // push, pop and the r7 it leaves have passed the stack check.
      if (op == OP_PUSH || op == OP_PUSHI || op == OP_POP || op == OP_ENTER)
        if (int bit = checked_bit(sp); bit >= 0) checked.set(static_cast<size_t>(bit));
    } else {
      has_sp = false;
    }
  }
  if (stored) {
    known[s].has_slot = true;
    known[s].slot = stored_at;
  }
  if (sp_known && has_sp && op == OP_PUSH && s != 7) {
    known[s].has_stk = true;
    known[s].stk = static_cast<uint32_t>(sp_before - 4);
  }
  if (sp_known && has_sp && op == OP_POP && d != 7) {
    known[d].has_stk = true;
    known[d].stk = static_cast<uint32_t>(sp_before);
  }
  if (d == 6) return;  // facts about r6 itself are not kept
  switch (op) {
    case OP_MOVI:
    case OP_MOVA:
      known[d].has_const = true;
      known[d].value = imm;
      break;
    case OP_LEA:
      known[d].has_addr = true;
      known[d].addr = imm;
      break;
    case OP_MOV:
      if (d != s && s != 6) known[d] = copy;
      break;
    default:
      if (loaded) {
        known[d].has_slot = true;
        known[d].slot = loaded_from;
      }
  }
}

bool Translator::folded(uint8_t op, int d, int s, uint32_t imm, Addr next) {
  int rd = vr(d);
  switch (op) {
    case OP_PUSH:
    case OP_PUSHI:
      if (!passed_check(sp - 4)) return false;
      e.alu_imm(5, R15, 4);
      if (op == OP_PUSH)
        e.store32(Mem{RBX, R15, 0}, vr(s));
      else
        e.store_imm32(Mem{RBX, R15, 0}, imm);
      return true;
    case OP_POP: {
      if (d == 7 || !has_sp) return false;
      int holder = stack_holder(sp);
      if (holder < 0 && !passed_check(sp + 4)) return false;
      e.alu_imm(0, R15, 4);
      if (!passed_check(sp + 4)) stack_check_r7(next);
      if (holder >= 0) {
        if (holder != d) e.mov(rd, vr(holder));
      } else {
        e.lea32(RAX, Mem{R15, -1, -4});
        e.load32(rd, Mem{RBX, RAX, 0});
      }
      return true;
    }
    case OP_LDL_FR:
    case OP_LDL_IND: {
      uint32_t off = imm;
      if (op == OP_LDL_IND && !frame_pointer(s, off)) return false;
      int holder = slot_holder(off);
      if (holder < 0) return false;
      if (holder != d) e.mov(rd, vr(holder));
      return true;
    }
    default: break;
  }
  if (!known[s].has_const) return false;
  uint32_t c = known[s].value;
  switch (op) {
    case OP_ADD: e.alu_imm(0, rd, c); return true;
    case OP_AND: e.alu_imm(4, rd, c); return true;
    case OP_OR: e.alu_imm(1, rd, c); return true;
    case OP_XOR: e.alu_imm(6, rd, c); return true;
    case OP_CMP:
    case OP_SUB:
      e.alu_imm(op == OP_CMP ? 7 : 5, rd, c);
      pending = kFull;
      return true;
    case OP_MUL:
      if (c != 0 && (c & (c - 1)) == 0) {  // a power of two: the same low 32 bits
        if (c > 1) {
          e.rr(0, false, {0xC1}, 4, rd);  // shl rd, n
          e.b(static_cast<uint8_t>(__builtin_ctz(c)));
        }
        return true;
      }
      e.rr(0, false, {0x69}, rd, rd);  // imul rd, rd, imm32
      e.d(c);
      return true;
    case OP_SHL:
    case OP_SHR:
    case OP_SAR: {
      static const int kExt[] = {4, 5, 7};
      if (c & 31) {
        e.rr(0, false, {0xC1}, kExt[op - OP_SHL], rd);
        e.b(static_cast<uint8_t>(c & 31));
      }
      return true;
    }
    case OP_DIV:
    case OP_MOD:
    case OP_DIVU:
    case OP_MODU: {
      bool is_signed = op == OP_DIV || op == OP_MOD, rem = op == OP_MOD || op == OP_MODU;
      // Neither the zero check nor, signed, the -1 case can arise.
      if (c == 0 || (is_signed && c == 0xFFFFFFFFu)) return false;
      e.mov_imm(RCX, c);
      e.mov(RAX, rd);
      if (is_signed) {
        e.b(0x99);                       // cdq
        e.rr(0, false, {0xF7}, 7, RCX);  // idiv ecx
      } else {
        e.alu(0x31, RDX, RDX);
        e.rr(0, false, {0xF7}, 6, RCX);  // div ecx
      }
      e.mov(rd, rem ? RDX : RAX);
      return true;
    }
    default: return false;
  }
}

bool Translator::instruction(Addr pc, uint8_t op, uint32_t len) {
  uint8_t rb = len >= 2 ? M[pc + 1] : 0;
  int d = rb & 7, s = (rb >> 4) & 7;
  uint32_t imm = 0;
  if (len == 5) std::memcpy(&imm, M + pc + 1, 4);
  if (len == 6) std::memcpy(&imm, M + pc + 2, 4);
  if (pending == kNone && folded(op, d, s, imm, pc + len)) {
    learn(op, d, s, imm);
    return true;
  }
  if (!plain(pc, op, len)) return false;
  learn(op, d, s, imm);
  return true;
}

bool Translator::plain(Addr pc, uint8_t op, uint32_t len) {
  const uint8_t* ip = M + pc;
  uint8_t rb = len >= 2 ? ip[1] : 0;
  int rd = vr(rb), rs = vr(rb >> 4);
  uint32_t imm = 0;
  if (len == 5) std::memcpy(&imm, ip + 1, 4);
  if (len == 6) std::memcpy(&imm, ip + 2, 4);
  Addr next = pc + len;
  Pending flags = pending;  // only a conditional jump finds any here
  pending = kNone;

  switch (op) {
    case OP_NOP: break;
    case OP_TRAP: {
      uint16_t n;
      std::memcpy(&n, ip + 1, 2);
      emit_exit(e, ic, next, kExitTrap | static_cast<uint32_t>(n) << 8);
      return false;
    }
    case OP_XCHG:
      if (rd != rs) e.rr(0, false, {0x87}, rs, rd);
      break;
    case OP_MOV: e.mov(rd, rs); break;
    case OP_MOVI:
    case OP_MOVA: e.mov_imm(rd, imm); break;
    case OP_LDL_ABS:
    case OP_LDB_ABS:
    case OP_LDSB_ABS:
    case OP_LDW_ABS:
    case OP_LDSW_ABS: {
      static const int kKind[] = {1, 2, 3, 4, 0};  // LDB, LDSB, LDW, LDSW, LDL
      load(kKind[op - OP_LDB_ABS], rd, absolute(imm));
      break;
    }
    case OP_LEA: e.lea32(rd, Mem{R14, -1, static_cast<int32_t>(imm)}); break;
    case OP_LDB_FR:
    case OP_LDSB_FR:
    case OP_LDW_FR:
    case OP_LDSW_FR:
    case OP_LDL_FR: {
      static const int kKind[] = {1, 2, 3, 4, 0};
      load(kKind[op - OP_LDB_FR], rd, frame(imm));
      break;
    }
    case OP_LDB_IND:
    case OP_LDSB_IND:
    case OP_LDW_IND:
    case OP_LDSW_IND:
    case OP_LDL_IND: {
      static const int kKind[] = {1, 2, 3, 4, 0};
      load(kKind[op - OP_LDB_IND], rd, Mem{RBX, rs, 0});
      break;
    }
    case OP_STB_ABS:
    case OP_STW_ABS:
    case OP_STL_ABS: {
      static const int kWidth[] = {1, 2, 4};
      check_store_abs(pc, imm);
      store(kWidth[op - OP_STB_ABS], absolute(imm), rs);
      break;
    }
    case OP_STB_FR:
    case OP_STW_FR:
    case OP_STL_FR: {
      static const int kWidth[] = {1, 2, 4};
      Mem m = frame(imm);
      check_store(pc, RAX, RCX);
      store(kWidth[op - OP_STB_FR], m, rs);
      break;
    }
    case OP_STB_IND:
    case OP_STW_IND:
    case OP_STL_IND: {
      static const int kWidth[] = {1, 2, 4};
      check_store(pc, rd, RAX);
      store(kWidth[op - OP_STB_IND], Mem{RBX, rd, 0}, rs);
      break;
    }
    case OP_PUSH:
    case OP_PUSHI:
      e.alu_imm(5, R15, 4);
      stack_check_r7(next);
      if (op == OP_PUSH)
        e.store32(Mem{RBX, R15, 0}, rs);
      else
        e.store_imm32(Mem{RBX, R15, 0}, imm);
      break;
    case OP_POP:
      e.alu_imm(0, R15, 4);
      stack_check_r7(next);
      e.lea32(RAX, Mem{R15, -1, -4});
      e.load32(rd, Mem{RBX, RAX, 0});
      break;
    case OP_ENTER:
      e.alu_imm(5, R15, imm + 24);
      stack_check_r7(next);
      e.lea32(RAX, Mem{R15, -1, static_cast<int32_t>(imm)});
      for (int i = 0; i < 6; ++i) e.store32(Mem{RBX, RAX, 4 * i}, vr(1 + i));
      e.lea32(R14, Mem{RAX, -1, 20});
      break;
    case OP_LEAVE:
      e.lea32(RAX, Mem{R15, -1, static_cast<int32_t>(imm + 24)});
      e.alu_mem(0x2B, RAX, ctx_field(kOffStackBase));
      e.alu_mem(0x3B, RAX, ctx_field(kOffStackSize));
      exit_stub(e.jcc(CC_AE), next, kExitEnded);  // the bottom frame: the program ends
      e.alu_imm(0, R15, imm);
      for (int i = 0; i < 6; ++i) e.load32(vr(1 + i), Mem{RBX, R15, 4 * i});
      e.alu_imm(0, R15, 24);
      break;
    case OP_CALL:
      e.alu_imm(5, R15, 4);
      stack_check_r7(next);
      e.store_imm32(Mem{RBX, R15, 0}, next);
      jump(imm);
      return false;
    case OP_CALLR:
      e.rr(0, false, {0x85}, rs, rs);  // test rs, rs
      error_on(CC_E, next, kErrProgramArea);
      e.mov(RDX, rs);
      e.alu_imm(5, R15, 4);
      stack_check_r7(next);
      e.store_imm32(Mem{RBX, R15, 0}, next);
      dispatch_edx();
      return false;
    case OP_RET:
      e.alu_imm(0, R15, 4);
      stack_check_r7(next);
      e.lea32(RAX, Mem{R15, -1, -4});
      e.load32(RDX, Mem{RBX, RAX, 0});
      e.rr(0, false, {0x83}, 7, RDX);  // cmp edx, -1
      e.b(0xFF);
      exit_stub(e.jcc(CC_E), 0xFFFFFFFFu, kExitEnded);
      dispatch_edx();
      return false;
    case OP_PREOP:
    case OP_POSTOP:
      check_store(pc, rs, RAX);
      e.load32(RCX, Mem{RBX, rs, 0});
      e.lea32(RDX, Mem{RCX, -1, static_cast<int32_t>(imm)});
      e.store32(Mem{RBX, rs, 0}, RDX);
      e.mov(rd, op == OP_PREOP ? RDX : RCX);
      break;
    case OP_PREINCB:
    case OP_POSTINCB:
    case OP_PREDECB:
    case OP_POSTDECB:
    case OP_PREINCW:
    case OP_POSTINCW:
    case OP_PREDECW:
    case OP_POSTDECW: {
      int k = op - OP_PREINCB;
      bool word = k >= 4, post = (k & 1) != 0, dec = (k & 2) != 0;
      check_store(pc, rs, RAX);
      load(word ? 3 : 1, RCX, Mem{RBX, rs, 0});
      e.lea32(RDX, Mem{RCX, -1, dec ? -1 : 1});
      store(word ? 2 : 1, Mem{RBX, rs, 0}, RDX);
      if (post)
        e.mov(rd, RCX);
      else
        e.rr(0, false, {0x0F, static_cast<uint8_t>(word ? 0xB7 : 0xB6)}, rd,
             RDX);  // movzx rd, dl/dx
      break;
    }
    case OP_ZEROB_ABS:
    case OP_ZEROW_ABS:
    case OP_ZEROL_ABS:
    case OP_ZEROB_FR:
    case OP_ZEROW_FR:
    case OP_ZEROL_FR: {
      int k = op - OP_ZEROB_ABS;
      Mem m = k < 3 ? absolute(imm) : frame(imm);
      int width = k % 3;
      if (width == 0) e.rm(0, false, {0x80}, 7, m);
      if (width == 1) e.rm(0x66, false, {0x83}, 7, m);
      if (width == 2) e.rm(0, false, {0x83}, 7, m);
      e.b(0);
      pending = kZero;
      break;
    }
    case OP_CMP:
      e.alu(0x39, rd, rs);
      pending = kFull;
      break;
    case OP_CMPI:
      e.alu_imm(7, rd, imm);
      pending = kFull;
      break;
    case OP_SUB:
      e.alu(0x29, rd, rs);
      pending = kFull;
      break;
    case OP_SUBI:
      e.alu_imm(5, rd, imm);
      pending = kFull;
      break;
    case OP_SET:
      e.alu(0x31, RAX, RAX);
      e.rr(0, false, {0x85}, rs, rs);
      e.setcc_reg(CC_E, RAX);
      e.mov(rd, RAX);
      break;
    case OP_ADD: e.alu(0x01, rd, rs); break;
    case OP_ADDI: e.alu_imm(0, rd, imm); break;
    case OP_AND: e.alu(0x21, rd, rs); break;
    case OP_OR: e.alu(0x09, rd, rs); break;
    case OP_XOR: e.alu(0x31, rd, rs); break;
    case OP_MUL: e.rr(0, false, {0x0F, 0xAF}, rd, rs); break;
    case OP_DIV:
    case OP_MOD:
    case OP_DIVU:
    case OP_MODU: {
      bool is_signed = op == OP_DIV || op == OP_MOD, rem = op == OP_MOD || op == OP_MODU;
      e.mov(RCX, rs);
      e.rr(0, false, {0x85}, RCX, RCX);
      error_on(CC_E, next, kErrDivideByZero);
      uint8_t* special = nullptr;
      if (is_signed) {  // x / -1 wraps (INT_MIN / -1 would trap on the host)
        e.rr(0, false, {0x83}, 7, RCX);
        e.b(0xFF);
        special = e.jcc8(CC_E);
      }
      e.mov(RAX, rd);
      if (is_signed) {
        e.b(0x99);                       // cdq
        e.rr(0, false, {0xF7}, 7, RCX);  // idiv ecx
      } else {
        e.alu(0x31, RDX, RDX);
        e.rr(0, false, {0xF7}, 6, RCX);  // div ecx
      }
      e.mov(rd, rem ? RDX : RAX);
      if (special) {
        uint8_t* done = e.jmp8();
        e.patch8(special, e.p);
        if (rem)
          e.alu(0x31, rd, rd);
        else
          e.rr(0, false, {0xF7}, 3, rd);  // neg
        e.patch8(done, e.p);
      }
      break;
    }
    case OP_SHL:
    case OP_SHR:
    case OP_SAR: {
      static const int kExt[] = {4, 5, 7};
      e.mov(RCX, rs);
      e.rr(0, false, {0xD3}, kExt[op - OP_SHL], rd);
      break;
    }
    case OP_NEG:
    case OP_NOT:
      e.mov(rd, rs);
      e.rr(0, false, {0xF7}, op == OP_NEG ? 3 : 2, rd);
      break;
    case OP_JMP: jump(imm); return false;
    case OP_JE:
    case OP_JNE:
    case OP_JG:
    case OP_JGE:
    case OP_JL:
    case OP_JLE:
    case OP_JA:
    case OP_JAE:
    case OP_JB:
    case OP_JBE:
      if (flags == kNone) {
        jump_on_memory_flags(op, imm);
        break;
      }
      if (flags_read_from(imm))
        stubs.push_back({e.jcc(jcc_code(op)), kStubFlagsTarget, imm, flags});
      else
        jump_if(jcc_code(op), imm);
      if (flags_read_from(next)) write_flags(flags);
      break;
    case OP_FTOI:
      e.movd_to_xmm(0, rs);
      e.rr(0xF3, false, {0x0F, 0x2C}, rd, 0);  // cvttss2si rd, xmm0
      break;
    case OP_ITOF:
      e.rr(0, false, {0x0F, 0x57}, 0, 0);      // xorps xmm0, xmm0
      e.rr(0xF3, false, {0x0F, 0x2A}, 0, rs);  // cvtsi2ss xmm0, rs
      e.movd_from_xmm(rd, 0);
      break;
    case OP_FADD:
    case OP_FMUL:
    case OP_FDIV:
    case OP_FSUB: {
      e.movd_to_xmm(0, rd);
      e.movd_to_xmm(1, rs);
      if (op == OP_FSUB) {
        // Z: equal and ordered; L: rs > rd (false when unordered); B: 0.
        e.ucomiss(0, 1);
        e.setcc_reg(CC_E, RAX);
        e.setcc_reg(CC_NP, RCX);
        e.alu(0x20, RAX, RCX);  // and al, cl
        e.rm(0, false, {0x88}, RAX, ctx_field(kOffZ));
        e.ucomiss(1, 0);
        e.setcc_mem(CC_A, ctx_field(kOffL));
        e.rm(0, false, {0xC6}, 0, ctx_field(kOffB));
        e.b(0);
      }
      static const uint8_t kSse[] = {0x58, 0x5C, 0x59, 0x5E};  // add sub mul div
      e.sse(kSse[op == OP_FADD ? 0 : op == OP_FSUB ? 1 : op == OP_FMUL ? 2 : 3], 0, 1);
      e.movd_from_xmm(rd, 0);
      break;
    }
    case OP_FNEG:
      e.mov(rd, rs);
      e.alu_imm(6, rd, 0x80000000u);
      break;
    default: break;  // not reached: run() sends these to the interpreter
  }
  return true;
}

bool translatable(uint8_t op) { return op < kOpcodeCount && op != OP_FMOD; }

// Translates the trace starting at `start` (which has no code yet) and
// publishes its block starts. Returns the code for `start`, or nullptr when
// the region is full.
uint8_t* Translator::run(Addr start) {
  if (static_cast<size_t>(ic->limit - ic->end) < kTraceRoom) return nullptr;
  e = Emit{ic->end, ic->w};
  Addr pc = start;
  int count = 0;
  bool need_block = true;
  for (;;) {
    uint8_t* existing = pc != start ? code_of(pc) : nullptr;
    // Bytes that are not there (or not ours) and what is not translated go to
    // the interpreter, which reports or runs them.
    bool readable = in_image(pc, 1) && arena::is_committed(pc, 1);
    uint8_t op = readable ? M[pc] : 0xFF;
    uint32_t len = op < kOpcodeCount ? kOpInfo[op].length : 1;
    bool is_hot = readable && hot(pc, len);
    bool ok = readable && !is_hot && in_image(pc, len) && arena::is_committed(pc, len) &&
              translatable(op) &&
              static_cast<size_t>(e.p - ic->end) + 48 * stubs.size() + 1024 <= kTraceRoom;
    // Flags left in the host flags survive only into a conditional jump
    // translated right here, in the same block.
    bool is_branch = op >= OP_JE && op <= OP_JBE;
    bool fuses = pending == kFull || (pending == kZero && (op == OP_JE || op == OP_JNE));
    if (!(ok && !existing && !need_block && is_branch && fuses)) flush_flags();
    if (existing) {
      end_block();
      e.jmp_to(existing);
      break;
    }
    if (!ok) {
      end_block();
      if (readable && !is_hot) note_source(ic, pc, 1);  // code written here later is translated
      if (pc == start) blocks.push_back({pc, e.p});
      emit_exit(e, ic, pc, kExitInterpret);
      break;
    }
    if (need_block) {
      end_block();
      begin_block(pc);
      need_block = false;
    }
    ++in_block;
    ++count;
    bool goes_on = instruction(pc, op, len);
    note_source(ic, pc, len);
    pc += len;
    if (!goes_on) {
      end_block();
      break;
    }
    if (is_branch || in_block == kBlockMax) need_block = true;
    if (count >= kTraceMax) {
      flush_flags();
      end_block();
      jump(pc);
      break;
    }
  }
  // Cold paths after the trace.
  for (const Stub& s : stubs) {
    e.patch(s.patch, e.p);
    switch (s.kind) {
      case kStubBudget: {
        e.alu_imm(0, RSI, static_cast<uint32_t>(blocks[s.arg].count));  // give the charge back
        // The slice ends here. With slices to go and no stop, the next one
        // starts at once, at this block, with a full budget.
        e.rr(0, false, {0x85}, RDI, RDI);
        uint8_t* last = e.jcc8(CC_E);
        e.mov_imm64(RAX, reinterpret_cast<uint64_t>(&g_stop_flag));
        e.rm(0, false, {0x83}, 7, Mem{RAX});  // cmp dword [rax], 0
        e.b(0);
        uint8_t* stop = e.jcc8(CC_NE);
        e.cmp_rip_imm(&ic->header_x()->stale, 0);  // this code was dropped
        uint8_t* dropped = e.jcc8(CC_NE);
        e.rr(0, false, {0xFF}, 1, RDI);  // dec edi
        e.mov_imm(RSI, kSliceLength);
        e.jmp_to(blocks[s.arg].code);
        e.patch8(last, e.p);
        e.patch8(stop, e.p);
        e.patch8(dropped, e.p);
        emit_exit(e, ic, s.pc, kExitBudget);
        break;
      }
      case kStubExit: emit_exit(e, ic, s.pc, s.arg); break;
      case kStubStore:
        e.alu_imm(0, RSI, static_cast<uint32_t>(blocks[s.arg].count - s.done));  // give back
        emit_exit(e, ic, s.pc, kExitStore);
        break;
      case kStubTarget: jump(s.pc); break;
      case kStubFlagsTarget:  // reached straight from the jump: host flags intact
        write_flags(static_cast<Pending>(s.arg));
        jump(s.pc);
        break;
    }
  }
  g_translated.fetch_add(static_cast<uint64_t>(e.p - ic->end), std::memory_order_relaxed);
  ic->end = e.p;
  publish_span(ic);  // before the code can run
  for (const Block& b : blocks) {
    if (!b.entry) continue;
    Entry* en = entry_for(ic, b.pc);
    if (!en) continue;
    Entry* slot = ic->wr(en);
    slot->translated = true;
    slot->code.store(b.code, std::memory_order_release);
  }
  return blocks.front().code;
}

// Code for `pc`, translating it first when needed; nullptr when pc lies
// outside the image or the region is full. Caller holds g_lock.
uint8_t* code_at(ImageCode* ic, Addr pc) {
  auto it = ic->entries.find(pc);
  if (it != ic->entries.end() && it->second->translated) return it->second->code.load();
  Translator t;
  t.ic = ic;
  if (!t.in_image(pc, 1)) return nullptr;
  if (auto it = g_rewrites.find(ic->base); it != g_rewrites.end()) t.rewrites = &it->second;
  return t.run(pc);
}

// The code of ctx's image, counted as used by this thread (release() when
// done); nullptr when there is none and the interpreter runs everything.
ImageCode* acquire(VmContext* ctx) {
  uint64_t gen = g_generation.load();
  Memo& m = t_memo;
  if (m.base == ctx->image_base && m.generation == gen && m.code) {
    // The memo may name a record retired and reused meanwhile: counting in
    // first and then finding the generation unchanged proves it was not
    // (reuse needs no users, and follows the retirement's bump).
    m.code->users.fetch_add(1);
    if (g_generation.load() == gen) return m.code;
    m.code->users.fetch_sub(1);
  }
  std::lock_guard lock(g_lock);
  ImageCode*& ic = g_images[ctx->image_base];
  if (ic && ic->size != ctx->image_size) return nullptr;
  if (!ic) ic = create_image_code(ctx->image_base, ctx->image_size);
  if (!ic) {
    g_images.erase(ctx->image_base);
    return nullptr;
  }
  ic->users.fetch_add(1);
  m = Memo{ctx->image_base, g_generation.load(), ic};
  return ic;
}

void release(ImageCode* ic) {
  if (ic) ic->users.fetch_sub(1);
}

uint8_t* code_for_pc(ImageCode* ic, Addr pc) {
  // Most slices start where the last one stopped, a pc the return cache
  // knows: no lock then.
  uint64_t line = ic->ret_cache()[pc & (kRetCacheSize - 1)].load(std::memory_order_acquire);
  if (static_cast<uint32_t>(line) == pc) return ic->lo + (line >> 32);
  std::lock_guard lock(g_lock);
  uint8_t* code = code_at(ic, pc);
  if (code && code >= ic->lo && code < ic->end) {
    uint64_t line = static_cast<uint64_t>(code - ic->lo) << 32 | pc;
    ic->ret_cache()[pc & (kRetCacheSize - 1)].store(line, std::memory_order_release);
  }
  return code;
}

// Where the store at ctx's pc writes (as the interpreter will do it); false
// when the instruction there is no store into script memory.
bool store_target(const VmContext* ctx, Addr& a, uint32_t& len) {
  Addr pc = ctx->pc;
  if (!arena::is_committed(pc, 1)) return false;
  const uint8_t* ip = arena::host(pc);
  uint8_t op = ip[0];
  if (op >= kOpcodeCount || kOpInfo[op].length < 2 || !arena::is_committed(pc, kOpInfo[op].length))
    return false;
  uint32_t rd = ctx->r[ip[1] & 7], rs = ctx->r[(ip[1] >> 4) & 7], imm = 0;
  if (kOpInfo[op].length == 6) std::memcpy(&imm, ip + 2, 4);
  static const uint32_t kWidth[] = {1, 2, 4};
  if (op >= OP_STB_ABS && op <= OP_STL_ABS)
    a = imm, len = kWidth[op - OP_STB_ABS];
  else if (op >= OP_STB_FR && op <= OP_STL_FR)
    a = ctx->r[6] + imm, len = kWidth[op - OP_STB_FR];
  else if (op >= OP_STB_IND && op <= OP_STL_IND)
    a = rd, len = kWidth[op - OP_STB_IND];
  else if (op == OP_PREOP || op == OP_POSTOP)
    a = rs, len = 4;
  else if (op >= OP_PREINCB && op <= OP_POSTDECB)
    a = rs, len = 1;
  else if (op >= OP_PREINCW && op <= OP_POSTDECW)
    a = rs, len = 2;
  else
    return false;
  return true;
}

// Drops the code of every image that translations of [a, a + len) exist in.
// Caller holds g_lock.
void drop_code_of(Addr a, uint32_t len) {
  std::vector<ImageCode*> hit;
  for (auto& [base, ic] : g_images)
    if (meets_source(ic, a, len)) hit.push_back(ic);
  for (ImageCode* ic : hit) {
    int64_t from = std::max<int64_t>(int64_t{a} - ic->base, 0);
    int64_t to = std::min<int64_t>(int64_t{a} - ic->base + len, ic->size);
    Rewrites& rw = g_rewrites[ic->base];
    if (any_bit(rw.once, from, to)) set_bits(rw.hot, from, to);
    set_bits(rw.once, from, to);
    retire(ic);
  }
}

// The interpreter runs the instruction at ctx's pc; a store it makes into
// bytes that translations were made from drops them (after the store, so no
// thread can translate the old bytes again). True when the slice is over.
bool interpret_one(VmContext* ctx) {
  Addr a;
  uint32_t len;
  bool store = store_target(ctx, a, len);
  bool over = interpret(ctx, 1);
  if (store) note_write(a, len);
  return over;
}

bool in_image(const ImageCode* ic, Addr pc) { return pc - ic->base < ic->size; }

}  // namespace

bool supported() { return true; }

namespace {

// `left` counts the slices still allowed after the current one. Switches
// `ic` to fresh code when its code is dropped.
void run_on(VmContext* ctx, ImageCode*& ic, uint32_t& left) {
  uint32_t budget = kSliceLength;
  for (;;) {
    if (budget == 0) {  // a slice ran to its end: the next, if any
      if (left == 0 || g_stop_flag.load(std::memory_order_relaxed)) return;
      --left;
      budget = kSliceLength;
    }
    if (ic && ic->stale()) {
      release(ic);
      ic = t_running = acquire(ctx);
    }
    if (!ic) {  // no translator: the interpreter runs everything
      if (interpret(ctx, static_cast<int>(budget))) return;
      budget = 0;
      continue;
    }
    if (!in_image(ic, ctx->pc)) {
      // Code outside the image is interpreted, an instruction at a time so
      // that its stores are seen.
      if (interpret_one(ctx)) return;
      --budget;
      continue;
    }
    uint8_t* code = code_for_pc(ic, ctx->pc);
    if (!code) {  // no room left in the region: translate afresh
      std::lock_guard lock(g_lock);
      if (!ic->stale()) retire(ic);
      continue;
    }
    uint64_t r = reinterpret_cast<EnterFn>(ic->enter)(ctx, arena::g_base, code, budget, left);
    uint32_t kind = r & 0xFF, arg = static_cast<uint32_t>(r) >> 8;
    budget = static_cast<uint32_t>(r >> 32) & 0xFFFF;
    left = static_cast<uint32_t>(r >> 48);
    switch (kind) {
      case kExitBudget: return;
      case kExitTrap: dispatch_trap(arg, ctx); return;
      case kExitEnded: ctx->status = kEnded; return;
      case kExitError: runtime_error(ctx, static_cast<RuntimeError>(arg)); return;
      case kExitLookup: break;
      case kExitStore:
      case kExitInterpret:
        if (budget == 0) break;  // the next slice runs it
        if (interpret_one(ctx)) return;
        --budget;
        break;
    }
    if (g_stop_flag.load(std::memory_order_relaxed)) return;
  }
}

}  // namespace

int run(VmContext* ctx, int slices) {
  if (ctx->status != kRunning) return 0;
  ImageCode* ic = t_running = acquire(ctx);
  uint32_t total = static_cast<uint32_t>(std::clamp(slices, 1, 65535)), left = total - 1;
  run_on(ctx, ic, left);
  release(ic);
  t_running = nullptr;
  return static_cast<int>(total - left);
}

void after_fault() {
  release(t_running);
  t_running = nullptr;
}

void forget_image(Addr base) {
  std::lock_guard lock(g_lock);
  g_rewrites.erase(base);
  auto it = g_images.find(base);
  if (it == g_images.end()) return;
  ImageCode* ic = it->second;
  retire(ic);
  // Only a script that wrecked its image's reference count frees an image
  // that a thread still runs: that thread's code stays until take_region
  // finds nobody running it.
  if (ic->users.load() == 0) drop_region(ic);
}

void note_write(Addr a, uint32_t len) {
  if (len == 0 || a >= g_code_hi.load(std::memory_order_relaxed) ||
      uint64_t{a} + len <= g_code_lo.load(std::memory_order_relaxed))
    return;
  std::lock_guard lock(g_lock);
  drop_code_of(a, len);
}

uint64_t translated_total() { return g_translated.load(std::memory_order_relaxed); }

size_t translated_bytes(Addr base) {
  std::lock_guard lock(g_lock);
  auto it = g_images.find(base);
  return it == g_images.end() ? 0 : static_cast<size_t>(it->second->end - it->second->lo);
}

#else  // no translator for this host: the interpreter runs everything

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
void note_write(Addr, uint32_t) {}
size_t translated_bytes(Addr) { return 0; }
uint64_t translated_total() { return 0; }
std::atomic<bool> g_enabled{false};

#endif

bool enabled() { return supported() && g_enabled.load(std::memory_order_relaxed); }
void set_enabled(bool on) { g_enabled.store(on, std::memory_order_relaxed); }

}  // namespace zav::jit
