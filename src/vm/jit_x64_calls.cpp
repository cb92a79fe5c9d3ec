// Calls, returns and frames in translated code: the shadow stack's host
// calls and rets, enter and leave, a function's second entry past its
// stack check, and the one stack check of a block's pushes, pops and frames.
#include "jit_x64_translator.h"

#if defined(__x86_64__)

namespace zav::jit::x64 {

// A frame of n bytes of locals whose words are reached from r7 by a
// displacement (n + 24 below 64 KiB): once r7 passed the stack check it
// lies below 0xFFFF0000, so r7 + n + 24 cannot wrap and stays in the
// reservation.
static bool near_frame(uint32_t n) { return n < 0x8000; }

void Translator::enter_frame(Addr next, uint32_t n) {
  bool passed = n < 4096 && passed_check(sp - static_cast<int32_t>(n) - 24);
  // The first thing a function's entry block does after its charge: calls
  // that checked the stack for it go on past the check (see Entry).
  // Both entries know r7 from the new frame up to the return address's word
  // and the word above it within the stack, so the function's own leave and
  // ret check nothing: the whole entry checks that range before the enter
  // (when it fails, the interpreter runs the block and meets whatever fails).
  Block& b = blocks.back();
  bool first = !looping && b.entry && b.charge && b.pc == next - 5 && body == e.p && n < 4096;
  if (first && !passed) {
    e.lea32(RAX, Mem{R15, -1, 4});
    e.alu_mem(0x2B, RAX, ctx_field(kOffStackBase));
    e.alu_mem(0x3B, RAX, ctx_field(kOffStackSize));
    size_t block = blocks.size() - 1;
    stubs.push_back({e.jcc(CC_AE), kStubStore, b.pc, static_cast<uint32_t>(block), 0});
    e.alu_imm(7, RAX, n + 28);
    stubs.push_back({e.jcc(CC_B), kStubStore, b.pc, static_cast<uint32_t>(block), 0});
    e.alu_imm(5, R15, n + 24);
    b.checked = e.p;
    checked.set(static_cast<size_t>(checked_bit(0)));
    checked.set(static_cast<size_t>(checked_bit(4)));
  } else {
    e.alu_imm(5, R15, n + 24);
    if (!passed) stack_check_r7(next);
  }
  if (near_frame(n)) {
    for (int i = 0; i < 6; ++i)
      e.store32(Mem{RBX, R15, static_cast<int32_t>(n) + 4 * i}, vr(1 + i));
    e.lea32(R14, Mem{R15, -1, static_cast<int32_t>(n) + 20});
    return;
  }
  e.lea32(RAX, Mem{R15, -1, static_cast<int32_t>(n)});
  for (int i = 0; i < 6; ++i) e.store32(Mem{RBX, RAX, 4 * i}, vr(1 + i));
  e.lea32(R14, Mem{RAX, -1, 20});
}

// Leaves eax = r7 - stack base for a `ret` right after it (see script_ret),
// unless the r7 it leaves passed the stack check before: then it checks nothing.
// The lag r7 owes (a caller's add after a call) stays owed through the
// leave, its reads taking it along; the ret after it takes it into its add.
void Translator::leave_frame(Addr next, uint32_t n) {
  if (looping || !near_frame(n)) sync_r7();
  left_eax = !(n < 4096 && passed_check(sp + static_cast<int32_t>(n) + 24));
  if (left_eax) {
    e.lea32(RAX, Mem{R15, -1, static_cast<int32_t>(n + 24) + r7_lag});
    e.alu_mem(0x2B, RAX, ctx_field(kOffStackBase));
    e.alu_mem(0x3B, RAX, ctx_field(kOffStackSize));
    exit_stub(e.jcc(CC_AE), next, kExitEnded);  // the bottom frame: the program ends
  }
  if (near_frame(n)) {
    // A register that still holds the word it is restored from loads nothing.
    for (int i = 0; i < 6; ++i) {
      auto off = static_cast<uint32_t>(sp + static_cast<int32_t>(n) + 4 * i - r6_sp);
      bool held = !looping && has_sp && has_r6_sp && n < 4096 && !(lazy >> (1 + i) & 1) &&
                  known[1 + i].has_slot && known[1 + i].slot == off;
      if (!held) e.load32(vr(1 + i), Mem{RBX, R15, static_cast<int32_t>(n) + 4 * i + r7_lag});
    }
    e.alu_imm(0, R15, n + 24);
  } else {
    e.alu_imm(0, R15, n);
    for (int i = 0; i < 6; ++i) e.load32(vr(1 + i), Mem{RBX, R15, 4 * i});
    e.alu_imm(0, R15, 24);
  }
  left_frame = {blocks.size(), next};
  left_frame_add = e.p - 4;
}

// Whether an r7 above base + off, by at most 4 KiB, passed the stack check
// here: then r7 = base + off lies below the stack's top, and above 60 KiB
// (the stack lies above the unmapped first 64 KiB), so only its bottom is
// in question.
bool Translator::passed_above(int32_t off) const {
  if (!has_sp) return false;
  for (size_t i = 0; i < checked.size(); ++i) {
    int32_t at = 4 * (static_cast<int32_t>(i) - kCheckedMid);
    if (checked[i] && at > off && at - off <= 4096) return true;
  }
  return false;
}

// The same below: r7 = base + off lies above the stack's base (a passed r7
// lies below 0xFFFF0000, so 4 KiB more cannot wrap), and only its top is in
// question.
bool Translator::passed_below(int32_t off) const {
  if (!has_sp) return false;
  for (size_t i = 0; i < checked.size(); ++i) {
    int32_t at = 4 * (static_cast<int32_t>(i) - kCheckedMid);
    if (checked[i] && at < off && off - at <= 4096) return true;
  }
  return false;
}

// A block's pushes, pops, leave, the call or ret that may end it and the
// `enter` of the function called, checked as one range of r7 at the block's start
// (when there are two checks or more): none of them can fail inside, so
// flags set before them are read by nothing there (flags_read_from). When
// the range fails, the interpreter runs the block from its start, with
// nothing done yet, and meets the failing check itself: one of them fails
// on the block's straight path, so the context ends there.
void Translator::check_block_stack(Addr pc) {
  if (looping || !has_sp) return;
  Addr start = pc;
  int32_t at = sp, lo = INT32_MAX, hi = INT32_MIN;
  int points = 0;
  auto reach = [&](int32_t r7) { lo = std::min(lo, r7), hi = std::max(hi, r7), ++points; };
  auto readable = [&](Addr a, uint32_t n) {
    return in_image(a, n) && arena::is_committed(a, n) && !hot(a, n);
  };
  // A function's first block checks its frame at the enter, and a call may
  // enter past that check (see enter_frame): its leave and ret are left to
  // that check.
  bool entered = blocks.back().entry && readable(pc, 1) && M[pc] == OP_ENTER;
  for (int steps = 0; steps < kBlockMax && readable(pc, 1); ++steps) {
    uint8_t op = M[pc];
    if (!translatable(op)) break;
    uint32_t len = kOpInfo[op].length;
    if (!readable(pc, len)) break;
    int d = len >= 2 ? M[pc + 1] & 7 : 0, s = len >= 2 ? M[pc + 1] >> 4 & 7 : 0;
    int32_t imm = 0;
    if (len == 5) std::memcpy(&imm, M + pc + 1, 4);
    if (len == 6) std::memcpy(&imm, M + pc + 2, 4);
    if (op == OP_PUSH || op == OP_PUSHI) {
      reach(at -= 4);
    } else if (op == OP_POP && d != 7) {
      reach(at += 4);
    } else if (op == OP_ENTER && imm >= 0 && imm < 4096) {
      reach(at -= imm + 24);
    } else if (op == OP_LEAVE && imm >= 0 && imm < 4096 && !entered) {
      reach(at += imm + 24);  // failing, the program ends there: the interpreter ends it
    } else if (op == OP_RET && !entered) {
      reach(at += 4);
      break;
    } else if ((op == OP_ADDI || op == OP_SUBI) && d == 7 && imm > -4096 && imm < 4096) {
      at += op == OP_ADDI ? imm : -imm;
    } else if (op == OP_CALL) {
      reach(at -= 4);
      Addr target = static_cast<uint32_t>(imm);
      int32_t n = 0;
      if (readable(target, 5) && M[target] == OP_ENTER &&
          (std::memcpy(&n, M + target + 1, 4), n >= 0 && n < 4096))
        reach(at - n - 24);
      break;
    } else {
      uint32_t mask = op == OP_XCHG ? (1u << d | 1u << s) : written(op, d);
      if ((mask >> 7 & 1) || (op >= OP_JE && op <= OP_JBE) || op == OP_TRAP) break;
    }
    pc += len;
  }
  int lo_bit = checked_bit(lo), hi_bit = checked_bit(hi);
  if (points < 2 || lo_bit < 0 || hi_bit < 0) return;
  bool all = true;
  for (int b = lo_bit; b <= hi_bit; ++b) all = all && checked[static_cast<size_t>(b)];
  if (all) return;
  // An end near an r7 that passed (one a call's return left) needs no check.
  bool top = passed_check(hi) || passed_above(hi);
  bool bottom = passed_check(lo) || passed_below(lo);
  size_t block = blocks.size() - 1;
  if (top && !bottom) {  // the lowest above the base
    e.lea32(RAX, Mem{R15, -1, r7_lag + lo - sp});
    e.alu_mem(0x3B, RAX, ctx_field(kOffStackBase));
    stubs.push_back({e.jcc(CC_B), kStubStore, start, static_cast<uint32_t>(block), 0});
  } else if (!top) {
    e.lea32(RAX, Mem{R15, -1, r7_lag + hi - sp});  // the highest r7, within the stack
    e.alu_mem(0x2B, RAX, ctx_field(kOffStackBase));
    e.alu_mem(0x3B, RAX, ctx_field(kOffStackSize));
    stubs.push_back({e.jcc(CC_AE), kStubStore, start, static_cast<uint32_t>(block), 0});
    if (hi > lo && !bottom) {  // and the lowest above the base
      e.alu_imm(7, RAX, static_cast<uint32_t>(hi - lo));
      stubs.push_back({e.jcc(CC_B), kStubStore, start, static_cast<uint32_t>(block), 0});
    }
  }
  for (int b = lo_bit; b <= hi_bit; ++b) checked.set(static_cast<size_t>(b));
}

// The entry past the stack check of the function at `target`, when this
// block's check covered the call's push and the function's `enter`
// (`frame`: the bytes it moves r7 down) and its first block's charge
// (`charge`) fits in this block's.
uint8_t* Translator::checked_entry(Addr target, uint32_t& frame, uint32_t& charge) {
  uint8_t* entry = nullptr;
  // A block of this trace whose charge is final (a recursion's call on a
  // side path), or a published entry.
  for (size_t i = 0; i + 1 < blocks.size() && !entry; ++i)
    if (blocks[i].pc == target && blocks[i].entry && blocks[i].checked)
      entry = blocks[i].checked, charge = static_cast<uint32_t>(blocks[i].count);
  auto it = ic->entries.find(target);
  if (!entry && it != ic->entries.end() && it->second->translated && it->second->checked)
    entry = it->second->checked, charge = it->second->charge;
  if (!entry) return nullptr;
  if (!in_image(target, 5) || !arena::is_committed(target, 5) || M[target] != OP_ENTER)
    return nullptr;
  uint32_t n;
  std::memcpy(&n, M + target + 1, 4);
  if (n >= 4096 || !passed_check(sp) || !passed_check(sp - 4) ||
      !passed_check(sp - 4 - static_cast<int32_t>(n) - 24))
    return nullptr;
  if (!blocks.back().charge || in_block + static_cast<int>(charge) > kBlockMax) return nullptr;
  frame = n + 24;
  note_source(ic, target, 5);
  return entry;
}

// Pushes the return address `next` and goes to `target` (or, through_edx,
// to the script address in edx). With room on the shadow stack, and where
// the trace may go on (not in a loop, whose path ends at the call), the
// host calls it, and the trace goes on at `next` where the host returns,
// once edx shows that the script returned there too; true then.
bool Translator::script_call(Addr next, Addr target, bool through_edx) {
  uint32_t frame = 0, charge = 0;
  uint8_t* checked = through_edx || looping || next == 0xFFFFFFFFu
                         ? nullptr
                         : checked_entry(target, frame, charge);
  if (checked) {  // the push, and the enter's move of r7 and charge
    keep_for_return(target, checked);
    e.lea32(R15, Mem{R15, -1, r7_lag - 4 - static_cast<int32_t>(frame)});
    r7_lag = 0;
    e.store_imm32(Mem{RBX, R15, static_cast<int32_t>(frame)}, next);
    if (!shadow_room) {
      e.fs_op(0x3B, RSP, shadow_limit_off());  // cmp rsp, limit: no room for a frame
      stubs.push_back({e.jcc(CC_BE), kStubCallFull, target, frame, static_cast<int>(charge)});
      shadow_room = true;
    }
    e.call_to(checked);
    in_block += static_cast<int>(charge);
    e.alu_imm(7, RDX, next);  // cmp edx, next
    e.jcc_to(CC_NE, ic->unwound);
    returned_to = true;
    return true;
  }
  if (r7_lag)
    e.lea32(R15, Mem{R15, -1, r7_lag - 4});
  else
    e.alu_imm(5, R15, 4);
  r7_lag = 0;
  if (passed_check(sp - 4)) {
    // checked with the block's start (check_block_stack)
  } else if (passed_above(sp - 4)) {
    e.alu_mem(0x3B, R15, ctx_field(kOffStackBase));  // cmp r15d, base
    error_on(CC_B, next, kErrStackArea);
  } else {
    stack_check_r7(next);
  }
  e.store_imm32(Mem{RBX, R15, 0}, next);
  uint8_t* code = through_edx ? nullptr : code_of(target);
  Entry* en = through_edx || code || !in_image(target, 1) ? nullptr : entry_for(ic, target);
  // A return to 0xFFFFFFFF ends the context: never predicted.
  if (looping || next == 0xFFFFFFFFu || (!through_edx && !code && !en)) {
    if (through_edx)
      dispatch_edx();
    else
      jump(target);
    return false;
  }
  if (!shadow_room) {
    e.fs_op(0x3B, RSP, shadow_limit_off());  // cmp rsp, limit: no room for a frame
    // Without room, the callee is entered with no frame kept: from the run loop.
    if (through_edx)
      unbalanced = true, stubs.push_back({e.jcc(CC_BE), kStubDispatch, target, 0});
    else
      exit_stub(e.jcc(CC_BE), target, kExitLookup);
    shadow_room = true;
  }
  if (through_edx) {
    stubs.push_back({e.call(), kStubDispatch, 0, 0});
  } else if (code) {
    keep_for_return(target, code);
    e.call_to(code);
  } else {
    e.call_slot(&en->code);
  }
  e.alu_imm(7, RDX, next);  // cmp edx, next
  e.jcc_to(CC_NE, ic->unwound);
  returned_to = true;
  return true;
}

// Whether the code at `code`, the start of the trace for `target`, is
// balanced (see `unbalanced`): a published trace says so; this trace's own
// start is taken to be until it is done (then checked, see run).
bool Translator::balanced_callee(Addr target, const uint8_t* code) {
  if (looping) return false;
  const Block& first = blocks.front();
  if (first.pc == target && (code == first.code || code == first.checked)) {
    if (!self_trust) return false;
    trusted_self = true;
    return true;
  }
  auto it = ic->entries.find(target);
  if (it == ic->entries.end()) return false;
  const Entry& en = *it->second;
  return en.translated && en.balanced && (code == en.code.load() || code == en.checked);
}

// Before a call to `code` at `target`: a balanced callee gives r7 back as
// the facts have it here, and the stack checks made so far still hold.
void Translator::keep_for_return(Addr target, const uint8_t* code) {
  trusted_return = balanced_callee(target, code);
  if (trusted_return) kept = {has_sp, from_entry, sp, checked};
}

// Pops the return address into edx and returns to it: the host's return
// prediction goes with the shadow stack's top.
void Translator::script_ret(Addr next) {
  if (!(from_entry && has_sp && sp == 0)) unbalanced = true;
  bool passed = passed_check(sp + 4);
  if (left_frame == std::pair{blocks.size(), next - 1} && (passed || left_eax)) {
    uint32_t step;  // the leave's last add to r7 takes the ret's 4 along
    std::memcpy(&step, e.wr(left_frame_add), 4);
    e.put32(left_frame_add, step + 4 + static_cast<uint32_t>(r7_lag));
    r7_lag = 0;
    if (!passed) {  // eax: r7 - stack base, from the leave
      e.alu_imm(0, RAX, 4);
      e.alu_mem(0x3B, RAX, ctx_field(kOffStackSize));
      error_on(CC_AE, next, kErrStackArea);
    }
  } else {
    e.alu_imm(0, R15, 4 + static_cast<uint32_t>(r7_lag));
    r7_lag = 0;
    if (!passed) stack_check_r7(next);
  }
  e.load32(RDX, popped());
  e.b(0xC3);  // ret
}

}  // namespace zav::jit::x64

#endif
