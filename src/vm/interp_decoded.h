// The interpreter's pre-decoded form of program images.
//
// Each image that the interpreter runs gets a table with one 32-byte slot per
// code byte, filled once execution has reached that byte often enough (code
// that runs once is cheaper to interpret byte by byte): the handler to run,
// the decoded registers and operands, how many instructions the slot stands
// for (common sequences of two to nineteen instructions become one slot) and how
// many bytes it covers. Dispatch is then one load and one indirect jump, with
// no decoding.
//
// Scripts may write into their own code. Every store of the interpreter into
// the decoded part of its image (and every write a built-in reports through
// note_code_write) clears the slots made from those bytes, so the next
// execution decodes the new bytes. As with translated code, stores into
// another image's code are not looked for.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "context.h"
#include "interp.h"
#include "opcodes.h"

namespace zav::decoded {

struct Slot {
  std::atomic<int32_t> handler;  // offset of the handler's label; 0 = not decoded yet
  uint8_t count;                 // instructions this slot stands for
  uint8_t length;                // bytes of code it covers
  uint8_t a, b, c, d;            // registers 0..7, meaning per kind
  uint16_t kind;                 // what the run loop turns into `handler`
  uint32_t x, y, z;              // operands, meaning per kind
  union {
    Slot* target;      // the slot a jump or call in it goes to; null when it has none
    uint32_t more[2];  // further operands of a kind without a target
  };
};
static_assert(sizeof(Slot) == 32);

// A slot covers at most this many bytes, so a write at address a can only
// touch slots that start in (a - kMaxLength, a + len).
constexpr uint32_t kMaxLength = 64;
// Images larger than this are decoded up to here; code beyond it runs the
// plain interpreter.
constexpr uint32_t kMaxCover = 8u << 20;

struct Table {
  Addr base;
  uint32_t cover;  // slots [0, cover)
  // Offset just past the highest decoded byte: stores below it are checked.
  std::atomic<uint32_t> span;
  Slot* slots;
  // Arrivals at jump, call and return targets not decoded yet: a target is
  // decoded on its warm_arrivals()-th arrival, and the code after it with it.
  Heat heat;
  // One bit per page of slots: set once a slot in it is decoded. An arrival
  // at a page without one is cold without reading (and mapping) the page.
  std::atomic<uint32_t>* pages;
  // Threads sharing the image may arrive at one cold slot together: one at a
  // time fills a slot, and none fills one another has published.
  std::mutex decoding;
};
constexpr uint32_t kSlotsPerPage = 4096 / sizeof(Slot);
inline bool page_used(const Table* t, uint32_t offset) {
  uint32_t page = offset / kSlotsPerPage;
  return (t->pages[page / 32].load(std::memory_order_relaxed) >> (page % 32)) & 1;
}

// Arrivals that make a place warm; 1 decodes all code as it is first reached.
int warm_arrivals();
void set_warm_arrivals(int n);

// The table of the image at `base`, made on first use; nullptr when none can
// be had (out of memory, too many images at once).
Table* table_for(Addr base, uint32_t image_size);

// The image at `base` is being freed.
void forget(Addr base);

// [a, a + len) of script memory was written on a script's behalf.
void note_code_write(Addr a, uint32_t len);

// Clears the slots of `t` made from any byte of [a, a + len).
void invalidate(Table* t, Addr a, uint32_t len);

// A store of the interpreter to [a, a + len): clears what it overwrote.
inline void watch_store(Table* t, Addr a, uint32_t len) {
  if (a - t->base < t->span.load(std::memory_order_relaxed)) invalidate(t, a, len);
}

// Fills t->slots[offset] from the code bytes there (kind, count, length,
// operands; the handler is left to the run loop). False when the bytes there
// cannot be decoded (an invalid opcode, an instruction running past the
// table, or a jump or call out of it), which the run loop leaves to the plain
// interpreter.
bool decode(Table* t, uint32_t offset);

// decode() for the run loop: fills the slot unless another thread already
// has, then publishes it with its handler, `handler_of[kind]`. False as
// decode() is.
bool decode_and_publish(Table* t, uint32_t offset, const int32_t* handler_of);

// Slot kinds: one per opcode (the opcode's number), then the fused
// sequences, each named by its group and the instruction that varies in it.
#define ZAV_CONDITIONS_OF(X, g) \
  X(g, JE) X(g, JNE) X(g, JG) X(g, JGE) X(g, JL) X(g, JLE) X(g, JA) X(g, JAE) X(g, JB) X(g, JBE)
#define ZAV_ALU_OPS_OF(X, g) \
  X(g, ADD) X(g, SUB) X(g, AND) X(g, OR) X(g, XOR) X(g, MUL) X(g, SHL) X(g, SHR) X(g, SAR)
#define ZAV_IND_LOADS_OF(X, g) \
  X(g, LDB_IND) X(g, LDSB_IND) X(g, LDW_IND) X(g, LDSW_IND) X(g, LDL_IND)
#define ZAV_IND_STORES_OF(X, g) X(g, STB_IND) X(g, STW_IND) X(g, STL_IND)

// With the registers and operands as decode() fills them:
//   LocalCompare  movl a,$x; movl b,y(r6); sub b,a; jcc z
//   SubJump       sub a,b; jcc z
//   CmpiJump      cmp a,$x; jcc z
//   ConstLocal    movl a,$x; movl b,y(r6); op b,a
//   ConstOp       movl a,$x; op b,a
//   LocalOp       movl b,y(r6); op b,a
//   PopOp         pop a; op b,a
//   PopOpPush     pop a; op b,a; push b
//   LocalPopOp    movl b,y(r6); pop a; op b,a
//   SpillLocalOp  movl a,$x; push a; movl a,y(r6); pop b; op a,b
//   PopOpSpillIndex pop a; op b,a; push b; movl b,$x; pop a; add b,a; movl b,(b)
//   SpillIndex    push b; movl b,$x; pop a; add b,a; movl b,(b)
//   PopOp2        pop a; op b,a; pop a; op b,a
//   OpAdd         op a,b; add a,c (a != c)
//   IndexOp       movl a,$x; add a,b; movl a,(a); op a,c
//   ConstPopIndex movl a,$x; pop b; add a,b; movl a,(a)
//   ConstLoad     movl a,$x; movl b,$y or movl b,y(r6)
//   LocalAssign   lea a,y(r6); movl a,(a); op a,b; lea c,x(r6); movl (c),a
//   LocalAssignJump the same with add, then jmp z
//   TermAssign movl a,$x; movl b,y(r6); op b,a; lea c,z(r6); movl c,(c);
//                 add c,b; lea d,z(r6); movl (d),c (a local added to by a term)
//   LocalStepJump movl b,x(r6); lea a,y(r6); movl a,(a); add a,b; lea c,y(r6);
//                 movl (c),a; jmp z (a loop's step by another local)
//   IndexTestJe/Jne movl a,y(r6); movl b,$x; add b,a; load b,(b); cmp b,$0;
//                 je or jne z (an element of an array indexed by a local tested)
//   ConstLocalCall movl a,$x; movl b,y(r6); sub b,a; push b; xchg c,d; call
//                 (to the target; z the return address, as decode() leaves it)
//   ValueJump     movl a,$x or movl a,x(r6); jmp z (a function's return value)
//   Lea           lea a,y(r6); load b,(a)
//   LeaSt         lea a,y(r6); store (a),b
//   Index         movl a,$x; add a,b; load c,(a)
//   LocalIndex    movl a,$x; movl b,y(r6); movl c,$z; add c,b; load c,(c)
//   LocalIndexSt  movl a,$x; movl b,y(r6); movl c,$z; add c,b; store (c),a
//   IndexSt       movl a,$x; add a,b; store (a),c
//   IndexUpdate   movl a,$x; add a,b; postop c,(a),z
//   LeaUpdate     lea a,y(r6); postop or preop b,(a),x
//   LeaUpdateJump lea a,y(r6); postop b,(a),x; jmp z
//   ConstPush     movl a,$x; push a
//   ConstPush2    movl a,$x; push a; movl a,$y; push a
//   PushCall      push a; xchg b,c; call x (and, as a call does, y the return address)
//   LeaveRet      leave x; ret
//   EnterCompare  enter z; movl a,$x; movl b,y(r6); sub b,a; jcc (to the
//                 target: a function's first test)
//   ConstLocalSwapCall ConstLocalCall whose xchg swaps the pushed register
//                 with another: c is b, d is not
//   StackAddCall  add r7,$z, then ConstLocalSwapCall without its z (the
//                 return address is the slot's end)
//   StackAddOpRet add r7,$x; op b,c; leave y; ret
//   StackAdd      add r7,$x (a caller dropping its arguments)
//   StackAddOp    add r7,$x; op a,b (a != r7: the value returned used at once)
//   MulIndex      mul a,b; movl c,$x; add c,a; movl c,(c)
//   MulIndexOp    the same, then op c,d
//   ConstPush2PopOp movl a,$x; push a; movl a,$y; push a; movl a,z(r6); pop b;
//                 op a,b (a != b)
//   SpillLocalIndex SpillLocalOp, then pop b; mul a,b; push a; movl a,$z;
//                 pop b; add a,b; movl a,(a) (an element term's index scaled)
//   SpillLocalTerm  the same, then pop b; mul a,b; push a (times its factor)
//   Push2Term     movl a,$x; push a; movl a,$y; push a, then SpillLocalTerm
//                 with z, more[0] and more[1] for its x, y and z (c * e[i - k])
//   Push2Index    ConstPush2PopOp, then pop b; mul a,b; push a;
//                 movl a,$more[0]; pop b; add a,b; movl a,(a) (e[i - k])
//   Push2IndexPush the same, then push a
//   ScaledElement movl a,$x; movl b,$y; movl c,z(r6); op c,b; mul c,a;
//                 movl d,$more[0]; add d,c; movl d,(d) (e[i + k])
//   LocalSum      movl a,x(r6); movl b,$y; movl c,z(r6); op c,b; add c,a;
//                 movl more[0](r6),c (i = j * k + l)
//   Push2SpillTerm ConstPush2PopOp, then push a; movl a,$more[0]; pop b;
//                 add a,b; movl a,(a); pop b; mul a,b; push a (c * e[i * s])
//   ConstSpillTerm movl c,$x; movl a,$y; push a, then SpillLocalIndex with z,
//                 more[0] and more[1] for its x, y and z, then mul a,c
//                 (c * e[(i + k) * s], c apart from a and b)
//   ScaledStore   movl a,$x; movl b,y(r6); op b,a; movl c,$z; add c,b;
//                 movl (c),d (e[i * s] = v; a, b and c differ, d apart from c)
//   PopOp4        pop a; op b,a four times (a != b)
//   OpAdd3        op a,b; add a,c; add a,d; add a,x (a differs from c, d and x)
//   Plain         one instruction that sets r7 through its register fields,
//                 run by the byte interpreter
//   StepTest      LeaUpdateJump whose target is a LocalCompare of the same
//                 local with this condition (a loop's step and its head's
//                 test; the head's slot is read as it runs, as it stands
//                 then), z that LocalCompare's handler, as published
#define ZAV_FUSED_KINDS(X)           \
  ZAV_CONDITIONS_OF(X, LocalCompare) \
  ZAV_CONDITIONS_OF(X, SubJump)      \
  ZAV_CONDITIONS_OF(X, CmpiJump)     \
  ZAV_ALU_OPS_OF(X, ConstLocal)      \
  ZAV_ALU_OPS_OF(X, ConstOp)         \
  ZAV_ALU_OPS_OF(X, LocalOp)         \
  ZAV_ALU_OPS_OF(X, PopOp)           \
  ZAV_ALU_OPS_OF(X, PopOpPush)       \
  ZAV_ALU_OPS_OF(X, LocalPopOp)      \
  ZAV_ALU_OPS_OF(X, SpillLocalOp)    \
  ZAV_ALU_OPS_OF(X, PopOpSpillIndex) \
  ZAV_ALU_OPS_OF(X, PopOp2)          \
  ZAV_ALU_OPS_OF(X, OpAdd)           \
  ZAV_ALU_OPS_OF(X, IndexOp)         \
  X(SpillIndex, LDL_IND)             \
  X(ConstPopIndex, LDL_IND)          \
  X(ConstLoad, MOVI)                 \
  X(ConstLoad, LDL_FR)               \
  ZAV_ALU_OPS_OF(X, LocalAssign)     \
  X(LocalAssignJump, ADD)            \
  ZAV_ALU_OPS_OF(X, TermAssign)      \
  X(LocalStepJump, ADD)              \
  ZAV_IND_LOADS_OF(X, IndexTestJe)   \
  ZAV_IND_LOADS_OF(X, IndexTestJne)  \
  X(ConstLocalCall, CALL)            \
  ZAV_ALU_OPS_OF(X, StackAddOp)      \
  X(MulIndex, LDL_IND)               \
  ZAV_ALU_OPS_OF(X, MulIndexOp)      \
  ZAV_ALU_OPS_OF(X, ConstPush2PopOp) \
  ZAV_ALU_OPS_OF(X, SpillLocalIndex) \
  ZAV_ALU_OPS_OF(X, SpillLocalTerm)  \
  ZAV_ALU_OPS_OF(X, Push2Term)       \
  ZAV_ALU_OPS_OF(X, Push2Index)      \
  ZAV_ALU_OPS_OF(X, Push2IndexPush)  \
  ZAV_ALU_OPS_OF(X, ScaledElement)   \
  ZAV_ALU_OPS_OF(X, LocalSum)        \
  X(ValueJump, MOVI)                 \
  X(ValueJump, LDL_FR)               \
  ZAV_IND_LOADS_OF(X, Lea)           \
  ZAV_IND_STORES_OF(X, LeaSt)        \
  ZAV_IND_LOADS_OF(X, Index)         \
  ZAV_IND_STORES_OF(X, IndexSt)      \
  ZAV_IND_LOADS_OF(X, LocalIndex)    \
  ZAV_IND_STORES_OF(X, LocalIndexSt) \
  X(IndexUpdate, POSTOP)             \
  X(LeaUpdate, POSTOP)               \
  X(LeaUpdate, PREOP)                \
  X(LeaUpdateJump, POSTOP)           \
  X(ConstPush, PUSH)                 \
  X(ConstPush2, PUSH)                \
  X(PushCall, CALL)                  \
  X(LeaveRet, RET)                   \
  X(StackAdd, ADDI) X(Plain, NOP) ZAV_SUM_KINDS(X) ZAV_CALL_KINDS(X) ZAV_LOOP_KINDS(X)

// The terms of a long sum and their adding up.
#define ZAV_SUM_KINDS(X)            \
  ZAV_ALU_OPS_OF(X, Push2SpillTerm) \
  ZAV_ALU_OPS_OF(X, ConstSpillTerm) \
  ZAV_ALU_OPS_OF(X, ScaledStore)    \
  ZAV_ALU_OPS_OF(X, PopOp4)         \
  ZAV_ALU_OPS_OF(X, OpAdd3)

// Calls, function entries and returns.
#define ZAV_CALL_KINDS(X)            \
  ZAV_CONDITIONS_OF(X, EnterCompare) \
  X(ConstLocalSwapCall, CALL)        \
  X(StackAddCall, CALL)              \
  ZAV_ALU_OPS_OF(X, StackAddOpRet)

// A loop's round carried from one slot into the next.
#define ZAV_LOOP_KINDS(X) ZAV_CONDITIONS_OF(X, StepTest)

enum Kind : uint16_t {
  kBeforeFused = kOpcodeCount - 1,
#define X(group, op) k##group##_##op,
  ZAV_FUSED_KINDS(X)
#undef X
      kKindCount
};

inline bool is_enter_compare(uint32_t kind) {
  return kind >= kEnterCompare_JE && kind <= kEnterCompare_JBE;
}

}  // namespace zav::decoded
