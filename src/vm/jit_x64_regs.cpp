// The register facts of jit_x64_regs.h: what an instruction writes, and
// what the facts become after it.
#include "jit_x64_regs.h"

#if defined(__x86_64__)

#include "opcodes.h"

namespace zav::jit::x64 {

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

void RegisterFacts::learn(uint8_t op, int d, int s, uint32_t imm) {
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
  uint32_t popped = 0;
  bool pops_const = op == OP_POP && d != 7 && has_sp && stack_constant(sp, popped);
  // Where r7 goes, and what a push leaves or a pop finds there.
  int32_t sp_before = sp;
  bool sp_known = has_sp;
  int32_t step = 0;
  bool moves_sp = false;
  if (op == OP_PUSH || op == OP_PUSHI) step = -4, moves_sp = true;
  if (op == OP_POP && d != 7) step = 4, moves_sp = true;
  if (op == OP_ENTER && imm < 4096) step = -static_cast<int32_t>(imm) - 24, moves_sp = true;
  if (op == OP_LEAVE && imm < 4096) step = static_cast<int32_t>(imm) + 24, moves_sp = true;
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
    frame_check = -1;
    has_r6_sp = false;
  }
  if (mask >> 7 & 1) {
    if (moves_sp && sp_known && sp + step > -65536 && sp + step < 65536) {
      sp += step;
      // push, pop and the r7 it leaves have passed the stack check.
      if (op == OP_PUSH || op == OP_PUSHI || op == OP_POP || op == OP_ENTER || op == OP_LEAVE)
        if (int bit = checked_bit(sp); bit >= 0) checked.set(static_cast<size_t>(bit));
    } else {
      has_sp = false;
    }
  }
  if (stored) {
    known[s].has_slot = true;
    known[s].slot = stored_at;
  }
  // An enter leaves r1..r5 holding the words it saved them in, below r6.
  if (op == OP_ENTER && imm < 4096 && sp_known && has_sp) {
    has_r6_sp = true;
    r6_sp = sp + static_cast<int32_t>(imm) + 20;
    for (int i = 1; i < 6; ++i) {
      known[i].has_slot = true;
      known[i].slot = static_cast<uint32_t>(4 * (i - 1) - 20);
    }
  }
  if (sp_known && has_sp && op == OP_PUSH && s != 7) {
    known[s].has_stk = true;
    known[s].stk = static_cast<uint32_t>(sp_before - 4);
  }
  if (sp_known && has_sp && ((op == OP_PUSH && s != 7 && copy.has_const) || op == OP_PUSHI)) {
    if (int bit = checked_bit(sp_before - 4); bit >= 0) {
      stack_const.set(static_cast<size_t>(bit));
      stack_value[bit] = op == OP_PUSHI ? imm : copy.value;
    }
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
      if (d != s && s != 6) known[d] = copy, known[d].has_host_stk = false;
      break;
    case OP_POP:
      if (pops_const) {
        known[d].has_const = true;
        known[d].value = popped;
      }
      break;
    default:
      if (loaded) {
        known[d].has_slot = true;
        known[d].slot = loaded_from;
      }
  }
}

}  // namespace zav::jit::x64

#endif
