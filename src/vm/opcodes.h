// The instruction set of the script machine.
//
// Every instruction starts with an opcode byte; what follows depends on its
// format (multi-byte operands are little-endian and unaligned):
//
//   N    op                          1 byte
//   T    op  n16                     3 bytes   (trap: built-in number)
//   R    op  [rs:4|rd:4]             2 bytes   (rd = low nibble, rs = high nibble)
//   I    op  imm32                   5 bytes
//   RI   op  [rs:4|rd:4]  imm32      6 bytes
//
// rd/rs name r0..r7; r6 is the frame pointer, r7 the stack pointer. "abs"
// operands are script addresses, "fr" operands offsets from r6, "ind" forms
// use the address held in a register. Flags Z, L (signed/float less) and B
// (unsigned below) are set only by cmp, sub and fsub (Z alone by the zero
// tests). The row order is the opcode number; nothing else may depend on it
// being kept in step by hand. divu and modu come last: without them unsigned
// division had to go through the signed instructions and gave wrong results.
#pragma once

#include <cstdint>

namespace zav {

enum class OpFormat : uint8_t { N, T, R, I, RI };

//        name        mnemonic   format   effect
#define ZAV_OPCODES(X)                                                     \
  X(NOP, "nop", N)          /* nothing                                  */ \
  X(TRAP, "trap", T)        /* call built-in n; the slice ends          */ \
  X(XCHG, "xchg", R)        /* swap rd, rs                              */ \
  X(MOV, "movl", R)         /* rd = rs                                  */ \
  X(MOVI, "movl", RI)       /* rd = imm (numeric constant)              */ \
  X(MOVA, "movl", RI)       /* rd = imm (address of a symbol)           */ \
  X(LDB_ABS, "movbl", RI)   /* rd = zx byte [addr]                      */ \
  X(LDSB_ABS, "movsbl", RI) /* rd = sx byte [addr]                      */ \
  X(LDW_ABS, "movwl", RI)   /* rd = zx word [addr]                      */ \
  X(LDSW_ABS, "movswl", RI) /* rd = sx word [addr]                      */ \
  X(LDL_ABS, "movl", RI)    /* rd = dword [addr]                        */ \
  X(LEA, "lea", RI)         /* rd = r6 + imm                            */ \
  X(LDB_FR, "movbl", RI)    /* rd = zx byte [r6 + imm]                  */ \
  X(LDSB_FR, "movsbl", RI)  /* rd = sx byte [r6 + imm]                  */ \
  X(LDW_FR, "movwl", RI)    /* rd = zx word [r6 + imm]                  */ \
  X(LDSW_FR, "movswl", RI)  /* rd = sx word [r6 + imm]                  */ \
  X(LDL_FR, "movl", RI)     /* rd = dword [r6 + imm]                    */ \
  X(LDB_IND, "movbl", R)    /* rd = zx byte [rs]                        */ \
  X(LDSB_IND, "movsbl", R)  /* rd = sx byte [rs]                        */ \
  X(LDW_IND, "movwl", R)    /* rd = zx word [rs]                        */ \
  X(LDSW_IND, "movswl", R)  /* rd = sx word [rs]                        */ \
  X(LDL_IND, "movl", R)     /* rd = dword [rs]                          */ \
  X(STB_ABS, "movb", RI)    /* byte [addr] = rs                         */ \
  X(STW_ABS, "movw", RI)    /* word [addr] = rs                         */ \
  X(STL_ABS, "movl", RI)    /* dword [addr] = rs                        */ \
  X(STB_FR, "movb", RI)     /* byte [r6 + imm] = rs                     */ \
  X(STW_FR, "movw", RI)     /* word [r6 + imm] = rs                     */ \
  X(STL_FR, "movl", RI)     /* dword [r6 + imm] = rs                    */ \
  X(STB_IND, "movb", R)     /* byte [rd] = rs                           */ \
  X(STW_IND, "movw", R)     /* word [rd] = rs                           */ \
  X(STL_IND, "movl", R)     /* dword [rd] = rs                          */ \
  X(PUSH, "push", R)        /* r7 -= 4; check; [r7] = rs                */ \
  X(PUSHI, "push", I)       /* r7 -= 4; check; [r7] = imm               */ \
  X(POP, "pop", R)          /* r7 += 4; check; rd = [r7 - 4]            */ \
  X(ENTER, "enter", I)      /* build a frame with imm bytes of locals   */ \
  X(LEAVE, "leave", I)      /* drop it; the bottom frame ends the run   */ \
  X(CALL, "call", I)        /* push return address; pc = addr           */ \
  X(CALLR, "call", R)       /* the same to rs; rs = 0 is an error       */ \
  X(RET, "ret", N)          /* pop pc; 0xFFFFFFFF ends the run          */ \
  X(PREOP, "preop", RI)     /* dword [rs] += imm; rd = new value        */ \
  X(POSTOP, "postop", RI)   /* rd = dword [rs]; dword [rs] += imm       */ \
  X(PREINCB, "preinc", R)   /* byte [rs] += 1; rd = zx new              */ \
  X(POSTINCB, "postinc", R) /* rd = zx old; byte [rs] += 1              */ \
  X(PREDECB, "predec", R)   /* byte [rs] -= 1; rd = zx new              */ \
  X(POSTDECB, "postdec", R) /* rd = zx old; byte [rs] -= 1              */ \
  X(PREINCW, "preinc", R)   /* the same on 16-bit words                 */ \
  X(POSTINCW, "postinc", R)                                                \
  X(PREDECW, "predec", R)                                                  \
  X(POSTDECW, "postdec", R)                                                \
  X(ZEROB_ABS, "zerob", I) /* Z = (byte [addr] == 0)                   */  \
  X(ZEROW_ABS, "zerow", I) /* Z = (word [addr] == 0)                   */  \
  X(ZEROL_ABS, "zerol", I) /* Z = (dword [addr] == 0)                  */  \
  X(ZEROB_FR, "zerob", I)  /* Z = (byte [r6 + imm] == 0)               */  \
  X(ZEROW_FR, "zerow", I)  /* Z = (word [r6 + imm] == 0)               */  \
  X(ZEROL_FR, "zerol", I)  /* Z = (dword [r6 + imm] == 0)              */  \
  X(CMP, "cmp", R)         /* flags from rd against rs                 */  \
  X(CMPI, "cmp", RI)       /* flags from rd against imm                */  \
  X(SET, "set", R)         /* rd = (rs == 0)                           */  \
  X(ADD, "add", R)         /* rd += rs                                 */  \
  X(ADDI, "add", RI)       /* rd += imm                                */  \
  X(SUB, "sub", R)         /* flags as cmp; rd -= rs                   */  \
  X(SUBI, "sub", RI)       /* flags as cmp; rd -= imm                  */  \
  X(MUL, "mul", R)         /* rd *= rs (low 32 bits)                   */  \
  X(DIV, "div", R)         /* rd /= rs signed; rs = 0 is an error      */  \
  X(MOD, "mod", R)         /* rd %= rs signed; rs = 0 is an error      */  \
  X(SHL, "shl", R)         /* rd <<= rs & 31                           */  \
  X(SHR, "shr", R)         /* rd >>= rs & 31, logical                  */  \
  X(SAR, "sar", R)         /* rd >>= rs & 31, arithmetic               */  \
  X(NEG, "neg", R)         /* rd = -rs                                 */  \
  X(NOT, "not", R)         /* rd = ~rs                                 */  \
  X(AND, "and", R)         /* rd &= rs                                 */  \
  X(OR, "or", R)           /* rd |= rs                                 */  \
  X(XOR, "xor", R)         /* rd ^= rs                                 */  \
  X(JMP, "jmp", I)         /* pc = addr                                */  \
  X(JE, "je", I)           /* Z                                        */  \
  X(JNE, "jne", I)         /* !Z                                       */  \
  X(JG, "jg", I)           /* !L && !Z                                 */  \
  X(JGE, "jge", I)         /* !L || Z                                  */  \
  X(JL, "jl", I)           /* L && !Z                                  */  \
  X(JLE, "jle", I)         /* L || Z                                   */  \
  X(JA, "ja", I)           /* !B && !Z                                 */  \
  X(JAE, "jae", I)         /* !B || Z                                  */  \
  X(JB, "jb", I)           /* B && !Z                                  */  \
  X(JBE, "jbe", I)         /* B || Z                                   */  \
  X(FTOI, "ftoi", R)       /* rd = (int) float rs, toward zero         */  \
  X(ITOF, "itof", R)       /* rd = (float) int rs                      */  \
  X(FADD, "fadd", R)       /* rd += rs (floats)                        */  \
  X(FSUB, "fsub", R)       /* Z, L from rd against rs; B = 0; rd -= rs */  \
  X(FMUL, "fmul", R)       /* rd *= rs (floats)                        */  \
  X(FDIV, "fdiv", R)       /* rd /= rs (floats, IEEE results)          */  \
  X(FMOD, "fmod", R)       /* rd = fmod(rd, rs)                        */  \
  X(FNEG, "fneg", R)       /* rd = -rs (floats)                        */  \
  X(DIVU, "divu", R)       /* rd /= rs unsigned; rs = 0 is an error    */  \
  X(MODU, "modu", R)       /* rd %= rs unsigned; rs = 0 is an error    */

enum Opcode : uint8_t {
#define X(name, mnemonic, format) OP_##name,
  ZAV_OPCODES(X)
#undef X
      kOpcodeCount
};
static_assert(kOpcodeCount == 94);

struct OpInfo {
  const char* name;      // enum name, for diagnostics
  const char* mnemonic;  // as the assembly listing prints it
  OpFormat format;
  uint8_t length;  // bytes, opcode included
};

constexpr uint8_t op_length(OpFormat f) {
  switch (f) {
    case OpFormat::N: return 1;
    case OpFormat::T: return 3;
    case OpFormat::R: return 2;
    case OpFormat::I: return 5;
    case OpFormat::RI: return 6;
  }
  return 0;
}

inline constexpr OpInfo kOpInfo[kOpcodeCount] = {
#define X(name, mnemonic, format) {#name, mnemonic, OpFormat::format, op_length(OpFormat::format)},
    ZAV_OPCODES(X)
#undef X
};

}  // namespace zav
