// What the translator does for a trace that runs a loop: the path it
// follows, the frame slots it keeps in host registers, and the head's entry.
#include "jit_x64_translator.h"

#if defined(__x86_64__)

namespace zav::jit::x64 {

namespace {

bool listed(const std::vector<Addr>& pcs, Addr pc) {
  return std::find(pcs.begin(), pcs.end(), pc) != pcs.end();
}

}  // namespace

// Follows the straight path from `start` as run() would translate it; when
// it comes back to `start` by a jump, chooses the slots and the joins.
bool Translator::plan_loop(Addr start) {
  struct Step {
    Addr pc;
    int32_t sp;  // r7, from r7 at the start
  };
  std::vector<Step> path;
  std::vector<Step> branches;  // target, r7 at the jump
  std::vector<Step> overs;     // the instruction after a jump over an else, r7 there
  int32_t sp = 0, push_lo = 0, push_hi = 0;
  for (Addr pc = start;;) {
    if (path.size() >= kTraceMax - 16) return false;
    if (!in_image(pc, 1) || !arena::is_committed(pc, 1)) return false;
    uint8_t op = M[pc];
    if (!translatable(op)) return false;
    uint32_t len = kOpInfo[op].length;
    if (!in_image(pc, len) || !arena::is_committed(pc, len) || hot(pc, len)) return false;
    int d = len >= 2 ? M[pc + 1] & 7 : 0;
    uint32_t imm = 0;
    if (len == 5) std::memcpy(&imm, M + pc + 1, 4);
    if (len == 6) std::memcpy(&imm, M + pc + 2, 4);
    path.push_back({pc, sp});
    if (op == OP_JMP && imm == start) {
      if (sp != 0) return false;
      break;
    }
    // A jump forwards over an else: the path goes on with the else, which
    // a conditional jump must reach (both are joins, checked below).
    if (op == OP_JMP) {
      if (imm <= pc) return false;
      branches.push_back({imm, sp});
      overs.push_back({pc + len, sp});
      pc += len;
      continue;
    }
    if (op >= OP_JE && op <= OP_JBE) branches.push_back({imm, sp});
    uint32_t mask = op == OP_XCHG ? (1u << d | 1u << (M[pc + 1] >> 4 & 7)) : written(op, d);
    if (mask == 0xFF || (mask >> 6 & 1)) return false;  // leaves the trace, or moves r6
    if (mask >> 7 & 1) {
      int32_t v = static_cast<int32_t>(imm);
      if (op == OP_PUSH || op == OP_PUSHI) {
        push_hi = std::max(push_hi, sp);
        sp -= 4;
        push_lo = std::min(push_lo, sp);
      } else if (op == OP_POP && d != 7) {
        sp += 4;
      } else if ((op == OP_ADDI || op == OP_SUBI) && d == 7 && v > -4096 && v < 4096) {
        sp += op == OP_ADDI ? v : -v;
      } else {
        return false;
      }
      if (sp < -65536 || sp > 65536) return false;
      loop.r7_lo = std::min(loop.r7_lo, sp);
      loop.r7_hi = std::max(loop.r7_hi, sp);
      loop.r7_moves = true;
    }
    pc += len;
  }
  for (const Step& b : branches) {
    if (b.pc == start) continue;
    for (const Step& at : path)
      if (at.pc == b.pc && at.sp == b.sp && !listed(loop.joins, b.pc)) {
        loop.joins.push_back(b.pc);
        loop.join_r7.push_back(b.sp);
      }
  }
  // Both ends of a jump over an else are joins with the r7 the jump has.
  for (const Step& o : overs) {
    auto joined = [&](Addr pc) {
      for (size_t k = 0; k < loop.joins.size(); ++k)
        if (loop.joins[k] == pc && loop.join_r7[k] == o.sp) return true;
      return false;
    };
    Addr target;
    std::memcpy(&target, M + o.pc - 4, 4);
    if (!joined(o.pc) || !joined(target)) return false;
  }
  std::vector<Addr> pcs;
  for (const Step& at : path) pcs.push_back(at.pc);
  plan_rounds(pcs);
  // The dword accesses of frame slots, with the facts as the translation
  // will have them (forgotten at joins), and whether rcx and rdx stay free.
  struct Use {
    uint32_t off;
    int count;
  };
  std::vector<Use> uses;
  std::vector<uint32_t> counters;  // preop/postop slots: only a held slot leaves rcx, rdx alone
  bool rcx_free = true;
  RegisterFacts f;
  auto use = [&](uint32_t off) {
    if (!in_frame_reach(off, 4)) return;
    for (Use& u : uses)
      if (u.off == off) return void(++u.count);
    uses.push_back({off, 1});
  };
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    Addr pc = path[i].pc;
    if (i > 0 && listed(loop.joins, pc)) f = RegisterFacts{};
    uint8_t op = M[pc];
    uint32_t len = kOpInfo[op].length, imm = 0, off;
    int d = len >= 2 ? M[pc + 1] & 7 : 0, s = len >= 2 ? M[pc + 1] >> 4 & 7 : 0;
    if (len == 5) std::memcpy(&imm, M + pc + 1, 4);
    if (len == 6) std::memcpy(&imm, M + pc + 2, 4);
    if (op == OP_LDL_FR || op == OP_STL_FR) use(imm);
    if (op == OP_LDL_IND && f.frame_pointer(s, off)) use(off);
    if (op == OP_STL_IND && f.frame_pointer(d, off)) use(off);
    if (op == OP_PREOP || op == OP_POSTOP) {
      if (f.frame_pointer(s, off) && in_frame_reach(off, 4)) {
        use(off);
        counters.push_back(off);
      } else {
        rcx_free = false;
      }
    }
    if ((op >= OP_PREINCB && op <= OP_POSTDECW) || (op >= OP_SHL && op <= OP_SAR) || op == OP_DIV ||
        op == OP_MOD || op == OP_DIVU || op == OP_MODU || op == OP_FSUB)
      rcx_free = false;
    if (op >= OP_STB_FR && op <= OP_STL_FR &&
        !in_frame_reach(imm, op == OP_STB_FR   ? 1
                             : op == OP_STW_FR ? 2
                                               : 4))
      rcx_free = false;
    f.learn(op, d, s, imm);
  }
  std::stable_sort(uses.begin(), uses.end(),
                   [](const Use& a, const Use& b) { return a.count > b.count; });
  auto choose = [&](int regs) {
    loop.count = 0;
    for (const Use& u : uses) {
      if (loop.count == regs) break;
      bool overlaps = false;
      for (int k = 0; k < loop.count; ++k)
        overlaps |= u.off - loop.off[k] < 4 || loop.off[k] - u.off < 4;
      if (overlaps) continue;
      loop.reg[loop.count] = kSlotRegs[loop.count];
      loop.off[loop.count++] = u.off;
    }
  };
  choose(rcx_free ? kMaxSlots : 1);
  if (loop.count > 1)  // a preop on a slot not held would need rcx and rdx
    for (uint32_t off : counters)
      if (std::find(loop.off, loop.off + loop.count, off) == loop.off + loop.count) choose(1);
  if (loop.count == 0) return false;
  loop.lo = static_cast<int32_t>(loop.off[0]);
  loop.hi = loop.lo + 4;
  for (int k = 1; k < loop.count; ++k) {
    loop.lo = std::min(loop.lo, static_cast<int32_t>(loop.off[k]));
    loop.hi = std::max(loop.hi, static_cast<int32_t>(loop.off[k]) + 4);
  }
  loop.push_lo = push_lo;
  loop.push_hi = push_hi;
  loop.start = start;
  loop.path = pcs;
  if (overs.empty()) plan_ranges();  // its proof runs the path in order
  loop.deferred = true;
  f = RegisterFacts{};
  for (size_t i = 0; i + 1 < path.size() && loop.deferred; ++i) {
    Addr pc = path[i].pc;
    if (i > 0 && listed(loop.joins, pc)) f = RegisterFacts{};
    loop.deferred = keeps_to_slots(f, pc);
    uint8_t op = M[pc];
    uint32_t len = kOpInfo[op].length, imm = 0;
    if (len == 5) std::memcpy(&imm, M + pc + 1, 4);
    if (len == 6) std::memcpy(&imm, M + pc + 2, 4);
    f.learn(op, len >= 2 ? M[pc + 1] & 7 : 0, len >= 2 ? M[pc + 1] >> 4 & 7 : 0, imm);
  }
  return true;
}

// Whether the instruction at `pc`, with the facts `f` before it, touches no
// memory but a held slot as a dword and the words its pushes write (shown
// at the entry to lie in the stack, clear of the slots). A pop may read a
// word from before the loop, and any other access may fault or meet a slot.
bool Translator::keeps_to_slots(const RegisterFacts& f, Addr pc) const {
  uint8_t op = M[pc];
  if (op == OP_TRAP) return false;
  if (op < OP_LDB_ABS || op > OP_ZEROL_FR || op == OP_LEA || op == OP_PUSH || op == OP_PUSHI)
    return true;
  uint32_t len = kOpInfo[op].length, imm = 0, off;
  if (len == 6) std::memcpy(&imm, M + pc + 2, 4);
  int d = len >= 2 ? M[pc + 1] & 7 : 0, s = len >= 2 ? M[pc + 1] >> 4 & 7 : 0;
  auto held = [&](uint32_t at) {
    return std::find(loop.off, loop.off + loop.count, at) != loop.off + loop.count;
  };
  switch (op) {
    case OP_LDL_FR:
    case OP_STL_FR: return held(imm);
    case OP_LDL_IND:
    case OP_PREOP:
    case OP_POSTOP: return f.frame_pointer(s, off) && held(off);
    case OP_STL_IND: return f.frame_pointer(d, off) && held(off);
    default: return false;
  }
}

// The rounds of the loop whose path (its instructions' pcs, ending with the
// jump back) is `pcs`: a round starts at the head or at a join that a jump
// reaches backwards, and ends where the next one starts or where the trace
// is left. When every round runs the same number of instructions whichever
// way it goes, at most kBlockMax, each start charges that number. A round
// with a shorter way would end slices early on that way, and a slice ending
// costs more than the checks it saves (the thread loop yields every few).
void Translator::plan_rounds(const std::vector<Addr>& pcs) {
  size_t n = pcs.size();
  auto index = [&](Addr pc) -> size_t {
    size_t i = std::find(pcs.begin(), pcs.end(), pc) - pcs.begin();
    return i < n && (i == 0 || listed(loop.joins, pc)) ? i : n;  // n: leaves the trace
  };
  std::vector<bool> starts(n);
  starts[0] = true;
  for (size_t i = 0; i < n; ++i) {
    uint8_t op = M[pcs[i]];
    if (op < OP_JE || op > OP_JBE) continue;
    Addr target;
    std::memcpy(&target, M + pcs[i] + 1, 4);
    if (size_t t = index(target); t <= i) starts[t] = true;
  }
  // The longest and shortest way from i to the end of its round; a way
  // leaving the trace happens once, not each round, and makes no round.
  std::vector<int> longest(n + 1, 0), shortest(n + 1, 0);
  auto at = [&](size_t i, bool most) {
    if (i >= n || starts[i]) return 0;
    return most ? longest[i] : shortest[i];
  };
  for (size_t i = n; i-- > 0;) {
    uint8_t op = M[pcs[i]];
    bool last = i + 1 == n;             // the jump back
    bool over = op == OP_JMP && !last;  // over an else: goes on at its target alone
    int lo = last || over ? 0 : at(i + 1, false), hi = last || over ? 0 : at(i + 1, true);
    if ((op >= OP_JE && op <= OP_JBE) || over) {
      Addr target;
      std::memcpy(&target, M + pcs[i] + 1, 4);
      if (size_t t = index(target); t < n) {
        lo = over ? at(t, false) : std::min(lo, at(t, false));
        hi = over ? at(t, true) : std::max(hi, at(t, true));
      }
    }
    longest[i] = 1 + hi;
    shortest[i] = 1 + lo;
  }
  for (size_t i = 0; i < n; ++i)
    if (starts[i] && (longest[i] > kBlockMax || shortest[i] != longest[i])) return plan_skips(pcs);
  for (size_t i = 0; i < n; ++i)
    if (starts[i]) loop.rounds.push_back({pcs[i], longest[i]});
}

// Rounds of different lengths, whose jumps within the loop all go forwards
// (never to the head): the head charges the instructions every round runs,
// and each block that a jump may skip charges its own. A skipped block
// whose charge does not fit ends the slice there, and the next one, when it
// starts at once, begins without what the head already charged for the rest
// of the round, so that no slice runs more than its length.
void Translator::plan_skips(const std::vector<Addr>& pcs) {
  size_t n = pcs.size();
  std::vector<bool> skipped(n);
  for (size_t i = 0; i < n; ++i) {
    uint8_t op = M[pcs[i]];
    if ((op < OP_JE || op > OP_JBE) && !(op == OP_JMP && i + 1 < n)) continue;
    Addr target;
    std::memcpy(&target, M + pcs[i] + 1, 4);
    size_t t = std::find(pcs.begin(), pcs.end(), target) - pcs.begin();
    if (t == n) continue;  // leaves the loop
    if (t <= i) return;
    for (size_t k = i + 1; k < t; ++k) skipped[k] = true;
  }
  int every = 0;
  for (size_t i = 0; i < n; ++i) every += skipped[i] ? 0 : 1;
  if (every > kBlockMax || every == static_cast<int>(n)) return;
  loop.rounds.push_back({pcs[0], every});
  int after = every;  // instructions every round runs from here on
  for (size_t i = 0; i < n; ++i) {
    if (skipped[i])
      loop.skips.push_back({pcs[i], after});
    else
      --after;
  }
}

// Leaves for the interpreter at `start` unless `from` - the stack's base is
// below its size, and so is that plus `span`; `cc` is the second compare's
// jump (ja: `span` is an end, jae: a last value).
void Translator::exit_outside_stack(Addr start, const Mem& from, int32_t span, int cc) {
  e.lea32(RAX, from);
  e.alu_mem(0x2B, RAX, ctx_field(kOffStackBase));
  e.alu_mem(0x3B, RAX, ctx_field(kOffStackSize));
  exit_stub(e.jcc(CC_AE), start, kExitInterpret);
  e.alu_imm(0, RAX, static_cast<uint32_t>(span));
  e.alu_mem(0x3B, RAX, ctx_field(kOffStackSize));
  exit_stub(e.jcc(cc), start, kExitInterpret);
}

// The head's entry: the window in the stack, pushes clear of it, the slots
// loaded. A failed check leaves before the head charges anything.
void Translator::emit_loop_entry(Addr start) {
  exit_outside_stack(start, Mem{R14, -1, loop.lo}, loop.hi - loop.lo, CC_A);
  if (loop.push_lo < loop.push_hi) {  // r7 - r6 <= lo - push_hi, or >= hi - push_lo
    e.mov(RAX, R15);
    e.alu(0x29, RAX, R14);
    e.alu_imm(7, RAX, static_cast<uint32_t>(loop.lo - loop.push_hi));
    uint8_t* below = e.jcc8(CC_LE);
    e.alu_imm(7, RAX, static_cast<uint32_t>(loop.hi - loop.push_lo));
    exit_stub(e.jcc(CC_L), start, kExitInterpret);
    e.patch8(below, e.p);
  }
  if (loop.r7_moves)  // every r7 of a round passes the stack check
    exit_outside_stack(start, Mem{R15, -1, loop.r7_lo}, loop.r7_hi - loop.r7_lo, CC_AE);
  const LoopSlots::RangeProof& range = loop.range;
  if (range.counter >= 0) load_slot(range.counter);
  if (range.step_slot >= 0) load_slot(range.step_slot);
  if (range.inv_slot >= 0) load_slot(range.inv_slot);
  if (!range.stores.empty() || !range.loads.empty()) emit_range_checks(start);
  for (int i = 0; i < loop.count; ++i)
    if (i != range.counter && i != range.step_slot && i != range.inv_slot) load_slot(i);
  // The back edge's target on a 32-byte boundary.
  align_32();
  loop.top = e.p;
  loop.held_stubs = stubs.size();
}

// Pads to a 32-byte boundary with nops of up to 9 bytes each, which run
// once: a round that starts there spans fewer of the 32-byte windows the
// host fetches its decoded instructions in.
void Translator::align_32() {
  while (reinterpret_cast<uintptr_t>(e.p) & 31) {
    static const uint8_t kNop[][9] = {{0x90},
                                      {0x66, 0x90},
                                      {0x0F, 0x1F, 0x00},
                                      {0x0F, 0x1F, 0x40, 0x00},
                                      {0x0F, 0x1F, 0x44, 0x00, 0x00},
                                      {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00},
                                      {0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00},
                                      {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
                                      {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}};
    size_t n = std::min<size_t>(9, 32 - (reinterpret_cast<uintptr_t>(e.p) & 31));
    for (size_t i = 0; i < n; ++i) e.b(kNop[n - 1][i]);
  }
}

void Translator::r7_checked_in_loop(int32_t at) {
  if (!loop.r7_moves) return;
  for (int32_t off = loop.r7_lo; off <= loop.r7_hi; ++off)
    if (int bit = checked_bit(off - at); bit >= 0) checked.set(static_cast<size_t>(bit));
}
}  // namespace zav::jit::x64

#endif
