// The interpreter loop. One indirect jump per instruction (computed goto over
// a 256-entry table, so opcodes past the last need no separate test), operands read
// straight from the image, pc and the stack bounds kept in locals for the
// slice; registers and flags live in the context, which is where traps and
// errors need them anyway. Register fields are taken modulo 8: a field of
// 8..15 is never emitted and must not index past the register file.
#include "interp.h"

#include <cmath>
#include <cstring>

#include "base/report.h"
#include "fault.h"
#include "jit.h"
#include "opcodes.h"
#include "vm_msg.h"

namespace zav {
namespace {

void no_dispatcher(uint32_t, VmContext*) {}

std::atomic<TrapDispatcher> g_dispatcher{no_dispatcher};

const char* const kErrorText[] = {
#define X(name) vm_msg::name,
    ZAV_RUNTIME_ERRORS(X)
#undef X
};

inline uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint16_t ld16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void st16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

inline float as_float(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline uint32_t as_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Two NaN operands give the first one (quieted), as the host's scalar
// instructions do with rd as their first operand; left to the compiler, a
// commutative add or multiply may come out with either.
inline uint32_t float_op_result(uint32_t a, uint32_t b, float result) {
  if ((a & 0x7FFFFFFFu) > 0x7F800000u) return a | 0x00400000u;
  if ((b & 0x7FFFFFFFu) > 0x7F800000u) return b | 0x00400000u;
  return as_bits(result);
}

// Truncation toward zero; NaN and values outside int32 give 0x80000000, as
// the x86 conversion instruction does.
inline uint32_t float_to_int(float f) {
  if (f >= -2147483648.0f && f < 2147483648.0f)
    return static_cast<uint32_t>(static_cast<int32_t>(f));
  return 0x80000000u;
}

// Returns true when the slice is over (trap, error, the context stopped
// running, stop flag), false when `count` instructions ran.
bool slice(VmContext* c, int count) {
  static const void* const kLabels[256] = {
#define X(name, mnemonic, format) &&exec_##name,
      ZAV_OPCODES(X)
#undef X
#define B4 &&exec_BAD, &&exec_BAD, &&exec_BAD, &&exec_BAD
#define B16 B4, B4, B4, B4
          && exec_BAD,
      &&exec_BAD,
      B16,
      B16,
      B16,
      B16,
      B16,
      B16,
      B16,
      B16,
      B16,
      B16,
#undef B16
#undef B4
  };
  static_assert(sizeof kLabels / sizeof kLabels[0] == 256);

  uint8_t* const M = arena::g_base;
  uint32_t* const r = c->r;
  const uint32_t stack_base = c->stack_base;
  const uint32_t stack_size = c->stack_size;
  uint32_t pc = c->pc;
  bool zf = c->zf, lf = c->lf, bf = c->bf;  // flags live in locals during the slice
  int budget = count + 1;
  uint32_t rb, imm, a;

#define RD r[rb & 7]
#define RS r[(rb >> 4) & 7]
#define STACK_OK(sp) ((sp)-stack_base < stack_size)
#define NEXT                                                                    \
  do {                                                                          \
    if (--budget == 0 || g_stop_flag.load(std::memory_order_relaxed)) goto out; \
    goto* kLabels[M[pc++]];                                                     \
  } while (0)
// Operand fetch: the register byte and the 32-bit operand after it.
#define FETCH_R (rb = M[pc], pc += 1)
#define FETCH_I (imm = ld32(M + pc), pc += 4)
#define FETCH_RI (rb = M[pc], imm = ld32(M + pc + 1), pc += 5)
#define SAVE (c->pc = pc, c->zf = zf, c->lf = lf, c->bf = bf)
#define FAIL(e)          \
  do {                   \
    SAVE;                \
    runtime_error(c, e); \
    return true;         \
  } while (0)
#define SET_FLAGS(a, b) \
  (zf = (a) == (b), lf = static_cast<int32_t>(a) < static_cast<int32_t>(b), bf = (a) < (b))

  if (c->status != kRunning) return true;
  NEXT;

exec_NOP:
  NEXT;
exec_TRAP : {
  uint32_t n = ld16(M + pc);
  pc += 2;
  SAVE;
  g_dispatcher.load(std::memory_order_relaxed)(n, c);
  return true;
}
exec_XCHG : {
  FETCH_R;
  uint32_t t = RD;
  RD = RS;
  RS = t;
  NEXT;
}
exec_MOV:
  FETCH_R;
  RD = RS;
  NEXT;
exec_MOVI:
exec_MOVA:
  FETCH_RI;
  RD = imm;
  NEXT;
exec_LDB_ABS:
  FETCH_RI;
  RD = M[imm];
  NEXT;
exec_LDSB_ABS:
  FETCH_RI;
  RD = static_cast<uint32_t>(static_cast<int8_t>(M[imm]));
  NEXT;
exec_LDW_ABS:
  FETCH_RI;
  RD = ld16(M + imm);
  NEXT;
exec_LDSW_ABS:
  FETCH_RI;
  RD = static_cast<uint32_t>(static_cast<int16_t>(ld16(M + imm)));
  NEXT;
exec_LDL_ABS:
  FETCH_RI;
  RD = ld32(M + imm);
  NEXT;
exec_LEA:
  FETCH_RI;
  RD = r[6] + imm;
  NEXT;
exec_LDB_FR:
  FETCH_RI;
  RD = M[static_cast<uint32_t>(r[6] + imm)];
  NEXT;
exec_LDSB_FR:
  FETCH_RI;
  RD = static_cast<uint32_t>(static_cast<int8_t>(M[static_cast<uint32_t>(r[6] + imm)]));
  NEXT;
exec_LDW_FR:
  FETCH_RI;
  RD = ld16(M + static_cast<uint32_t>(r[6] + imm));
  NEXT;
exec_LDSW_FR:
  FETCH_RI;
  RD = static_cast<uint32_t>(static_cast<int16_t>(ld16(M + static_cast<uint32_t>(r[6] + imm))));
  NEXT;
exec_LDL_FR:
  FETCH_RI;
  RD = ld32(M + static_cast<uint32_t>(r[6] + imm));
  NEXT;
exec_LDB_IND:
  FETCH_R;
  RD = M[RS];
  NEXT;
exec_LDSB_IND:
  FETCH_R;
  RD = static_cast<uint32_t>(static_cast<int8_t>(M[RS]));
  NEXT;
exec_LDW_IND:
  FETCH_R;
  RD = ld16(M + RS);
  NEXT;
exec_LDSW_IND:
  FETCH_R;
  RD = static_cast<uint32_t>(static_cast<int16_t>(ld16(M + RS)));
  NEXT;
exec_LDL_IND:
  FETCH_R;
  RD = ld32(M + RS);
  NEXT;
exec_STB_ABS:
  FETCH_RI;
  M[imm] = static_cast<uint8_t>(RS);
  NEXT;
exec_STW_ABS:
  FETCH_RI;
  st16(M + imm, static_cast<uint16_t>(RS));
  NEXT;
exec_STL_ABS:
  FETCH_RI;
  st32(M + imm, RS);
  NEXT;
exec_STB_FR:
  FETCH_RI;
  M[static_cast<uint32_t>(r[6] + imm)] = static_cast<uint8_t>(RS);
  NEXT;
exec_STW_FR:
  FETCH_RI;
  st16(M + static_cast<uint32_t>(r[6] + imm), static_cast<uint16_t>(RS));
  NEXT;
exec_STL_FR:
  FETCH_RI;
  st32(M + static_cast<uint32_t>(r[6] + imm), RS);
  NEXT;
exec_STB_IND:
  FETCH_R;
  M[RD] = static_cast<uint8_t>(RS);
  NEXT;
exec_STW_IND:
  FETCH_R;
  st16(M + RD, static_cast<uint16_t>(RS));
  NEXT;
exec_STL_IND:
  FETCH_R;
  st32(M + RD, RS);
  NEXT;

exec_PUSH:
  FETCH_R;
  a = r[7] -= 4;
  if (!STACK_OK(a)) FAIL(kErrStackArea);
  st32(M + a, RS);
  NEXT;
exec_PUSHI:
  FETCH_I;
  a = r[7] -= 4;
  if (!STACK_OK(a)) FAIL(kErrStackArea);
  st32(M + a, imm);
  NEXT;
exec_POP:
  FETCH_R;
  a = r[7] += 4;
  if (!STACK_OK(a)) FAIL(kErrStackArea);
  RD = ld32(M + a - 4);
  NEXT;
exec_ENTER:
  FETCH_I;
  a = r[7] -= imm + 24;
  if (!STACK_OK(a)) FAIL(kErrStackArea);
  for (int i = 0; i < 6; ++i) st32(M + static_cast<uint32_t>(a + imm + 4 * i), r[1 + i]);
  r[6] = a + imm + 20;
  NEXT;
exec_LEAVE:
  FETCH_I;
  if (!STACK_OK(r[7] + imm + 24)) {  // the bottom frame: the program ends here
    SAVE;
    c->status = kEnded;
    return true;
  }
  a = r[7] += imm;
  for (int i = 0; i < 6; ++i) r[1 + i] = ld32(M + static_cast<uint32_t>(a + 4 * i));
  r[7] = a + 24;
  NEXT;
exec_CALL:
  FETCH_I;
  a = r[7] -= 4;
  if (!STACK_OK(a)) FAIL(kErrStackArea);
  st32(M + a, pc);
  pc = imm;
  NEXT;
exec_CALLR : {
  FETCH_R;
  uint32_t target = RS;
  if (target == 0) FAIL(kErrProgramArea);
  a = r[7] -= 4;
  if (!STACK_OK(a)) FAIL(kErrStackArea);
  st32(M + a, pc);
  pc = target;
  NEXT;
}
exec_RET:
  a = r[7] += 4;
  if (!STACK_OK(a)) FAIL(kErrStackArea);
  pc = ld32(M + a - 4);
  if (pc == 0xFFFFFFFFu) {
    SAVE;
    c->status = kEnded;
    return true;
  }
  NEXT;

exec_PREOP : {
  FETCH_RI;
  uint8_t* p = M + RS;
  uint32_t v = ld32(p) + imm;
  st32(p, v);
  RD = v;
  NEXT;
}
exec_POSTOP : {
  FETCH_RI;
  uint8_t* p = M + RS;
  uint32_t v = ld32(p);
  st32(p, v + imm);
  RD = v;
  NEXT;
}
#define BYTE_STEP(delta, post)                      \
  {                                                 \
    FETCH_R;                                        \
    uint8_t* p = M + RS;                            \
    uint8_t old = *p, now = uint8_t(old + (delta)); \
    *p = now;                                       \
    RD = (post) ? old : now;                        \
    NEXT;                                           \
  }
#define WORD_STEP(delta, post)                             \
  {                                                        \
    FETCH_R;                                               \
    uint8_t* p = M + RS;                                   \
    uint16_t old = ld16(p), now = uint16_t(old + (delta)); \
    st16(p, now);                                          \
    RD = (post) ? old : now;                               \
    NEXT;                                                  \
  }
exec_PREINCB:
  BYTE_STEP(1, false)
exec_POSTINCB:
  BYTE_STEP(1, true)
exec_PREDECB:
  BYTE_STEP(-1, false)
exec_POSTDECB:
  BYTE_STEP(-1, true)
exec_PREINCW:
  WORD_STEP(1, false)
exec_POSTINCW:
  WORD_STEP(1, true)
exec_PREDECW:
  WORD_STEP(-1, false)
exec_POSTDECW:
  WORD_STEP(-1, true)
#undef BYTE_STEP
#undef WORD_STEP

exec_ZEROB_ABS:
  FETCH_I;
  zf = M[imm] == 0;
  NEXT;
exec_ZEROW_ABS:
  FETCH_I;
  zf = ld16(M + imm) == 0;
  NEXT;
exec_ZEROL_ABS:
  FETCH_I;
  zf = ld32(M + imm) == 0;
  NEXT;
exec_ZEROB_FR:
  FETCH_I;
  zf = M[static_cast<uint32_t>(r[6] + imm)] == 0;
  NEXT;
exec_ZEROW_FR:
  FETCH_I;
  zf = ld16(M + static_cast<uint32_t>(r[6] + imm)) == 0;
  NEXT;
exec_ZEROL_FR:
  FETCH_I;
  zf = ld32(M + static_cast<uint32_t>(r[6] + imm)) == 0;
  NEXT;

exec_CMP:
  FETCH_R;
  SET_FLAGS(RD, RS);
  NEXT;
exec_CMPI:
  FETCH_RI;
  SET_FLAGS(RD, imm);
  NEXT;
exec_SET:
  FETCH_R;
  RD = RS == 0;
  NEXT;
exec_ADD:
  FETCH_R;
  RD += RS;
  NEXT;
exec_ADDI:
  FETCH_RI;
  RD += imm;
  NEXT;
exec_SUB:
  FETCH_R;
  SET_FLAGS(RD, RS);
  RD -= RS;
  NEXT;
exec_SUBI:
  FETCH_RI;
  SET_FLAGS(RD, imm);
  RD -= imm;
  NEXT;
exec_MUL:
  FETCH_R;
  RD *= RS;
  NEXT;
exec_DIV : {
  FETCH_R;
  int32_t d = static_cast<int32_t>(RS), n = static_cast<int32_t>(RD);
  if (d == 0) FAIL(kErrDivideByZero);
  RD = d == -1 ? 0u - RD : static_cast<uint32_t>(n / d);  // INT_MIN / -1 wraps
  NEXT;
}
exec_MOD : {
  FETCH_R;
  int32_t d = static_cast<int32_t>(RS), n = static_cast<int32_t>(RD);
  if (d == 0) FAIL(kErrDivideByZero);
  RD = d == -1 ? 0u : static_cast<uint32_t>(n % d);
  NEXT;
}
exec_DIVU:
  FETCH_R;
  if (RS == 0) FAIL(kErrDivideByZero);
  RD /= RS;
  NEXT;
exec_MODU:
  FETCH_R;
  if (RS == 0) FAIL(kErrDivideByZero);
  RD %= RS;
  NEXT;
exec_SHL:
  FETCH_R;
  RD <<= RS & 31;
  NEXT;
exec_SHR:
  FETCH_R;
  RD >>= RS & 31;
  NEXT;
exec_SAR:
  FETCH_R;
  RD = static_cast<uint32_t>(static_cast<int32_t>(RD) >> (RS & 31));
  NEXT;
exec_NEG:
  FETCH_R;
  RD = 0u - RS;
  NEXT;
exec_NOT:
  FETCH_R;
  RD = ~RS;
  NEXT;
exec_AND:
  FETCH_R;
  RD &= RS;
  NEXT;
exec_OR:
  FETCH_R;
  RD |= RS;
  NEXT;
exec_XOR:
  FETCH_R;
  RD ^= RS;
  NEXT;

// Taken and not-taken paths dispatch separately: a conditional move here would
// make every following fetch wait for the flags.
#define JUMP_IF(cond)  \
  if (cond) {          \
    pc = ld32(M + pc); \
    NEXT;              \
  }                    \
  pc += 4;             \
  NEXT;
exec_JMP:
  pc = ld32(M + pc);
  NEXT;
exec_JE:
  JUMP_IF(zf)
exec_JNE:
  JUMP_IF(!zf)
exec_JG:
  JUMP_IF(!lf && !zf)
exec_JGE:
  JUMP_IF(!lf || zf)
exec_JL:
  JUMP_IF(lf && !zf)
exec_JLE:
  JUMP_IF(lf || zf)
exec_JA:
  JUMP_IF(!bf && !zf)
exec_JAE:
  JUMP_IF(!bf || zf)
exec_JB:
  JUMP_IF(bf && !zf)
exec_JBE:
  JUMP_IF(bf || zf)
#undef JUMP_IF

exec_FTOI:
  FETCH_R;
  RD = float_to_int(as_float(RS));
  NEXT;
exec_ITOF:
  FETCH_R;
  RD = as_bits(static_cast<float>(static_cast<int32_t>(RS)));
  NEXT;
exec_FADD:
  FETCH_R;
  RD = float_op_result(RD, RS, as_float(RD) + as_float(RS));
  NEXT;
exec_FSUB : {
  FETCH_R;
  float x = as_float(RD), y = as_float(RS);
  zf = x == y;
  lf = x < y;
  bf = false;
  RD = as_bits(x - y);
  NEXT;
}
exec_FMUL:
  FETCH_R;
  RD = float_op_result(RD, RS, as_float(RD) * as_float(RS));
  NEXT;
exec_FDIV:
  FETCH_R;
  RD = as_bits(as_float(RD) / as_float(RS));
  NEXT;
exec_FMOD:
  FETCH_R;
  RD = as_bits(std::fmod(as_float(RD), as_float(RS)));
  NEXT;
exec_FNEG:
  FETCH_R;
  RD = as_bits(-as_float(RS));
  NEXT;

exec_BAD:
  FAIL(kErrInvalidInstruction);

out:
  SAVE;
  return budget != 0 || g_stop_flag.load(std::memory_order_relaxed);

#undef RD
#undef RS
#undef STACK_OK
#undef NEXT
#undef FETCH_R
#undef FETCH_I
#undef FETCH_RI
#undef FAIL
#undef SAVE
#undef SET_FLAGS
}

}  // namespace

void runtime_error(VmContext* ctx, RuntimeError error) {
  report(1, "%s", kErrorText[error]);
  ctx->status = kFailed;
  g_stop_flag.store(1, std::memory_order_relaxed);
}

bool interpret(VmContext* ctx, int count) { return slice(ctx, count); }

void dispatch_trap(uint32_t n, VmContext* ctx) {
  g_dispatcher.load(std::memory_order_relaxed)(n, ctx);
}

void set_trap_dispatcher(TrapDispatcher dispatcher) {
  g_dispatcher.store(dispatcher ? dispatcher : no_dispatcher);
}

int run_slices(VmContext* ctx, int count) {
  if (g_stop_flag.load(std::memory_order_relaxed)) return 0;
  FaultGuard guard;
  fault::enter(&guard);
  if (_setjmp(guard.env) != 0) {
    jit::after_fault();
    runtime_error(ctx, kErrMemoryAccess);
    return 1;  // the slice the fault happened in
  }
  int ran = 0;
  if (jit::enabled()) {
    ran = jit::run(ctx, count);
  } else {
    while (ran < count) {
      ++ran;
      if (slice(ctx, kSliceLength)) break;
    }
  }
  fault::leave(&guard);
  return ran;
}

int run_slice(VmContext* ctx) {
  run_slices(ctx, 1);
  return 1;
}

}  // namespace zav
