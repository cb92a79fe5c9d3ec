// Expressions: parsing into typed trees, conversions and constant folding.
#pragma once

#include <cstdint>

#include "compiler.h"

namespace zav::cc {

// A parsed expression: its tree in the node heap and its type.
struct Expr {
  int32_t node;
  int32_t type;
};

// expression: assignment-expression (',' assignment-expression)*, as a value.
Expr expression(Compiler& c);
// assignment-expression, as a value.
Expr assignment_expression(Compiler& c);
// A constant expression: error 11 unless it folds to a constant. A floating
// constant is truncated to an integer where `as_int` asks for one.
Expr constant_expression(Compiler& c);
int32_t constant_int(Compiler& c);

// An lvalue converted to its value (loads, array decay, promotions).
Expr to_value(Compiler& c, Expr e);

inline bool is_const_node(const Compiler& c, int32_t node) { return c.heap.words[node] == 13; }
float const_float(const Compiler& c, int32_t node);

}  // namespace zav::cc
