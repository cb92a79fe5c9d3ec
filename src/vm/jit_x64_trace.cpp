// The translation of one trace: script instructions to host code, block by
// block, with the cold paths (budget, exits, stores that may meet code) after
// the trace. What is known of the registers (jit_x64_regs.h) makes some
// instructions shorter.
#include <algorithm>

#include "jit_x64_translator.h"

#if defined(__x86_64__)

namespace zav::jit::x64 {

namespace {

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

}  // namespace

bool Translator::folded(uint8_t op, int d, int s, uint32_t imm, Addr next) {
  int rd = vr(d);
  switch (op) {
    case OP_PUSH:
    case OP_PUSHI:
      if (!passed_check(sp - 4)) return false;
      push_moves_r7(op == OP_PUSH ? s : 0);
      if (op == OP_PUSH)
        push_value(s);
      else
        e.defer_store_imm32(stack_top().disp, imm);
      return true;
    case OP_POP: {
      if (d == 7 || !has_sp) return false;
      int holder = stack_holder(sp);
      if (holder >= 0 && (lazy >> holder & 1)) holder = -1;  // pushed as the constant it owes
      for (int i = 0; i < 6 && holder < 0; ++i)              // moved a constant in after its push
        if (known[i].has_host_stk && known[i].host_stk == static_cast<uint32_t>(sp)) holder = i;
      uint32_t value = 0;
      bool is_const = holder < 0 && stack_constant(sp, value);
      if (holder < 0 && !is_const && !passed_check(sp + 4)) return false;
      r7_lag += 4;
      if (!passed_check(sp + 4)) stack_check_r7(next);
      if (holder >= 0) {
        if (holder != d) e.mov(rd, vr(holder));
      } else if (is_const) {
        e.mov_imm(rd, value);
      } else {
        e.load32(rd, popped());
      }
      return true;
    }
    case OP_LDL_FR:
    case OP_LDL_IND: {
      uint32_t off = imm;
      if (op == OP_LDL_IND && !frame_pointer(s, off)) return false;
      int holder = slot_holder(off);
      if (holder < 0 || (holder < 6 && (lazy >> holder & 1))) return false;
      if (holder != d) e.mov(rd, vr(holder));
      return true;
    }
    case OP_ADDI:  // r7 moved by a small constant (a caller's cleanup after a call): the lag
      if (d != 7 || !lag_fits(r7_lag + static_cast<int32_t>(imm))) break;
      r7_lag += static_cast<int32_t>(imm);
      return true;
    case OP_ADD:  // a constant owed plus a register, wrapping at 32 bits as lea does
      if ((lazy >> d & 1) && known[d].has_const && !known[s].has_const) {
        int from = host_of(s) >= 0 ? host_of(s) : vr(s);
        e.lea32(rd, Mem{from, -1, static_cast<int32_t>(known[d].value)});
        return true;
      }
      break;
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
  // A dword load of a slot held in a register.
  uint32_t from = imm;
  if ((op == OP_LDL_FR || (op == OP_LDL_IND && frame_pointer(s, from))) && slot_at(from) >= 0) {
    int i = slot_at(from);
    if (d >= 6) {
      e.mov(vr(d), loop.reg[i]);
      learn(op, d, s, imm);
      return true;
    }
    // Owed until read: most are compared with or added to at once.
    Known was = known[d];
    bool owed = lazy >> d & 1;
    learn(op, d, s, imm);
    owe_held(d, i, 0);
    keep_host_stack_word(d, was, owed);
    return true;
  }
  if (held_fold(pc, op, d, s, imm)) return true;
  if ((op == OP_MOVI || op == OP_MOVA || op == OP_LEA) && d < 6) {
    // The host register keeps what it held: a word it pushed stays there.
    Known was = known[d];
    bool owed = lazy >> d & 1;
    learn(op, d, s, imm);
    lazy |= static_cast<uint8_t>(1u << d);
    lazy_held &= static_cast<uint8_t>(~(1u << d));
    if (op == OP_LEA)
      lazy_addr |= static_cast<uint8_t>(1u << d);
    else
      lazy_addr &= static_cast<uint8_t>(~(1u << d));
    keep_host_stack_word(d, was, owed);
    return true;
  }
  if (op == OP_POP && d < 6 && pop_owes_constant(d, pc + len)) return true;
  uint32_t mask = op == OP_XCHG ? (1u << d | 1u << s) : written(op, d);
  // Around the loop: what the head writes before reading is not made.
  if (op == OP_JMP && looping && imm == loop.start && loop.top) {
    lazy &= static_cast<uint8_t>(~dead_at_join(imm));
    trim_lazy();
  }
  // Frame addresses owed are made before r6 changes.
  uint8_t reads = lazy & (lazy_reads(op, d, s, imm) | (mask >> 6 & 1 ? lazy_addr : 0));
  if (reads && op >= OP_JE && op <= OP_JBE && compare_end == e.p && compare_end) {
    // What the jump needs goes before the compare (moves and leas leave the
    // flags alone), so that the host fuses the compare and the jump.
    uint8_t bytes[16];
    size_t n = static_cast<size_t>(compare_end - compare_start);
    std::memcpy(bytes, e.wr(compare_start), n);
    e.p = compare_start;
    write_lazy(reads);
    for (size_t i = 0; i < n; ++i) e.b(bytes[i]);
  } else {
    write_lazy(reads);
  }
  uint8_t* test = head_test_at(op, reads);
  compare_end = nullptr;
  if (op == OP_JMP && looping && imm == loop.start && loop.top && head_test.ok) {
    back_edge();  // its stubs owe what the head's did
    return false;
  }
  size_t first_stub = stubs.size();
  uint8_t owed = lazy, owed_addr = lazy_addr, owed_held = lazy_held;
  bool goes_on = true;
  uint8_t dead = op >= OP_JE && op <= OP_JBE && is_join(imm) ? dead_at_join(imm) : 0;
  if (!(pending == kNone && folded(op, d, s, imm, pc + len))) goes_on = plain(pc, op, len);
  owe_to_stubs(first_stub, owed, owed_addr, owed_held);
  if (test) note_head_test(test);
  for (size_t i = first_stub; i < stubs.size(); ++i)  // a join ahead writes them itself
    if (stubs[i].kind == kStubTarget && stubs[i].pc == imm) stubs[i].lazy &= ~dead;
  if (!goes_on) return false;
  if (op == OP_JMP) return true;  // over an else: a join comes next, r6 as it was
  lazy &= static_cast<uint8_t>(~mask);
  trim_lazy();
  learn(op, d, s, imm);
  return true;
}

// A compare of a register owing a held slot's register with a constant
// or a register compares the slot's register, and a subtraction of a
// constant leaves the difference owed (the flags are the same); a preop or
// postop on a held slot owes the value it gives.
bool Translator::held_fold(Addr pc, uint8_t op, int d, int s, uint32_t imm) {
  if (!looping || pending != kNone || d >= 6) return false;
  // A held slot's register plus a constant, times 2, 4 or 8: one lea.
  if (op == OP_MUL && s != d && (lazy_held >> d & 1) && known[s].has_const &&
      (known[s].value == 2 || known[s].value == 4 || known[s].value == 8)) {
    uint32_t c = known[s].value;
    e.lea32(vr(d), Mem{-1, loop.reg[held_slot[d]], static_cast<int32_t>(held_add[d] * c),
                       __builtin_ctz(c)});
    lazy &= static_cast<uint8_t>(~(1u << d));
    trim_lazy();
    learn(op, d, s, imm);
    return true;
  }
  bool with_imm = op == OP_CMPI || op == OP_SUBI;
  if ((op == OP_CMP || op == OP_SUB || with_imm) && held_copy(d) >= 0) {
    int h = host_of(d), slot = held_slot[d];
    bool sub = op == OP_SUB || op == OP_SUBI, constant = with_imm || known[s].has_const;
    uint32_t c = with_imm ? imm : known[s].value;
    bool quiet = sub && constant && !flags_read_from(pc + kOpInfo[op].length);
    if (quiet)
      ;  // nothing reads the flags: the difference alone is owed
    else if (constant)
      compare_start = e.p, e.alu_imm(7, h, c), compare_end = e.p;
    else if (!sub && host_of(s) >= 0)
      compare_start = e.p, e.alu(0x39, h, host_of(s)), compare_end = e.p;
    else
      return false;
    if (!quiet) pending = kFull;
    learn(op, d, s, imm);
    if (sub) owe_held(d, slot, 0u - c);
    return true;
  }
  if (op == OP_ADD && held_copy(d) >= 0 && s != d && stored_back(pc + 2, d)) {
    // The sum goes straight into the slot's register; the store after it
    // then writes nothing there, and the register owes the slot again.
    int slot = held_slot[d], reg = loop.reg[slot];
    lazy &= static_cast<uint8_t>(~(1u << d));
    trim_lazy();
    settle_held(slot);
    if (known[s].has_const) {
      e.alu_imm(0, reg, known[s].value);
    } else {
      if (host_of(s) < 0) write_lazy(static_cast<uint8_t>(1u << s));
      e.alu(0x01, reg, host_of(s));
    }
    learn(op, d, s, imm);
    owe_held(d, slot, 0);
    return true;
  }
  uint32_t off;
  int i = (op == OP_PREOP || op == OP_POSTOP) && frame_pointer(s, off) ? slot_at(off) : -1;
  if (i < 0) return false;
  size_t first_stub = stubs.size();
  check_store_through(pc, s, 4);
  owe_to_stubs(first_stub);
  settle_held(i);
  int reg = loop.reg[i];
  e.lea32(reg, Mem{reg, -1, static_cast<int32_t>(imm)});
  if (!loop.deferred) e.store32(frame_near(off), reg);  // rs, owed, need not be made
  learn(op, d, s, imm);
  owe_held(d, i, op == OP_POSTOP ? 0u - imm : 0);
  return true;
}

// Whether the code from `pc` stores register `r` (owing a held slot's
// register) back into that slot as a dword, before anything but moves of
// constants and frame addresses into other registers (which make no code
// and cannot leave), within this block and trace.
bool Translator::stored_back(Addr pc, int r) {
  FrameWalk w = frame_walk();
  if (static_cast<size_t>(e.p - ic->end) + 48 * stubs.size() + 1024 + 64 > kTraceRoom) return false;
  for (int step = 1; step <= 4; ++step) {
    if (in_block + step > kBlockMax || trace_count + step > kTraceMax) return false;
    if (!in_image(pc, 1) || !arena::is_committed(pc, 1) || is_join(pc)) return false;
    uint8_t op = M[pc];
    if (!translatable(op)) return false;
    uint32_t len = kOpInfo[op].length, off, width;
    if (!in_image(pc, len) || !arena::is_committed(pc, len) || hot(pc, len) || len < 2)
      return false;
    int d = M[pc + 1] & 7, s = M[pc + 1] >> 4 & 7;
    if (op == OP_STL_FR || op == OP_STL_IND)
      return s == r && w.store(M + pc, op, off, width) && slot_at(off) == held_slot[r];
    if ((op != OP_MOVI && op != OP_MOVA && op != OP_LEA) || d == r || d >= 6) return false;
    w.step(M + pc, op, len);
    pc += len;
  }
  return false;
}

// A pop of a word pushed as a known constant owes the constant, as movl
// does: the compiler pops most operands it pushed as constants, and the
// instruction after the pop folds them in.
bool Translator::pop_owes_constant(int d, Addr next) {
  uint32_t value;
  if (!has_sp || pending != kNone || !stack_constant(sp, value)) return false;
  size_t first_stub = stubs.size();
  r7_lag += 4;
  if (!passed_check(sp + 4)) stack_check_r7(next);
  owe_to_stubs(first_stub);  // a failed check leaves d as it was
  Known was = known[d];
  bool owed = lazy >> d & 1;
  learn(OP_POP, d, 0, 0);
  lazy |= static_cast<uint8_t>(1u << d);
  lazy_addr &= static_cast<uint8_t>(~(1u << d));
  lazy_held &= static_cast<uint8_t>(~(1u << d));
  keep_host_stack_word(d, was, owed);
  return true;
}

// The script registers whose host registers `op` may read, as translated
// now: all of them for what leaves the trace, saves registers or jumps
// straight to code elsewhere; an operand folded in as a constant is not read.
uint8_t Translator::lazy_reads(uint8_t op, int d, int s, uint32_t imm) {
  // Loads from constant and frame addresses and zero tests read none (r6 is
  // never owed), nor does a pop (a register owing a constant that a push
  // stored is not copied from), nor the push of a constant.
  if ((op >= OP_LDB_ABS && op <= OP_LDL_ABS) || (op >= OP_LDB_FR && op <= OP_LDL_FR) ||
      (op >= OP_ZEROB_ABS && op <= OP_ZEROL_FR) || op == OP_NOP || op == OP_MOVI || op == OP_MOVA ||
      op == OP_LEA || op == OP_PUSHI || op == OP_POP ||
      (op == OP_PUSH && (known[s].has_const || host_of(s) >= 0)))
    return 0;
  // A register owing a held slot's register is stored from that register.
  uint32_t off;
  if (op >= OP_STB_ABS && op <= OP_STL_IND && host_of(s) >= 0) {
    if (op >= OP_STB_IND && op <= OP_STL_IND)
      return op == OP_STL_IND && frame_pointer(d, off) && held_only(off, 4)
                 ? 0
                 : static_cast<uint8_t>(1u << d);
    return 0;
  }
  // A store through a pointer not into the frame stores a constant owed as
  // it is (one into the frame may have to copy it into a slot's register).
  if (op >= OP_STB_IND && op <= OP_STL_IND && owes_constant(s) && !frame_pointer(d, off))
    return static_cast<uint8_t>(1u << d);
  // A slot held in a register alone is not reached through the pointer.
  if (op == OP_STL_IND && frame_pointer(d, off) && held_only(off, 4))
    return static_cast<uint8_t>(1u << s);
  if ((op == OP_PREOP || op == OP_POSTOP) && frame_pointer(s, off) && held_only(off, 4)) return 0;
  switch (op) {
    case OP_ADD:
    case OP_AND:
    case OP_OR:
    case OP_XOR:
    case OP_CMP:
    case OP_SUB:
    case OP_MUL:
    case OP_SHL:
    case OP_SHR:
    case OP_SAR:
    case OP_DIV:
    case OP_MOD:
    case OP_DIVU:
    case OP_MODU: {
      // An operand owing a held slot's register is taken from that register.
      bool direct = s != d && held_copy(s) >= 0 && op != OP_SHL && op != OP_SHR && op != OP_SAR &&
                    op != OP_DIV && op != OP_MOD && op != OP_DIVU && op != OP_MODU;
      uint8_t source = direct ? 0 : static_cast<uint8_t>(1u << s);
      // A constant owed plus a register: one lea.
      if (op == OP_ADD && pending == kNone && (lazy >> d & 1) && known[d].has_const &&
          !known[s].has_const)
        return source;
      // Division by 0 or, signed, by -1 is not folded.
      if (pending == kNone && known[s].has_const && known[s].value != 0 &&
          !(known[s].value == 0xFFFFFFFFu && (op == OP_DIV || op == OP_MOD)))
        return static_cast<uint8_t>(1u << d);
      return static_cast<uint8_t>(1u << d | source);
    }
    default:
      // A conditional jump leaving the trace through a stub leaves the
      // constants to it; one within the trace or to code made before writes
      // them first.
      if (op >= OP_JE && op <= OP_JBE) {
        if (is_join(imm)) return static_cast<uint8_t>(~dead_at_join(imm));
        return (looping && imm == loop.start && loop.top) || code_of(imm) ? 0xFF : 0;
      }
      if (written(op, d) == 0xFF || op == OP_ENTER) return 0xFF;
      return static_cast<uint8_t>(1u << d | 1u << s);
  }
}

bool Translator::plain(Addr pc, uint8_t op, uint32_t len) {
  const uint8_t* ip = M + pc;
  uint8_t rb = len >= 2 ? ip[1] : 0;
  int rd = vr(rb), rs = vr(rb >> 4);
  uint32_t imm = 0;
  if (len == 5) std::memcpy(&imm, ip + 1, 4);
  if (len == 6) std::memcpy(&imm, ip + 2, 4);
  Addr next = pc + len;
  // A store's value or an operand: the held slot's register when the register owes it.
  int src = host_of(rb >> 4 & 7) >= 0 ? host_of(rb >> 4 & 7) : rs;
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
      load(kKind[op - OP_LDB_FR], rd, frame_near(imm));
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
      store(kWidth[op - OP_STB_ABS], absolute(imm), src);
      watch_abs(imm, static_cast<uint32_t>(kWidth[op - OP_STB_ABS]));
      break;
    }
    case OP_STB_FR:
    case OP_STW_FR:
    case OP_STL_FR: {
      static const int kWidth[] = {1, 2, 4};
      uint32_t width = static_cast<uint32_t>(kWidth[op - OP_STB_FR]);
      if (check_frame_store(pc, imm, width)) {
        if (!held_only(imm, width)) store(kWidth[op - OP_STB_FR], frame_near(imm), src);
      } else {
        Mem m = frame(imm);
        check_store(pc, RAX, RCX);
        store(kWidth[op - OP_STB_FR], m, src);
      }
      frame_stored(imm, width, src);
      break;
    }
    case OP_STB_IND:
    case OP_STW_IND:
    case OP_STL_IND: {
      static const int kWidth[] = {1, 2, 4};
      uint32_t width = static_cast<uint32_t>(kWidth[op - OP_STB_IND]), off;
      check_store_through(pc, rb & 7, width);
      bool in_frame = frame_pointer(rb & 7, off);
      if (int s = rb >> 4 & 7; owes_constant(s))  // only when not into the frame (lazy_reads)
        store_imm(kWidth[op - OP_STB_IND], Mem{RBX, rd, 0}, known[s].value);
      else if (!in_frame || !held_only(off, width))
        store(kWidth[op - OP_STB_IND], Mem{RBX, rd, 0}, src);
      if (in_frame)
        frame_stored(off, width, src);
      else if (!proven_store(pc))
        watch_reg(rd, width);
      break;
    }
    case OP_PUSH:
    case OP_PUSHI:
      push_moves_r7(op == OP_PUSH ? rb >> 4 & 7 : 0);
      stack_check_r7(next);
      if (op == OP_PUSH)
        push_value(rb >> 4 & 7);
      else
        e.defer_store_imm32(stack_top().disp, imm);
      break;
    case OP_POP:
      if ((rb & 7) == 7) {  // r7 itself: no lag (run() made r15 exact)
        e.alu_imm(0, R15, 4);
        stack_check_r7(next);
        e.load32(rd, popped());
        break;
      }
      r7_lag += 4;
      stack_check_r7(next);
      e.load32(rd, popped());
      break;
    case OP_ENTER: enter_frame(next, imm); break;
    case OP_LEAVE: leave_frame(next, imm); break;
    case OP_CALL: return script_call(next, imm, false);
    case OP_CALLR:
      e.rr(0, false, {0x85}, rs, rs);  // test rs, rs
      error_on(CC_E, next, kErrProgramArea);
      e.mov(RDX, rs);
      return script_call(next, 0, true);
    case OP_RET: script_ret(next); return false;
    case OP_PREOP:
    case OP_POSTOP: {
      check_store_through(pc, rb >> 4 & 7, 4);
      uint32_t off;
      bool in_frame = frame_pointer(rb >> 4 & 7, off);
      if (int i = in_frame ? slot_at(off) : -1; i >= 0) {  // the slot's register
        int reg = loop.reg[i];
        settle_held(i);
        if (loop.deferred) {  // rs is not read: rd may take the value first
          if (op == OP_POSTOP) e.mov(rd, reg);
          e.lea32(reg, Mem{reg, -1, static_cast<int32_t>(imm)});
          if (op == OP_PREOP) e.mov(rd, reg);
          break;
        }
        if (op == OP_POSTOP) e.mov(RAX, reg);
        e.lea32(reg, Mem{reg, -1, static_cast<int32_t>(imm)});
        e.store32(frame_near(off), reg);
        e.mov(rd, op == OP_PREOP ? reg : RAX);
        break;
      }
      bool watch = looping && !in_frame && !proven_store(pc);
      if (watch) watch_from(rs, 4);  // rd may be rs
      e.load32(RCX, Mem{RBX, rs, 0});
      e.lea32(RDX, Mem{RCX, -1, static_cast<int32_t>(imm)});
      e.store32(Mem{RBX, rs, 0}, RDX);
      e.mov(rd, op == OP_PREOP ? RDX : RCX);
      if (in_frame)
        frame_stored(off, 4, -1);
      else if (watch)
        watch_tail(4);
      break;
    }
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
      check_store_through(pc, rb >> 4 & 7, word ? 2 : 1);
      uint32_t off;
      bool in_frame = frame_pointer(rb >> 4 & 7, off);
      bool watch = looping && !in_frame && !proven_store(pc);
      if (watch) watch_from(rs, word ? 2 : 1);  // rd may be rs
      load(word ? 3 : 1, RCX, Mem{RBX, rs, 0});
      e.lea32(RDX, Mem{RCX, -1, dec ? -1 : 1});
      store(word ? 2 : 1, Mem{RBX, rs, 0}, RDX);
      if (post)
        e.mov(rd, RCX);
      else
        e.rr(0, false, {0x0F, static_cast<uint8_t>(word ? 0xB7 : 0xB6)}, rd,
             RDX);  // movzx rd, dl/dx
      if (in_frame)
        frame_stored(off, word ? 2 : 1, -1);
      else if (watch)
        watch_tail(word ? 2 : 1);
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
      e.alu(0x39, rd, src);
      pending = kFull;
      break;
    case OP_CMPI:
      e.alu_imm(7, rd, imm);
      pending = kFull;
      break;
    case OP_SUB:
      e.alu(0x29, rd, src);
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
    case OP_ADD: e.alu(0x01, rd, src); break;
    case OP_ADDI: e.alu_imm(0, rd, imm); break;
    case OP_AND: e.alu(0x21, rd, src); break;
    case OP_OR: e.alu(0x09, rd, src); break;
    case OP_XOR: e.alu(0x31, rd, src); break;
    case OP_MUL: e.rr(0, false, {0x0F, 0xAF}, rd, src); break;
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
    case OP_JMP:
      if (looping && imm != loop.start && is_join(imm)) {  // over an else, within the loop
        if (uint8_t* c = own_join(imm) ? code_of(imm) : nullptr)
          e.jmp_to(c);
        else
          stubs.push_back({e.jmp(), kStubTarget, imm, 0});
        return true;
      }
      jump(imm);
      return false;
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
      if (aside_jump) {  // to the body set aside; the join follows (see sets_aside)
        Aside a;
        a.patch = e.jcc(jcc_code(op) ^ 1);
        a.body = next;
        a.join = imm;
        a.flags = flags_read_from(next) ? flags : kNone;
        asides.push_back(a);
        if (flags_read_from(imm)) write_flags(flags);
        break;
      }
      if (flags_read_from(imm))
        stubs.push_back({e.jcc(jcc_code(op)), kStubFlagsTarget, imm, flags});
      else
        jump_if(jcc_code(op), imm);
      if (flags_read_from(next)) write_flags_past(op, flags);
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

void Translator::wrapped_access(Addr first, Addr ld, int width, int dst, const Mem& m) {
  // A sum that wrapped faults in the guards; the image code's table of
  // wrapped accesses (filled from the stubs) sends the fault to a stub that
  // runs the group in the interpreter from its first instruction, whose
  // inputs are intact. Nothing of it is on the access's own path.
  // A load that cannot see the pushes' words leaves the constants pushed
  // waiting: its stub writes them, and any fault of it goes there, so that
  // the interpreter faults at the load with memory whole.
  if (!proven_load(ld)) e.flush_deferred();  // the table names the access's own address
  size_t first_stub = stubs.size();
  stubs.push_back({nullptr, kStubStore, first, static_cast<uint32_t>(blocks.size() - 1)});
  Stub& s = stubs.back();
  s.done = in_block;
  s.wrapped = e.p;
  s.n_deferred = e.n_deferred;
  std::copy(e.deferred, e.deferred + e.n_deferred, s.deferred);
  owe_to_stubs(first_stub);
  ++wraps;
  static const int kKind[] = {1, 2, 3, 4, 0};
  ic->host_pcs.push_back({static_cast<uint32_t>(e.p - ic->lo), ld, r7_lag});
  int waiting = e.n_deferred;
  e.n_deferred = 0;  // the access reads none of them
  load(kKind[width], dst, m);
  e.n_deferred = waiting;
}

uint32_t Translator::scaled_load(Addr pc, int total, int& n) {
  struct Ins {
    Addr pc;
    uint8_t op;
    int d, s;
    uint32_t imm, len;
  } in[5];
  Addr at = pc;
  int have = 0;
  for (; have < 5; ++have) {
    if (!in_image(at, 1) || !arena::is_committed(at, 1)) break;
    uint8_t op = M[at];
    if (!translatable(op)) break;
    uint32_t len = kOpInfo[op].length;
    if (!in_image(at, len) || !arena::is_committed(at, len) || hot(at, len)) break;
    if (have > 0 && is_join(at)) break;  // nothing may enter the group
    Ins& i = in[have];
    i = {at, op, len >= 2 ? M[at + 1] & 7 : 0, len >= 2 ? M[at + 1] >> 4 & 7 : 0, 0, len};
    if (len == 5) std::memcpy(&i.imm, M + at + 1, 4);
    if (len == 6) std::memcpy(&i.imm, M + at + 2, 4);
    at += len;
  }
  if (pending != kNone) return 0;
  // [add rI, constant]  mul rI, 2|4  movl rC, $sym  add (rC, rI | rI, rC)  load rA, (rA)
  int k = 0;
  int64_t add = 0;
  if (have >= 1 && in[0].op == OP_ADDI) {
    add = static_cast<int32_t>(in[0].imm);
    k = 1;
  } else if (have >= 1 && in[0].op == OP_ADD && in[0].s != in[0].d && known[in[0].s].has_const) {
    add = static_cast<int32_t>(known[in[0].s].value);
    k = 1;
  }
  if (have < k + 4) return 0;
  const Ins &mul = in[k], &sym = in[k + 1], &sum = in[k + 2], &ld = in[k + 3];
  int I = mul.d, C = sym.d;
  if (k && in[0].d != I) return 0;
  if (mul.op != OP_MUL || I >= 6 || mul.s == I || !known[mul.s].has_const) return 0;
  uint32_t factor = known[mul.s].value;
  if (factor != 2 && factor != 4) return 0;
  if ((sym.op != OP_MOVA && sym.op != OP_MOVI) || C >= 6 || C == I) return 0;
  if (sum.op != OP_ADD || !((sum.d == C && sum.s == I) || (sum.d == I && sum.s == C))) return 0;
  int A = sum.d;
  if (ld.op < OP_LDB_IND || ld.op > OP_LDL_IND || ld.d != A || ld.s != A) return 0;
  int index = host_of(I);  // the index must be in a host register
  if (index < 0) return 0;
  // The 64-bit sum: |index * factor| <= 8 GiB, |disp| < 2 GiB (arena.h's guards).
  int64_t disp = int64_t{sym.imm} + add * factor;
  if (sym.imm >= 0x80000000u || disp < INT32_MIN || disp > INT32_MAX) return 0;
  n = k + 4;
  if (in_block + n > kBlockMax || total + n > kTraceMax || !ic->wrap_room(wraps + 1)) return 0;
  if (static_cast<size_t>(e.p - ic->end) + 48 * (stubs.size() + 1) + 1024 + 64 * (n + 16) >
      kTraceRoom)
    return 0;
  // The index register's sum is not made: nothing may read it later.
  if (A == C && !dead_from(ld.pc + ld.len, I, in_block + n, total + n)) return 0;

  e.movsxd_rax(index);
  wrapped_access(pc, ld.pc, ld.op - OP_LDB_IND, vr(A),
                 Mem{RBX, RAX, static_cast<int32_t>(disp), factor == 4 ? 2 : 1});

  // The facts and owed constants as the group's instructions leave them.
  for (int i = 0; i < n; ++i) {
    const Ins& x = in[i];
    if (i == k + 1) {
      instruction(x.pc, x.op, x.len);  // owes the constant: no code
      continue;
    }
    lazy &= static_cast<uint8_t>(~written(x.op, x.d));
    trim_lazy();
    learn(x.op, x.d, x.s, x.imm);
  }
  return ld.pc + ld.len - pc;
}

uint32_t Translator::sum_load(Addr pc, int total, int& n) {
  // [pop rX]  add rA, rX  with rA owing a constant below 2^31, then  load rA, (rA).
  // With the pop, a host register holds the word and rX is written again
  // before it is read: the load goes through that register.
  if (pending != kNone || !in_image(pc, 2)) return 0;
  Addr at = pc;
  int held = -1;
  if (M[pc] == OP_POP) {
    if (!has_sp || !passed_check(sp + 4)) return 0;
    held = stack_holder(sp);
    if (held >= 0 && (lazy >> held & 1)) held = -1;
    for (int i = 0; i < 6 && held < 0; ++i)
      if (known[i].has_host_stk && known[i].host_stk == static_cast<uint32_t>(sp)) held = i;
    if (held < 0 || held == 7) return 0;
    at += 2;
  }
  if (!in_image(at, 4) || !arena::is_committed(at, 4) || hot(at, 4) || M[at] != OP_ADD ||
      (at != pc && is_join(at)) || is_join(at + 2))
    return 0;
  int A = M[at + 1] & 7, X = M[at + 1] >> 4 & 7;
  uint8_t op = M[at + 2];
  if (op < OP_LDB_IND || op > OP_LDL_IND || M[at + 3] != (A | A << 4)) return 0;
  if (A >= 6 || X == A || X == 7 || !owes_constant(A)) return 0;
  if (held >= 0 ? (M[pc + 1] & 7) != X : known[X].has_const || host_of(X) < 0) return 0;
  uint32_t k = known[A].value;
  if (k >= 0x80000000u) return 0;
  n = held >= 0 ? 3 : 2;
  if (in_block + n > kBlockMax || total + n > kTraceMax || !ic->wrap_room(wraps + 1)) return 0;
  if (static_cast<size_t>(e.p - ic->end) + 48 * (stubs.size() + 1) + 1024 + 64 * (n + 16) >
      kTraceRoom)
    return 0;
  if (held >= 0 && !dead_from(at + 4, X, in_block + n, total + n, 4)) return 0;
  // The word popped, stored just before from the register that holds it,
  // and pushed over after the load before anything can see it: the store
  // is taken back, and only the load's stub (run with the register intact,
  // as the load faulted) writes it.
  int32_t word = r7_lag;
  bool taken_back = held >= 0 && last_push.end == e.p && last_push.reg == vr(held) &&
                    last_push.disp == word && e.n_deferred < Emit::kDeferredMax &&
                    proven_load(at + 2) && pushed_over(at + 4, sp, in_block + n, total + n);
  if (taken_back) {
    e.p = last_push.start;
    auto off = static_cast<uint32_t>(e.p - ic->lo);
    for (size_t i = ic->host_pcs.size(); i-- > first_host_pc && ic->host_pcs[i].off > off;)
      ic->host_pcs[i].off = off;
    e.deferred[e.n_deferred++] = {word, 0, last_push.reg};
  }
  last_push = {};
  wrapped_access(pc, at + 2, op - OP_LDB_IND, vr(A),
                 Mem{RBX, held >= 0 ? vr(held) : host_of(X), static_cast<int32_t>(k), 0});
  if (taken_back)  // dead once the load has run
    for (int i = 0; i < e.n_deferred; ++i)
      if (e.deferred[i].reg >= 0) e.deferred[i] = e.deferred[--e.n_deferred];
  if (held >= 0) {
    r7_lag += 4;
    learn(OP_POP, X, 0, 0);
  }
  lazy &= static_cast<uint8_t>(~(1u << A | (held >= 0 ? 1u << X : 0)));
  trim_lazy();
  learn(OP_ADD, A, X, 0);
  learn(op, A, A, 0);
  if (held >= 0) known[X] = Known{};  // its host register was not written
  return at + 4 - pc;
}

uint32_t Translator::pop_operate(Addr pc, int total, int& n) {
  // pop rD  then  add|and|or|xor|mul rY, rD  with rD written before it is read again
  static const uint8_t kOps[][3] = {{OP_ADD, 0x03, 0},
                                    {OP_AND, 0x23, 0},
                                    {OP_OR, 0x0B, 0},
                                    {OP_XOR, 0x33, 0},
                                    {OP_MUL, 0x0F, 0xAF}};
  if (pending != kNone || M[pc] != OP_POP || !has_sp || !in_image(pc, 4)) return 0;
  int D = M[pc + 1] & 7;
  Addr at = pc + 2;
  if (!arena::is_committed(at, 2) || hot(at, 2) || is_join(at)) return 0;
  const uint8_t* form = nullptr;
  for (const auto& f : kOps)
    if (M[at] == f[0]) form = f;
  int Y = M[at + 1] & 7;
  if (!form || (M[at + 1] >> 4 & 7) != D || D == 7 || Y == D || Y >= 6 || (lazy >> Y & 1)) return 0;
  // A word a register holds or a constant fold better one by one.
  uint32_t value;
  if (!passed_check(sp + 4) || stack_holder(sp) >= 0 || stack_constant(sp, value)) return 0;
  for (int i = 0; i < 6; ++i)
    if (known[i].has_host_stk && known[i].host_stk == static_cast<uint32_t>(sp)) return 0;
  n = 2;
  if (in_block + n > kBlockMax || total + n > kTraceMax) return 0;
  if (!dead_from(at + 2, D, in_block + n, total + n, 4)) return 0;
  if (form[2])
    e.rm(0, false, {form[1], form[2]}, vr(Y), stack_top());
  else
    e.rm(0, false, {form[1]}, vr(Y), stack_top());
  r7_lag += 4;
  learn(OP_POP, D, 0, 0);
  learn(M[at], Y, D, 0);
  known[D] = Known{};  // its host register was not written
  lazy &= static_cast<uint8_t>(~(1u << D | 1u << Y));
  trim_lazy();
  return 4;
}

uint32_t Translator::fused(Addr pc, int total, int& n) {
  if (uint32_t len = scaled_load(pc, total, n)) return len;
  if (uint32_t len = sum_load(pc, total, n)) return len;
  return pop_operate(pc, total, n);
}

// A forward `jmp` to code not translated yet, outside a loop: the trace
// goes on at its target within the same block, as if the jump were not
// there (so a function's returns that jump to its `leave` and `ret` get
// them inline). Forward only, so that the trace's path still ends. The
// target, or 0 when the jump is translated as one.
Addr Translator::jump_followed(Addr pc, uint8_t op) {
  if (op != OP_JMP || looping) return 0;
  Addr target;
  std::memcpy(&target, M + pc + 1, 4);
  if (target <= pc || !in_image(target, 1) || code_of(target)) return 0;
  return target;
}

// The jump just translated (its stubs from `first_stub` on) to `target`
// may go to a side path (see Side).
void Translator::note_side(size_t first_stub, Addr target) {
  if (looping || sides_taken + static_cast<int>(sides.size()) >= kSidesMax) return;
  for (size_t i = first_stub; i < stubs.size(); ++i) {
    const Stub& s = stubs[i];
    if ((s.kind == kStubTarget || s.kind == kStubFlagsTarget) && s.pc == target && s.patch) {
      sides.push_back({i, *this});
      return;
    }
  }
}

// Starts the next side path at `pc` with what its jump knew; false when
// there is none to translate (or no room left for one).
bool Translator::next_side(Addr& pc, int count) {
  while (!sides.empty()) {
    Side side = sides.front();
    sides.erase(sides.begin());
    Stub& s = stubs[side.stub];
    bool here = false;
    for (size_t i = first_host_pc; i < ic->host_pcs.size() && !here; ++i)
      here = ic->host_pcs[i].pc == s.pc;
    if (here || code_of(s.pc)) continue;
    if (count + kBlockMax > kTraceMax ||
        static_cast<size_t>(e.p - ic->end) + 48 * stubs.size() + 4096 > kTraceRoom)
      return false;
    static_cast<RegisterFacts&>(*this) = side.facts;
    lazy = s.lazy;
    lazy_addr = s.lazy_addr;
    lazy_held = 0;
    r7_lag = s.r7_lag;
    pending = s.kind == kStubFlagsTarget ? static_cast<Pending>(s.arg) : kNone;
    left_frame = {0, 0};
    s.side = e.p;
    ++sides_taken;
    pc = s.pc;
    return true;
  }
  return false;
}

// Translates the trace starting at `start` (which has no code yet) and
// publishes its block starts. Returns the code for `start`, or nullptr when
// the region is full.
uint8_t* Translator::run(Addr start) {
  if (static_cast<size_t>(ic->limit - ic->end) < kTraceRoom) return nullptr;
  e = Emit{ic->end, ic->w};
  looping = plan_loop(start);
  Addr pc = start;
  int count = 0;
  bool need_block = true;
  first_host_pc = ic->host_pcs.size();
translate:
  for (;;) {
    if (pc != start && is_join(pc)) need_block = true;
    if (aside_join && pc == aside_join) {  // a body set aside goes on at its join
      aside_joined(pc);
      break;
    }
    // A loop translates its whole path: code made elsewhere does not hold its slots.
    uint8_t* existing = pc != start && !looping ? code_of(pc) : nullptr;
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
    // Flags that nothing reads before the next compare are not written.
    if (!(ok && !existing && !need_block && is_branch && fuses)) {
      if (pending != kNone && ok && !existing && !flags_read_from(pc)) pending = kNone;
      flush_flags();
    }
    if (existing) {
      end_block();
      unbalanced = true;
      e.jmp_to(existing);
      if (next_side(pc, count)) {
        need_block = true;
        continue;
      }
      break;
    }
    if (!ok) {
      end_block();
      if (looping && loop.deferred && pc != start) write_back_slots();
      if (readable && !is_hot) note_source(ic, pc, 1);  // code written here later is translated
      if (pc == start) blocks.push_back({pc, e.p});
      emit_exit(e, ic, pc, kExitInterpret);
      if (next_side(pc, count)) {
        need_block = true;
        continue;
      }
      break;
    }
    if (need_block) {
      if (pc != start && is_join(pc)) {  // constants the join writes before reading are dropped
        lazy &= static_cast<uint8_t>(~dead_at_join(pc));
        trim_lazy();
      }
      end_block(pc != start && !is_join(pc));
      begin_block(pc);
      need_block = false;
    }
    // A call, leave and ret take the lag along.
    if (!runs_with_lag(op, M + pc, len) && op != OP_CALL && op != OP_LEAVE && op != OP_RET)
      sync_r7();
    ic->host_pcs.push_back({static_cast<uint32_t>(e.p - ic->lo), pc, r7_lag});
    // The plan saw no access but to the slots; should the facts here know
    // less, memory is made whole before the access.
    if (looping && loop.deferred && !keeps_to_slots(*this, pc)) write_back_slots();
    bool goes_on = true;
    Addr followed = 0;
    trace_count = count + 1;
    if (int n = 0; uint32_t group = fused(pc, count, n)) {
      len = group;
      in_block += n;
      count += n;
    } else {
      ++in_block;
      ++count;
      followed = jump_followed(pc, op);
      size_t set_aside = asides.size(), first_stub = stubs.size();
      aside_jump = !followed && is_branch && pending != kNone && sets_aside(pc, len);
      goes_on = followed || instruction(pc, op, len);
      aside_jump = false;
      if (asides.size() > set_aside) {  // the join comes next, the body later
        save_state(asides.back().from);
        followed = asides.back().join;
      } else if (is_branch) {
        Addr target;
        std::memcpy(&target, M + pc + 1, 4);
        note_side(first_stub, target);
      }
    }
    note_source(ic, pc, len);
    pc = followed ? followed : pc + len;
    if (!goes_on) {
      end_block();
      if (next_side(pc, count)) {
        need_block = true;
        continue;
      }
      break;
    }
    if (returned_to) {  // the callee may have changed anything
      returned_to = false;
      bool room = shadow_room;  // but the host's stack is back where it was
      forget_all();
      shadow_room = room;
      if (trusted_return) {  // and r7 where the call's push found it
        has_sp = kept.has_sp, sp = kept.sp, checked = kept.checked, from_entry = kept.from_entry;
        trusted_return = false;
      } else {
        // The host returns here only from a translated ret, whose r7 passed
        // the stack check (script_ret): the block's own check gets shorter.
        // Knowing that, the block is no entry for other ways in.
        checked.set(static_cast<size_t>(checked_bit(0)));
      }
      need_block = true;
    }
    if (is_branch || in_block == kBlockMax) need_block = true;
    if (count >= kTraceMax) {
      flush_flags();
      end_block();
      if (looping && loop.deferred) write_back_slots();
      jump(pc);
      break;
    }
  }
  // The bodies set aside, each from the state its jump left.
  if (!asides.empty()) {
    pc = resume_aside();
    need_block = true;
    goto translate;
  }
  // Cold paths after the trace.
  std::vector<ImageCode::Wrap> wrapped;
  for (size_t i = 0; i < stubs.size(); ++i) {
    const Stub& s = stubs[i];
    if (s.side) {  // straight to its side path
      e.patch(s.patch, s.side);
      continue;
    }
    uint8_t* join =
        s.kind == kStubTarget && !s.lazy && !s.r7_lag && is_join(s.pc) ? code_of(s.pc) : nullptr;
    if (join) {  // forward, within the loop
      e.patch(s.patch, join);
      continue;
    }
    if (s.patch) e.patch(s.patch, e.p);
    if (s.wrapped)
      wrapped.push_back({static_cast<uint32_t>(s.wrapped - ic->lo),
                         static_cast<uint32_t>(e.p - ic->lo), s.n_deferred > 0});
    for (int k = 0; k < s.n_deferred; ++k)  // at r15 as the access had it
      e.store_deferred(s.deferred[k]);
    // A reload goes back into its block, where r7 still lags, and so may a
    // budget stub; the others leave.
    if (s.r7_lag && s.kind != kStubReload && s.kind != kStubBudget)
      e.lea32(R15, Mem{R15, -1, s.r7_lag});
    // A budget stub going on into its block leaves what is owed owed: the
    // block's code was made for that state, and a register owing a constant
    // may still hold a value the block reads (a pop of what it pushed).
    if (s.kind != kStubBudget) write_stub_owed(s);
    // A reload stays in the loop, and so does a budget stub going on: it
    // writes the slots back only on its way out.
    bool held = looping && i >= loop.held_stubs;
    if (held && loop.deferred && s.kind != kStubReload && s.kind != kStubBudget) write_back_slots();
    switch (s.kind) {
      case kStubBudget: {
        // The slice ends here. With slices to go and no stop, the next one
        // starts at once, at this block, with a full budget. The next
        // slice is taken first (one access to its count), and given back
        // on the rare ways out.
        e.fs_op(0x8B, RAX, shadow_base_off());
        e.rm(0, false, {0x83}, 5, Mem{RAX});  // sub dword [rax], 1: carry when none were left
        e.b(1);
        uint8_t* last = e.jcc8(CC_B);
        e.mov_imm64(RAX, reinterpret_cast<uint64_t>(&g_stop_flag));
        e.rm(0, false, {0x83}, 7, Mem{RAX});  // cmp dword [rax], 0
        e.b(0);
        uint8_t* stop = e.jcc8(CC_NE);
        e.rip(false, 0x83, 7, &ic->header_x()->stale, 1);  // cmp dword [stale], 0: code dropped
        e.b(0);
        uint8_t* dropped = e.jcc8(CC_NE);
        resume_slice(s, held);
        e.patch8(stop, e.p);
        e.patch8(dropped, e.p);
        e.fs_op(0x8B, RAX, shadow_base_off());
        e.patch8(last, e.p);
        e.rm(0, false, {0x83}, 0, Mem{RAX});  // add dword [rax], 1: the slice not taken
        e.b(1);
        e.alu_imm(0, RSI, static_cast<uint32_t>(blocks[s.arg].count));  // give the charge back
        write_stub_owed(s);
        if (s.r7_lag) e.lea32(R15, Mem{R15, -1, s.r7_lag});
        if (held && loop.deferred) write_back_slots();
        emit_exit(e, ic, s.pc, kExitBudget);
        break;
      }
      case kStubExit: emit_exit(e, ic, s.pc, s.arg); break;
      case kStubStore:
        // Gives back what was charged for the store and after it; a block
        // inside a round charged at its head gives back nothing.
        if (blocks[s.arg].count > s.done)
          e.alu_imm(0, RSI, static_cast<uint32_t>(blocks[s.arg].count - s.done));
        emit_exit(e, ic, s.pc, kExitStore);
        break;
      case kStubTarget: jump(s.pc); break;
      case kStubReload:  // a store may have met the slots
        for (int i = 0; i < loop.count; ++i) load_slot(i);
        e.jmp_to(s.back);
        break;
      case kStubDispatch: emit_dispatch_edx(e, ic); break;  // a call's target, or unbalanced
      case kStubCallFull:  // r7 back to the push, the charge back, and the whole entry
        // from the run loop: with no room for frames, none are kept
        e.alu_imm(0, R15, s.arg);
        e.alu_imm(0, RSI, static_cast<uint32_t>(s.done));
        emit_exit(e, ic, s.pc, kExitLookup);
        break;
      case kStubFlagsTarget:  // reached straight from the jump: host flags intact
        write_flags(static_cast<Pending>(s.arg));
        jump(s.pc);
        break;
    }
  }
  // A recursion that assumed its trace balanced, wrongly: made again.
  bool balanced = !unbalanced && !looping;
  if (trusted_self && !balanced) {
    retry = true;
    return nullptr;
  }
  finish_frame_checks();
  g_translated.fetch_add(static_cast<uint64_t>(e.p - ic->end), std::memory_order_relaxed);
  ic->end = e.p;
  std::sort(wrapped.begin(), wrapped.end(),
            [](const ImageCode::Wrap& a, const ImageCode::Wrap& b) { return a.at < b.at; });
  ic->add_wraps(wrapped);
  publish_span(ic);  // before the code can run
  for (const Block& b : blocks) {
    if (!b.entry) continue;
    Entry* en = entry_for(ic, b.pc);
    if (!en) continue;
    Entry* slot = ic->wr(en);
    slot->translated = true;
    slot->checked = b.checked;
    slot->charge = static_cast<uint32_t>(b.count);
    slot->balanced = balanced && &b == &blocks.front();
    slot->code.store(b.code, std::memory_order_release);
  }
  return blocks.front().code;
}

uint8_t* translate(ImageCode* ic, Addr start, const Rewrites* rewrites) {
  size_t host_pcs = ic->host_pcs.size();
  for (bool self_trust : {true, false}) {
    Translator t;
    t.ic = ic;
    if (!t.in_image(start, 1)) return nullptr;
    t.rewrites = rewrites;
    t.self_trust = self_trust;
    uint8_t* code = t.run(start);
    if (!t.retry) return code;
    ic->host_pcs.resize(host_pcs);  // nothing else of the first try was kept
  }
  return nullptr;
}

}  // namespace zav::jit::x64

#endif
