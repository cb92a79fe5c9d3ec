// The interpreter's loop over the pre-decoded slots of an image
// (interp_decoded.h); the byte loop it falls back on is in interp.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "float_nan.h"
#include "interp_decoded.h"
#include "interp_loop.h"
#include "jit.h"
#include "opcodes.h"

namespace zav::interp_loop {

namespace {

// The flags as the slot loop keeps them: the two operands of the last compare
// (zero-extended), from which a jump derives the one condition it reads. Z
// set with L or B still set (a zero test after a compare) has no such pair:
// bits 32 and 33 of x then hold L and B, which only an exit reads.
struct Flags {
  uint64_t x, y;
};

inline Flags flags_of(bool zf, bool lf, bool bf) {
  if (zf) return {uint64_t{lf} << 32 | uint64_t{bf} << 33, 0};
  // Z clear: a pair for each L and B.
  static constexpr uint32_t kX[4] = {1, 0, 0x80000000u, 0}, kY[4] = {0, 0x80000000u, 0, 1};
  const int i = lf * 2 + bf;
  return {kX[i], kY[i]};
}

inline void store_flags(VmContext* c, Flags f) {
  const uint32_t x = static_cast<uint32_t>(f.x), y = static_cast<uint32_t>(f.y);
  c->zf = x == y;
  c->lf = x == y ? (f.x >> 32) & 1 : static_cast<int32_t>(x) < static_cast<int32_t>(y);
  c->bf = x == y ? (f.x >> 33) & 1 : x < y;
}

// Slices taken by the run loop at a time, as one budget: a slice's end is a
// branch no predictor foresees, so the loop meets one per this many slices.
constexpr int kSlicesAtOnce = 16;

// Ends the run loop's slices: t_extra held the slices granted after the
// first, `left` instructions of them not run. What the caller counts are
// the slices begun, those whose first instruction ran (a slot that
// straddles an end begins the next slice): the granted ones are whole, so
// each full 255 left is one not begun. Returns the instructions left in the
// slice the loop stopped in.
__attribute__((noinline)) int end_slices(int left) {
  const int unbegun = std::min(t_extra, left / kSliceLength);
  t_extra -= unbegun;
  return left - kSliceLength * unbegun;
}

}  // namespace

bool slice_decoded(VmContext* c, decoded::Table* t, int count, int more) {
  using namespace decoded;
  // Kept out of the run loop's registers: only the end of a slice needs them.
  t_more = more;
  t_extra = 0;
  if (c->status != kRunning || g_stop_flag.load(std::memory_order_relaxed)) return true;
  t_table = t;
  const Addr base = t->base;
  const uint32_t cover = t->cover;
  if (c->pc - base >= cover) return slice(c, count, t);

    // Handler offsets from d_decode, in the order of Kind.
#define OFFSET(label)                                           \
  static_cast<int32_t>(reinterpret_cast<const char*>(&&label) - \
                       reinterpret_cast<const char*>(&&d_decode))
#define X(name, mnemonic, format) OFFSET(d_##name),
#define F(group, op) OFFSET(d_##group##_##op),
  static const int32_t kOffsets[] = {ZAV_OPCODES(X) ZAV_FUSED_KINDS(F)};
#undef X
#undef F
  static_assert(sizeof kOffsets / sizeof kOffsets[0] == kKindCount);
  const int32_t kEnterHandler = OFFSET(d_ENTER);
#undef OFFSET

  uint8_t* const M = arena::g_base;
  uint32_t* const r = c->r;
  const uint32_t stack_base = c->stack_base;
  const uint32_t stack_size = c->stack_size;
  Slot* const S = t->slots;
  Slot* ip = S + (c->pc - base);
  const char* const handlers = static_cast<const char*>(&&d_decode);
  Flags fl = flags_of(c->zf, c->lf, c->bf);
  // r7 as well, written through to r[7] on every change: the pushes and pops
  // of a loop then do not wait on each other's stores. An instruction that
  // sets it through its register fields runs on the byte interpreter (Plain),
  // but for the callers' `add r7,$n` (StackAdd).
  uint32_t sp = r[7];
  int budget = count;
  uint32_t a, slow_pc;

#define PC_OF(p) (base + static_cast<uint32_t>((p)-S))
#define RA r[ip->a]
#define RB r[ip->b]
#define RC r[ip->c]
#define RD r[ip->d]
// Expected to hold: the code for room is the one laid out in line.
#define STACK_OK(sp) __builtin_expect((sp)-stack_base < stack_size, 1)
// STACK_OK of both lo and lo + 4 (in 64 bits: no wrap, and no limit worked
// out on every slice's entry).
#define STACK_OK2(lo) __builtin_expect(uint64_t{(lo)-stack_base} + 4 < stack_size, 1)
#define SAVE_FLAGS store_flags(c, fl)
#define LOAD_FLAGS SET_FLAG_WORDS(flags_of(c->zf, c->lf, c->bf))
#define SET_FLAG_WORDS(f) (fl = (f))
// To the slot at ip, whose handler offset is h.
#define GO(h)                                                        \
  do {                                                               \
    if ((budget -= ip->count) < 0) goto d_tail;                      \
    t_slot = ip;                                                     \
    goto* const_cast<void*>(static_cast<const void*>(handlers + h)); \
  } while (0)
#define DISPATCH                                              \
  do {                                                        \
    int32_t h_ = ip->handler.load(std::memory_order_acquire); \
    GO(h_);                                                   \
  } while (0)
#define NEXT(len) \
  do {            \
    ip += (len);  \
    DISPATCH;     \
  } while (0)
// DISPATCH where control arrives other than by falling through: a slot not
// decoded yet is decoded only once its place is warm.
#define ARRIVE_SLOT                                           \
  do {                                                        \
    int32_t h_ = ip->handler.load(std::memory_order_acquire); \
    if (h_ == 0) goto d_arrive;                               \
    GO(h_);                                                   \
  } while (0)
#define JUMP(target)             \
  do {                           \
    uint32_t o_ = (target)-base; \
    if (o_ >= cover) {           \
      slow_pc = (target);        \
      goto d_slow;               \
    }                            \
    ip = S + o_;                 \
    ARRIVE_SLOT;                 \
  } while (0)
// The same to the slot's own jump target, found when it was decoded (a slot
// whose target is outside the table is left to the byte interpreter).
#define JUMP_SLOT    \
  do {               \
    ip = ip->target; \
    ARRIVE_SLOT;     \
  } while (0)
// JUMP_SLOT for a call: a called function's `enter` (decoded, as it stands
// now) runs here when the slice has an instruction left for it, without a
// dispatch of its own; a stack error in it is placed at the enter.
#define CALL_SLOT                                                                     \
  do {                                                                                \
    ip = ip->target;                                                                  \
    if (ip->handler.load(std::memory_order_acquire) == kEnterHandler && budget > 0) { \
      --budget;                                                                       \
      ENTER_FRAME;                                                                    \
      NEXT(5);                                                                        \
    }                                                                                 \
    ARRIVE_SLOT;                                                                      \
  } while (0)
// A failure after the first `bytes` bytes of the slot.
#define FAIL_AT(e, bytes)        \
  do {                           \
    c->pc = PC_OF(ip) + (bytes); \
    SAVE_FLAGS;                  \
    end_slices(budget);          \
    runtime_error(c, e);         \
    return true;                 \
  } while (0)
#define WATCH(addr, n) \
  if ((addr)-base < t->span.load(std::memory_order_relaxed)) invalidate(t, addr, n)
#define SET_FLAGS(u, v) (fl.x = static_cast<uint32_t>(u), fl.y = static_cast<uint32_t>(v))
#define FR(off) static_cast<uint32_t>(r[6] + (off))
#define SP_TO(v) (sp = (v), r[7] = sp)
// push v, or pop into dst, failing after the first `bytes` bytes of the slot.
#define PUSH_WORD(v, bytes)                          \
  do {                                               \
    a = SP_TO(sp - 4);                               \
    if (!STACK_OK(a)) FAIL_AT(kErrStackArea, bytes); \
    st32(M + a, v);                                  \
  } while (0)
#define POP_WORD(dst, bytes)                         \
  do {                                               \
    a = SP_TO(sp + 4);                               \
    if (!STACK_OK(a)) FAIL_AT(kErrStackArea, bytes); \
    dst = ld32(M + a - 4);                           \
  } while (0)

  if (!page_used(t, static_cast<uint32_t>(ip - S))) goto d_arrive;
  ARRIVE_SLOT;

// An arrival at a slot not decoded yet. Until the place is warm the byte
// interpreter runs on from there, counting arrivals at call and loop targets
// in the same counters; it hands back when it reaches one that is warm.
d_arrive:
  if (!arrive(t->heat, PC_OF(ip), warm_arrivals())) {
    c->pc = PC_OF(ip);
    SAVE_FLAGS;
    Cold cold{warm_arrivals(), &t->heat, -1};
    // The byte interpreter runs to the end of the slice it is in at most.
    const int granted = t_extra, rest = end_slices(budget);
    if (slice(c, rest, t, &cold)) return true;
    if (cold.left < 0) return false;
    budget += cold.left - rest;
    t_extra = granted;
    LOAD_FLAGS;
    sp = r[7];
    if (c->pc - base >= cover) return slice(c, end_slices(budget), t);
    ip = S + (c->pc - base);
    if (ip->handler.load(std::memory_order_relaxed) != 0) DISPATCH;
  }
  goto d_decode_here;
d_decode:
  budget += ip->count;  // what a stale count took
d_decode_here:
  if (!decode_and_publish(t, static_cast<uint32_t>(ip - S), kOffsets)) {
    slow_pc = PC_OF(ip);
    goto d_slow;
  }
  DISPATCH;
d_tail:
  // Read again rather than kept from the dispatch: keeping it costs every
  // dispatch a second zero-extension.
  budget += static_cast<const volatile Slot*>(ip)->count;
  if (t_extra < t_more && !g_stop_flag.load(std::memory_order_relaxed)) {
    const int n = std::min(kSlicesAtOnce, t_more - t_extra);
    t_extra += n;
    budget += kSliceLength * n;
    DISPATCH;
  }
  slow_pc = PC_OF(ip);
d_slow:
  c->pc = slow_pc;
  SAVE_FLAGS;
  return slice(c, end_slices(budget), t);
d_NOP:
  NEXT(1);
d_TRAP:
  c->pc = PC_OF(ip) + 3;
  SAVE_FLAGS;
  end_slices(budget);
  g_dispatcher.load(std::memory_order_relaxed)(ip->x, c);
  return true;
d_XCHG : {
  uint32_t v = RA;
  RA = RB;
  RB = v;
  NEXT(2);
}
d_MOV:
  RA = RB;
  NEXT(2);
d_MOVI:
d_MOVA:
  RA = ip->x;
  NEXT(6);
d_LDB_ABS:
  RA = M[ip->x];
  NEXT(6);
d_LDSB_ABS:
  RA = static_cast<uint32_t>(static_cast<int8_t>(M[ip->x]));
  NEXT(6);
d_LDW_ABS:
  RA = ld16(M + ip->x);
  NEXT(6);
d_LDSW_ABS:
  RA = static_cast<uint32_t>(static_cast<int16_t>(ld16(M + ip->x)));
  NEXT(6);
d_LDL_ABS:
  RA = ld32(M + ip->x);
  NEXT(6);
d_LEA:
  RA = r[6] + ip->x;
  NEXT(6);
d_LDB_FR:
  RA = M[FR(ip->x)];
  NEXT(6);
d_LDSB_FR:
  RA = static_cast<uint32_t>(static_cast<int8_t>(M[FR(ip->x)]));
  NEXT(6);
d_LDW_FR:
  RA = ld16(M + FR(ip->x));
  NEXT(6);
d_LDSW_FR:
  RA = static_cast<uint32_t>(static_cast<int16_t>(ld16(M + FR(ip->x))));
  NEXT(6);
d_LDL_FR:
  RA = ld32(M + FR(ip->x));
  NEXT(6);
d_LDB_IND:
  RA = M[RB];
  NEXT(2);
d_LDSB_IND:
  RA = static_cast<uint32_t>(static_cast<int8_t>(M[RB]));
  NEXT(2);
d_LDW_IND:
  RA = ld16(M + RB);
  NEXT(2);
d_LDSW_IND:
  RA = static_cast<uint32_t>(static_cast<int16_t>(ld16(M + RB)));
  NEXT(2);
d_LDL_IND:
  RA = ld32(M + RB);
  NEXT(2);
d_STB_ABS:
  a = ip->x;
  M[a] = static_cast<uint8_t>(RB);
  WATCH(a, 1);
  NEXT(6);
d_STW_ABS:
  a = ip->x;
  st16(M + a, static_cast<uint16_t>(RB));
  WATCH(a, 2);
  NEXT(6);
d_STL_ABS:
  a = ip->x;
  st32(M + a, RB);
  WATCH(a, 4);
  NEXT(6);
d_STB_FR:
  a = FR(ip->x);
  M[a] = static_cast<uint8_t>(RB);
  WATCH(a, 1);
  NEXT(6);
d_STW_FR:
  a = FR(ip->x);
  st16(M + a, static_cast<uint16_t>(RB));
  WATCH(a, 2);
  NEXT(6);
d_STL_FR:
  a = FR(ip->x);
  st32(M + a, RB);
  WATCH(a, 4);
  NEXT(6);
d_STB_IND:
  a = RA;
  M[a] = static_cast<uint8_t>(RB);
  WATCH(a, 1);
  NEXT(2);
d_STW_IND:
  a = RA;
  st16(M + a, static_cast<uint16_t>(RB));
  WATCH(a, 2);
  NEXT(2);
d_STL_IND:
  a = RA;
  st32(M + a, RB);
  WATCH(a, 4);
  NEXT(2);

d_PUSH:
  PUSH_WORD(RB, 2);
  NEXT(2);
d_PUSHI:
  PUSH_WORD(ip->x, 5);
  NEXT(5);
d_POP:
  POP_WORD(RA, 2);
  NEXT(2);
#define ENTER_FRAME ENTER_FRAME_OF(ip->x)
#define ENTER_FRAME_OF(n)                                                              \
  do {                                                                                 \
    uint32_t n_ = (n);                                                                 \
    a = SP_TO(sp - (n_ + 24));                                                         \
    if (!STACK_OK(a)) FAIL_AT(kErrStackArea, 5);                                       \
    std::memcpy(M + static_cast<uint32_t>(a + n_), r + 1, 24); /* r1..r6, in one go */ \
    r[6] = a + n_ + 20;                                                                \
  } while (0)
d_ENTER:
  ENTER_FRAME;
  NEXT(5);
// leave n, `at` bytes into the slot; the bottom frame ends the program.
#define LEAVE_FRAME_AT(n, at)       \
  do {                              \
    uint32_t n_ = (n);              \
    if (!STACK_OK(sp + n_ + 24)) {  \
      c->pc = PC_OF(ip) + (at) + 5; \
      SAVE_FLAGS;                   \
      end_slices(budget);           \
      c->status = kEnded;           \
      return true;                  \
    }                               \
    a = sp + n_;                    \
    std::memcpy(r + 1, M + a, 24);  \
    SP_TO(a + 24);                  \
  } while (0)
#define LEAVE_FRAME LEAVE_FRAME_AT(ip->x, 0)
// ret, `at` bytes into the slot.
#define RET_AT(at)           \
  do {                       \
    uint32_t to_;            \
    POP_WORD(to_, (at) + 1); \
    RETURN_TO(to_);          \
  } while (0)
// The return address popped: 0xFFFFFFFF ends the program.
#define RETURN_TO(to)          \
  do {                         \
    if ((to) == 0xFFFFFFFFu) { \
      c->pc = (to);            \
      SAVE_FLAGS;              \
      end_slices(budget);      \
      c->status = kEnded;      \
      return true;             \
    }                          \
    JUMP(to);                  \
  } while (0)
// leave n; ret, `at` bytes into the slot: with room for the saved words
// and the return address, r7 is written once.
#define LEAVE_RET_AT(n, at)           \
  do {                                \
    uint32_t m_ = (n);                \
    a = sp + m_;                      \
    if (STACK_OK2(a + 24)) {          \
      std::memcpy(r + 1, M + a, 24);  \
      uint32_t t_ = ld32(M + a + 24); \
      SP_TO(a + 28);                  \
      RETURN_TO(t_);                  \
    }                                 \
    LEAVE_FRAME_AT(m_, at);           \
    RET_AT((at) + 5);                 \
  } while (0)
d_LEAVE:
  LEAVE_FRAME;
  NEXT(5);
d_CALL:
  PUSH_WORD(ip->y, 5);  // the return address, set when decoded
  CALL_SLOT;
d_CALLR : {
  uint32_t target = RB;
  if (target == 0) FAIL_AT(kErrProgramArea, 2);
  PUSH_WORD(PC_OF(ip) + 2, 2);
  JUMP(target);
}
d_LeaveRet_RET:
  LEAVE_RET_AT(ip->x, 0);
d_RET:
  RET_AT(0);

d_PREOP : {
  a = RB;
  uint32_t v = ld32(M + a) + ip->x;
  st32(M + a, v);
  RA = v;
  WATCH(a, 4);
  NEXT(6);
}
// dst = dword [a]; dword [a] += delta
#define POSTOP_AT(dst, delta)  \
  do {                         \
    uint32_t v_ = ld32(M + a); \
    st32(M + a, v_ + (delta)); \
    dst = v_;                  \
    WATCH(a, 4);               \
  } while (0)
d_POSTOP:
  a = RB;
  POSTOP_AT(RA, ip->x);
  NEXT(6);
#define BYTE_STEP(delta, post)                        \
  {                                                   \
    a = RB;                                           \
    uint8_t old = M[a], now = uint8_t(old + (delta)); \
    M[a] = now;                                       \
    RA = (post) ? old : now;                          \
    WATCH(a, 1);                                      \
    NEXT(2);                                          \
  }
#define WORD_STEP(delta, post)                                 \
  {                                                            \
    a = RB;                                                    \
    uint16_t old = ld16(M + a), now = uint16_t(old + (delta)); \
    st16(M + a, now);                                          \
    RA = (post) ? old : now;                                   \
    WATCH(a, 2);                                               \
    NEXT(2);                                                   \
  }
d_PREINCB:
  BYTE_STEP(1, false)
d_POSTINCB:
  BYTE_STEP(1, true)
d_PREDECB:
  BYTE_STEP(-1, false)
d_POSTDECB:
  BYTE_STEP(-1, true)
d_PREINCW:
  WORD_STEP(1, false)
d_POSTINCW:
  WORD_STEP(1, true)
d_PREDECW:
  WORD_STEP(-1, false)
d_POSTDECW:
  WORD_STEP(-1, true)
#undef BYTE_STEP
#undef WORD_STEP

// Z from a tested value; L and B stay as they were.
#define SET_ZERO(v)                                                                        \
  do {                                                                                     \
    const uint32_t x_ = static_cast<uint32_t>(fl.x), y_ = static_cast<uint32_t>(fl.y);     \
    const bool lf_ =                                                                       \
        x_ == y_ ? (fl.x >> 32) & 1 : static_cast<int32_t>(x_) < static_cast<int32_t>(y_); \
    const bool bf_ = x_ == y_ ? (fl.x >> 33) & 1 : x_ < y_;                                \
    SET_FLAG_WORDS(flags_of((v) == 0, lf_, bf_));                                          \
  } while (0)
d_ZEROB_ABS:
  SET_ZERO(M[ip->x]);
  NEXT(5);
d_ZEROW_ABS:
  SET_ZERO(ld16(M + ip->x));
  NEXT(5);
d_ZEROL_ABS:
  SET_ZERO(ld32(M + ip->x));
  NEXT(5);
d_ZEROB_FR:
  SET_ZERO(M[FR(ip->x)]);
  NEXT(5);
d_ZEROW_FR:
  SET_ZERO(ld16(M + FR(ip->x)));
  NEXT(5);
d_ZEROL_FR:
  SET_ZERO(ld32(M + FR(ip->x)));
  NEXT(5);

d_CMP:
  SET_FLAGS(RA, RB);
  NEXT(2);
d_CMPI:
  SET_FLAGS(RA, ip->x);
  NEXT(6);
d_SET:
  RA = RB == 0;
  NEXT(2);
d_SUBI:
  SET_FLAGS(RA, ip->x);
  RA -= ip->x;
  NEXT(6);
d_ADDI:
  RA += ip->x;
  NEXT(6);
d_StackAdd_ADDI:
  SP_TO(sp + ip->x);
  NEXT(6);
d_Plain_NOP : {
  c->pc = PC_OF(ip);
  SAVE_FLAGS;
  if (slice(c, 1, t)) {
    end_slices(budget);
    return true;
  }
  LOAD_FLAGS;
  sp = r[7];
  uint32_t o = c->pc - base;
  if (o >= cover) {
    slow_pc = c->pc;
    goto d_slow;
  }
  ip = S + o;
  DISPATCH;
}
d_DIV : {
  int32_t d = static_cast<int32_t>(RB), n = static_cast<int32_t>(RA);
  if (d == 0) FAIL_AT(kErrDivideByZero, 2);
  RA = d == -1 ? 0u - RA : static_cast<uint32_t>(n / d);
  NEXT(2);
}
d_MOD : {
  int32_t d = static_cast<int32_t>(RB), n = static_cast<int32_t>(RA);
  if (d == 0) FAIL_AT(kErrDivideByZero, 2);
  RA = d == -1 ? 0u : static_cast<uint32_t>(n % d);
  NEXT(2);
}
d_DIVU:
  if (RB == 0) FAIL_AT(kErrDivideByZero, 2);
  RA /= RB;
  NEXT(2);
d_MODU:
  if (RB == 0) FAIL_AT(kErrDivideByZero, 2);
  RA %= RB;
  NEXT(2);
d_NEG:
  RA = 0u - RB;
  NEXT(2);
d_NOT:
  RA = ~RB;
  NEXT(2);

// rd op= v for the plain ALU forms and the fused ones.
#define ALU_ADD(d, v) (d) += (v)
#define ALU_SUB(d, v) (SET_FLAGS((d), (v)), (d) -= (v))
#define ALU_AND(d, v) (d) &= (v)
#define ALU_OR(d, v) (d) |= (v)
#define ALU_XOR(d, v) (d) ^= (v)
#define ALU_MUL(d, v) (d) *= (v)
#define ALU_SHL(d, v) (d) <<= (v)&31
#define ALU_SHR(d, v) (d) >>= (v)&31
#define ALU_SAR(d, v) (d) = static_cast<uint32_t>(static_cast<int32_t>(d) >> ((v)&31))
// pop a; op b,a, with b's value in d (a != b), failing after `bytes` bytes.
#define POP_APPLY(op, d, bytes) \
  do {                          \
    uint32_t w_;                \
    POP_WORD(w_, bytes);        \
    RA = w_;                    \
    ALU_##op(d, w_);            \
    RB = d;                     \
  } while (0)
// The same at the start of a slot, leaving the result in d_ as well.
#define POP_OP(op)  \
  uint32_t d_ = RB; \
  POP_APPLY(op, d_, 2)
#define F(unused, op)                                                                   \
  d_##op : {                                                                            \
    uint32_t v_ = RB;                                                                   \
    ALU_##op(RA, v_);                                                                   \
    NEXT(2);                                                                            \
  }                                                                                     \
  d_ConstOp_##op : { /* movl a,$x; op b,a (a != b) */                                   \
    uint32_t k_ = ip->x, d_ = RB;                                                       \
    RA = k_;                                                                            \
    ALU_##op(d_, k_);                                                                   \
    RB = d_;                                                                            \
    NEXT(8);                                                                            \
  }                                                                                     \
  d_ConstLocal_##op : { /* movl a,$x; movl b,y(r6); op b,a (a != b) */                  \
    uint32_t k_ = ip->x, d_ = ld32(M + FR(ip->y));                                      \
    RA = k_;                                                                            \
    ALU_##op(d_, k_);                                                                   \
    RB = d_;                                                                            \
    NEXT(14);                                                                           \
  }                                                                                     \
  d_LocalOp_##op : { /* movl b,y(r6); op b,a (a != b) */                                \
    uint32_t d_ = ld32(M + FR(ip->y)), v_ = RA;                                         \
    ALU_##op(d_, v_);                                                                   \
    RB = d_;                                                                            \
    NEXT(8);                                                                            \
  }                                                                                     \
  d_PopOp_##op : { /* pop a; op b,a (a != b) */                                         \
    POP_OP(op);                                                                         \
    NEXT(4);                                                                            \
  }                                                                                     \
  d_PopOpPush_##op : { /* pop a; op b,a; push b (a != b) */                             \
    POP_OP(op);                                                                         \
    PUSH_WORD(d_, 6);                                                                   \
    NEXT(6);                                                                            \
  }                                                                                     \
  d_LocalPopOp_##op : { /* movl b,y(r6); pop a; op b,a (a != b) */                      \
    uint32_t d_ = ld32(M + FR(ip->y));                                                  \
    RB = d_;                                                                            \
    POP_APPLY(op, d_, 8);                                                               \
    NEXT(10);                                                                           \
  }                                                                                     \
  d_SpillLocalOp_##op : { /* movl a,$x; push a; movl a,y(r6); pop b; op a,b (a != b) */ \
    uint32_t k_ = ip->x;                                                                \
    RA = k_;                                                                            \
    PUSH_WORD(k_, 8);                                                                   \
    uint32_t d_ = ld32(M + FR(ip->y));                                                  \
    RA = d_;                                                                            \
    a = SP_TO(sp + 4);                                                                  \
    if (!STACK_OK(a)) FAIL_AT(kErrStackArea, 16);                                       \
    RB = k_; /* the word pushed: the load between stores nothing */                     \
    ALU_##op(d_, k_);                                                                   \
    RA = d_;                                                                            \
    NEXT(18);                                                                           \
  }                                                                                     \
  d_PopOpSpillIndex_##op : {                                                            \
    /* pop a; op b,a; push b; movl b,$x; pop a; add b,a; movl b,(b) (a != b) */         \
    POP_OP(op);                                                                         \
    PUSH_WORD(d_, 6);                                                                   \
    SP_TO(sp + 4); /* where the first pop left it, checked there */                     \
    RA = d_;                                                                            \
    RB = ld32(M + static_cast<uint32_t>(ip->x + d_));                                   \
    NEXT(18);                                                                           \
  }                                                                                     \
  d_PopOp2_##op : { /* pop a; op b,a; pop a; op b,a (a != b) */                         \
    POP_OP(op);                                                                         \
    POP_APPLY(op, d_, 6);                                                               \
    NEXT(8);                                                                            \
  }                                                                                     \
  d_OpAdd_##op : { /* op a,b; add a,c (a != c) */                                       \
    uint32_t d_ = RA, v_ = RB;                                                          \
    ALU_##op(d_, v_);                                                                   \
    RA = d_ + RC;                                                                       \
    NEXT(4);                                                                            \
  }                                                                                     \
  d_IndexOp_##op : { /* movl a,$x; add a,b; movl a,(a); op a,c (a != b) */              \
    a = ip->x + RB;                                                                     \
    RA = a;                                                                             \
    uint32_t d_ = ld32(M + a);                                                          \
    RA = d_;                                                                            \
    uint32_t v_ = RC; /* read after the load's write: c may be a */                     \
    ALU_##op(d_, v_);                                                                   \
    RA = d_;                                                                            \
    NEXT(12);                                                                           \
  }                                                                                     \
  d_LocalAssign_##op : { /* lea a,y(r6); movl a,(a); op a,b; lea c,x(r6); movl (c),a */ \
    uint32_t d_ = ld32(M + FR(ip->y)), v_ = RB; /* a, b and c differ */                 \
    ALU_##op(d_, v_);                                                                   \
    a = FR(ip->x);                                                                      \
    RA = d_;                                                                            \
    RC = a;                                                                             \
    st32(M + a, d_);                                                                    \
    WATCH(a, 4);                                                                        \
    NEXT(18);                                                                           \
  }
  ZAV_ALU_OPS_OF(F, unused)
#undef F
// movl a,$x; push a; movl a,$y; push a; movl a,z(r6); pop b; op a,b (a != b)
#define CONST_PUSH2_POP_OP(op)                                  \
  RA = ip->x;                                                   \
  PUSH_WORD(ip->x, 8);                                          \
  uint32_t k_ = ip->y;                                          \
  RA = k_;                                                      \
  PUSH_WORD(k_, 16);                                            \
  uint32_t d_ = ld32(M + FR(ip->z));                            \
  RA = d_;                                                      \
  SP_TO(sp + 4); /* the pop, to where the first push checked */ \
  RB = k_;                                                      \
  ALU_##op(d_, k_);                                             \
  RA = d_
#define F(unused, op)        \
  d_ConstPush2PopOp_##op : { \
    CONST_PUSH2_POP_OP(op);  \
    NEXT(26);                \
  }
  ZAV_ALU_OPS_OF(F, unused)
#undef F
// movl a,$k; push a; movl a,local(r6); pop b; op a,b; pop b; mul a,b; push a;
// movl a,$elems; pop b; add a,b; movl a,(a) (a != b), `at` bytes into the
// slot: the pushes land where the pops before them were checked, so only the
// pops are. The factor's pop b; mul a,b; push a may follow.
#define SPILL_LOCAL_INDEX(op, k, local, elems, at)                \
  uint32_t k_ = (k);                                              \
  RA = k_;                                                        \
  PUSH_WORD(k_, (at) + 8);                                        \
  uint32_t d_ = ld32(M + FR(local));                              \
  RA = d_;                                                        \
  a = SP_TO(sp + 4);                                              \
  if (!STACK_OK(a)) FAIL_AT(kErrStackArea, (at) + 16);            \
  RB = k_; /* the word pushed: the load between stores nothing */ \
  ALU_##op(d_, k_);                                               \
  RA = d_;                                                        \
  a = SP_TO(sp + 4);                                              \
  if (!STACK_OK(a)) FAIL_AT(kErrStackArea, (at) + 20);            \
  uint32_t w_ = ld32(M + a - 4);                                  \
  RB = w_;                                                        \
  d_ *= w_;                                                       \
  st32(M + a - 4, d_); /* pushed, and popped again as b */        \
  RB = d_;                                                        \
  a = (elems) + d_;                                               \
  RA = a; /* seen by a fault in the load */                       \
  d_ = ld32(M + a);                                               \
  RA = d_
#define FACTOR(at)                                    \
  a = SP_TO(sp + 4);                                  \
  if (!STACK_OK(a)) FAIL_AT(kErrStackArea, (at) + 2); \
  w_ = ld32(M + a - 4);                               \
  RB = w_;                                            \
  d_ *= w_;                                           \
  RA = d_;                                            \
  st32(M + a - 4, d_);                                \
  SP_TO(a - 4)
#define F(unused, op)                                                             \
  d_SpillLocalIndex_##op : {                                                      \
    SPILL_LOCAL_INDEX(op, ip->x, ip->y, ip->z, 0);                                \
    NEXT(36);                                                                     \
  }                                                                               \
  d_SpillLocalTerm_##op : { /* the same, then pop b; mul a,b; push a */           \
    SPILL_LOCAL_INDEX(op, ip->x, ip->y, ip->z, 0);                                \
    FACTOR(36);                                                                   \
    NEXT(42);                                                                     \
  }                                                                               \
  d_Push2Term_##op : { /* movl a,$x; push a; movl a,$y; push a; then the same */  \
    RA = ip->x;                                                                   \
    PUSH_WORD(ip->x, 8);                                                          \
    RA = ip->y;                                                                   \
    PUSH_WORD(ip->y, 16);                                                         \
    SPILL_LOCAL_INDEX(op, ip->z, ip->more[0], ip->more[1], 16);                   \
    FACTOR(52);                                                                   \
    NEXT(58);                                                                     \
  }                                                                               \
  d_ConstSpillTerm_##op : { /* movl c,$x; movl a,$y; push a; the same; mul a,c */ \
    RC = ip->x;                                                                   \
    RA = ip->y;                                                                   \
    PUSH_WORD(ip->y, 14);                                                         \
    SPILL_LOCAL_INDEX(op, ip->z, ip->more[0], ip->more[1], 14);                   \
    d_ *= RC; /* c apart from a and b */                                          \
    RA = d_;                                                                      \
    NEXT(52);                                                                     \
  }
  ZAV_ALU_OPS_OF(F, unused)
#undef F
#undef SPILL_LOCAL_INDEX
#undef FACTOR
// movl a,$x; push a; movl a,$y; push a; movl a,z(r6); pop b; op a,b; pop b;
// mul a,b; push a; movl a,$more[0]; pop b; add a,b; movl a,(a) (a != b): the
// second pop takes back the first constant (nothing in between stores into
// the stack but the pushes), and the push after it goes where that was.
#define PUSH2_INDEX(op)                                    \
  CONST_PUSH2_POP_OP(op);                                  \
  a = SP_TO(sp + 4);                                       \
  if (!STACK_OK(a)) FAIL_AT(kErrStackArea, 28);            \
  RB = ip->x;                                              \
  d_ *= ip->x;                                             \
  st32(M + a - 4, d_); /* pushed, and popped again as b */ \
  RB = d_;                                                 \
  a = ip->more[0] + d_;                                    \
  RA = a; /* seen by a fault in the load */                \
  d_ = ld32(M + a);                                        \
  RA = d_
#define F(unused, op)                                                             \
  d_Push2Index_##op : {                                                           \
    PUSH2_INDEX(op);                                                              \
    NEXT(44);                                                                     \
  }                                                                               \
  d_Push2IndexPush_##op : { /* the same, then push a */                           \
    PUSH2_INDEX(op);                                                              \
    SP_TO(sp - 4); /* where the first push checked */                             \
    st32(M + sp, d_);                                                             \
    NEXT(46);                                                                     \
  }                                                                               \
  d_ScaledElement_##op : {                                                        \
    /* movl a,$x; movl b,$y; movl c,z(r6); op c,b; mul c,a; movl d,$more[0];      \
       add d,c; movl d,(d) (a, b and c differ, as do c and d) */                  \
    uint32_t s_ = ip->x, k_ = ip->y;                                              \
    RA = s_;                                                                      \
    RB = k_;                                                                      \
    uint32_t i_ = ld32(M + FR(ip->z));                                            \
    ALU_##op(i_, k_);                                                             \
    i_ *= s_;                                                                     \
    RC = i_;                                                                      \
    a = ip->more[0] + i_;                                                         \
    RD = a; /* seen by a fault in the load */                                     \
    RD = ld32(M + a);                                                             \
    NEXT(32);                                                                     \
  }                                                                               \
  d_LocalSum_##op : {                                                             \
    /* movl a,x(r6); movl b,$y; movl c,z(r6); op c,b; add c,a; movl more[0](r6),c \
       (a, b and c differ) */                                                     \
    uint32_t j_ = ld32(M + FR(ip->x));                                            \
    RA = j_;                                                                      \
    uint32_t k_ = ip->y;                                                          \
    RB = k_;                                                                      \
    uint32_t v_ = ld32(M + FR(ip->z));                                            \
    ALU_##op(v_, k_);                                                             \
    v_ += j_;                                                                     \
    RC = v_;                                                                      \
    a = FR(ip->more[0]);                                                          \
    st32(M + a, v_);                                                              \
    WATCH(a, 4);                                                                  \
    NEXT(28);                                                                     \
  }
  ZAV_ALU_OPS_OF(F, unused)
#undef F
// ConstPush2PopOp, then push a; movl a,$more[0]; pop b; add a,b; movl a,(a);
// pop b; mul a,b; push a (a != b): the spill lands where the second push was
// checked and is taken back at once, so only the last pop is checked.
#define F(unused, op)                                                  \
  d_Push2SpillTerm_##op : {                                            \
    CONST_PUSH2_POP_OP(op);                                            \
    st32(M + static_cast<uint32_t>(sp - 4), d_);                       \
    RA = ip->more[0];                                                  \
    RB = d_;                                                           \
    a = ip->more[0] + d_;                                              \
    RA = a; /* seen by a fault in the load */                          \
    d_ = ld32(M + a);                                                  \
    RA = d_;                                                           \
    a = SP_TO(sp + 4);                                                 \
    if (!STACK_OK(a)) FAIL_AT(kErrStackArea, 42);                      \
    const uint32_t w_ = ld32(M + a - 4);                               \
    RB = w_;                                                           \
    d_ *= w_;                                                          \
    RA = d_;                                                           \
    st32(M + a - 4, d_);                                               \
    SP_TO(a - 4);                                                      \
    NEXT(46);                                                          \
  }                                                                    \
  d_ScaledStore_##op : {                                               \
    /* movl a,$x; movl b,y(r6); op b,a; movl c,$z; add c,b; movl (c),d \
       (a, b and c differ, d apart from c) */                          \
    const uint32_t k_ = ip->x;                                         \
    RA = k_; /* seen by a fault in the load */                         \
    uint32_t i_ = ld32(M + FR(ip->y));                                 \
    ALU_##op(i_, k_);                                                  \
    RB = i_;                                                           \
    a = ip->z + i_;                                                    \
    RC = a;                                                            \
    st32(M + a, RD); /* d read last: it may be a or b */               \
    WATCH(a, 4);                                                       \
    NEXT(24);                                                          \
  }                                                                    \
  d_PopOp4_##op : { /* pop a; op b,a four times (a != b) */            \
    POP_OP(op);                                                        \
    POP_APPLY(op, d_, 6);                                              \
    POP_APPLY(op, d_, 10);                                             \
    POP_APPLY(op, d_, 14);                                             \
    NEXT(16);                                                          \
  }                                                                    \
  d_OpAdd3_##op : { /* op a,b; add a,c; add a,d; add a,x (a differs    \
                       from c, d and x) */                             \
    uint32_t d_ = RA, v_ = RB;                                         \
    ALU_##op(d_, v_);                                                  \
    RA = d_ + RC + RD + r[ip->x];                                      \
    NEXT(8);                                                           \
  }
  ZAV_ALU_OPS_OF(F, unused)
#undef F
#undef PUSH2_INDEX
#undef CONST_PUSH2_POP_OP

// Taken and not-taken paths dispatch separately: a conditional move here would
// make every following fetch wait for the flags.
// Each condition read straight from the pair: with Z clear, "not L" is
// "greater" and so on.
#define FX static_cast<uint32_t>(fl.x)
#define FY static_cast<uint32_t>(fl.y)
#define COND_JE (FX == FY)
#define COND_JNE (FX != FY)
#define COND_JG (static_cast<int32_t>(FX) > static_cast<int32_t>(FY))
#define COND_JGE (static_cast<int32_t>(FX) >= static_cast<int32_t>(FY))
#define COND_JL (static_cast<int32_t>(FX) < static_cast<int32_t>(FY))
#define COND_JLE (static_cast<int32_t>(FX) <= static_cast<int32_t>(FY))
#define COND_JA (FX > FY)
#define COND_JAE (FX >= FY)
#define COND_JB (FX < FY)
#define COND_JBE (FX <= FY)
// movl a,$x; movl b,y(r6); sub b,a; jcc z (a != b), ending `len` bytes
// into the slot: a test of a local, as a loop head or a function's entry has.
#define LOCAL_TEST(cond, len)                      \
  do {                                             \
    uint32_t k_ = ip->x, d_ = ld32(M + FR(ip->y)); \
    RA = k_;                                       \
    ALU_SUB(d_, k_);                               \
    RB = d_;                                       \
    if (COND_##cond) JUMP_SLOT;                    \
    NEXT(len);                                     \
  } while (0)
#define F(unused, cond)                     \
  d_##cond : if (COND_##cond) JUMP_SLOT;    \
  NEXT(5);                                  \
  d_SubJump_##cond : { /* sub a,b; jcc z */ \
    uint32_t v_ = RB;                       \
    ALU_SUB(RA, v_);                        \
    if (COND_##cond) JUMP_SLOT;             \
    NEXT(7);                                \
  }                                         \
  d_CmpiJump_##cond : /* cmp a,$x; jcc z */ \
                      SET_FLAGS(RA, ip->x); \
  if (COND_##cond) JUMP_SLOT;               \
  NEXT(11);                                 \
  d_LocalCompare_##cond : LOCAL_TEST(cond, 19);
  ZAV_CONDITIONS_OF(F, unused)
#undef F
d_JMP:
  JUMP_SLOT;

d_FTOI:
  RA = float_to_int(as_float(RB));
  NEXT(2);
d_ITOF:
  RA = as_bits(static_cast<float>(static_cast<int32_t>(RB)));
  NEXT(2);
d_FADD:
  RA = float_op_result(RA, RB, as_float(RA) + as_float(RB));
  NEXT(2);
d_FSUB : {
  float x = as_float(RA), y = as_float(RB);
  SET_FLAG_WORDS(flags_of(x == y, x < y, false));
  RA = float_op_result(RA, RB, x - y);
  NEXT(2);
}
d_FMUL:
  RA = float_op_result(RA, RB, as_float(RA) * as_float(RB));
  NEXT(2);
d_FDIV:
  RA = float_op_result(RA, RB, as_float(RA) / as_float(RB));
  NEXT(2);
d_FMOD:
  RA = float_op_result(RA, RB, std::fmod(as_float(RA), as_float(RB)));
  NEXT(2);
d_FNEG:
  RA = as_bits(-as_float(RB));
  NEXT(2);

// lea a,y(r6) and a load, store or update through a.
#define LEA_THEN(kind, bytes, body) \
  d_##kind : {                      \
    RA = r[6] + ip->y;              \
    a = RA;                         \
    body;                           \
    NEXT(bytes);                    \
  }
  LEA_THEN(Lea_LDB_IND, 8, RB = M[a])
  LEA_THEN(Lea_LDSB_IND, 8, RB = static_cast<uint32_t>(static_cast<int8_t>(M[a])))
  LEA_THEN(Lea_LDW_IND, 8, RB = ld16(M + a))
  LEA_THEN(Lea_LDSW_IND, 8, RB = static_cast<uint32_t>(static_cast<int16_t>(ld16(M + a))))
  LEA_THEN(Lea_LDL_IND, 8, RB = ld32(M + a))
  LEA_THEN(LeaSt_STB_IND, 8, M[a] = static_cast<uint8_t>(RB); WATCH(a, 1))
  LEA_THEN(LeaSt_STW_IND, 8, st16(M + a, static_cast<uint16_t>(RB)); WATCH(a, 2))
  LEA_THEN(LeaSt_STL_IND, 8, st32(M + a, RB); WATCH(a, 4))
  LEA_THEN(LeaUpdate_POSTOP, 12, POSTOP_AT(RB, ip->x))
  LEA_THEN(LeaUpdate_PREOP, 12, uint32_t v_ = ld32(M + a) + ip->x; st32(M + a, v_); RB = v_;
           WATCH(a, 4))
#undef LEA_THEN

// The loads of the indexed forms: into RC from a.
#define LOADS_INTO_RC(F)                                                     \
  F(LDB_IND, RC = M[a])                                                      \
  F(LDSB_IND, RC = static_cast<uint32_t>(static_cast<int8_t>(M[a])))         \
  F(LDW_IND, RC = ld16(M + a))                                               \
  F(LDSW_IND, RC = static_cast<uint32_t>(static_cast<int16_t>(ld16(M + a)))) \
  F(LDL_IND, RC = ld32(M + a))
// movl a,$x; add a,b; and a load, store or update through a.
#define INDEX_THEN(kind, body) \
  d_##kind : {                 \
    a = ip->x + RB;            \
    RA = a;                    \
    body;                      \
    NEXT(10);                  \
  }
#define F(op, body) INDEX_THEN(Index_##op, body)
  LOADS_INTO_RC(F)
#undef F
  INDEX_THEN(IndexSt_STB_IND, M[a] = static_cast<uint8_t>(RC); WATCH(a, 1))
  INDEX_THEN(IndexSt_STW_IND, st16(M + a, static_cast<uint16_t>(RC)); WATCH(a, 2))
  INDEX_THEN(IndexSt_STL_IND, st32(M + a, RC); WATCH(a, 4))
#undef INDEX_THEN
// movl a,$x; movl b,y(r6); movl c,$z; add c,b; and a load into c or a
// store of a through c (a, b and c differ).
#define LOCAL_INDEX_THEN(kind, body)   \
  d_##kind : {                         \
    RA = ip->x;                        \
    uint32_t i_ = ld32(M + FR(ip->y)); \
    RB = i_;                           \
    a = ip->z + i_;                    \
    RC = a;                            \
    body;                              \
    NEXT(22);                          \
  }
#define F(op, body) LOCAL_INDEX_THEN(LocalIndex_##op, body)
  LOADS_INTO_RC(F)
#undef F
  LOCAL_INDEX_THEN(LocalIndexSt_STB_IND, M[a] = static_cast<uint8_t>(ip->x); WATCH(a, 1))
  LOCAL_INDEX_THEN(LocalIndexSt_STW_IND, st16(M + a, static_cast<uint16_t>(ip->x)); WATCH(a, 2))
  LOCAL_INDEX_THEN(LocalIndexSt_STL_IND, st32(M + a, ip->x); WATCH(a, 4))
#undef LOCAL_INDEX_THEN
#undef LOADS_INTO_RC
d_IndexUpdate_POSTOP:
  a = ip->x + RB;
  RA = a;
  POSTOP_AT(RC, ip->z);
  NEXT(14);
d_ConstPopIndex_LDL_IND : {  // movl a,$x; pop b; add a,b; movl a,(a) (a != b)
  RA = ip->x;
  uint32_t v;
  POP_WORD(v, 8);
  RB = v;
  RA = ld32(M + static_cast<uint32_t>(ip->x + v));
  NEXT(12);
}
d_SpillIndex_LDL_IND : {  // push b; movl b,$x; pop a; add b,a; movl b,(b) (a != b)
  uint32_t v = RB;
  PUSH_WORD(v, 2);
  RB = ip->x;
  a = SP_TO(sp + 4);
  if (!STACK_OK(a)) FAIL_AT(kErrStackArea, 10);
  RA = v;  // the word pushed
  RB = ld32(M + static_cast<uint32_t>(ip->x + v));
  NEXT(14);
}
d_ConstLoad_MOVI:  // movl a,$x; movl b,$y (a != b)
  RA = ip->x;
  RB = ip->y;
  NEXT(12);
d_ConstLoad_LDL_FR:  // movl a,$x; movl b,y(r6) (a != b)
  RA = ip->x;
  RB = ld32(M + FR(ip->y));
  NEXT(12);
d_ConstPush_PUSH:  // movl a,$x; push a
  RA = ip->x;
  PUSH_WORD(ip->x, 8);
  NEXT(8);
d_ConstPush2_PUSH:  // movl a,$x; push a; movl a,$y; push a
  RA = ip->x;
  PUSH_WORD(ip->x, 8);
  RA = ip->y;
  PUSH_WORD(ip->y, 16);
  NEXT(16);
// The store of a slot ending in a jump, `bytes` into the slot, may have
// changed the jump: the byte interpreter runs it.
#define JUMP_AFTER_STORE(bytes)                               \
  do {                                                        \
    if (a - base < t->span.load(std::memory_order_relaxed)) { \
      invalidate(t, a, 4);                                    \
      budget += 1;                                            \
      slow_pc = PC_OF(ip) + (bytes);                          \
      goto d_slow;                                            \
    }                                                         \
    JUMP_SLOT;                                                \
  } while (0)
d_ValueJump_MOVI:  // movl a,$x; jmp z
  RA = ip->x;
  JUMP_SLOT;
d_ValueJump_LDL_FR:  // movl a,x(r6); jmp z
  RA = ld32(M + FR(ip->x));
  JUMP_SLOT;
d_LeaUpdateJump_POSTOP : {
  RA = r[6] + ip->y;
  a = RA;
  uint32_t v = ld32(M + a);
  st32(M + a, v + ip->x);
  RB = v;
  JUMP_AFTER_STORE(12);
}
d_LocalAssignJump_ADD : {  // lea a,y(r6); movl a,(a); add a,b; lea c,x(r6); movl (c),a; jmp z
  uint32_t d = ld32(M + FR(ip->y)) + RB;  // a, b and c differ
  a = FR(ip->x);
  RA = d;
  RC = a;
  st32(M + a, d);
  JUMP_AFTER_STORE(18);
}
d_PushCall_CALL : {
  PUSH_WORD(RA, 2);
  uint32_t v = RB;
  RB = RC;
  RC = v;
  PUSH_WORD(ip->y, 9);  // the return address, set when decoded
  CALL_SLOT;
}
// movl a,$x; movl b,y(r6); op b,a; lea c,z(r6); movl c,(c); add c,b;
// lea d,z(r6); movl (d),c (b and c differ, as do c and d)
#define F(unused, op)                  \
  d_TermAssign_##op : {                \
    uint32_t k_ = ip->x;               \
    RA = k_;                           \
    uint32_t d_ = ld32(M + FR(ip->y)); \
    ALU_##op(d_, k_);                  \
    RB = d_;                           \
    a = FR(ip->z);                     \
    uint32_t s_ = ld32(M + a) + d_;    \
    RC = s_;                           \
    RD = a;                            \
    st32(M + a, s_);                   \
    WATCH(a, 4);                       \
    NEXT(32);                          \
  }
  ZAV_ALU_OPS_OF(F, unused)
#undef F
d_LocalStepJump_ADD : {  // movl b,x(r6); lea a,y(r6); movl a,(a); add a,b; lea c,y(r6);
                         // movl (c),a; jmp z (a, b differ, as do a and c)
  uint32_t v = ld32(M + FR(ip->x));
  RB = v;
  a = FR(ip->y);
  uint32_t d = ld32(M + a) + v;
  RA = d;
  RC = a;
  st32(M + a, d);
  JUMP_AFTER_STORE(24);
}
// movl a,y(r6); movl b,$x; add b,a; load b,(b); cmp b,$0; je or jne z (a != b)
#define INDEX_TEST(load, kind, cond, body)    \
  d_IndexTest##kind##_##load : {              \
    uint32_t i_ = ld32(M + FR(ip->y));        \
    RA = i_;                                  \
    a = ip->x + i_;                           \
    RB = a; /* seen by a fault in the load */ \
    uint32_t v_ = body;                       \
    RB = v_;                                  \
    SET_FLAGS(v_, 0);                         \
    if (COND_##cond) JUMP_SLOT;               \
    NEXT(27);                                 \
  }
#define F(load, body) INDEX_TEST(load, Je, JE, body) INDEX_TEST(load, Jne, JNE, body)
  F(LDB_IND, M[a])
  F(LDSB_IND, static_cast<uint32_t>(static_cast<int8_t>(M[a])))
  F(LDW_IND, ld16(M + a))
  F(LDSW_IND, static_cast<uint32_t>(static_cast<int16_t>(ld16(M + a))))
  F(LDL_IND, ld32(M + a))
#undef F
#undef INDEX_TEST
d_ConstLocalCall_CALL : {  // movl a,$x; movl b,y(r6); sub b,a; push b; xchg c,d; call (a != b)
  uint32_t k = ip->x;
  RA = k;
  uint32_t d = ld32(M + FR(ip->y));
  ALU_SUB(d, k);
  RB = d;
  a = sp - 8;
  if (STACK_OK2(a)) {  // both pushes have room: r7 written once
    st32(M + a + 4, d);
    uint32_t v = RC;
    RC = RD;
    RD = v;
    st32(M + a, ip->z);  // the return address, set when decoded
    SP_TO(a);
    CALL_SLOT;
  }
  PUSH_WORD(d, 16);
  uint32_t v = RC;
  RC = RD;
  RD = v;
  PUSH_WORD(ip->z, 23);
  CALL_SLOT;
}
// enter z; movl a,$x; movl b,y(r6); sub b,a; jcc (a != b). A fault in the
// load is the test's, a line after the enter's.
#define F(unused, cond)      \
  d_EnterCompare_##cond : {  \
    ENTER_FRAME_OF(ip->z);   \
    t_slot = marked(ip + 5); \
    LOCAL_TEST(cond, 24);    \
  }
  ZAV_CONDITIONS_OF(F, unused)
#undef F
// movl a,$x; movl b,y(r6); sub b,a; push b; xchg b,d; call, `at` bytes into
// the slot and returning to `ret` (a != b, b != d). The xchg leaves b what d
// held (the constant when d is a) and d the value pushed.
#define SWAP_CALL_AT(at, ret)          \
  do {                                 \
    uint32_t k_ = ip->x;               \
    RA = k_;                           \
    uint32_t d_ = ld32(M + FR(ip->y)); \
    ALU_SUB(d_, k_);                   \
    a = sp - 8;                        \
    if (STACK_OK2(a)) {                \
      st32(M + a + 4, d_);             \
      RB = RD;                         \
      RD = d_;                         \
      st32(M + a, ret);                \
      SP_TO(a);                        \
      CALL_SLOT;                       \
    }                                  \
    RB = d_;                           \
    PUSH_WORD(d_, (at) + 16);          \
    RB = RD;                           \
    RD = d_;                           \
    PUSH_WORD(ret, (at) + 23);         \
    CALL_SLOT;                         \
  } while (0)
d_ConstLocalSwapCall_CALL:
  SWAP_CALL_AT(0, ip->z);
// add r7,$z, then the same returning to the slot's end
d_StackAddCall_CALL:
  SP_TO(sp + ip->z);  // seen by a fault in the load
  SWAP_CALL_AT(6, PC_OF(ip) + 29);
// add r7,$x; op b,c; leave y; ret (b != r7)
#define F(unused, op)       \
  d_StackAddOpRet_##op : {  \
    SP_TO(sp + ip->x);      \
    uint32_t v_ = RC;       \
    ALU_##op(RB, v_);       \
    LEAVE_RET_AT(ip->y, 8); \
  }
  ZAV_ALU_OPS_OF(F, unused)
#undef F
// add r7,$x; op b,c (b != r7)
#define F(unused, op)   \
  d_StackAddOp_##op : { \
    SP_TO(sp + ip->x);  \
    uint32_t v_ = RC;   \
    ALU_##op(RB, v_);   \
    NEXT(8);            \
  }
  ZAV_ALU_OPS_OF(F, unused)
#undef F
// mul a,b; movl c,$x; add c,a; movl c,(c) (a != c), then op c,d or not
d_MulIndex_LDL_IND : {
  uint32_t v = RA * RB;
  RA = v;
  a = ip->x + v;
  RC = a;  // seen by a fault in the load
  RC = ld32(M + a);
  NEXT(12);
}
#define F(unused, op)                                               \
  d_MulIndexOp_##op : {                                             \
    uint32_t i_ = RA * RB;                                          \
    RA = i_;                                                        \
    a = ip->x + i_;                                                 \
    RC = a;                                                         \
    uint32_t d_ = ld32(M + a);                                      \
    RC = d_;                                                        \
    uint32_t v_ = RD; /* read after the load's write: d may be c */ \
    ALU_##op(d_, v_);                                               \
    RC = d_;                                                        \
    NEXT(14);                                                       \
  }
  ZAV_ALU_OPS_OF(F, unused)
#undef F
// lea a,y(r6); postop b,(a),x; jmp to a loop's head; and while the head's
// slot is the test of that local with this condition (its handler z, a
// LocalCompare), that test on the value just stored, without reading it
// back. When it is not, the head's slot runs as after a jump.
#define F(unused, cond)                                                                   \
  d_StepTest_##cond : {                                                                   \
    const uint32_t y_ = ip->y;                                                            \
    RA = r[6] + y_;                                                                       \
    a = RA;                                                                               \
    const uint32_t v_ = ld32(M + a), n_ = v_ + ip->x;                                     \
    st32(M + a, n_);                                                                      \
    RB = v_;                                                                              \
    if (a - base < t->span.load(std::memory_order_relaxed)) {                             \
      invalidate(t, a, 4);                                                                \
      budget += 1;                                                                        \
      slow_pc = PC_OF(ip) + 12;                                                           \
      goto d_slow;                                                                        \
    }                                                                                     \
    const int32_t head_ = static_cast<int32_t>(ip->z);                                    \
    ip = ip->target;                                                                      \
    if (ip->handler.load(std::memory_order_acquire) != head_ || ip->y != y_) ARRIVE_SLOT; \
    if ((budget -= 4) < 0) goto d_tail;                                                   \
    const uint32_t k_ = ip->x;                                                            \
    RA = k_;                                                                              \
    uint32_t d_ = n_;                                                                     \
    ALU_SUB(d_, k_);                                                                      \
    RB = d_;                                                                              \
    if (COND_##cond) JUMP_SLOT;                                                           \
    NEXT(19);                                                                             \
  }
  ZAV_CONDITIONS_OF(F, unused)
#undef F

#undef PC_OF
#undef RA
#undef RB
#undef RC
#undef RD
#undef STACK_OK
#undef STACK_OK2
#undef SAVE_FLAGS
#undef DISPATCH
#undef GO
#undef ARRIVE_SLOT
#undef NEXT
#undef JUMP
#undef JUMP_SLOT
#undef FAIL_AT
#undef WATCH
#undef SET_FLAGS
#undef FR
#undef SP_TO
#undef PUSH_WORD
#undef POP_WORD
#undef LEAVE_FRAME
#undef LEAVE_FRAME_AT
#undef RET_AT
#undef RETURN_TO
#undef LEAVE_RET_AT
#undef SWAP_CALL_AT
#undef JUMP_AFTER_STORE
#undef ENTER_FRAME
#undef ENTER_FRAME_OF
#undef CALL_SLOT
#undef POP_OP
#undef POP_APPLY
#undef POSTOP_AT
#undef ALU_ADD
#undef ALU_SUB
#undef ALU_AND
#undef ALU_OR
#undef ALU_XOR
#undef ALU_MUL
#undef ALU_SHL
#undef ALU_SHR
#undef ALU_SAR
#undef COND_JE
#undef COND_JNE
#undef COND_JG
#undef COND_JGE
#undef COND_JL
#undef COND_JLE
#undef COND_JA
#undef COND_JAE
#undef COND_JB
#undef COND_JBE
#undef FX
#undef FY
#undef SET_ZERO
#undef LOAD_FLAGS
#undef SET_FLAG_WORDS
}

}  // namespace zav::interp_loop
