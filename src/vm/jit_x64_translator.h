// The translator of one trace (jit_x64_trace.cpp), its state and small
// helpers; what it does at a loop's head lives in jit_x64_loop.cpp, calls,
// returns and frames in jit_x64_calls.cpp.
#pragma once

#if defined(__x86_64__)

#include <algorithm>
#include <bitset>
#include <cstring>
#include <utility>
#include <vector>

#include "arena.h"
#include "interp.h"
#include "jit_x64_code.h"
#include "jit_x64_regs.h"
#include "opcodes.h"

namespace zav::jit::x64 {

enum StubKind {
  kStubBudget,
  kStubExit,
  kStubStore,
  kStubTarget,
  kStubFlagsTarget,
  kStubReload,
  kStubDispatch,  // to the script address in edx (callr)
  kStubCallFull,  // a call to a checked entry without room for a host frame (see script_call)
};
struct Stub {
  uint8_t* patch;  // rel32 to point at the stub, or nullptr
  StubKind kind;
  Addr pc;
  uint32_t arg;             // exit kind, a block's index, or the flags to write
  int done = 0;             // kStubStore: instructions of its block before the store
  uint8_t* back = nullptr;  // kStubReload: where the code goes on
  // Constants of r0..r5 not yet in their host registers where the stub
  // leaves (see Translator::lazy): written first.
  uint8_t lazy = 0;
  uint8_t lazy_addr = 0;  // of those, the ones owing r6 + lazy_value
  uint8_t lazy_held = 0;  // and those owing a held slot's register + lazy_value
  int8_t held_slot[6] = {};
  uint32_t lazy_value[6] = {};
  int32_t r7_lag = 0;          // made good first (see Translator::r7_lag)
  uint8_t* wrapped = nullptr;  // the wrapped access whose fault goes to this stub
  // Constant pushes the wrapped access left waiting (see proven_load): the
  // stub writes them first, at r15 as the access had it.
  Emit::Deferred deferred[Emit::kDeferredMax] = {};
  int n_deferred = 0;
  uint8_t* side = nullptr;  // kStubTarget, kStubFlagsTarget: its jump goes here instead
};

// A loop's frame slots held in host registers (see LoopSlots below).
constexpr int kSlotRegs[] = {RDI, RCX, RDX};
constexpr int kMaxSlots = 3;

// Flags an instruction leaves in the host flags that are not yet written.
enum Pending : uint32_t { kNone, kZero, kFull };

inline bool translatable(uint8_t op) { return op < kOpcodeCount && op != OP_FMOD; }

struct Translator : RegisterFacts {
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
    // Inside a loop with slots in registers: reached by the trace's own
    // jumps too, knowing nothing but the slots (see LoopSlots); not published.
    bool join = false;
    int prepaid = 0;             // charged for later in its round (see LoopSlots::skips)
    uint8_t* checked = nullptr;  // past its `enter`'s stack check (see Entry)
  };
  std::vector<Block> blocks;
  int in_block = 0;
  Pending pending = kNone;             // host flags hold script flags not yet in the context
  const Rewrites* rewrites = nullptr;  // of this image, if any

  const uint8_t* M = arena::g_base;

  uint8_t* code_of(Addr pc) {
    for (const Block& b : blocks)
      if (b.pc == pc && (b.entry || b.join)) return b.code;
    auto it = ic->entries.find(pc);
    if (it != ic->entries.end() && it->second->translated) return it->second->code.load();
    return nullptr;
  }
  bool own_join(Addr pc) const {
    for (const Block& b : blocks)
      if (b.pc == pc && b.join) return true;
    return false;
  }
  bool in_image(Addr pc, uint32_t len) const {
    return pc >= ic->base && pc - ic->base < ic->size && ic->size - (pc - ic->base) >= len;
  }
  bool hot(Addr pc, uint32_t len) const {
    return rewrites && any_bit(rewrites->hot, pc - ic->base, int64_t{pc - ic->base} + len);
  }

  void begin_block(Addr pc) {
    e.flush_deferred();  // code elsewhere may jump here
    e.sext_rax = -1;
    last_push = {};
    // Code elsewhere that jumps here has r7 exact.
    if ((looping ? blocks.empty() : !knows_anything()) || (!blocks.empty() && is_join(pc)))
      sync_r7();
    blocks.push_back({pc, e.p});
    block_ended = false;
    Block& b = blocks.back();
    b.entry = looping ? blocks.size() == 1 : !knows_anything();
    b.join = blocks.size() > 1 && is_join(pc);
    if (b.join) {  // reached from elsewhere in the loop too
      for (Known& k : known) k = Known{};
      checked.reset();
      stack_const.reset();
      if (frame_check != loop.head_check) frame_check = -1;
      for (size_t i = 0; i < loop.joins.size(); ++i)
        if (loop.joins[i] == pc) r7_checked_in_loop(loop.join_r7[i]);
    }
    if (b.entry || b.join) rebase(), shadow_room = false;
    if (blocks.size() == 1 && !looping) from_entry = true;
    bool head = looping && blocks.size() == 1;
    // The loop does not move r6: its head checks its frame stores once, at the entry.
    if (head && block_stores_to_frame(pc)) new_frame_check(pc, -1);
    if (head) emit_loop_entry(pc), loop.head_check = frame_check, r7_checked_in_loop(0);
    bool per_round = looping && !loop.rounds.empty();
    int round = 0;
    for (const LoopSlots::Round& r : loop.rounds)
      if (r.pc == pc) round = r.charge;
    bool own = !per_round || (!head && skippable(pc, blocks.back().prepaid));
    size_t first_stub = stubs.size();
    if (own || round) {
      e.alu_imm(5, RSI, static_cast<uint32_t>(round));
      if (!own)
        blocks.back().count = round;
      else
        blocks.back().charge = e.p - 4;  // sub esi, n: n patched when the block ends
      stubs.push_back({e.jcc(CC_L), kStubBudget, pc, static_cast<uint32_t>(blocks.size() - 1)});
      if (head) head_budget = stubs.size() - 1;
    }
    check_block_stack(pc);
    in_block = 0;
    if (!head && (blocks.back().entry || (blocks.back().join && frame_check < 0)) &&
        block_stores_to_frame(pc))
      new_frame_check(pc, 0);
    owe_to_stubs(first_stub);
    body = e.p;
  }
  uint8_t* body = nullptr;  // where the last block's own code starts
  // Constants moved into r0..r5 are written to their host registers only
  // when something reads them there: an instruction that does not fold them
  // into itself, any way out of the trace or into another block (stubs
  // write the ones still owed), and not at all when they are overwritten
  // first. The compiler loads a constant into a register for nearly every
  // operand, and most are folded. r6 and r7 are always written. A frame
  // address (lea) is owed the same way (`lazy_addr`), so that one only
  // loaded through as a slot held in a register is never made; one is
  // written before anything writes r6.
  uint8_t lazy = 0;
  uint8_t lazy_addr = 0;  // a subset of `lazy`
  // In a loop, a register may owe a held slot's register plus a constant
  // (a slot loaded, a postop's old value, a slot less a constant it was
  // compared with): `held_slot` and `held_add` say which. The slot's
  // register is never written while something owes it (settle_held first),
  // so writing the value late, or twice (a stub, then the code again),
  // gives what the script had.
  uint8_t lazy_held = 0;  // a subset of `lazy`, disjoint from lazy_addr
  int8_t held_slot[6] = {};
  uint32_t held_add[6] = {};
  void owe_held(int r, int slot, uint32_t add) {
    lazy |= static_cast<uint8_t>(1u << r);
    lazy_addr &= static_cast<uint8_t>(~(1u << r));
    lazy_held |= static_cast<uint8_t>(1u << r);
    held_slot[r] = static_cast<int8_t>(slot);
    held_add[r] = add;
  }
  void trim_lazy() {
    lazy_addr &= lazy;
    lazy_held &= lazy;
  }
  // The held slot whose register `r` owes exactly (no constant added), or -1.
  int held_copy(int r) const {
    return r < 6 && (lazy_held >> r & 1) && held_add[r] == 0 ? held_slot[r] : -1;
  }
  // The host register holding script register `r`'s value, or -1 when it
  // owes anything but a held slot's register.
  int host_of(int r) const {
    if (int i = held_copy(r); i >= 0) return loop.reg[i];
    return r < 6 && (lazy >> r & 1) ? -1 : vr(r);
  }
  // Writes the registers owing held slot `slot` (-1: any) before its register changes.
  void settle_held(int slot) {
    uint8_t which = 0;
    for (int r = 0; r < 6; ++r)
      if ((lazy_held >> r & 1) && (slot < 0 || held_slot[r] == slot))
        which |= static_cast<uint8_t>(1u << r);
    write_lazy(which);
  }
  // Pushes and pops inside a block move only a lag: the script's r7 is
  // r15 + r7_lag, so a push is one store and a pop one load. r15 is made
  // exact (sync_r7) before anything else that reads or writes r7, jumps, or
  // ends the block; stubs make it exact before they leave, and the lag of
  // each instruction goes with its host pc for a fault's report. The lag
  // stays within a block's pushes and small adds (under 2 KiB), and a checked r7
  // lies in the arena's stack, above 64 KiB and below 4 GiB - 64 KiB, so
  // r15 + r7_lag in 64 bits is the script's r7 wherever it is used.
  int32_t r7_lag = 0;
  // An add of a constant to r7 joins the lag while it stays that small
  // (it sets no flags and checks nothing).
  static constexpr int32_t kLagMax = 1024;
  static bool lag_fits(int64_t lag) { return lag > -kLagMax && lag < kLagMax; }
  void sync_r7() {
    if (r7_lag) e.lea32(R15, Mem{R15, -1, r7_lag});
    r7_lag = 0;
  }
  // The dword at the script's r7.
  Mem stack_top() const { return Mem{RBX, R15, r7_lag}; }
  // Whether `op` may run while r7 lags: it neither names r7 nor jumps,
  // calls, traps or moves the frame. (Encodings fill the field an
  // instruction does not use with anything, r7 for a push.)
  static bool runs_with_lag(uint8_t op, const uint8_t* ip, uint32_t len) {
    if (!translatable(op) || op == OP_TRAP || (op >= OP_ENTER && op <= OP_RET) ||
        (op >= OP_JMP && op <= OP_JBE))
      return false;
    if (len < 2) return true;
    if (op == OP_ADDI && (ip[1] & 7) == 7) {
      int32_t v;
      std::memcpy(&v, ip + 2, 4);
      return lag_fits(v);
    }
    bool uses_d = true, uses_s = true;
    if (op == OP_PUSH || (op >= OP_STB_ABS && op <= OP_STL_FR)) uses_d = false;
    if ((op >= OP_MOVI && op <= OP_LDL_FR) || op == OP_POP || op == OP_CMPI || op == OP_ADDI ||
        op == OP_SUBI)
      uses_s = false;
    return !(uses_d && (ip[1] & 7) == 7) && !(uses_s && (ip[1] >> 4 & 7) == 7);
  }
  // r7 moves down a word for a push of `r`; r7 itself is pushed as it is
  // after the move. Stubs take the lag as the instruction leaves it, so
  // nothing may change it after a stub's jump.
  void push_moves_r7(int r) {
    r7_lag -= 4;
    if (r == 7) sync_r7();
  }
  // The last store of a register pushed, while nothing follows it yet: an
  // element load that pops the word may take it back (see sum_load).
  struct PushStore {
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    int32_t disp = 0;
    int reg = -1;
  };
  PushStore last_push;
  // Stores script register `r` at the script's r7, as a constant when it is owed.
  void push_value(int r) {
    if (int h = host_of(r); h >= 0) {
      if (e.n_deferred) e.before_access(0, false, 0x89, h, stack_top());  // a store alone follows
      last_push = {e.p, nullptr, stack_top().disp, h};
      e.store32(stack_top(), h);
      last_push.end = e.p;
    } else if (lazy >> r & 1)
      e.defer_store_imm32(stack_top().disp, known[r].value);
    else
      e.store32(stack_top(), vr(r));
  }
  bool pushed_over(Addr pc, int32_t word, int at, int total);
  // Register `d` now owes a constant; its host register keeps what it held
  // (`was`, owed or not), so a stack word pushed from it stays there.
  void keep_host_stack_word(int d, const Known& was, bool owed) {
    if (!owed && was.has_stk) {
      known[d].has_host_stk = true;
      known[d].host_stk = was.stk;
    } else if (owed && was.has_host_stk) {
      known[d].has_host_stk = true;
      known[d].host_stk = was.host_stk;
    }
  }
  bool pop_owes_constant(int d, Addr next);
  // Stubs from `first` on write the constants owed now, and r7.
  void owe_to_stubs(size_t first) { owe_to_stubs(first, lazy, lazy_addr, lazy_held); }
  // The same for what was owed when the stubs' instruction began: a store
  // may write what is owed to a held slot after its stubs' jumps.
  void owe_to_stubs(size_t first, uint8_t owed, uint8_t addr, uint8_t held) {
    for (size_t i = first; i < stubs.size(); ++i) {
      stubs[i].r7_lag = r7_lag;
      stubs[i].lazy = owed;
      stubs[i].lazy_addr = addr;
      stubs[i].lazy_held = held;
      for (int r = 0; r < 6; ++r) {
        stubs[i].held_slot[r] = held_slot[r];
        stubs[i].lazy_value[r] = held >> r & 1   ? held_add[r]
                                 : addr >> r & 1 ? known[r].addr
                                                 : known[r].value;
      }
    }
  }
  void write_owed(int r, bool addr, uint32_t value) {
    if (addr)
      e.lea32(vr(r), Mem{R14, -1, static_cast<int32_t>(value)});
    else
      e.mov_imm(vr(r), value);
  }
  void write_owed_held(int r, int slot, uint32_t add) {
    if (add)
      e.lea32(vr(r), Mem{loop.reg[slot], -1, static_cast<int32_t>(add)});
    else
      e.mov(vr(r), loop.reg[slot]);
  }
  // What a stub owes as it leaves (or before it reloads the held slots).
  void write_stub_owed(const Stub& s) {
    for (int r = 0; r < 6; ++r) {
      if (!(s.lazy >> r & 1)) continue;
      if (s.lazy_held >> r & 1)
        write_owed_held(r, s.held_slot[r], s.lazy_value[r]);
      else
        write_owed(r, s.lazy_addr >> r & 1, s.lazy_value[r]);
    }
  }
  void write_lazy(uint8_t which) {
    which &= lazy;
    for (int i = 0; i < 6; ++i) {
      if (!(which >> i & 1)) continue;
      bool addr = lazy_addr >> i & 1;
      if (lazy_held >> i & 1)
        write_owed_held(i, held_slot[i], held_add[i]);
      else
        write_owed(i, addr, addr ? known[i].addr : known[i].value);
      known[i].has_host_stk = false;
    }
    lazy &= static_cast<uint8_t>(~which);
    trim_lazy();
  }
  // `keep_owed`: the next block is reached only by falling in from this one
  // (its budget stub, going back to its start, writes what is owed first),
  // so constants still owed stay owed, and r7 may lag on.
  void end_block(bool keep_owed = false) {
    e.flush_deferred();
    if (!keep_owed) sync_r7(), write_lazy(lazy);
    if (blocks.empty() || !blocks.back().charge || block_ended) return;
    e.put32(blocks.back().charge, static_cast<uint32_t>(in_block));
    blocks.back().count = in_block;
    in_block = 0;
    block_ended = true;
  }
  bool block_ended = false;  // the last block's charge is final (a side starts next)

  // A conditional jump's target that has no code yet, outside a loop, is
  // translated once the trace's path ends, as a side path of the same
  // trace: reached only from the jump (straight, host flags intact), it
  // goes on knowing what was known there (facts, constants owed, r7's lag,
  // flags not yet written) and checks no more than the path would have.
  // A target the trace's path translated already keeps its stub.
  struct Side {
    size_t stub;
    RegisterFacts facts;
  };
  static constexpr int kSidesMax = 4;  // per trace
  std::vector<Side> sides;
  int sides_taken = 0;
  size_t first_host_pc = 0;  // this trace's first in ic->host_pcs
  void note_side(size_t first_stub, Addr target);
  bool next_side(Addr& pc, int count);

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
  // Stores relative to r6 are checked once for a stretch of the trace: a
  // check compares the hull of the frame offsets stored to after it (r6
  // unchanged) with the image, and leaves at its own pc when they may meet.
  // The image's bounds are fixed, so the check holds however the span grows
  // (a frame never holds code in practice, and a stack is its own block).
  // An entry block that stores into the frame checks at its start, so that
  // its compares know the stores after them cannot change the code (see
  // flags_read_from). Offsets beyond kFrameReach are checked one by one.
  struct FrameCheck {
    uint8_t* disp;   // of the lea
    uint8_t* limit;  // of the cmp
    int64_t lo, hi;  // hull of the frame offsets stored to (empty: lo >= hi)
  };
  static constexpr int64_t kFrameReach = 2048;
  std::vector<FrameCheck> frame_checks;
  static bool in_frame_reach(uint32_t off, uint32_t width) {
    int64_t o = static_cast<int32_t>(off);
    return o >= -kFrameReach && o + width <= kFrameReach;
  }
  // `done` < 0: before the block's charge (a loop's entry), nothing to give back.
  void new_frame_check(Addr pc, int done) {
    e.lea32(RAX, Mem{R14, -1, 0x7FFFFFFF});  // disp32, patched in finish_frame_checks
    uint8_t* disp = e.p - 4;
    e.alu_imm(7, RAX, 0);
    frame_checks.push_back({disp, e.p - 4, kFrameReach, -kFrameReach});
    frame_check = static_cast<int>(frame_checks.size() - 1);
    if (done < 0)
      exit_stub(e.jcc(CC_B), pc, kExitStore);
    else
      stubs.push_back(
          {e.jcc(CC_B), kStubStore, pc, static_cast<uint32_t>(blocks.size() - 1), done});
  }
  // The hull of the current check grows by [off, off + width): stores the
  // check must cover, or may have to (flags_read_from relies on them).
  void widen_frame_check(uint32_t off, uint32_t width) {
    FrameCheck& c = frame_checks[static_cast<size_t>(frame_check)];
    c.lo = std::min<int64_t>(c.lo, static_cast<int32_t>(off));
    c.hi = std::max<int64_t>(c.hi, int64_t{static_cast<int32_t>(off)} + width);
  }
  // False when `off` is out of reach: the caller checks the store alone.
  bool check_frame_store(Addr pc, uint32_t off, uint32_t width) {
    if (!in_frame_reach(off, width)) return false;
    if (frame_check < 0) new_frame_check(pc, in_block - 1);
    widen_frame_check(off, width);
    return true;
  }
  // A hull [h, h + n) meets [base - reach, base + size) exactly when
  // h - (base - reach) + n - 1 (mod 2^32) < size + reach + n - 1. An empty
  // hull never fails.
  void finish_frame_checks() {
    for (const FrameCheck& c : frame_checks) {
      uint32_t n = c.lo < c.hi ? static_cast<uint32_t>(c.hi - c.lo) : 0;
      e.put32(c.disp, n ? static_cast<uint32_t>(c.lo) - (ic->base - kStoreReach) + n - 1 : 0);
      e.put32(c.limit, n ? ic->size + kStoreReach + n - 1 : 0);
    }
  }
  // A store of `width` bytes through script register `reg`.
  void check_store_through(Addr pc, int reg, uint32_t width) {
    uint32_t off;
    if (proven_store(pc)) return;
    if (!frame_pointer(reg, off) || !check_frame_store(pc, off, width))
      check_store(pc, vr(reg), RAX);
  }
  // Follows frame addresses in script registers along straight code, as the
  // facts would (for the scans ahead of translation).
  struct FrameWalk {
    bool ok = true;  // r6 not written so far
    bool has[8] = {};
    uint32_t addr[8] = {};
    // The frame offset and width of the store `op` at ip, if it is one within
    // reach; then true.
    bool store(const uint8_t* ip, uint8_t op, uint32_t& off, uint32_t& width) const {
      static const uint32_t kWidth[] = {1, 2, 4};
      int reg = -1;
      width = 0;
      if (op >= OP_STB_FR && op <= OP_STL_FR) {
        std::memcpy(&off, ip + 2, 4);
        width = kWidth[op - OP_STB_FR];
      } else if (op >= OP_STB_IND && op <= OP_STL_IND) {
        reg = ip[1] & 7, width = kWidth[op - OP_STB_IND];
      } else if (op >= OP_PREOP && op <= OP_POSTDECW) {
        reg = ip[1] >> 4 & 7, width = op <= OP_POSTOP ? 4 : op <= OP_POSTDECB ? 1 : 2;
      }
      if (!width || !ok) return false;
      if (reg >= 0) {
        if (!has[reg]) return false;
        off = addr[reg];
      }
      return in_frame_reach(off, width);
    }
    void step(const uint8_t* ip, uint8_t op, uint32_t len) {
      int d = len >= 2 ? ip[1] & 7 : 0, s = len >= 2 ? ip[1] >> 4 & 7 : 0;
      uint32_t mask = op == OP_XCHG ? (1u << d | 1u << s) : written(op, d);
      if (mask >> 6 & 1) ok = false;
      bool copy = op == OP_MOV && has[s];
      uint32_t copied = addr[s];
      for (int i = 0; i < 8; ++i)
        if (mask >> i & 1) has[i] = false;
      if (op == OP_LEA) std::memcpy(&addr[d], ip + 2, 4), has[d] = true;
      if (copy) addr[d] = copied, has[d] = true;
    }
  };
  FrameWalk frame_walk() const {
    FrameWalk w;
    for (int i = 0; i < 8; ++i) w.has[i] = known[i].has_addr, w.addr[i] = known[i].addr;
    return w;
  }
  // Whether the straight code from `pc` (through conditional jumps, the way
  // the trace goes on) stores into the frame.
  bool block_stores_to_frame(Addr pc) const {
    FrameWalk w;
    for (int steps = 0; steps < kBlockMax; ++steps) {
      if (!in_image(pc, 1) || !arena::is_committed(pc, 1)) return false;
      uint8_t op = M[pc];
      if (op >= kOpcodeCount) return false;
      uint32_t len = kOpInfo[op].length, off, width;
      if (!in_image(pc, len) || !arena::is_committed(pc, len)) return false;
      if (w.store(M + pc, op, off, width)) return true;
      if (written(op, len >= 2 ? M[pc + 1] & 7 : 0) == 0xFF) return false;
      w.step(M + pc, op, len);
      pc += len;
    }
    return false;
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
    if (r7_lag)
      e.lea32(RAX, Mem{R15, -1, r7_lag});
    else
      e.mov(RAX, R15);
    e.alu_mem(0x2B, RAX, ctx_field(kOffStackBase));
    e.alu_mem(0x3B, RAX, ctx_field(kOffStackSize));
    error_on(CC_AE, pc, kErrStackArea);
  }
  // A jump to a script address known now.
  void jump(Addr target) {
    if (looping && target == loop.start && loop.top) {  // around the loop: the slots are loaded
      e.jmp_to(loop.top);
      return;
    }
    if (uint8_t* c = code_of(target)) {
      unbalanced = true;
      e.jmp_to(c);
      return;
    }
    Entry* en = in_image(target, 1) ? entry_for(ic, target) : nullptr;
    if (en)
      unbalanced = true, e.jmp_slot(&en->code);
    else
      emit_exit(e, ic, target, kExitLookup);
  }
  void jump_if(int cc, Addr target) {
    // Out of a loop whose slots are written back: through a stub that does.
    // A join ahead is this loop's own block (patched in when it is made),
    // never code another trace made there.
    bool stub = looping && (is_join(target) ? !own_join(target) : loop.deferred);
    if (looping && target == loop.start && loop.top)
      e.jcc_to(cc, loop.top);
    else if (uint8_t* c = stub ? nullptr : code_of(target))
      unbalanced = true, e.jcc_to(cc, c);
    else
      stubs.push_back({e.jcc(cc), kStubTarget, target, 0});
  }
  // Jump to the script address in edx through the return cache.
  void dispatch_edx() {
    unbalanced = true;
    emit_dispatch_edx(e, ic);
  }
  // Z and L (adjacent bytes) go out as one word: one store fewer for every
  // compare whose flags are written.
  static_assert(kOffL == kOffZ + 1);
  void write_flags(Pending which) {
    if (which == kFull) {
      e.setcc_reg(CC_E, RAX);  // sete al
      e.b(0x0F);               // setl ah
      e.b(static_cast<uint8_t>(0x90 + CC_L));
      e.b(0xC4);
      e.rm(0x66, false, {0x89}, RAX, ctx_field(kOffZ));  // mov [Z], ax
      e.setcc_mem(CC_B, ctx_field(kOffB));
      return;
    }
    e.setcc_mem(CC_E, ctx_field(kOffZ));
  }
  // Past a jge or jle on a compare's flags, not taken, Z and L are known
  // (Z clear; L set past jge, clear past jle): they go out as a constant
  // word, B as the host has it.
  void write_flags_past(uint8_t op, Pending which) {
    if (which != kFull || (op != OP_JGE && op != OP_JLE)) return write_flags(which);
    e.rm(0x66, false, {0xC7}, 0, ctx_field(kOffZ));  // mov word [Z], L << 8
    e.b(0);
    e.b(op == OP_JGE ? 1 : 0);
    e.setcc_mem(CC_B, ctx_field(kOffB));
  }
  void flush_flags() {
    if (pending != kNone) write_flags(pending);
    pending = kNone;
  }
  // Whether code from `pc` on may read the flags before setting all three:
  // follows straight code and plain jumps up to kFlagsLook instructions (a
  // long loop body may set them again only that far on); anything that leaves
  // the trace's view (calls, returns, traps, the end of a program) counts as
  // a reader.
  // The answer rests on the bytes looked at when it is false, which then count
  // as translated.
  // A push or pop whose stack check already passed for the r7 it leaves (as
  // the facts follow r7 along the way) cannot fail, and reads nothing.
  static constexpr int kFlagsLook = 128;
  bool flags_read_from(Addr pc) {
    Addr seen[kFlagsLook];
    uint32_t seen_len[kFlagsLook];
    bool sp_known = has_sp;
    int32_t at = sp;
    std::bitset<256> passed = checked;
    FrameWalk walk = frame_walk();
    // Straight code from a pc of the loop stays on its path, where the
    // proven stores cannot change the code.
    bool in_loop = looping && std::find(loop.path.begin(), loop.path.end(), pc) != loop.path.end();
    auto stack_ok = [&](int32_t off) {
      int bit = checked_bit(off);
      return sp_known && bit >= 0 && passed[static_cast<size_t>(bit)];
    };
    for (int steps = 0; steps < kFlagsLook; ++steps) {
      if (!in_image(pc, 1) || !arena::is_committed(pc, 1)) return true;
      uint8_t op = M[pc];
      if (op >= kOpcodeCount) return true;
      uint32_t len = kOpInfo[op].length;
      if (!in_image(pc, len) || !arena::is_committed(pc, len) || hot(pc, len)) return true;
      seen[steps] = pc;
      seen_len[steps] = len;
      uint32_t off, width;
      bool checked_store = frame_check >= 0 && walk.store(M + pc, op, off, width);
      if (checked_store) widen_frame_check(off, width);
      walk.step(M + pc, op, len);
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
        case OP_CALLR:
        case OP_RET:
        case OP_LEAVE:
        case OP_FMOD: return true;
        // A call whose push cannot fail goes on into the function it calls
        // (the bytes looked at count as translated, as above).
        case OP_CALL:
          if (!stack_ok(at - 4)) return true;
          at -= 4;
          std::memcpy(&pc, M + pc + 1, 4);
          continue;
        // A run-time error here ends the run with the flags as they are: the
        // failed context must hold the compare's flags, as the interpreter's does.
        case OP_PUSH:
        case OP_PUSHI:
        case OP_POP: {
          int32_t to = at + (op == OP_POP ? 4 : -4);
          if (!stack_ok(to)) return true;
          at = to;
          if (op == OP_POP && (M[pc + 1] & 7) == 7) sp_known = false;
          pc += len;
          break;
        }
        case OP_ENTER: {
          uint32_t n;
          std::memcpy(&n, M + pc + 1, 4);
          int32_t to = at - static_cast<int32_t>(n) - 24;
          if (n >= 4096 || !stack_ok(to)) return true;
          at = to;
          pc += len;
          break;
        }
        case OP_DIV:
        case OP_MOD:
        case OP_DIVU:
        case OP_MODU: return true;
        // A store may change the code up to the next compare, and what takes
        // its place may read the flags: they must be in the context then;
        // unless the frame check made before covers it (its hull grows to it).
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
        case OP_POSTDECW:
          if (!checked_store && !(in_loop && proven_store(pc))) return true;
          pc += len;
          break;
        case OP_STB_ABS:
        case OP_STW_ABS:
        case OP_STL_ABS: {
          Addr a;
          std::memcpy(&a, M + pc + 2, 4);
          if (may_reach_image(a)) return true;
          pc += len;
          break;
        }
        default:
          if (op == OP_ADDI && (M[pc + 1] & 7) == 7) {
            int32_t v;
            std::memcpy(&v, M + pc + 2, 4);
            if (v > -4096 && v < 4096)
              at += v;
            else
              sp_known = false;
          } else if (int d = len >= 2 ? M[pc + 1] & 7 : 0;
                     (op == OP_XCHG ? 1u << d | 1u << (M[pc + 1] >> 4 & 7) : written(op, d)) >> 7 &
                     1) {
            sp_known = false;
          }
          pc += len;
      }
    }
    return true;
  }
  // The word a pop just passed, once r7 passed the stack check: the stack
  // lies above the unmapped first 64 KiB, so r7 - 4 cannot wrap.
  Mem popped() const { return Mem{RBX, R15, r7_lag - 4}; }
  // [rbx + eax] after eax = r6 + off (32-bit, so it wraps as the script's address does)
  Mem frame(uint32_t off) {
    e.lea32(RAX, Mem{R14, -1, static_cast<int32_t>(off)});
    return Mem{RBX, RAX, 0};
  }
  // The same access, reached from r7 when r6 is known from it and r7 passed
  // the stack check (below 0xFFFF0000, above 64 KiB): r6 + off lies within
  // 32 KiB of r7, so the sum cannot wrap (eax is not written then). In a
  // loop, a dword in the slots' window is [rbx + r14 + off]: the entry
  // showed the window to lie in the stack, so that sum does not wrap either.
  Mem frame_near(uint32_t off) {
    if (in_window(off)) return Mem{RBX, R14, static_cast<int32_t>(off)};
    int64_t k = int64_t{r6_sp} - sp + static_cast<int32_t>(off);
    if (looping || !has_r6_sp || !passed_check(sp) || k <= -32768 || k >= 32768) return frame(off);
    return Mem{RBX, R15, static_cast<int32_t>(k) + r7_lag};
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
  void store_imm(int width, const Mem& m, uint32_t value) {
    if (width == 4) return e.store_imm32(m, value);
    e.rm(width == 2 ? 0x66 : 0, false, {static_cast<uint8_t>(width == 2 ? 0xC7 : 0xC6)}, 0, m);
    e.b(static_cast<uint8_t>(value));
    if (width == 2) e.b(static_cast<uint8_t>(value >> 8));
  }
  // Whether script register `r` owes a constant (not an address).
  bool owes_constant(int r) const {
    return (lazy >> r & 1) && !(lazy_held >> r & 1) && known[r].has_const;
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

  // A trace whose straight path comes back to its start by a jump runs a
  // loop: up to three frame slots the loop reads and writes as dwords are
  // kept in host registers (rdi, and rcx, rdx when nothing in the loop uses
  // them), loaded where the trace is entered. Stores still write the frame,
  // so memory is never behind: exits, traps, errors and faults need nothing
  // written back; unless the loop touches no memory but its slots and its
  // pushes (`deferred`): then its stores write the registers alone, and
  // every way out (stubs, and jumps out of the loop, which go through one)
  // writes the slots back first. Nothing in such a loop can fault or read
  // the slots behind the registers' back (see keeps_to_slots). A register
  // would be behind when something else writes its slot: a store that may
  // reach the slots (through a pointer not known to point into the frame,
  // or absolute) compares its address with the slots' window and reloads
  // them when it may meet it; a frame store of another
  // width reloads the slots it overlaps; pushes are shown to stay below (or
  // above) the window once, at the entry, since the loop never writes r6 and
  // brings r7 back to where it was each round. The window must lie in the
  // context's stack (checked at the entry too), so loading it cannot fault;
  // when a check fails the interpreter runs the loop's first instruction
  // instead. Other threads' writes to the slots are seen when the loop is
  // entered again, at the latest at the next slice.
  // A conditional jump in the loop to a point of its path where r7 is the
  // same goes there within the trace (a join block, where only the slots are
  // known), so that an `if` in the loop does not leave it. Blocks after the
  // head are not published: code from elsewhere enters at the head only.
  // The budget: where each round of the loop (from its head, or from a join
  // a jump reaches backwards, to the next such start) runs a fixed number of
  // instructions, at most kBlockMax, each start charges its round and the
  // other blocks charge nothing, so a round checks the budget once. No round
  // runs more than its charge (a way out of the trace, fewer), so a slice
  // still runs at most its length (see plan_rounds). Rounds of different
  // lengths whose jumps all go forwards charge what all of them run at the
  // head and the rest where it may be skipped (plan_skips).
  struct LoopSlots {
    int count = 0;
    uint32_t off[kMaxSlots] = {};
    int reg[kMaxSlots] = {};
    int32_t lo = 0, hi = 0;            // the window: [r6 + lo, r6 + hi)
    int32_t push_lo = 0, push_hi = 0;  // bytes pushes write, from r7 at the head
    std::vector<Addr> joins;
    std::vector<int32_t> join_r7;  // r7 at each join, from r7 at the head
    // r7 in a round stays within [r7_lo, r7_hi] from r7 at the head; the
    // entry checks that all of it passes the stack check (the bounds do not
    // change within a trace), so pushes and pops in the loop check nothing.
    bool r7_moves = false;
    int32_t r7_lo = 0, r7_hi = 0;
    struct Round {
      Addr pc;     // where it starts
      int charge;  // its longest way
    };
    std::vector<Round> rounds;  // empty: each block charges its own
    // Instructions some rounds skip, each with the instructions the head
    // charged for the rest of the round (see plan_skips): a block starting
    // at one charges its own.
    struct Skip {
      Addr pc;
      int prepaid;
    };
    std::vector<Skip> skips;
    // Stores whose every address is shown, once at the entry, to stay
    // clear of the image's translated code and of the window (see
    // jit_x64_range.cpp): they check nothing each round.
    struct RangeProof {
      int counter = -1;    // the slot counted (an index into off/reg), or -1: none
      int step_slot = -1;  // the slot added to it each round, or -1: `step`
      int64_t step = 0;
      int64_t bound = 0;  // the counter is below it at every proven store
      int inv_slot = -1;  // the slot some counted stores add a multiple of, or -1
      // [x * scale + offset, + width) for x from the counter's first value
      // to bound - 1 (counted), or from 0 to max; counted, plus the value of
      // slot `inv` (which the loop does not write) times `iscale` if any.
      struct Store {
        Addr pc;
        uint32_t scale, offset, width;
        bool counted;
        uint32_t max;
        int inv = -1;
        uint32_t iscale = 0;
      };
      std::vector<Store> stores;
      // Loads whose addresses stay clear of the pushes' words (from r7 at
      // the head, [push_lo, push_hi)): hulls of those with the same terms
      // (`pc` is the first's), and every such load's pc.
      std::vector<Store> loads;
      std::vector<Addr> load_pcs;
    };
    RangeProof range;
    bool deferred = false;   // the slots are written back on the way out only
    size_t held_stubs = 0;   // stubs from here on leave with the slots loaded
    std::vector<Addr> path;  // the loop's instructions, head first
    Addr start = 0;
    uint8_t* top = nullptr;  // the head after the loads: the back edge goes here
    int head_check = -1;     // the head's frame check, which every join keeps
  };
  LoopSlots loop;
  bool looping = false;

  bool is_join(Addr pc) const {
    return looping && std::find(loop.joins.begin(), loop.joins.end(), pc) != loop.joins.end();
  }
  bool in_window(uint32_t off) const {
    return looping && static_cast<int32_t>(off) >= loop.lo &&
           int64_t{static_cast<int32_t>(off)} + 4 <= loop.hi;
  }
  // The slot held at frame offset `off` as a dword, or -1.
  int slot_at(uint32_t off) const {
    if (!looping) return -1;
    for (int i = 0; i < loop.count; ++i)
      if (loop.off[i] == off) return i;
    return -1;
  }
  bool plan_loop(Addr start);
  void plan_ranges();
  void emit_range_checks(Addr start);
  uint8_t* emit_window_start(int t);
  void emit_range_check_through_slot(Addr start, const LoopSlots::RangeProof::Store& st, int creg,
                                     int t);
  void emit_load_check(Addr start, const LoopSlots::RangeProof::Store& st, int creg, int t);
  void emit_first_through_slot(const LoopSlots::RangeProof::Store& st, int creg, int t);
  bool proven_store(Addr pc) const {
    if (!looping) return false;
    for (const LoopSlots::RangeProof::Store& s : loop.range.stores)
      if (s.pc == pc) return true;
    return false;
  }
  // A load shown at the entry to stay clear of the words the loop's pushes
  // write: the constant pushes waiting need not be written before it.
  bool proven_load(Addr pc) const {
    return looping && std::find(loop.range.load_pcs.begin(), loop.range.load_pcs.end(), pc) !=
                          loop.range.load_pcs.end();
  }
  void plan_rounds(const std::vector<Addr>& pcs);
  void plan_skips(const std::vector<Addr>& pcs);
  // A block at `pc` charges its own in a loop charged by rounds: it may be
  // skipped. The restart after its charge failed owes `prepaid`.
  bool skippable(Addr pc, int& prepaid) const {
    for (const LoopSlots::Skip& s : loop.skips)
      if (s.pc == pc) return prepaid = s.prepaid, true;
    return false;
  }
  void emit_loop_entry(Addr start);
  void align_32();
  void exit_outside_stack(Addr start, const Mem& from, int32_t span, int cc);
  // The stack checks the loop's entry made, for a block where r7 is `at`
  // from r7 at the head.
  void r7_checked_in_loop(int32_t at);
  bool keeps_to_slots(const RegisterFacts& f, Addr pc) const;
  // A dword store into held slot `off` that writes its register alone.
  bool held_only(uint32_t off, uint32_t width) const {
    return loop.deferred && width == 4 && slot_at(off) >= 0;
  }
  void write_back_slots() {
    for (int i = 0; i < loop.count; ++i) {
      e.lea32(RAX, Mem{R14, -1, static_cast<int32_t>(loop.off[i])});
      e.store32(Mem{RBX, RAX, 0}, loop.reg[i]);
    }
  }
  void load_slot(int i) {
    e.lea32(RAX, Mem{R14, -1, static_cast<int32_t>(loop.off[i])});
    e.load32(loop.reg[i], Mem{RBX, RAX, 0});
  }
  // After a store of `width` bytes at frame offset `off` (the value in `src`
  // when it is a register): the slot it is gets the value, slots it overlaps
  // are loaded again.
  void frame_stored(uint32_t off, uint32_t width, int src) {
    if (!looping) return;
    int i = width == 4 ? slot_at(off) : -1;
    if (i >= 0 && src >= 0) {
      if (src == loop.reg[i]) return;  // stored from a register owing it
      settle_held(i);
      e.mov(loop.reg[i], src);
      return;
    }
    for (int k = 0; k < loop.count; ++k)
      if (off - loop.off[k] < 4 || loop.off[k] - off < width) settle_held(k), load_slot(k);
  }
  // A store of `width` bytes through an address not known to be in the
  // frame leaves for the reload when it may meet the window (wrapping as
  // script addresses do): [a, a + width) meets [r6 + lo, r6 + hi) exactly
  // when a + width - 1 - lo - r6 < hi - lo + width - 1. watch_from puts all
  // but r6 in eax (before the store, when the store may change `reg`),
  // watch_tail compares.
  int32_t watch_bias(uint32_t width) const {
    return static_cast<int32_t>(width - 1 - static_cast<uint32_t>(loop.lo));
  }
  void watch_from(int reg, uint32_t width) { e.lea32(RAX, Mem{reg, -1, watch_bias(width)}); }
  void watch_tail(uint32_t width) {
    settle_held(-1);        // the reload changes the slots' registers
    e.alu(0x29, RAX, R14);  // sub eax, r14d
    e.alu_imm(7, RAX, static_cast<uint32_t>(loop.hi - loop.lo) + width - 1);
    uint8_t* j = e.jcc(CC_B);
    stubs.push_back({j, kStubReload, 0, 0, 0, e.p});
    for (Known& k : known) k.has_host_stk = false;  // the stub writes what is owed
  }
  void watch_reg(int reg, uint32_t width) {
    if (!looping) return;
    watch_from(reg, width);
    watch_tail(width);
  }
  void watch_abs(Addr a, uint32_t width) {
    if (!looping) return;
    e.mov_imm(RAX, a + static_cast<uint32_t>(watch_bias(width)));
    watch_tail(width);
  }

  // Calls and returns through the shadow stack (see jit_x64_code.h).
  // After a call that pushed a frame, the trace goes on at the return
  // address, as a block that knows nothing: the host returns there.
  bool returned_to = false;
  // A trace is balanced when every ret in it finds r7 where the trace
  // started (each on a path from the start with r7 followed all along) and
  // nothing leaves it with the host's frame still there: every other way
  // out drops the shadow stack (an exit, a return that was not predicted).
  // A call into a balanced trace's start then returns with r7 where its
  // push found it, and the trace goes on knowing r7 and what it checked.
  // A recursion assumes its own trace balanced (`self_trust`); when the
  // trace turns out not to be, it is made again without (`retry`).
  bool unbalanced = false, self_trust = true, trusted_self = false, retry = false;
  bool trusted_return = false;  // the call just made returns to a known r7
  struct Kept {
    bool has_sp, from_entry;
    int32_t sp;
    std::bitset<256> checked;
  } kept{};
  bool balanced_callee(Addr target, const uint8_t* code);
  void keep_for_return(Addr target, const uint8_t* code);
  bool script_call(Addr next, Addr target, bool through_edx);
  void script_ret(Addr next);
  void enter_frame(Addr next, uint32_t n);
  uint8_t* checked_entry(Addr target, uint32_t& frame, uint32_t& charge);
  void leave_frame(Addr next, uint32_t n);
  bool passed_above(int32_t off) const;
  bool passed_below(int32_t off) const;
  void check_block_stack(Addr pc);
  Addr jump_followed(Addr pc, uint8_t op);
  // The block and the next pc of the last `leave`, whose check left eax
  // holding the new r7 less the stack base, and the immediate of its last
  // add to r7.
  std::pair<size_t, Addr> left_frame{0, 0};
  uint8_t* left_frame_add = nullptr;
  bool left_eax = false;  // the leave checked r7, leaving eax as above
  void forget_all() {
    static_cast<RegisterFacts&>(*this) = RegisterFacts{};
    lazy = lazy_addr = lazy_held = 0;
    pending = kNone;
  }

  uint8_t lazy_reads(uint8_t op, int d, int s, uint32_t imm);
  // Shorter code for an instruction from what is known; false when none.
  bool folded(uint8_t op, int d, int s, uint32_t imm, Addr next);
  // What a register owing a held slot's register, or a held slot, allows
  // with nothing written: false when it does not apply.
  bool held_fold(Addr pc, uint8_t op, int d, int s, uint32_t imm);
  bool stored_back(Addr pc, int r);
  int trace_count = 0;  // instructions of the trace up to the one translated
  // A short straight body that a forward jump in a loop skips, going on at
  // a join, is laid out after the rest of the loop ("aside") when it stores
  // into a slot the jump's compare was taken from: a correction such as a
  // wrap or a clamp, which most rounds skip. Such a round then takes no
  // branch but the back edge. The jump is inverted to go to the body, the
  // join follows it, and the body is translated once the loop is done, from
  // the state the jump left, ending with a jump to the join.
  static constexpr int kAsideMax = 16;  // instructions of a body set aside
  bool sets_aside(Addr pc, uint32_t len);
  struct Resume {  // what the body starts from
    RegisterFacts facts;
    uint8_t lazy, lazy_addr, lazy_held;
    int8_t held_slot[6];
    uint32_t held_add[6];
    int32_t r7_lag;
    std::pair<size_t, Addr> left_frame;
    uint8_t* left_frame_add;
    bool left_eax;
  };
  struct Aside {
    uint8_t* patch = nullptr;  // the inverted jump's rel32
    Addr body = 0, join = 0;
    Pending flags = kNone;  // the compare's, written first when the body may read them
    Resume from{};
  };
  std::vector<Aside> asides;  // bodies still to translate
  // A head that only charges its round, compares a held slot and leaves the
  // loop on the jump after the compare (a counted loop's test): the back
  // edge repeats the charge and the compare, going back past the head's
  // jump unless the loop ends there, so that a round takes one branch.
  struct HeadTest {
    bool ok = false;
    uint8_t cmp[16] = {};
    size_t n = 0;
    int cc = 0;
    size_t budget = 0, exit = 0;  // the head's stubs, repeated
    uint8_t* after = nullptr;     // past the head's jump
  };
  HeadTest head_test;
  size_t head_budget = ~size_t{0};  // the head's budget stub
  // The back edge: the head's charge and test again (see HeadTest).
  void back_edge();
  // A budget stub that took the next slice goes on (see the definition).
  void resume_slice(const Stub& s, bool held);
  // The head's jump, when `op` is it and it follows the head's compare alone.
  uint8_t* head_test_at(uint8_t op, uint8_t reads) const;
  void note_head_test(uint8_t* test);
  // The body set aside reaches its join, translated already.
  void aside_joined(Addr pc);
  // The next body set aside, from its jump's state: returns its pc.
  Addr resume_aside();

  bool aside_jump = false;  // run() asks plain() to invert the jump it translates
  Addr aside_join = 0;      // the join ending the body being translated, or 0
  void save_state(Resume& r) const {
    r.facts = static_cast<const RegisterFacts&>(*this);
    r.lazy = lazy, r.lazy_addr = lazy_addr, r.lazy_held = lazy_held;
    std::memcpy(r.held_slot, held_slot, sizeof held_slot);
    std::memcpy(r.held_add, held_add, sizeof held_add);
    r.r7_lag = r7_lag;
    r.left_frame = left_frame, r.left_frame_add = left_frame_add, r.left_eax = left_eax;
  }
  void load_state(const Resume& r) {
    static_cast<RegisterFacts&>(*this) = r.facts;
    lazy = r.lazy, lazy_addr = r.lazy_addr, lazy_held = r.lazy_held;
    std::memcpy(held_slot, r.held_slot, sizeof held_slot);
    std::memcpy(held_add, r.held_add, sizeof held_add);
    r7_lag = r.r7_lag;
    left_frame = r.left_frame, left_frame_add = r.left_frame_add, left_eax = r.left_eax;
    pending = kNone;
    returned_to = false;
    compare_start = compare_end = nullptr;
  }
  // The compare of a register owing a held slot's register just made (see held_fold).
  uint8_t* compare_start = nullptr;
  uint8_t* compare_end = nullptr;

  // Emits one instruction at pc (length len). Returns false when the trace ends after it.
  bool instruction(Addr pc, uint8_t op, uint32_t len);
  // An element load the compiler spells as (index [+ constant]) * 2 or 4,
  // plus a symbol's address, then a load through the sum, as one access
  // `[rbx + sign-extended index * scale + disp]`. Returns the bytes it
  // translated (0: none) and their instructions in `n`; `total` were
  // translated before it.
  uint32_t scaled_load(Addr pc, int total, int& n);
  // Whether script register `r` is written, before anything reads it or the
  // trace can leave, by the straight code from `pc`; `at` instructions of
  // the block and `total` of the trace come before it, and r7 there is
  // `moved` bytes from where the facts have it.
  // `at_join`: `pc` is a join of the loop, reached by a jump, where the
  // script's code alone counts (whatever the translation ends there, the
  // same instructions run next) and nothing is known of r7.
  bool dead_from(Addr pc, int r, int at, int total, int32_t moved = 0, bool at_join = false);
  // The constants owed now that a jump to the join `target` need not write.
  uint8_t dead_at_join(Addr target) {
    uint8_t dead = 0;
    for (int r = 0; r < 6; ++r)
      if ((lazy >> r & 1) && dead_from(target, r, 0, 0, 0, true))
        dead |= static_cast<uint8_t>(1u << r);
    return dead;
  }
  // An element load through a sum the compiler spells as a constant owed
  // plus a register: `add rA, rX` then `load rA, (rA)` as one access
  // `[rbx + rX + constant]` (rX zero-extended), as scaled_load does; also
  // with rX just popped, through the host register that holds the word.
  uint32_t sum_load(Addr pc, int total, int& n);
  // A pop whose register only feeds the next instruction's operand, then
  // is written again: `pop rD` + `add rY, rD` (and, or, xor, mul) as one
  // instruction with the stack word as its operand.
  uint32_t pop_operate(Addr pc, int total, int& n);
  // Groups of instructions translated as one; as scaled_load.
  uint32_t fused(Addr pc, int total, int& n);
  // The load of a group from `first` whose 64-bit address `m` may differ
  // from the script's 32-bit one only outside the arena (see arena.h): a
  // fault there sends the script back to the interpreter at `first`. `ld`
  // is the load's pc, `width` its kind as OP_LDB_IND..OP_LDL_IND count.
  void wrapped_access(Addr first, Addr ld, int width, int dst, const Mem& m);
  int wraps = 0;  // wrapped accesses of this trace
  bool plain(Addr pc, uint8_t op, uint32_t len);
  uint8_t* run(Addr start);
};

}  // namespace zav::jit::x64

#endif
