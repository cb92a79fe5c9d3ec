// Statements and control flow.
//
// Compiles the statements of a function body into instructions and internal
// labels. Loops and `switch` keep their break and continue labels in the
// back-end state, saved and restored around each nested construct. A
// `return` only marks a pending jump to the function's exit: it is emitted
// when the next statement starts, so a `return` right before the closing
// brace costs nothing. A `switch` is a chain of comparisons threaded
// between the case bodies; a failed comparison jumps to the next group.
#include "stmt.h"

#include <vector>

#include "codegen.h"
#include "decl.h"
#include "emit.h"
#include "expr.h"
#include "lexer.h"
#include "listing.h"
#include "messages.h"
#include "source.h"
#include "symbols.h"
#include "vm/opcodes.h"

namespace zav::cc {
namespace {

constexpr int kMaxStatementNesting = 256;

int32_t tok(const Compiler& c) { return c.lex.token; }

void finish_pending_return(Compiler& c) {
  Back& b = c.back;
  if (!b.pending_return) return;
  bind_top(c, 0);
  jump(c, b.exit_label);
  b.pending_return = false;
}

// An expression whose tree is released once its code is out.
void expression_statement(Compiler& c) {
  HeapMarks marks = heap_marks(c);
  Expr e = expression(c);
  gen_statement_expr(c, e.node);
  restore_heap_marks(c, marks);
}

void condition(Compiler& c, bool sense, int32_t label) {
  HeapMarks marks = heap_marks(c);
  Expr e = expression(c);
  gen_condition(c, e.node, sense, label);
  restore_heap_marks(c, marks);
}

// Break and continue targets and switch state of the enclosing construct.
struct Saved {
  int32_t brk, cont, test, dflt, reg;
  bool in_switch;
};
Saved save_targets(const Back& b) {
  return {b.break_label,    b.continue_label, b.switch_test,
          b.switch_default, b.switch_reg,     b.in_switch};
}
void restore_targets(Back& b, const Saved& s) {
  b.break_label = s.brk;
  b.continue_label = s.cont;
  b.switch_test = s.test;
  b.switch_default = s.dflt;
  b.switch_reg = s.reg;
  b.in_switch = s.in_switch;
}

// if '(' expression ')' statement [else statement]
void if_statement(Compiler& c) {
  next_token(c);
  expect(c, kTokLParen);
  int32_t skip = new_label(c);
  condition(c, false, skip);
  expect(c, kTokRParen);
  statement(c);
  finish_pending_return(c);
  if (tok(c) != kTokElse) {
    define_label(c, skip);
    return;
  }
  next_token(c);
  int32_t end = 0;
  if (c.back.reachable) {
    end = new_label(c);
    jump(c, end);
  }
  define_label(c, skip);
  statement(c);
  finish_pending_return(c);
  if (end) define_label(c, end);
}

// while '(' expression ')' statement
void while_statement(Compiler& c) {
  Back& b = c.back;
  next_token(c);
  int32_t brk = new_label(c);
  int32_t top = label_here(c);
  expect(c, kTokLParen);
  HeapMarks marks = heap_marks(c);
  Expr e = expression(c);
  expect(c, kTokRParen);
  if (tok(c) == kTokSemicolon) {
    gen_condition(c, e.node, true, top);
    restore_heap_marks(c, marks);
    next_token(c);
  } else {
    gen_condition(c, e.node, false, brk);
    restore_heap_marks(c, marks);
    Saved s = save_targets(b);
    b.break_label = brk;
    b.continue_label = top;
    statement(c);
    finish_pending_return(c);
    if (b.reachable) jump(c, top);
    restore_targets(b, s);
  }
  define_label(c, brk);
}

// do statement while '(' expression ')' ';'
void do_statement(Compiler& c) {
  Back& b = c.back;
  next_token(c);
  int32_t brk = new_label(c), cont = new_label(c);
  int32_t top = label_here(c);
  Saved s = save_targets(b);
  b.break_label = brk;
  b.continue_label = cont;
  statement(c);
  finish_pending_return(c);
  restore_targets(b, s);
  define_label(c, cont);
  expect(c, kTokWhile);
  expect(c, kTokLParen);
  condition(c, true, top);
  expect(c, kTokRParen);
  expect(c, kTokSemicolon);
  define_label(c, brk);
}

// for '(' [expression] ';' [expression] ';' [expression] ')' statement
void for_statement(Compiler& c) {
  Back& b = c.back;
  next_token(c);
  int32_t brk = new_label(c);
  expect(c, kTokLParen);
  if (tok(c) != kTokSemicolon) expression_statement(c);
  expect(c, kTokSemicolon);
  int32_t top = label_here(c);
  if (tok(c) != kTokSemicolon) condition(c, false, brk);
  expect(c, kTokSemicolon);
  Saved s = save_targets(b);
  b.break_label = brk;
  if (tok(c) == kTokRParen) {
    next_token(c);
    b.continue_label = top;
    statement(c);
    finish_pending_return(c);
  } else {
    // The step's tree stays in the heap until after the body. It is not
    // released afterwards: the body may have declared locals whose types lie
    // below it, and the next function's parameter list frees it all.
    int32_t cont = new_label(c);
    Expr step = expression(c);
    expect(c, kTokRParen);
    b.continue_label = cont;
    statement(c);
    finish_pending_return(c);
    define_label(c, cont);
    gen_statement_expr(c, step.node);
  }
  restore_targets(b, s);
  jump(c, top);
  define_label(c, brk);
}

// switch '(' expression ')' statement
void switch_statement(Compiler& c) {
  Back& b = c.back;
  next_token(c);
  Saved s = save_targets(b);
  int32_t brk = new_label(c);
  b.break_label = brk;
  b.switch_test = 0;
  b.switch_default = 0;
  b.in_switch = true;
  expect(c, kTokLParen);
  expression_statement(c);
  b.switch_reg = b.regs.last_physical;
  expect(c, kTokRParen);
  b.reachable = false;
  statement(c);
  finish_pending_return(c);
  if (b.switch_default) {
    int32_t after = 0;
    if (b.reachable) {
      after = new_label(c);
      jump(c, after);
    }
    define_label(c, b.switch_test);
    jump(c, b.switch_default);
    if (after) define_label(c, after);
  } else if (b.switch_test) {
    define_label(c, b.switch_test);
  }
  define_label(c, brk);
  restore_targets(b, s);
}

void compare_case(Compiler& c, int32_t value) {
  int r = c.back.switch_reg;
  emit_rr_imm(c, OP_CMPI, r, r, static_cast<uint32_t>(value));
  listing(c, "\tcmp\t\tr%d, $%d\n", r, value);
}

// case constant ':' (case constant ':')* statement
void case_group(Compiler& c) {
  Back& b = c.back;
  if (!b.in_switch) fail(c, kErrSyntax);
  std::vector<int32_t> values;
  while (tok(c) == kTokCase) {
    next_token(c);
    HeapMarks marks = heap_marks(c);
    values.push_back(constant_int(c));
    restore_heap_marks(c, marks);
    expect(c, kTokColon);
  }
  int32_t body = new_label(c);
  if (b.reachable) jump(c, body);
  if (b.switch_test) define_label(c, b.switch_test);
  for (size_t i = values.size() - 1; i >= 1; --i) {
    compare_case(c, values[i]);
    emit_jump(c, OP_JE, body);
  }
  compare_case(c, values[0]);
  b.switch_test = new_label(c);
  emit_jump(c, OP_JNE, b.switch_test);
  define_label(c, body);
  statement(c);
}

// default ':' statement
void default_label(Compiler& c) {
  Back& b = c.back;
  if (!b.in_switch || b.switch_default) fail(c, kErrSyntax);
  next_token(c);
  expect(c, kTokColon);
  if (!b.switch_test) {
    b.switch_test = new_label(c);
    jump(c, b.switch_test);
  }
  b.switch_default = label_here(c);
  statement(c);
}

// identifier ':' statement
void labelled_statement(Compiler& c) {
  Symbol& s = c.work.symbols[c.lex.global_sym];
  if (s.kind == kSymLabelPending) {
    define_label(c, s.value);
  } else if (s.kind == kSymUndeclared) {
    s.value = label_here(c);
  } else {
    fail(c, kErrType);
  }
  s.kind = kSymLabel;
  next_token(c);
  next_token(c);  // the ':'
  statement(c);
}

// goto identifier ';'
void goto_statement(Compiler& c) {
  next_token(c);
  if (tok(c) != kTokIdent) fail(c, kErrSyntax);
  Symbol& s = c.work.symbols[c.lex.global_sym];
  if (s.kind == kSymUndeclared) {
    s.kind = kSymLabelPending;
    s.value = new_label(c);
  } else if (s.kind != kSymLabel && s.kind != kSymLabelPending) {
    fail(c, kErrSyntax);
  }
  jump(c, s.value);
  next_token(c);
  expect(c, kTokSemicolon);
}

// return [expression] ';'
void return_statement(Compiler& c) {
  Back& b = c.back;
  next_token(c);
  if (tok(c) != kTokSemicolon) {
    expression_statement(c);
  } else {
    reset_registers(c);  // no value: nothing to move into r0
  }
  expect(c, kTokSemicolon);
  b.pending_return = true;
  b.reachable = false;
}

void jump_statement(Compiler& c, int32_t label) {
  if (label == 0) fail(c, kErrSyntax);  // break or continue outside a loop
  jump(c, label);
  next_token(c);
  expect(c, kTokSemicolon);
}

bool is_label(Compiler& c) {
  if (tok(c) != kTokIdent) return false;
  return skip_blanks(c) == ':';
}

bool starts_declaration(Compiler& c) {
  int32_t t = tok(c);
  return t == kTokExtern || t == kTokTypedef || t == kTokStatic || starts_type(c);
}

}  // namespace

void statement(Compiler& c) {
  static thread_local int depth = 0;
  if (tok(c) == kTokSemicolon) {
    next_token(c);
    return;
  }
  finish_pending_return(c);
  note_line(c);
  if (depth >= kMaxStatementNesting) fail(c, kErrSyntax);
  struct Depth {
    int& d;
    explicit Depth(int& dd) : d(dd) { ++d; }
    ~Depth() { --d; }
  } guard(depth);
  Back& b = c.back;
  switch (tok(c)) {
    case kTokLBrace:
      next_token(c);
      while (tok(c) != kTokRBrace) {
        statement(c);
        finish_pending_return(c);
      }
      next_token(c);
      return;
    case kTokCase: case_group(c); return;
    case kTokDefault: default_label(c); return;
    case kTokIf: if_statement(c); return;
    case kTokWhile: while_statement(c); return;
    case kTokDo: do_statement(c); return;
    case kTokFor: for_statement(c); return;
    case kTokSwitch: switch_statement(c); return;
    case kTokBreak: jump_statement(c, b.break_label); return;
    case kTokContinue: jump_statement(c, b.continue_label); return;
    case kTokGoto: goto_statement(c); return;
    case kTokReturn: return_statement(c); return;
    default: break;
  }
  if (is_label(c)) {
    labelled_statement(c);
    return;
  }
  if (starts_declaration(c)) {
    c.state = kStateLocal;
    declaration(c);
    c.state = kStateBody;
    next_token(c);
    return;
  }
  expression_statement(c);
  expect(c, kTokSemicolon);
}

void function_body(Compiler& c) {
  while (tok(c) != kTokRBrace) statement(c);
}

}  // namespace zav::cc
