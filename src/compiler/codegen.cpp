// Expression code generation.
//
// Walks an expression tree of the node heap and emits instructions, keeping
// values in r0-r5 as a register stack: T holds the value just generated, N the
// other operand after a restore. A binary operator generates its right
// operand, saves it (into the lowest free register, or onto the machine stack
// when all six are taken), generates its left operand, restores, and applies
// `op rT, rN`. r6 and r7 (frame and stack pointers) are never allocated.
// Values in r1-r5 survive calls, because `enter` and `leave` preserve them;
// r0 carries results. Each instruction is listed as it is emitted.
#include "codegen.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "emit.h"
#include "listing.h"
#include "messages.h"
#include "symbols.h"
#include "vm/opcodes.h"

namespace zav::cc {
namespace {

// Each outstanding save() uses one entry of Registers::saved, whether the value went to a free
// slot or onto the machine stack. One save too many fails with kErrExpression rather than
// overflowing the array.
constexpr int kSaveDepth = static_cast<int>(std::tuple_size_v<decltype(Registers::saved)>);

Registers& regs(Compiler& c) { return c.back.regs; }
// Logical slots index map, and bind_top swaps map entries, so the physical register behind a slot
// can change; T and N re-read it on every call.
int phys(Compiler& c, int logical) { return regs(c).map[logical]; }
int T(Compiler& c) { return phys(c, regs(c).top); }
int N(Compiler& c) { return phys(c, regs(c).next); }

// ---- register stack ----

void save(Compiler& c) {
  // Takes the lowest free logical slot as the new top and records the old top, which keeps its
  // value. Right after reset_registers (slots 0 and 1 busy), the first save records 0 and makes
  // slot 2 the top.
  Registers& r = regs(c);
  if (r.depth >= kSaveDepth) fail(c, kErrExpression);
  for (int l = 0; l < kRegisters; ++l) {
    if (!r.busy[l]) {
      r.busy[l] = true;
      r.saved[r.depth++] = r.top;
      r.top = static_cast<int8_t>(l);
      return;
    }
  }
  // All slots are busy, so T's value goes onto the machine stack through r7. T stays the top, and
  // -1 marks this save so restore pops instead.
  emit_rr(c, OP_PUSH, 7, T(c));
  listing(c, "\tpush\tr%d\n", T(c));
  r.saved[r.depth++] = -1;
}

// Undoes the latest save: the saved value becomes N, and the value generated since then stays in
// T, ready for `op rT, rN`.
void restore(Compiler& c) {
  Registers& r = regs(c);
  // A restore with no save behind it is an internal error.
  if (r.depth <= 0) fail(c, kErrInternal);
  int8_t s = r.saved[--r.depth];
  // A stack save: the value is popped into N's physical register, and the slot assignment is left
  // unchanged.
  if (s < 0) {
    emit_rr(c, OP_POP, N(c), 7);
    listing(c, "\tpop\t\tr%d\n", N(c));
    return;
  }
  // Frees the old next slot and makes the recorded old top the next. From the trace above, next
  // goes from 1 to 0 and slot 1 becomes free, so the busy count drops back by one.
  r.busy[r.next] = false;
  r.next = s;
}

void swap_top_next(Compiler& c) {
  Registers& r = regs(c);
  // Only the logical roles change; no instruction is emitted.
  std::swap(r.top, r.next);
}

// ---- listing names ----

const char* sym_name(Compiler& c, int32_t sym) { return symbol_name(c, sym); }

// Widths of the load families 2-6, 8-12 and 16-20.
struct LoadForm {
  const char* mnemonic;
  // The zero_* opcodes let gen_cond test a variable against zero without loading it into a
  // register.
  uint8_t abs_op, frame_op, ind_op, zero_abs, zero_frame;
  const char* zero;
};
// Rows are 32-bit, then two byte forms, then two 16-bit forms, indexed by kind-2, kind-8 and
// kind-16. Each byte or word pair shares one zero test.
constexpr LoadForm kLoads[5] = {
    {"movl", OP_LDL_ABS, OP_LDL_FR, OP_LDL_IND, OP_ZEROL_ABS, OP_ZEROL_FR, "zerol"},
    {"movsbl", OP_LDSB_ABS, OP_LDSB_FR, OP_LDSB_IND, OP_ZEROB_ABS, OP_ZEROB_FR, "zerob"},
    {"movbl", OP_LDB_ABS, OP_LDB_FR, OP_LDB_IND, OP_ZEROB_ABS, OP_ZEROB_FR, "zerob"},
    {"movswl", OP_LDSW_ABS, OP_LDSW_FR, OP_LDSW_IND, OP_ZEROW_ABS, OP_ZEROW_FR, "zerow"},
    {"movwl", OP_LDW_ABS, OP_LDW_FR, OP_LDW_IND, OP_ZEROW_ABS, OP_ZEROW_FR, "zerow"},
};

// Stores by width: 0 = 32 bits, 1 = 8 bits, 2 = 16 bits.
struct StoreForm {
  const char* mnemonic;
  uint8_t abs_op, frame_op, ind_op;
};
constexpr StoreForm kStores[3] = {
    {"movl", OP_STL_ABS, OP_STL_FR, OP_STL_IND},
    {"movb", OP_STB_ABS, OP_STB_FR, OP_STB_IND},
    {"movw", OP_STW_ABS, OP_STW_FR, OP_STW_IND},
};

// Assignment 69-73 and compound assignment 74-78 store widths.
int store_width(int32_t offset_in_family) {
  // Maps offsets 0, 1-2 and 3-4 onto kStores rows 0, 1 and 2, mirroring the kLoads pairs. For
  // example, kNodeAssign+3 gives width 2, which is movw.
  return offset_in_family == 0 ? 0 : offset_in_family <= 2 ? 1 : 2;
}

struct BinaryForm {
  int32_t node;
  uint8_t op;
  const char* mnemonic;
};
// Several node kinds share an opcode: kNodeMul and kNodeMul+1 both emit mul, and kNodeShl and
// kNodeShl+1 both emit shl. The +1 kinds of div and mod take the unsigned opcodes.
constexpr BinaryForm kBinary[] = {
    {kNodeMul, OP_MUL, "mul"},       {kNodeMul + 1, OP_MUL, "mul"}, {kNodeDiv, OP_DIV, "div"},
    {kNodeDiv + 1, OP_DIVU, "divu"}, {kNodeMod, OP_MOD, "mod"},     {kNodeMod + 1, OP_MODU, "modu"},
    {kNodeAdd, OP_ADD, "add"},       {kNodeSub, OP_SUB, "sub"},     {kNodeSar, OP_SAR, "sar"},
    {kNodeShr, OP_SHR, "shr"},       {kNodeShl, OP_SHL, "shl"},     {kNodeShl + 1, OP_SHL, "shl"},
    {kNodeAnd, OP_AND, "and"},       {kNodeOr, OP_OR, "or"},        {kNodeXor, OP_XOR, "xor"},
    {kNodeFMul, OP_FMUL, "fmul"},    {kNodeFDiv, OP_FDIV, "fdiv"},  {kNodeFMod, OP_FMOD, "fmod"},
    {kNodeFAdd, OP_FADD, "fadd"},    {kNodeFSub, OP_FSUB, "fsub"},
};

// kBinary's entry for each node kind below 128, -1 for none: every binary
// node looks its form up.
constexpr int kBinaryKinds = 128;
// Built at compile time. If two entries named the same kind, the later one would win. A node kind
// of 128 or more would make this constant evaluation fail to compile.
constexpr std::array<int8_t, kBinaryKinds> kBinaryIndex = [] {
  std::array<int8_t, kBinaryKinds> index{};
  index.fill(-1);
  for (size_t i = 0; i < std::size(kBinary); ++i) index[kBinary[i].node] = static_cast<int8_t>(i);
  return index;
}();

const BinaryForm* binary_form(int32_t kind) {
  // Null for kinds out of range or without an entry; gen relies on this to reject unknown node
  // kinds.
  if (kind < 0 || kind >= kBinaryKinds || kBinaryIndex[kind] < 0) return nullptr;
  return &kBinary[kBinaryIndex[kind]];
}

void emit_binary(Compiler& c, int32_t kind) {
  const BinaryForm* f = binary_form(kind);
  if (!f) fail(c, kErrInternal);
  // The result replaces the left operand in T; N is only read.
  emit_rr(c, f->op, T(c), N(c));
  listing(c, "\t%s\t\tr%d, r%d\n", f->mnemonic, T(c), N(c));
}

void emit_unary(Compiler& c, uint8_t op, const char* mnemonic) {
  // The operation is done in place on T.
  emit_rr(c, op, T(c), T(c));
  listing(c, "\t%s\t\tr%d\n", mnemonic, T(c));
}

void load_constant(Compiler& c, int32_t value) {
  // The value is cast so negatives keep their bit pattern in the immediate; the listing still
  // shows it signed.
  emit_rr_imm(c, OP_MOVI, T(c), T(c), static_cast<uint32_t>(value));
  listing(c, "\tmovl\tr%d, $%d\n", T(c), value);
}

void load_function_address(Compiler& c, int32_t sym) {
  emit_rr(c, OP_MOVA, T(c), T(c));
  // The address word is not an immediate but comes from label_ref on the symbol's value.
  emit_dword(c, label_ref(c, c.work.symbols[sym].value));
  listing(c, "\tmovl\tr%d, $%s\n", T(c), sym_name(c, sym));
}

// "\t.ascii \"...\\0\"\n": line feeds and quotes escaped, other control bytes
// in hexadecimal, everything else as it is (cp932 included).
void list_ascii(Compiler& c, const uint8_t* text) {
  if (!c.listing) return;  // the escaped copy is made for a listing only
  std::string line = "\t.ascii \"";
  // The listing stops at the first zero byte, while gen_string stores `length` bytes.
  for (const uint8_t* p = text; *p; ++p) {
    if (*p == '\n') {
      line += "\\n";
    } else if (*p == '"') {
      line += "\\\"";
    } else if (*p < 0x20) {
      // A control byte such as tab is listed as \x09.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", *p);
      line += hex;
    } else {
      line += static_cast<char>(*p);
    }
  }
  line += "\\0\"\n";
  listing(c, "%s", line.c_str());
}

// gen and gen_cond call each other recursively, as do gen_value_of_condition and gen_conditional.
void gen(Compiler& c, int32_t node);
void gen_cond(Compiler& c, int32_t node, bool sense, int32_t label);

void gen_string(Compiler& c, int32_t node) {
  // Word 1 is the text's offset into work.bytes and word 2 its stored length.
  int32_t text = node_word(c, node, 1);
  uint32_t length = static_cast<uint32_t>(node_word(c, node, 2));
  // The running counter names the string's data label _sN, which is used both in the listing and
  // in the load below.
  int32_t number = c.back.strings++;
  const uint8_t* bytes = c.work.bytes.get() + text;
  list_string(c, number, bytes);
  uint32_t address = alloc_data(c, length, bytes);
  emit_rr_address(c, OP_MOVA, T(c), T(c), address);
  listing(c, "\tmovl\tr%d, $_s%d\n", T(c), number);
}

// Arguments are pushed in list order: word 2 heads a chain of cells, each with an argument in word
// 0 and the next cell in word 1. Constants are pushed as immediates and use no register. Other
// arguments are generated into T and pushed; no save is needed because each push frees T again.
void gen_call(Compiler& c, int32_t node) {
  int32_t callee = node_word(c, node, 1);
  int32_t count = 0;
  for (int32_t cell = node_word(c, node, 2); cell; cell = node_word(c, cell, 1)) {
    int32_t arg = node_word(c, cell, 0);
    int32_t kind = node_word(c, arg, 0);
    ++count;
    if (kind == kNodeConst) {
      int32_t v = node_word(c, arg, 1);
      emit_op_imm(c, OP_PUSHI, static_cast<uint32_t>(v));
      listing(c, "\tpush\t$%d\n", v);
      continue;
    }
    if (kind == kNodeFunction) {
      load_function_address(c, node_word(c, arg, 1));
    } else {
      gen(c, arg);
    }
    emit_rr(c, OP_PUSH, 7, T(c));
    listing(c, "\tpush\tr%d\n", T(c));
  }
  if (node_word(c, callee, 0) == kNodeFunction) {
    int32_t sym = node_word(c, callee, 1);
    // The result comes back in r0, so the top slot is bound to r0 first and the call's value is T
    // afterwards.
    bind_top(c, 0);
    emit_byte(c, OP_CALL);
    emit_dword(c, label_ref(c, c.work.symbols[sym].value));
    listing(c, "\tcall\t%s\n", sym_name(c, sym));
  } else {
    // The callee's address is computed into T and moved to r0 before `callr`, so the result lands
    // in the same register that held the address.
    gen(c, callee);
    bind_top(c, 0);
    emit_rr(c, OP_CALLR, T(c), T(c));
    listing(c, "\tcall\tr%d\n", T(c));
  }
  if (count > 0) {
    // The caller pops its arguments; with three arguments this emits `add r7, $12`.
    emit_rr_imm(c, OP_ADDI, 7, 7, static_cast<uint32_t>(4 * count));
    listing(c, "\tadd\t\tr%d, $%d\n", 7, 4 * count);
  }
}

// Stores the value in `value_reg` into the lvalue `lv` (a static or frame
// variable) directly; false when the lvalue needs its address computed.
bool store_direct(Compiler& c, int32_t lv, int width) {
  // A static reference stores to its absolute address in word 1, with word 2 naming it in the
  // listing. A frame reference stores at the offset in word 1 from r6. The value stored is T.
  const StoreForm& s = kStores[width];
  int32_t kind = node_word(c, lv, 0);
  if (kind == kNodeStaticRef) {
    emit_rr_address(c, s.abs_op, T(c), T(c), static_cast<uint32_t>(node_word(c, lv, 1)));
    listing(c, "\t%s\t%s, r%d\n", s.mnemonic, sym_name(c, node_word(c, lv, 2)), T(c));
    return true;
  }
  if (kind == kNodeFrameRef) {
    int32_t off = node_word(c, lv, 1);
    emit_rr_imm(c, s.frame_op, 6, T(c), static_cast<uint32_t>(off));
    listing(c, "\t%s\t%d(r%d), r%d\n", s.mnemonic, off, 6, T(c));
    return true;
  }
  return false;
}

// Value in N, address in T: store, then the value becomes T.
void store_indirect(Compiler& c, int width) {
  const StoreForm& s = kStores[width];
  // After the swap, the stored value is again T, so an assignment's result is the value assigned.
  emit_rr(c, s.ind_op, T(c), N(c));
  listing(c, "\t%s\t(r%d), r%d\n", s.mnemonic, T(c), N(c));
  swap_top_next(c);
}

void load_indirect(Compiler& c, int form) {
  const LoadForm& f = kLoads[form];
  // Replaces the address in T with the value loaded through it, with the width and extension
  // chosen by kLoads[form].
  emit_rr(c, f.ind_op, T(c), T(c));
  listing(c, "\t%s\tr%d, (r%d)\n", f.mnemonic, T(c), T(c));
}

void gen_assign(Compiler& c, int32_t node) {
  int32_t lv = node_word(c, node, 1);
  // The width comes from the node kind's offset from kNodeAssign.
  int width = store_width(node_word(c, node, 0) - kNodeAssign);
  gen(c, node_word(c, node, 2));
  // The value is already in T, so a direct store needs no address register.
  if (store_direct(c, lv, width)) return;
  // Otherwise the value is saved and the lvalue's address is generated. After restore, T holds the
  // address and N the value, which is the layout store_indirect expects.
  save(c);
  gen(c, lv);
  restore(c);
  store_indirect(c, width);
}

void gen_compound(Compiler& c, int32_t node) {
  // Word 3 holds the binary node kind applied between the old value and the right-hand side.
  int32_t family = node_word(c, node, 0) - kNodeCompound;
  int32_t lv = node_word(c, node, 1);
  constexpr int kReload[5] = {0, 1, 2, 3, 4};  // movl, movsbl, movbl, movswl, movwl
  // Sequence: right-hand side, then address, then load the current value, then `op` with the
  // right-hand side, then address again, then store. The lvalue's address code is generated twice,
  // once to read and once to write.
  gen(c, node_word(c, node, 2));
  save(c);
  gen(c, lv);
  restore(c);
  // The reload form is the family index itself.
  load_indirect(c, kReload[family]);
  emit_binary(c, node_word(c, node, 3));
  save(c);
  gen(c, lv);
  restore(c);
  store_indirect(c, store_width(family));
}

void gen_value_of_condition(Compiler& c, int32_t node) {
  // Turns a condition into 0 or 1 in T. If a<b holds, the jump skips `movl 0` and T becomes 1.
  int32_t yes = new_label(c);
  gen_cond(c, node, true, yes);
  load_constant(c, 0);
  int32_t done = new_label(c);
  jump(c, done);
  define_label(c, yes);
  load_constant(c, 1);
  define_label(c, done);
}

void gen_conditional(Compiler& c, int32_t node) {
  int32_t otherwise = new_label(c);
  gen_cond(c, node_word(c, node, 1), false, otherwise);
  gen(c, node_word(c, node, 2));
  // The physical register holding the then-value is recorded. The else branch may end in a
  // different register, so bind_top moves its result into p and both paths reach done with the
  // value in the same place.
  int p = T(c);
  int32_t done = new_label(c);
  jump(c, done);
  define_label(c, otherwise);
  gen(c, node_word(c, node, 3));
  bind_top(c, p);
  define_label(c, done);
}

void gen(Compiler& c, int32_t node) {
  int32_t kind = node_word(c, node, 0);
  switch (kind) {
    // A static reference as a value is its address; the loads are the separate kinds 2-6.
    case kNodeStaticRef: {
      int32_t sym = node_word(c, node, 2);
      emit_rr_address(c, OP_MOVA, T(c), T(c), static_cast<uint32_t>(node_word(c, node, 1)));
      listing(c, "\tmovl\tr%d, $%s\n", T(c), sym_name(c, sym));
      return;
    }
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: {
      const LoadForm& f = kLoads[kind - 2];
      emit_rr_address(c, f.abs_op, T(c), T(c), static_cast<uint32_t>(node_word(c, node, 1)));
      listing(c, "\t%s\tr%d, %s\n", f.mnemonic, T(c), sym_name(c, node_word(c, node, 2)));
      return;
    }
    // A frame reference yields r6 plus the offset, which is the variable's address.
    case kNodeFrameRef: {
      int32_t off = node_word(c, node, 1);
      emit_rr_imm(c, OP_LEA, T(c), 6, static_cast<uint32_t>(off));
      listing(c, "\tlea\t\tr%d, %d(r%d)\n", T(c), off, 6);
      return;
    }
    case 8:
    case 9:
    case 10:
    case 11:
    case 12: {
      const LoadForm& f = kLoads[kind - 8];
      int32_t off = node_word(c, node, 1);
      emit_rr_imm(c, f.frame_op, T(c), 6, static_cast<uint32_t>(off));
      listing(c, "\t%s\tr%d, %d(r%d)\n", f.mnemonic, T(c), off, 6);
      return;
    }
    case kNodeConst: load_constant(c, node_word(c, node, 1)); return;
    case kNodeFunction: load_function_address(c, node_word(c, node, 1)); return;
    case kNodeDeref:
    // Only the operand is generated here; any load comes from kinds 16-20.
    case kNodeAddress: gen(c, node_word(c, node, 1)); return;
    // Kinds 16-20 compute an address, then load through it with kLoads[kind-16].
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
      gen(c, node_word(c, node, 1));
      load_indirect(c, kind - 16);
      return;
    case kNodeNeg:
      gen(c, node_word(c, node, 1));
      emit_unary(c, OP_NEG, "neg");
      return;
    case kNodeLogNot:
      gen(c, node_word(c, node, 1));
      emit_unary(c, OP_SET, "set");
      return;
    case kNodeBitNot:
      gen(c, node_word(c, node, 1));
      emit_unary(c, OP_NOT, "not");
      return;
    case kNodeFtoi:
      gen(c, node_word(c, node, 1));
      emit_unary(c, OP_FTOI, "ftoi");
      return;
    case kNodeItof:
      gen(c, node_word(c, node, 1));
      emit_unary(c, OP_ITOF, "itof");
      return;
    case kNodeFNeg:
      gen(c, node_word(c, node, 1));
      emit_unary(c, OP_FNEG, "fneg");
      return;
    case kNodePostStep:
    case kNodePreStep: {
      gen(c, node_word(c, node, 1));
      // Word 2 is passed unchanged as the instruction's immediate.
      int32_t step = node_word(c, node, 2);
      bool post = kind == kNodePostStep;
      emit_rr_imm(c, post ? OP_POSTOP : OP_PREOP, T(c), T(c), static_cast<uint32_t>(step));
      listing(c, "\t%s\tr%d, %d\n", post ? "postop" : "preop", T(c), step);
      return;
    }
    case 29:
    case 30:
    case 31:
    case 32:
    case 33:
    case 34:
    case 35:
    case 36: {
      // Node order is post-inc, pre-inc, post-dec, pre-dec; opcodes are
      // pre-inc, post-inc, pre-dec, post-dec.
      constexpr int kOrder[4] = {1, 0, 3, 2};
      constexpr const char* kNames[4] = {"preinc", "postinc", "predec", "postdec"};
      // For example, kind 35 gives index (35-29)%4=2, so kOrder yields 3. That selects
      // OP_PREINCW+3, postdec. The opcodes are offset from OP_PREINCB or OP_PREINCW, so each
      // family's four opcodes must be consecutive in the order kNames lists.
      int i = kOrder[(kind - 29) % 4];
      uint8_t op = static_cast<uint8_t>((kind < 33 ? OP_PREINCB : OP_PREINCW) + i);
      gen(c, node_word(c, node, 1));
      emit_rr(c, op, T(c), T(c));
      listing(c, "\t%s\t(r%d)\n", kNames[i], T(c));
      return;
    }
    case kNodeAndAnd:
    case kNodeOrOr: gen_value_of_condition(c, node); return;
    case kNodeCond: gen_conditional(c, node); return;
    case 69:
    case 70:
    case 71:
    case 72:
    case 73: gen_assign(c, node); return;
    case 74:
    case 75:
    case 76:
    case 77:
    case 78: gen_compound(c, node); return;
    case kNodeComma:
      gen(c, node_word(c, node, 1));
      // The first operand's value is overwritten in the same T; only the second one survives.
      gen(c, node_word(c, node, 2));
      return;
    case kNodeString: gen_string(c, node); return;
    case kNodeCall: gen_call(c, node); return;
    default: break;
  }
  // Comparisons used as values become 0 or 1 through a conditional jump.
  if (kind >= kNodeGt && kind <= kNodeNe) {
    gen_value_of_condition(c, node);
    return;
  }
  if (!binary_form(kind)) fail(c, kErrInternal);
  // The right operand is generated first. For a - b after a reset, b goes into r0, save moves the
  // top to slot 2, and a goes into r2. Restore then makes r0 the N register, so `sub r2, r0`
  // leaves a - b in T.
  gen(c, node_word(c, node, 2));
  save(c);
  gen(c, node_word(c, node, 1));
  restore(c);
  emit_binary(c, kind);
}

// Jumps for the comparison nodes 49-62: {if true, if false}.
struct CompareJump {
  uint8_t yes, no;
};
// Kinds 51, 54, 57 and 60 are the float comparisons; gen_cond subtracts those with fsub and then
// uses the signed jumps. Kind 61 jumps on equal, and every other kind, 62 included, jumps on
// not-equal.
CompareJump compare_jump(int32_t kind) {
  switch (kind) {
    case 49:
    case 51: return {OP_JG, OP_JLE};
    case 50: return {OP_JA, OP_JBE};
    case 52:
    case 54: return {OP_JGE, OP_JL};
    case 53: return {OP_JAE, OP_JB};
    case 55:
    case 57: return {OP_JL, OP_JGE};
    case 56: return {OP_JB, OP_JAE};
    case 58:
    case 60: return {OP_JLE, OP_JG};
    case 59: return {OP_JBE, OP_JA};
    case 61: return {OP_JE, OP_JNE};
    default: return {OP_JNE, OP_JE};
  }
}

// Emits a jump to label taken exactly when the node's truth equals sense; otherwise execution
// falls through.
void gen_cond(Compiler& c, int32_t node, bool sense, int32_t label) {
  int32_t kind = node_word(c, node, 0);
  if (kind == kNodeLogNot) {
    // A logical not costs no code; only the sense flips.
    gen_cond(c, node_word(c, node, 1), !sense, label);
    return;
  }
  if (kind == kNodeConst) {
    // A constant is decided at compile time: either an unconditional jump or nothing at all.
    if ((node_word(c, node, 1) != 0) == sense) jump(c, label);
    return;
  }
  // A plain variable is tested in memory with its zero opcode, so no register is used.
  if ((kind >= 2 && kind <= 6) || (kind >= 8 && kind <= 12)) {
    bool frame = kind >= 8;
    const LoadForm& f = kLoads[kind - (frame ? 8 : 2)];
    int32_t operand = node_word(c, node, 1);
    if (frame) {
      emit_op_imm(c, f.zero_frame, static_cast<uint32_t>(operand));
      listing(c, "\t%s\t%d(r%d)\n", f.zero, operand, 6);
    } else {
      emit_op_address(c, f.zero_abs, static_cast<uint32_t>(operand));
      listing(c, "\t%s\t%s\n", f.zero, sym_name(c, node_word(c, node, 2)));
    }
    emit_jump(c, sense ? OP_JNE : OP_JE, label);
    return;
  }
  if (kind >= kNodeGt && kind <= kNodeNe) {
    bool is_float = kind == 51 || kind == 54 || kind == 57 || kind == 60;
    // The comparison is computed as left minus right, and the jump tests the flags of that
    // difference. For kind 49 with sense true, this is sub then jg.
    gen(c, node_word(c, node, 2));
    save(c);
    gen(c, node_word(c, node, 1));
    restore(c);
    emit_binary(c, is_float ? kNodeFSub : kNodeSub);
    CompareJump j = compare_jump(kind);
    emit_jump(c, sense ? j.yes : j.no, label);
    return;
  }
  if (kind == kNodeAndAnd || kind == kNodeOrOr) {
    bool and_and = kind == kNodeAndAnd;
    if (sense == and_and) {
      // a && b jumping if true, a || b jumping if false: the first operand
      // alone can only decide the other way.
      int32_t skip = new_label(c);
      gen_cond(c, node_word(c, node, 1), !and_and, skip);
      gen_cond(c, node_word(c, node, 2), sense, label);
      define_label(c, skip);
    } else {
      // Here a && b jumps if either operand is false, and a || b jumps if either is true, so both
      // operands target label directly.
      gen_cond(c, node_word(c, node, 1), sense, label);
      gen_cond(c, node_word(c, node, 2), sense, label);
    }
    return;
  }
  // Any other expression is evaluated into T and compared with zero.
  gen(c, node);
  emit_rr_imm(c, OP_CMPI, T(c), T(c), 0);
  listing(c, "\tcmpl\tr%d, $0\n", T(c));
  emit_jump(c, sense ? OP_JNE : OP_JE, label);
}

}  // namespace

void list_string(Compiler& c, int32_t number, const uint8_t* text) {
  listing(c, "_s%d:\n", number);
  list_ascii(c, text);
}

// Each statement expression and condition starts from this state: an identity map, slots 0 and 1
// busy as top and next, and no saves pending.
void reset_registers(Compiler& c) {
  Registers& r = regs(c);
  for (int i = 0; i < kRegisters; ++i) {
    r.map[i] = static_cast<int8_t>(i);
    r.busy[i] = false;
  }
  r.busy[0] = r.busy[1] = true;
  r.top = 0;
  r.next = 1;
  r.depth = 0;
}

// Moves the top slot's value into physical register p. The slot that held p receives the top's old
// register: if that slot is busy, xchg keeps its value, and otherwise a plain mov suffices. For
// example, with top mapped to r2 and busy slot 0 mapped to r0, bind_top(c, 0) emits `xchg r0, r2`,
// and slot 0 then finds its value in r2.
void bind_top(Compiler& c, int p) {
  Registers& r = regs(c);
  if (r.map[r.top] == p) return;
  int other = 0;
  while (other < kRegisters && r.map[other] != p) ++other;
  // A register that no slot maps to is an internal error.
  if (other == kRegisters) fail(c, kErrInternal);
  int t = T(c);
  if (r.busy[other]) {
    emit_rr(c, OP_XCHG, p, t);
    listing(c, "\txchg\tr%d, r%d\n", p, t);
  } else {
    emit_rr(c, OP_MOV, p, t);
    listing(c, "\tmovl\tr%d, r%d\n", p, t);
  }
  std::swap(r.map[r.top], r.map[other]);
}

void gen_statement_expr(Compiler& c, int32_t node) {
  reset_registers(c);
  gen(c, node);
  // The physical register that ends up holding the statement's value is recorded in last_physical.
  c.back.regs.last_physical = static_cast<int8_t>(T(c));
}

void gen_condition(Compiler& c, int32_t node, bool sense, int32_t label) {
  reset_registers(c);
  gen_cond(c, node, sense, label);
}

}  // namespace zav::cc
