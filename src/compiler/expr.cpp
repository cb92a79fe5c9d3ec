// Expressions.
//
// A recursive-descent parser over the precedence levels of the dialect that
// builds trees in the node heap and types them as it goes: lvalues become
// loads when their value is needed, integer and float operands meet through
// explicit conversion nodes, pointer arithmetic is scaled by the target size,
// and operators on constants are folded on the spot. No code is generated
// here; the statement that owns a tree hands it to the code generator.
#include "expr.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "codegen.h"
#include "decl.h"
#include "lexer.h"
#include "messages.h"
#include "source.h"
#include "symbols.h"
#include "vm/dispatch.h"
#include "vm/float_nan.h"
#include "vm/program.h"

namespace zav::cc {
namespace {

// Nesting that needs no heap node (parentheses, unary minus on constants)
// still recurses; this bounds it so no source can exhaust the host stack.
constexpr int kMaxNesting = 400;

struct NestGuard {
  Compiler& c;
  static inline thread_local int depth = 0;
  explicit NestGuard(Compiler& cc) : c(cc) {
    if (++depth > kMaxNesting) {
      depth = 0;
      fail(c, kErrExpression);
    }
  }
  ~NestGuard() {
    if (depth > 0) --depth;
  }
};

int32_t tok(const Compiler& c) { return c.lex.token; }
int32_t kind_of(Compiler& c, int32_t node) { return node_word(c, node, 0); }

uint32_t float_bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

int32_t make_const(Compiler& c, int32_t value, bool is_float = false) {
  return make_node(c, kNodeConst, value, is_float ? 1 : 0);
}
Expr int_const(Compiler& c, int32_t v) { return {make_const(c, v), kTypeInt}; }
Expr float_const(Compiler& c, float f) {
  return {make_const(c, static_cast<int32_t>(float_bits(f)), true), kTypeFloat};
}

bool const_is_float(Compiler& c, int32_t node) { return node_word(c, node, 2) != 0; }
int32_t const_value(Compiler& c, int32_t node) { return node_word(c, node, 1); }
float as_float(Compiler& c, int32_t node) {
  return const_is_float(c, node) ? const_float(c, node) : static_cast<float>(const_value(c, node));
}

bool is_lvalue(Compiler& c, int32_t node) {
  int32_t k = kind_of(c, node);
  return k == kNodeStaticRef || k == kNodeFrameRef || k == kNodeDeref;
}

bool is_pointer(const Compiler& c, int32_t t) { return type_kind(c, t) == kRecPointer; }
bool is_function(const Compiler& c, int32_t t) { return type_kind(c, t) == kRecFunction; }
int32_t target_of(const Compiler& c, int32_t t) { return type_word(c, t, 1); }

// char and short become int, their unsigned forms unsigned int.
int32_t promote(int32_t t) {
  if (t == kTypeChar || t == kTypeShort) return kTypeInt;
  if (t == kTypeUChar || t == kTypeUShort) return kTypeUInt;
  return t;
}

// 0 = 32 bits, 1 = signed 8, 2 = unsigned 8, 3 = signed 16, 4 = unsigned 16.
int width_form(int32_t t) {
  switch (t) {
    case kTypeChar: return 1;
    case kTypeUChar: return 2;
    case kTypeShort: return 3;
    case kTypeUShort: return 4;
    default: return 0;
  }
}

int32_t pointer_target_size(Compiler& c, int32_t t) { return type_size(c, target_of(c, t)); }

Expr conditional(Compiler& c);
Expr unary(Compiler& c);
Expr expression_raw(Compiler& c);
Expr assignment_raw(Compiler& c);
Expr binary_op(Compiler& c, int32_t op, Expr l, Expr r);

// The address of an lvalue as a value (array decay, `&`).
int32_t address_of(Compiler& c, int32_t lvalue) {
  if (kind_of(c, lvalue) == kNodeDeref) return node_word(c, lvalue, 1);
  return make_node(c, kNodeAddress, lvalue);
}

// `*` applied to an address value: `*&x` is x itself.
int32_t deref(Compiler& c, int32_t address) {
  if (kind_of(c, address) == kNodeAddress) return node_word(c, address, 1);
  return make_node(c, kNodeDeref, address);
}

Expr scale(Compiler& c, Expr index, int32_t size) {
  if (size == 1) return index;
  return binary_op(c, kTokStar, index, int_const(c, size));
}

bool is_integer(int32_t t) { return is_basic_type(t) && t != kTypeFloat; }

// Folds two integer constants. `is_unsigned` (an unsigned operand) makes
// `/` and `%` divide as unsigned numbers, as the instructions would.
Expr fold_int(Compiler& c, int32_t op, int32_t a, int32_t b, bool is_unsigned) {
  uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  int32_t v = 0;
  switch (op) {
    case kTokStar: v = static_cast<int32_t>(ua * ub); break;
    case kTokSlash:
    case kTokPercent:
      if (b == 0) fail(c, kErrDivideByZero);
      if (is_unsigned) {
        v = static_cast<int32_t>(op == kTokSlash ? ua / ub : ua % ub);
      } else if (a == INT32_MIN && b == -1) {
        v = op == kTokSlash ? INT32_MIN : 0;  // wraps like the machine
      } else {
        v = op == kTokSlash ? a / b : a % b;
      }
      break;
    case kTokPlus: v = static_cast<int32_t>(ua + ub); break;
    case kTokMinus: v = static_cast<int32_t>(ua - ub); break;
    case kTokShr:  // logical for unsigned operands, as the shr the code would run
      v = is_unsigned ? static_cast<int32_t>(ua >> (b & 31)) : a >> (b & 31);
      break;
    case kTokShl: v = static_cast<int32_t>(ua << (b & 31)); break;
    case kTokAmp: v = a & b; break;
    case kTokPipe: v = a | b; break;
    case kTokCaret: v = a ^ b; break;
    default: fail(c, kErrInternal);
  }
  return int_const(c, v);
}

// A NaN comes out with the bits the instruction would give at run time.
Expr fold_float(Compiler& c, int32_t op, float a, float b) {
  float r;
  switch (op) {
    case kTokStar: r = a * b; break;
    case kTokSlash: r = a / b; break;
    case kTokPercent: r = std::fmod(a, b); break;
    case kTokPlus: r = a + b; break;
    case kTokMinus: r = a - b; break;
    default: fail(c, kErrType);
  }
  uint32_t bits = float_op_result(float_bits(a), float_bits(b), r);
  std::memcpy(&r, &bits, 4);
  return float_const(c, r);
}

int32_t float_node_for(Compiler& c, int32_t op) {
  switch (op) {
    case kTokStar: return kNodeFMul;
    case kTokSlash: return kNodeFDiv;
    case kTokPercent: return kNodeFMod;
    case kTokPlus: return kNodeFAdd;
    case kTokMinus: return kNodeFSub;
    default: fail(c, kErrType);
  }
}

Expr to_float(Compiler& c, Expr e) {
  if (e.type == kTypeFloat) return e;
  return {make_node(c, kNodeItof, e.node), kTypeFloat};
}

// Binary operators * / % + - >> << & ^ | on two values.
Expr binary_op(Compiler& c, int32_t op, Expr l, Expr r) {
  bool lc = is_const_node(c, l.node), rc = is_const_node(c, r.node);
  bool lp = is_pointer(c, l.type), rp = is_pointer(c, r.type);
  if (lc && rc && !const_is_float(c, l.node) && !const_is_float(c, r.node)) {
    if ((op == kTokPlus || op == kTokMinus) && (lp || rp)) {
      int32_t pt = lp ? l.type : r.type;
      int32_t size = pointer_target_size(c, pt);
      int32_t a = const_value(c, l.node), b = const_value(c, r.node);
      if (lp && !rp) b = static_cast<int32_t>(static_cast<uint32_t>(b) * size);
      if (rp && !lp) a = static_cast<int32_t>(static_cast<uint32_t>(a) * size);
      Expr e = fold_int(c, op, a, b, false);
      if (!(lp && rp)) e.type = pt;
      return e;
    }
    bool is_unsigned = is_unsigned_type(promote(l.type)) || is_unsigned_type(promote(r.type));
    return fold_int(c, op, const_value(c, l.node), const_value(c, r.node), is_unsigned);
  }
  if (lc && rc) return fold_float(c, op, as_float(c, l.node), as_float(c, r.node));
  if (l.type == kTypeFloat || r.type == kTypeFloat) {
    if (!is_basic_type(l.type) || !is_basic_type(r.type)) fail(c, kErrType);
    l = to_float(c, l);
    r = to_float(c, r);
    return {make_node(c, float_node_for(c, op), l.node, r.node), kTypeFloat};
  }
  if (op == kTokPlus || op == kTokStar || op == kTokPipe || op == kTokCaret || op == kTokAmp) {
    int32_t lk = kind_of(c, l.node);
    if (lc || (!rc && (lk == kNodeStaticLoad || lk == kNodeFrameLoad))) std::swap(l, r);
    lp = is_pointer(c, l.type);
    rp = is_pointer(c, r.type);
  }
  if (op == kTokPlus && (lp || rp)) {
    if (lp && rp) fail(c, kErrType);
    Expr& p = lp ? l : r;
    Expr& i = lp ? r : l;
    if (!is_integer(i.type)) fail(c, kErrType);
    Expr scaled = scale(c, i, pointer_target_size(c, p.type));
    if (kind_of(c, p.node) == kNodeAddress && is_const_node(c, scaled.node)) {
      int32_t lv = node_word(c, p.node, 1);
      if (kind_of(c, lv) == kNodeFrameRef) {
        int32_t off = node_word(c, lv, 1) + const_value(c, scaled.node);
        return {make_node(c, kNodeAddress, make_node(c, kNodeFrameRef, off)), p.type};
      }
    }
    int32_t type = p.type;
    if (lp) return {make_node(c, kNodeAdd, p.node, scaled.node), type};
    return {make_node(c, kNodeAdd, scaled.node, p.node), type};
  }
  if (op == kTokMinus && (lp || rp)) {
    if (!lp) fail(c, kErrType);
    if (rp) {
      compatible(c, l.type, r.type);
      int32_t diff = make_node(c, kNodeSub, l.node, r.node);
      int32_t size = pointer_target_size(c, l.type);
      if (size == 1) return {diff, kTypeInt};
      return {make_node(c, kNodeDiv, diff, make_const(c, size)), kTypeInt};
    }
    if (!is_integer(r.type)) fail(c, kErrType);
    Expr scaled = scale(c, r, pointer_target_size(c, l.type));
    return {make_node(c, kNodeSub, l.node, scaled.node), l.type};
  }
  if (!is_integer(l.type) || !is_integer(r.type)) fail(c, kErrType);
  int32_t type = usual_conversion(c, promote(l.type), promote(r.type));
  if ((op == kTokStar || op == kTokSlash) && rc && !const_is_float(c, r.node) &&
      const_value(c, r.node) == 1) {
    return l;
  }
  int32_t kind = op;
  switch (op) {
    case kTokAmp: kind = kNodeAnd; break;
    case kTokPipe: kind = kNodeOr; break;
    case kTokCaret: kind = kNodeXor; break;
    case kTokPlus: kind = kNodeAdd; break;
    case kTokMinus: kind = kNodeSub; break;
    default:
      if (is_unsigned_type(type)) kind = op + 1;
      break;
  }
  return {make_node(c, kind, l.node, r.node), type};
}

// Relational operators: float, signed (both int) or unsigned variants.
Expr relational(Compiler& c, int32_t op, Expr l, Expr r) {
  if (l.type == kTypeFloat || r.type == kTypeFloat) {
    if (!is_basic_type(l.type) || !is_basic_type(r.type)) fail(c, kErrType);
    l = to_float(c, l);
    r = to_float(c, r);
    return {make_node(c, op + 2, l.node, r.node), kTypeInt};
  }
  bool both_int = l.type == kTypeInt && r.type == kTypeInt;
  return {make_node(c, both_int ? op : op + 1, l.node, r.node), kTypeInt};
}

// ---- postfix ----

// member: '.' identifier (and '->' identifier, through a dereference first)
// `.member` on the struct lvalue `s` (the member name is the next token).
Expr member(Compiler& c, Expr s) {
  int32_t k = type_kind(c, s.type);
  if (k != kRecStruct && k != kRecUnion) fail(c, kErrType);
  int32_t saved = c.lex.rename_suffix;
  c.lex.rename_suffix = type_word(c, s.type, 2);
  next_token(c);
  c.lex.rename_suffix = saved;
  if (tok(c) != kTokIdent) fail(c, kErrType);
  const Symbol& m = c.work.symbols[c.lex.global_sym];
  if (m.kind != kSymMember) fail(c, kErrType);
  int32_t offset = m.value, type = m.type;
  next_token(c);
  int32_t lk = kind_of(c, s.node);
  if (lk == kNodeFrameRef) {
    return {make_node(c, kNodeFrameRef, node_word(c, s.node, 1) + offset), type};
  }
  int32_t address = address_of(c, s.node);
  if (offset != 0) address = make_node(c, kNodeAdd, address, make_const(c, offset));
  return {make_node(c, kNodeDeref, address), type};
}

// A call of a built-in's stub with a count other than the built-in's: a
// warning only (with DebugMode the runtime refuses the call; without, the
// built-in reads what lies on the stack, which some programs get away with).
void check_builtin_call(Compiler& c, int32_t sym, int32_t count) {
  auto it = c.back.stub_builtins.find(sym);
  const BuiltinEntry* table = builtin_table();
  if (it == c.back.stub_builtins.end() || !table || it->second < 0 || it->second >= kBuiltinCount)
    return;
  const BuiltinEntry& entry = table[it->second];
  if (entry.argc < 0 || entry.argc == count) return;
  TokenEnd e = token_end(c);
  char text[kMessageTextMax + 1];
  std::snprintf(text, sizeof text, compiler_msg::kWarnArgumentCount, e.path,
                static_cast<int>(e.line), entry.name, static_cast<int>(entry.argc),
                static_cast<int>(count));
  *c.back.warnings += text;
}

// call: postfix '(' [assignment (',' assignment)*] ')'
Expr call(Compiler& c, Expr f) {
  int32_t ret;
  int32_t callee = f.node;
  if (is_function(c, f.type)) {
    ret = target_of(c, f.type);
    if (kind_of(c, callee) == kNodeDeref) callee = node_word(c, callee, 1);
  } else if (is_pointer(c, f.type) && is_function(c, target_of(c, f.type))) {
    ret = target_of(c, target_of(c, f.type));
    callee = to_value(c, f).node;
  } else {
    fail(c, kErrType);
  }
  next_token(c);
  int32_t chain = 0;
  int32_t count = 0;
  while (tok(c) != kTokRParen) {
    Expr a = assignment_expression(c);
    chain = make_node(c, a.node, chain, 0, 0, 2);
    ++count;
    if (tok(c) != kTokComma) break;
    next_token(c);
  }
  expect(c, kTokRParen);
  if (c.back.warnings && kind_of(c, callee) == kNodeFunction)
    check_builtin_call(c, node_word(c, callee, 1), count);
  return {make_node(c, kNodeCall, callee, chain), promote(ret)};
}

// step: lvalue ('++' | '--') | ('++' | '--') unary
// ++ and -- on an lvalue; post selects the postfix nodes.
Expr step(Compiler& c, Expr e, bool increment, bool post) {
  if (!is_lvalue(c, e.node) || !is_scalar_type(c, e.type)) fail(c, kErrVariable);
  int w = width_form(e.type);
  if (w != 0) {
    int32_t base = (w <= 2 ? kNodePostInc8 : kNodePostInc16) + (post ? 0 : 1) + (increment ? 0 : 2);
    return {make_node(c, base, e.node), kTypeInt};
  }
  if (e.type == kTypeFloat) {
    // A float steps by 1.0 (not by one unit of its bit pattern); the postfix
    // value is the stepped value taken back.
    Expr one = float_const(c, 1.0f);
    int32_t op = increment ? kNodeFAdd : kNodeFSub;
    int32_t n = make_node(c, kNodeCompound, e.node, one.node, op);
    if (post) n = make_node(c, increment ? kNodeFSub : kNodeFAdd, n, float_const(c, 1.0f).node);
    return {n, kTypeFloat};
  }
  int32_t amount = is_pointer(c, e.type) ? pointer_target_size(c, e.type) : 1;
  if (!increment) amount = -amount;
  return {make_node(c, post ? kNodePostStep : kNodePreStep, e.node, amount), e.type};
}

// postfix: primary ('[' expression ']' | call | '.' identifier | '->' identifier
//                    | '++' | '--')*
Expr postfix(Compiler& c, Expr e) {
  for (;;) {
    switch (tok(c)) {
      case kTokLBracket: {
        next_token(c);
        Expr i = expression(c);
        expect(c, kTokRBracket);
        Expr sum = binary_op(c, kTokPlus, to_value(c, e), i);
        if (!is_pointer(c, sum.type)) fail(c, kErrType);
        e = {deref(c, sum.node), target_of(c, sum.type)};
        break;
      }
      case kTokLParen: e = call(c, e); break;
      case kTokDot: e = member(c, e); break;
      case kTokArrow: {
        Expr p = to_value(c, e);
        if (!is_pointer(c, p.type)) fail(c, kErrType);
        e = member(c, {deref(c, p.node), target_of(c, p.type)});
        break;
      }
      case kTokInc:
      case kTokDec:
        e = step(c, e, tok(c) == kTokInc, true);
        next_token(c);
        break;
      default:
        if (kind_of(c, e.node) == kNodeFunction) e.type = make_pointer(c, e.type);
        return e;
    }
  }
}

// ---- primary ----

// identifier: a variable, a function, or an undeclared name that is called
// (declared then as a function returning int) or exported by an earlier program
Expr identifier(Compiler& c) {
  int32_t sym = c.lex.sym;
  Symbol& s = c.work.symbols[sym];
  switch (s.kind) {
    case kSymStatic: {
      Expr e{make_node(c, kNodeStaticRef, s.value, sym), s.type};
      next_token(c);
      return e;
    }
    case kSymFrame: {
      Expr e{make_node(c, kNodeFrameRef, s.value), s.type};
      next_token(c);
      return e;
    }
    case kSymFunction: {
      Expr e{make_node(c, kNodeFunction, sym), make_function(c, s.type)};
      next_token(c);
      return e;
    }
    case kSymUndeclared: break;
    default: fail_name(c, kErrUndefined, symbol_name(c, sym));
  }
  // Undeclared: a call declares a function returning int; otherwise only an
  // exported function of an earlier program can be meant.
  int32_t g = c.lex.global_sym;
  Symbol& gs = c.work.symbols[g];
  if (gs.kind != kSymUndeclared && gs.kind != kSymFunction)
    fail_name(c, kErrUndefined, symbol_name(c, g));
  if (gs.kind == kSymUndeclared) {
    next_token(c);
    if (tok(c) == kTokLParen) {
      gs.type = kTypeInt;
    } else {
      const ExportEntry* x = find_export(symbol_name(c, g));
      if (!x) fail_name(c, kErrUndefined, symbol_name(c, g));
      gs.type = static_cast<int32_t>(x->type);
    }
    gs.kind = kSymFunction;
    gs.value = new_label(c);
  } else {
    next_token(c);
  }
  return {make_node(c, kNodeFunction, g), make_function(c, gs.type)};
}

// string-literal: string+ (adjacent strings joined)
Expr string_literal(Compiler& c) {
  int32_t start = c.lex.string_start;
  for (;;) {
    c.lex.join_string = true;
    next_token(c);
    if (tok(c) != kTokString) break;
  }
  c.lex.join_string = false;
  int32_t length = c.lex.string_end - start;
  if (tok(c) == kTokString) length = c.lex.string_end - start;
  return {make_node(c, kNodeString, start, length), make_array(c, kTypeChar, length)};
}

// primary: identifier | number | string-literal | '(' expression ')'
Expr primary(Compiler& c) {
  switch (tok(c)) {
    case kTokIdent: return identifier(c);
    case kTokNumber: {
      Expr e{make_const(c, static_cast<int32_t>(c.lex.value), c.lex.is_float),
             c.lex.is_float ? kTypeFloat : kTypeInt};
      next_token(c);
      return e;
    }
    case kTokString: return string_literal(c);
    case kTokLParen: {
      next_token(c);
      Expr e = expression_raw(c);
      expect(c, kTokRParen);
      return e;
    }
    default: fail(c, kErrExpression);
  }
}

// ---- unary ----

// The rest of "( expression )" after the parenthesis, with its postfix operators.
Expr expression_in_parens(Compiler& c) {
  Expr e = expression_raw(c);
  expect(c, kTokRParen);
  return postfix(c, e);
}

// cast: '(' type-name ')' unary (the type name already read)
Expr cast(Compiler& c, int32_t type) {
  Expr e = to_value(c, unary(c));
  if (is_basic_type(type) && is_basic_type(e.type)) {
    if (e.type == kTypeFloat && type != kTypeFloat) {
      if (is_const_node(c, e.node))
        return {make_const(c, static_cast<int32_t>(const_float(c, e.node))), type};
      return {make_node(c, kNodeFtoi, e.node), type};
    }
    if (e.type != kTypeFloat && type == kTypeFloat) {
      if (is_const_node(c, e.node))
        return float_const(c, static_cast<float>(const_value(c, e.node)));
      return {make_node(c, kNodeItof, e.node), type};
    }
  }
  return {e.node, type};
}

// sizeof ( type-name ) | sizeof unary-expression: no code for the operand.
Expr size_of(Compiler& c) {
  next_token(c);
  int32_t type;
  if (tok(c) == kTokLParen) {
    next_token(c);
    if (starts_type(c)) {
      type = type_name(c);
      expect(c, kTokRParen);
    } else {
      Expr e = expression_in_parens(c);
      type = e.type;
    }
  } else {
    type = unary(c).type;
  }
  return int_const(c, type_size(c, type));
}

// unary: ('!' | '~' | '-' | '*' | '&' | '++' | '--') unary | sizeof
//      | '(' type-name ')' unary | postfix
Expr unary(Compiler& c) {
  NestGuard guard(c);
  int32_t t = tok(c);
  switch (t) {
    case kTokNot: {
      next_token(c);
      Expr e = to_value(c, unary(c));
      return {make_node(c, kNodeLogNot, e.node), e.type};
    }
    case kTokTilde: {
      next_token(c);
      Expr e = to_value(c, unary(c));
      if (!is_basic_type(e.type)) fail(c, kErrType);
      if (is_const_node(c, e.node))
        return {make_const(c, ~const_value(c, e.node), const_is_float(c, e.node)), e.type};
      return {make_node(c, kNodeBitNot, e.node), e.type};
    }
    case kTokMinus: {
      next_token(c);
      Expr e = to_value(c, unary(c));
      if (!is_basic_type(e.type)) fail(c, kErrType);
      if (is_const_node(c, e.node)) {
        if (const_is_float(c, e.node)) {
          return {make_const(c,
                             static_cast<int32_t>(static_cast<uint32_t>(const_value(c, e.node)) ^
                                                  0x80000000u),
                             true),
                  e.type};
        }
        return {
            make_const(c, static_cast<int32_t>(0u - static_cast<uint32_t>(const_value(c, e.node)))),
            e.type};
      }
      return {make_node(c, e.type == kTypeFloat ? kNodeFNeg : kNodeNeg, e.node), e.type};
    }
    case kTokStar: {
      next_token(c);
      Expr e = to_value(c, unary(c));
      int32_t type;
      if (is_pointer(c, e.type)) {
        type = target_of(c, e.type);
      } else if (e.type == kTypeInt || e.type == kTypeUInt || e.type == kTypeShort ||
                 e.type == kTypeUShort) {
        type = kTypeChar;
      } else {
        fail(c, kErrType);
      }
      return {deref(c, e.node), type};
    }
    case kTokAmp: {
      next_token(c);
      Expr e = unary(c);
      int32_t k = kind_of(c, e.node);
      if (k == kNodeStaticRef || k == kNodeFrameRef)
        return {make_node(c, kNodeAddress, e.node), make_pointer(c, e.type)};
      if (k == kNodeFunction) return {e.node, e.type};
      if (k == kNodeDeref) return {node_word(c, e.node, 1), make_pointer(c, e.type)};
      fail(c, kErrVariable);
    }
    case kTokInc:
    case kTokDec: {
      next_token(c);
      return step(c, unary(c), t == kTokInc, false);
    }
    case kTokSizeof: return size_of(c);
    case kTokLParen: {
      // ( type-name ) unary-expression | ( expression ) postfix...
      next_token(c);
      if (!starts_type(c)) return expression_in_parens(c);
      int32_t type = type_name(c);
      expect(c, kTokRParen);
      return cast(c, type);
    }
    default: break;
  }
  return postfix(c, primary(c));
}

// ---- binary levels ----

// The precedence level of a binary operator, from `||` (0) to `*` (9); -1
// for any other token.
int binary_level_of(int32_t t) {
  switch (t) {
    case kTokOrOr: return 0;
    case kTokAndAnd: return 1;
    case kTokPipe: return 2;
    case kTokCaret: return 3;
    case kTokAmp: return 4;
    case kTokEq:
    case kTokNe: return 5;
    case kTokGt:
    case kTokGe:
    case kTokLt:
    case kTokLe: return 6;
    case kTokShr:
    case kTokShl: return 7;
    case kTokPlus:
    case kTokMinus: return 8;
    case kTokStar:
    case kTokSlash:
    case kTokPercent: return 9;
    default: return -1;
  }
}
constexpr int kRelationalLevel = 6;

// binary: unary (binary-op binary)*, by precedence from '||' up to '*' '/' '%'
// The operators of `level` and above, all left-associative: a unary
// expression, then each operator with its right operand parsed one level
// higher. One call per operand rather than one per level, with the same
// trees and the same order of work as a function per level.
Expr binary_level(Compiler& c, int level) {
  Expr l = unary(c);
  for (;;) {
    int op_level = binary_level_of(tok(c));
    if (op_level < level) return l;
    int32_t op = tok(c);
    next_token(c);
    l = to_value(c, l);
    Expr r = to_value(c, binary_level(c, op_level + 1));
    if (op == kTokOrOr || op == kTokAndAnd || op == kTokEq || op == kTokNe) {
      l = {make_node(c, op, l.node, r.node), kTypeInt};
    } else if (op_level == kRelationalLevel) {
      l = relational(c, op, l, r);
    } else {
      l = binary_op(c, op, l, r);
    }
  }
}

// conditional: logical-or ['?' assignment-expression ':' conditional]
Expr conditional(Compiler& c) {
  Expr cond = binary_level(c, 0);
  if (tok(c) != kTokQuestion) return cond;
  NestGuard guard(c);
  cond = to_value(c, cond);
  next_token(c);
  Expr a = to_value(c, assignment_raw(c));
  expect(c, kTokColon);
  Expr b = to_value(c, conditional(c));
  if (is_const_node(c, cond.node)) return const_value(c, cond.node) != 0 ? a : b;
  int32_t type =
      (b.type == kTypeInt || (a.type != kTypeInt && b.type == kTypeUInt)) ? a.type : b.type;
  return {make_node(c, kNodeCond, cond.node, a.node, b.node), type};
}

int32_t assign_kind(int32_t type) {
  switch (type) {
    case kTypeChar: return 70;
    case kTypeUChar: return 71;
    case kTypeShort: return 72;
    case kTypeUShort: return 73;
    default: return 69;
  }
}

// The `l op= r` of an assignment, l an lvalue: the arithmetic of op on l's type.
Expr compound_assign(Compiler& c, int32_t op, Expr l, Expr r) {
  if (!is_basic_type(r.type)) fail(c, kErrType);
  if (l.type == kTypeFloat) {
    r = to_float(c, r);
    return {make_node(c, kNodeCompound, l.node, r.node, float_node_for(c, op)), kTypeFloat};
  }
  if (r.type == kTypeFloat) r = {make_node(c, kNodeFtoi, r.node), kTypeInt};
  int32_t kind = kNodeCompound;
  switch (l.type) {
    case kTypeChar: kind = 75; break;
    case kTypeUChar: kind = 76; break;
    case kTypeShort: kind = 77; break;
    case kTypeUShort: kind = 78; break;
    default: break;
  }
  int32_t opnode;
  if (is_pointer(c, l.type)) {
    if (op != kTokPlus && op != kTokMinus) fail(c, kErrType);
    r = scale(c, r, pointer_target_size(c, l.type));
  }
  bool uns = is_unsigned_type(l.type) || is_unsigned_type(r.type);
  switch (op) {
    case kTokAmp: opnode = kNodeAnd; break;
    case kTokPipe: opnode = kNodeOr; break;
    case kTokCaret: opnode = kNodeXor; break;
    case kTokPlus: opnode = kNodeAdd; break;
    case kTokMinus: opnode = kNodeSub; break;
    case kTokShr: opnode = uns ? kNodeShr : kNodeSar; break;
    default: opnode = uns ? op + 1 : op; break;
  }
  int32_t type = kind == kNodeCompound ? l.type : kTypeInt;
  if (kind == 76 || kind == 78) type = kTypeUInt;
  return {make_node(c, kind, l.node, r.node, opnode), type};
}

// assignment: conditional [('=' | assign-op) assignment]
Expr assignment_raw(Compiler& c) {
  NestGuard guard(c);
  Expr l = conditional(c);
  int32_t t = tok(c);
  bool compound = t > kCompoundAssign && t != kTokAssign;
  if (t != kTokAssign && !compound) return l;
  if (!is_lvalue(c, l.node) || !is_scalar_type(c, l.type)) fail(c, kErrVariable);
  next_token(c);
  Expr r = to_value(c, assignment_raw(c));
  if (compound) return compound_assign(c, t - kCompoundAssign, l, r);
  if (l.type == kTypeFloat && r.type != kTypeFloat) r = to_float(c, r);
  if (l.type != kTypeFloat && r.type == kTypeFloat) r = {make_node(c, kNodeFtoi, r.node), kTypeInt};
  int32_t kind = assign_kind(l.type);
  int32_t type = kind == 69 ? l.type : (kind == 71 || kind == 73) ? kTypeUInt : kTypeInt;
  return {make_node(c, kind, l.node, r.node), type};
}

// expression: assignment (',' assignment)*
Expr expression_raw(Compiler& c) {
  Expr e = assignment_raw(c);
  while (tok(c) == kTokComma) {
    next_token(c);
    Expr l = to_value(c, e);
    Expr r = to_value(c, assignment_raw(c));
    e = {make_node(c, kNodeComma, l.node, r.node), r.type};
  }
  return e;
}

}  // namespace

float const_float(const Compiler& c, int32_t node) {
  float f;
  uint32_t bits = static_cast<uint32_t>(c.heap.words[node + 1]);
  std::memcpy(&f, &bits, 4);
  return f;
}

Expr to_value(Compiler& c, Expr e) {
  int32_t k = type_kind(c, e.type);
  bool lv = is_lvalue(c, e.node);
  if (k == kRecArray) {
    int32_t pointer = make_pointer(c, type_word(c, e.type, 1));
    return {lv ? address_of(c, e.node) : e.node, pointer};
  }
  if (k == kRecStruct || k == kRecUnion) fail(c, kErrType);
  if (k == kRecFunction) {
    if (lv) return {address_of(c, e.node), make_pointer(c, e.type)};
    return e;
  }
  if (!lv) return {e.node, promote(e.type)};
  int32_t base = kind_of(c, e.node) == kNodeStaticRef  ? kNodeStaticLoad
                 : kind_of(c, e.node) == kNodeFrameRef ? kNodeFrameLoad
                                                       : kNodeIndLoad;
  int32_t kind = base + width_form(e.type);
  int32_t n = e.node;
  int32_t load;
  if (base == kNodeStaticLoad) {
    load = make_node(c, kind, node_word(c, n, 1), node_word(c, n, 2));
  } else {
    load = make_node(c, kind, node_word(c, n, 1));
  }
  return {load, promote(e.type)};
}

// expression, as a value
Expr expression(Compiler& c) { return to_value(c, expression_raw(c)); }
// assignment, as a value
Expr assignment_expression(Compiler& c) { return to_value(c, assignment_raw(c)); }

// constant-expression: conditional, folded to a constant
Expr constant_expression(Compiler& c) {
  Expr e = to_value(c, conditional(c));
  if (!is_const_node(c, e.node)) fail(c, kErrConstant);
  return e;
}

// constant-expression, as an int (a float constant truncated)
int32_t constant_int(Compiler& c) {
  Expr e = constant_expression(c);
  if (const_is_float(c, e.node)) return static_cast<int32_t>(const_float(c, e.node));
  return const_value(c, e.node);
}

}  // namespace zav::cc
