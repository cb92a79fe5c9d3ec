// The interpreter loops (the byte loop here, the slot loop in interp_loop_decoded.cpp).
// the image (interp_decoded.h): one indirect jump per slot, several
// instructions per slot where the compiler's sequences fuse. The byte
// interpreter below it decodes as it goes and runs whatever the slots do not
// cover (code outside the image, the end of a slice inside a fused slot, the
// translator's fallbacks), and code not hot enough to translate yet, where
// decoding slots would cost more than it saves. Both use computed goto, keep pc, flags and the
// stack bounds in locals for the slice, and leave registers in the context,
// which is where traps and errors need them anyway. Register fields are taken
// modulo 8: a field of 8..15 is never emitted and must not index past the
// register file.
#include "interp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/report.h"
#include "fault.h"
#include "float_nan.h"
#include "interp_decoded.h"
#include "interp_loop.h"
#include "jit.h"
#include "opcodes.h"
#include "vm_msg.h"
#include "where.h"

namespace zav {
namespace interp_loop {

// The dispatcher in place until set_trap_dispatcher installs one: a trap then does nothing, and
// g_dispatcher is never null, so the trap path calls it without a check.
void no_dispatcher(uint32_t, VmContext*) {}

// Loaded relaxed on every trap; set_trap_dispatcher stores into it.
std::atomic<TrapDispatcher> g_dispatcher{no_dispatcher};

}  // namespace interp_loop

using namespace interp_loop;

namespace {

// Runs add_translations once during static initialization; the comma expression gives the call a
// value to initialize the constant with.
const bool kTranslationsAdded =
    (add_translations(vm_msg::kTranslations, std::size(vm_msg::kTranslations)), true);

// Built from the same ZAV_RUNTIME_ERRORS list as the RuntimeError enum, so an error's value
// indexes its text.
const char* const kErrorText[] = {
#define X(name) vm_msg::name,
    ZAV_RUNTIME_ERRORS(X)
#undef X
};

}  // namespace

namespace interp_loop {

// Runs at most `count` instructions from c->pc and saves pc and flags back. Returns true when the
// slice is over (trap, error, end of program, context not running, stop flag). Returns false when
// the budget ran out or, in cold mode, an arrival made its target hot. `watch` gets each store
// when the slot loop runs this for a table; otherwise `cold`, when given, gets them through
// jit::note_write and also counts arrivals.
bool slice(VmContext* c, int count, decoded::Table* watch, Cold* cold) {
  // One entry per opcode byte: the opcode list fills the first entries and every byte past it
  // lands on exec_BAD. Two plus ten times sixteen BAD entries make the assertion hold only for a
  // list of exactly 94 opcodes.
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
  // One more than count because NEXT decrements before each dispatch, the first one included. With
  // count 255 it starts at 256, and after the 255th instruction the next NEXT takes it to 0. With
  // count 0 nothing runs.
  int budget = count + 1;
  uint32_t rb, imm, a;

// The low nibble of the register byte names the destination and the high nibble the source; & 7
// keeps a field of 8..15 inside the register file.
#define RD r[rb & 7]
#define RS r[(rb >> 4) & 7]
// Unsigned subtraction tests both ends at once: with stack_base 0x1000 and size 0x400, sp 0xFFC
// gives 0xFFFFFFFC and fails, as does 0x1400.
#define STACK_OK(sp) ((sp)-stack_base < stack_size)
// Checked before every instruction, so the stop flag ends a slice within one instruction. t_pc
// keeps the opcode's address for fault_error, which uses it when no slot is running.
#define NEXT                                                                    \
  do {                                                                          \
    if (--budget == 0 || g_stop_flag.load(std::memory_order_relaxed)) goto out; \
    t_pc = pc;                                                                  \
    goto* kLabels[M[pc++]];                                                     \
  } while (0)
// Operand fetch: the register byte and the 32-bit operand after it.
#define FETCH_R (rb = M[pc], pc += 1)
#define FETCH_I (imm = ld32(M + pc), pc += 4)
#define FETCH_RI (rb = M[pc], imm = ld32(M + pc + 1), pc += 5)
// Registers already live in c->r, so only pc and the local flags need writing back before anything
// outside the loop looks at the context.
#define SAVE (c->pc = pc, c->zf = zf, c->lf = lf, c->bf = bf)
// runtime_error fails the context and sets the stop flag, and the slice counts as over.
#define FAIL(e)          \
  do {                   \
    SAVE;                \
    runtime_error(c, e); \
    return true;         \
  } while (0)
// Plain interpret() reports stores to neither. A store into code is how decoded slots and
// translated code learn to drop what they made of it.
#define WATCH(addr, n)                                             \
  do {                                                             \
    if (watch)                                                     \
      decoded::watch_store(watch, static_cast<uint32_t>(addr), n); \
    else if (cold)                                                 \
      jit::note_write(static_cast<uint32_t>(addr), n);             \
  } while (0)
// lf compares signed and bf unsigned: for a = 1 and b = 0xFFFFFFFF, lf is false (1 < -1) and bf is
// true.
#define SET_FLAGS(a, b) \
  (zf = (a) == (b), lf = static_cast<int32_t>(a) < static_cast<int32_t>(b), bf = (a) < (b))
// The instruction just run went on to `to`, a call or loop target.
#define ARRIVE(to)                                          \
  if (cold && arrive(*cold->heat, (to), cold->threshold)) { \
    pc = (to);                                              \
    cold->left = budget - 1;                                \
    SAVE;                                                   \
    return false;                                           \
  }

  // A context that is not running executes nothing, and the slice counts as over.
  if (c->status != kRunning) return true;
  // A null t_slot tells fault_error that the byte interpreter, not a slot, was running.
  t_slot = nullptr;
  NEXT;

exec_NOP:
  NEXT;
// The dispatcher sees pc already past the two number bytes. The slice always ends after a trap,
// whatever the built-in did to the context.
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
// Both load the 32-bit operand into the register unchanged.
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
// Only the frame address is formed; nothing is read.
exec_LEA:
  FETCH_RI;
  RD = r[6] + imm;
  NEXT;
// The frame address is cut to 32 bits before it indexes script memory, so r6 + imm wraps instead
// of reaching past 4 GiB.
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
// No bounds check here: an address outside committed memory faults on the host, and run_slices
// turns that into kErrMemoryAccess.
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
// Each store reports its address and width after writing, so a watcher sees the new bytes.
exec_STB_ABS:
  FETCH_RI;
  M[imm] = static_cast<uint8_t>(RS);
  WATCH(imm, 1);
  NEXT;
exec_STW_ABS:
  FETCH_RI;
  st16(M + imm, static_cast<uint16_t>(RS));
  WATCH(imm, 2);
  NEXT;
exec_STL_ABS:
  FETCH_RI;
  st32(M + imm, RS);
  WATCH(imm, 4);
  NEXT;
exec_STB_FR:
  FETCH_RI;
  M[static_cast<uint32_t>(r[6] + imm)] = static_cast<uint8_t>(RS);
  WATCH(r[6] + imm, 1);
  NEXT;
exec_STW_FR:
  FETCH_RI;
  st16(M + static_cast<uint32_t>(r[6] + imm), static_cast<uint16_t>(RS));
  WATCH(r[6] + imm, 2);
  NEXT;
exec_STL_FR:
  FETCH_RI;
  st32(M + static_cast<uint32_t>(r[6] + imm), RS);
  WATCH(r[6] + imm, 4);
  NEXT;
exec_STB_IND:
  FETCH_R;
  M[RD] = static_cast<uint8_t>(RS);
  WATCH(RD, 1);
  NEXT;
exec_STW_IND:
  FETCH_R;
  st16(M + RD, static_cast<uint16_t>(RS));
  WATCH(RD, 2);
  NEXT;
exec_STL_IND:
  FETCH_R;
  st32(M + RD, RS);
  WATCH(RD, 4);
  NEXT;

// r7 moves before the check and keeps its new value in the context if the check fails.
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
// The new r7 must still lie inside the stack area. A pop that would leave it exactly at stack_base
// + stack_size fails, and the word read is the one just below the new r7.
exec_POP:
  FETCH_R;
  a = r[7] += 4;
  if (!STACK_OK(a)) FAIL(kErrStackArea);
  RD = ld32(M + a - 4);
  NEXT;
// Reserves imm bytes of locals below the 24 bytes where r1..r6 are saved, and points r6 at the
// last saved word (the old r6). With r7 = 0x2000 and imm 8, r7 becomes 0x1FE0, the saves go to
// 0x1FE8..0x1FFC and r6 becomes 0x1FFC.
exec_ENTER:
  FETCH_I;
  a = r[7] -= imm + 24;
  if (!STACK_OK(a)) FAIL(kErrStackArea);
  for (int i = 0; i < 6; ++i) st32(M + static_cast<uint32_t>(a + imm + 4 * i), r[1 + i]);
  r[6] = a + imm + 20;
  NEXT;
// Undoes ENTER: r7 is taken past the locals, r1..r6 are reloaded from the save area, and r7 ends
// past that area.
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
// Pushes the address after the operand as the return address before jumping.
exec_CALL:
  FETCH_I;
  a = r[7] -= 4;
  if (!STACK_OK(a)) FAIL(kErrStackArea);
  st32(M + a, pc);
  // In cold mode, when this arrival makes the target hot, the slice stops with pc at the target.
  // cold->left then holds the instructions the slice still had, which is the budget minus the one
  // NEXT has not yet taken.
  ARRIVE(imm);
  pc = imm;
  NEXT;
// A null target is a program-area error, caught before anything is pushed.
exec_CALLR : {
  FETCH_R;
  uint32_t target = RS;
  if (target == 0) FAIL(kErrProgramArea);
  a = r[7] -= 4;
  if (!STACK_OK(a)) FAIL(kErrStackArea);
  st32(M + a, pc);
  ARRIVE(target);
  pc = target;
  NEXT;
}
// A return to 0xFFFFFFFF ends the context as a normal end, not an error.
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

// Adds imm to the word at RS and gives RD the new value; POSTOP below gives RD the old one.
exec_PREOP : {
  FETCH_RI;
  uint8_t* p = M + RS;
  uint32_t v = ld32(p) + imm;
  st32(p, v);
  WATCH(RS, 4);
  RD = v;
  NEXT;
}
exec_POSTOP : {
  FETCH_RI;
  uint8_t* p = M + RS;
  uint32_t v = ld32(p);
  st32(p, v + imm);
  WATCH(RS, 4);
  RD = v;
  NEXT;
}
// The step wraps inside the width: a byte of 0xFF incremented becomes 0x00, and RD gets the byte
// zero-extended.
#define BYTE_STEP(delta, post)                      \
  {                                                 \
    FETCH_R;                                        \
    uint8_t* p = M + RS;                            \
    uint8_t old = *p, now = uint8_t(old + (delta)); \
    *p = now;                                       \
    WATCH(RS, 1);                                   \
    RD = (post) ? old : now;                        \
    NEXT;                                           \
  }
#define WORD_STEP(delta, post)                             \
  {                                                        \
    FETCH_R;                                               \
    uint8_t* p = M + RS;                                   \
    uint16_t old = ld16(p), now = uint16_t(old + (delta)); \
    st16(p, now);                                          \
    WATCH(RS, 2);                                          \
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
  // Only zf changes; lf and bf keep what an earlier compare set.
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
// Logical not: RD is 1 when RS is zero, else 0.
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
// The flags come from comparing the operands before the subtraction, so a following conditional
// jump tests RD against RS as CMP would.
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
// A divisor of -1 is done as negation, since INT_MIN / -1 overflows in C++: 0x80000000 / -1 gives
// 0x80000000. Other divisions truncate toward zero.
exec_DIV : {
  FETCH_R;
  int32_t d = static_cast<int32_t>(RS), n = static_cast<int32_t>(RD);
  if (d == 0) FAIL(kErrDivideByZero);
  RD = d == -1 ? 0u - RD : static_cast<uint32_t>(n / d);  // INT_MIN / -1 wraps
  NEXT;
}
// Any n modulo -1 is 0. This keeps INT_MIN % -1 out of the C++ operator for the same reason as in
// DIV.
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
// Shift counts use only their low five bits: a count of 33 shifts by 1.
exec_SHL:
  FETCH_R;
  RD <<= RS & 31;
  NEXT;
exec_SHR:
  FETCH_R;
  RD >>= RS & 31;
  NEXT;
// Shifts in copies of the sign bit.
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
// A jump back (to or before its own opcode byte, pc - 1) closes a loop.
#define JUMP_IF(cond)            \
  if (cond) {                    \
    uint32_t to_ = ld32(M + pc); \
    if (to_ < pc) ARRIVE(to_);   \
    pc = to_;                    \
    NEXT;                        \
  }                              \
  pc += 4;                       \
  NEXT;
// Only a backward jump counts as an arrival; forward jumps never make code hot.
exec_JMP : {
  uint32_t to = ld32(M + pc);
  if (to < pc) ARRIVE(to);
  pc = to;
  NEXT;
}
exec_JE:
  JUMP_IF(zf)
exec_JNE:
  JUMP_IF(!zf)
exec_JG:
  // lf means strictly less, so greater is neither less nor equal.
  JUMP_IF(!lf && !zf)
exec_JGE:
  JUMP_IF(!lf || zf)
exec_JL:
  JUMP_IF(lf && !zf)
exec_JLE:
  JUMP_IF(lf || zf)
exec_JA:
  // The unsigned conditions read bf the same way the signed ones read lf.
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
// Sets the flags from the float comparison. bf is cleared, so after FSUB JB is never taken and JA
// acts as JNE. With a NaN operand, zf and lf are both false.
exec_FSUB : {
  FETCH_R;
  float x = as_float(RD), y = as_float(RS);
  zf = x == y;
  lf = x < y;
  bf = false;
  RD = float_op_result(RD, RS, x - y);
  NEXT;
}
exec_FMUL:
  FETCH_R;
  RD = float_op_result(RD, RS, as_float(RD) * as_float(RS));
  NEXT;
exec_FDIV:
  FETCH_R;
  RD = float_op_result(RD, RS, as_float(RD) / as_float(RS));
  NEXT;
exec_FMOD:
  FETCH_R;
  RD = float_op_result(RD, RS, std::fmod(as_float(RD), as_float(RS)));
  NEXT;
exec_FNEG:
  FETCH_R;
  RD = as_bits(-as_float(RS));
  NEXT;

// Reached for every byte past the opcode list.
exec_BAD:
  FAIL(kErrInvalidInstruction);

// Reached when the budget runs out or the stop flag is seen. Budget is nonzero here only in the
// second case, so the result is true exactly when the stop flag ended the slice.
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
#undef ARRIVE
#undef WATCH
}

}  // namespace interp_loop

// Uses the context's own saved pc, frame register and stack register as the place.
void runtime_error(VmContext* ctx, RuntimeError error) {
  runtime_error_at(ctx, error, ctx->pc, ctx->r[6], ctx->r[7]);
}

// The text is built only when reports are wanted. The context fails either way, and the stop flag
// ends every slice and thread loop.
void runtime_error_at(VmContext* ctx, RuntimeError error, Addr pc, uint32_t frame, uint32_t sp) {
  if (report_threshold() > 0) {
    std::string text = kErrorText[error];
    text += where_text(ctx, pc, frame, sp);
    report_text(1, text.c_str());
  }
  ctx->status = kFailed;
  g_stop_flag.store(1, std::memory_order_relaxed);
}

namespace {

// The memory-access error of a fault caught by `guard` while ctx ran.
void fault_error(VmContext* ctx, const FaultGuard& guard, bool translated) {
  // Three things can have been running: translated code, located through the fault's host pc; a
  // decoded slot, named by t_slot; or the byte interpreter, whose t_pc holds the opcode's address.
  Addr pc = ctx->pc;
  uint32_t regs[8];
  std::memcpy(regs, ctx->r, sizeof regs);
  int32_t r7_lag = 0;
  if (translated && jit::script_pc_at(guard.host_pc, &pc, &r7_lag)) {
    // In translated code the registers are the host's (x86-64 r8..r15, ARM64 x19..x26). Elsewhere
    // the interpreter was running (standing in for translated code, or on
    // code not hot yet), and its own record says where.
    std::memcpy(regs, guard.host_r8, sizeof regs);
    // The r7 held by translated code may lag the script's; jit::script_pc_at gives the difference
    // to add.
    regs[7] += static_cast<uint32_t>(r7_lag);
  } else if (t_slot) {
    // The slot pointer carries a tag in its low bit, which is cleared before use.
    const auto bits = reinterpret_cast<uintptr_t>(t_slot);
    const auto* slot = reinterpret_cast<const decoded::Slot*>(bits & ~uintptr_t{1});
    // Slots are indexed by byte offset from the image base, so the slot's index is the offset of
    // its first instruction.
    pc = t_table->base + static_cast<uint32_t>(slot - t_table->slots);
    if (bits & 1) {  // its constant move is done, its register written later
      const uint8_t* p = arena::host(pc);
      // Writes the constant into its register from the instruction's own bytes: the register byte
      // at p[1] and the 32-bit operand at p + 2.
      ctx->r[p[1] & 7] = ld32(p + 2);
    }
  } else {
    pc = t_pc;
  }
  // runtime_error_at takes a pc past the start of the failing instruction, so the opcode's address
  // gets one added.
  runtime_error_at(ctx, kErrMemoryAccess, pc + 1, regs[6], regs[7]);
}

}  // namespace

// No watch and no cold tier: stores are reported to no one, and no arrivals are counted.
bool interpret(VmContext* ctx, int count) { return slice(ctx, count, nullptr); }

bool arrive(Heat& heat, Addr pc, int threshold) {
  // Multiplies by 0x9E3779B1 and keeps the top kBits bits, so any pc lands on one of 16384
  // counters.
  std::atomic<uint16_t>& n = heat.count[(pc * 0x9E3779B1u) >> (32 - Heat::kBits)];
  int seen = n.load(std::memory_order_relaxed);
  // A counter stops at the threshold. With threshold 2, the first arrival stores 1 and returns
  // false, the second stores 2 and returns true, and every later one returns true without writing.
  if (seen >= threshold) return true;
  n.store(static_cast<uint16_t>(seen + 1), std::memory_order_relaxed);
  return seen + 1 >= threshold;
}

bool interpret_cold(VmContext* ctx, int count, int threshold, Heat& heat, int* left) {
  // The threshold is kept in 1..65535 to fit the 16-bit counters. left starts at -1, and only
  // ARRIVE changes it.
  Cold cold{std::clamp(threshold, 1, 0xFFFF), &heat, -1};
  bool over = slice(ctx, count, nullptr, &cold);
  *left = cold.left;
  return over;
}

void dispatch_trap(uint32_t n, VmContext* ctx) {
  g_dispatcher.load(std::memory_order_relaxed)(n, ctx);
}

void set_trap_dispatcher(TrapDispatcher dispatcher) {
  // A null dispatcher puts back the one that does nothing.
  g_dispatcher.store(dispatcher ? dispatcher : no_dispatcher);
}

int run_slices(VmContext* ctx, int count) {
  // With the stop flag already set, nothing runs and no slice is counted.
  if (g_stop_flag.load(std::memory_order_relaxed)) return 0;
  FaultGuard guard;
  fault::enter(&guard);
  const bool translated = jit::enabled();
  // Returns nonzero when the fault handler jumps back here; the slice that faulted counts as run.
  if (_setjmp(guard.env) != 0) {
    jit::after_fault();
    fault_error(ctx, guard, translated);
    return 1;  // the slice the fault happened in
  }
  int ran = 0;
  if (translated) {
    ran = jit::run(ctx, count);
  } else {
    // Null when no decoded table can be made for the image; then every slice runs in the byte
    // interpreter.
    decoded::Table* table = decoded::table_for(ctx->image_base, ctx->image_size);
    while (ran < count) {
      ++ran;
      if (!table) {
        if (slice(ctx, kSliceLength, nullptr)) break;
        continue;
      }
      // The slot loop may run further slices inside this call. t_extra is how many it ran beyond
      // the one counted above, and count - ran is how many it may take.
      bool over = slice_decoded(ctx, table, kSliceLength, count - ran);
      ran += t_extra;
      if (over) break;
    }
  }
  // Reached only when no fault occurred.
  fault::leave(&guard);
  return ran;
}

int run_slice(VmContext* ctx) {
  // The one slice counts as run whatever run_slices reports, including 0 when the stop flag was
  // already set.
  run_slices(ctx, 1);
  return 1;
}

}  // namespace zav
