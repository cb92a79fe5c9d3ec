// Expression trees and the code generator that turns them into instructions.
#pragma once

#include <cstdint>

#include "compiler.h"
#include "symbols.h"

namespace zav::cc {

// Node kinds. Operator nodes use their token code, so the unsigned variant is
// code + 1 and the float comparison code + 2.
enum NodeKind : int32_t {
  kNodeStaticRef = 1,   // {kind, address, symbol}: a static variable as lvalue
  kNodeStaticLoad = 2,  // 2-6: loads of 32 / s8 / u8 / s16 / u16 bits
  kNodeFrameRef = 7,    // {kind, offset}: a frame variable as lvalue
  kNodeFrameLoad = 8,   // 8-12: loads as 2-6
  kNodeConst = 13,      // {kind, value, is float}
  kNodeFunction = 14,   // {kind, function symbol}: its entry address
  kNodeDeref = 15,      // {kind, address}: indirection as lvalue
  kNodeIndLoad = 16,    // 16-20: loads through an address, widths as 2-6
  kNodeAddress = 21,    // {kind, lvalue}: array decay and `&`
  kNodeNeg = 22,
  kNodeLogNot = 23,
  kNodeBitNot = 24,
  kNodePostStep = 27,  // {kind, lvalue, step}: 32-bit objects
  kNodePreStep = 28,
  kNodePostInc8 = 29,   // 29-32: post/pre inc, post/pre dec of bytes
  kNodePostInc16 = 33,  // 33-36: the same on 16-bit words
  kNodeMul = 37,
  kNodeDiv = 39,
  kNodeMod = 41,
  kNodeAdd = 43,
  kNodeSub = 44,
  kNodeSar = 45,
  kNodeShr = 46,
  kNodeShl = 47,
  kNodeGt = 49,  // 49-60: > >= < <= in signed, unsigned and float variants
  kNodeEq = 61,
  kNodeNe = 62,
  kNodeAnd = 63,
  kNodeOr = 64,
  kNodeXor = 65,
  kNodeAndAnd = 66,
  kNodeOrOr = 67,
  kNodeCond = 68,      // {kind, condition, then, else}
  kNodeAssign = 69,    // 69-73: 32 / s8 / u8 / s16 / u16 bits
  kNodeCompound = 74,  // 74-78: {kind, lvalue, value, operator node kind}
  kNodeComma = 79,
  kNodeFtoi = 90,
  kNodeItof = 91,
  kNodeFMul = 92,
  kNodeFDiv = 93,
  kNodeFMod = 94,
  kNodeFAdd = 95,
  kNodeFSub = 96,
  kNodeFNeg = 97,
  kNodeString = -31,  // {kind, pool offset, length}
  kNodeCall = -12,    // {kind, callee, argument chain of {expr, next} cells}
};

inline int32_t& node_word(Compiler& c, int32_t node, int i) { return c.heap.words[node + i]; }

// Words of a node of `kind`.
inline int node_words(int32_t kind) {
  if ((kind >= 7 && kind <= 12) || kind == kNodeFunction || (kind >= 15 && kind <= 24) ||
      (kind >= 29 && kind <= 36) || kind == kNodeFtoi || kind == kNodeItof || kind == kNodeFNeg) {
    return 2;
  }
  if (kind == kNodeCond || (kind >= 74 && kind <= 78)) return 4;
  return 3;
}

// A node of 2, 3 or 4 words in the node heap (inline: the parser makes one
// for nearly every token).
inline int32_t make_node(Compiler& c, int32_t kind, int32_t a, int32_t b = 0, int32_t d = 0,
                         int words = 0) {
  int n = words ? words : node_words(kind);
  int32_t at = heap_alloc(c, n);
  int32_t* w = &c.heap.words[at];
  w[0] = kind;
  w[1] = a;
  if (n > 2) w[2] = b;
  if (n > 3) w[3] = d;
  return at;
}

// Resets the registers, generates `node` and remembers the physical register
// of its value (for `switch`).
void gen_statement_expr(Compiler& c, int32_t node);
// Resets the registers and emits a jump to `label` when the condition's truth
// equals `sense`.
void gen_condition(Compiler& c, int32_t node, bool sense, int32_t label);
// The register stack after a reset: T is r0, N is r1.
void reset_registers(Compiler& c);
// Moves the value in T into physical register p.
void bind_top(Compiler& c, int p);
// Lists "_sN:" and the literal's `.ascii` line.
void list_string(Compiler& c, int32_t number, const uint8_t* text);
inline int top_register(const Compiler& c) { return c.back.regs.map[c.back.regs.top]; }

}  // namespace zav::cc
