// Declarations: the top of the parser.
//
// A unit is a sequence of declarations. Each one has an optional storage
// class, a type specifier and declarators; the compiler state says what a
// declared name becomes (a static variable, a frame variable, a struct or
// union member, a typedef, a retyped old-style parameter). Function
// definitions get `enter`/`leave` around their statements, with the frame
// size patched in once the body is known; a declaration after `#trap` becomes
// a built-in stub. Static variables are placed downwards from the image end,
// `extern` ones in the external-data area shared by all programs.
#include "decl.h"

#include <cstring>
#include <string>
#include <vector>

#include "codegen.h"
#include "emit.h"
#include "expr.h"
#include "lexer.h"
#include "link.h"
#include "listing.h"
#include "messages.h"
#include "source.h"
#include "stmt.h"
#include "symbols.h"
#include "vm/opcodes.h"
#include "vm/program.h"

namespace zav::cc {
namespace {

// Bounds the recursion of declarator_ops through parenthesised declarators: a declarator nested
// more than 64 levels deep fails with kErrDeclaration instead of recursing without limit.
constexpr int kMaxDeclaratorNesting = 64;

int32_t tok(const Compiler& c) { return c.lex.token; }
Symbol& sym_at(Compiler& c, int32_t s) { return c.work.symbols[s]; }

// Every state outside the global set counts as a function state, kStateOldParams included.
bool in_function_state(int32_t s) { return !is_global_state(s); }

// The local entry of the identifier just scanned (it may have been scanned
// before the state switched to a function state).
int32_t local_entry(Compiler& c) {
  // Looks the lexer's current name up again as a local, from its text, hash and global entry.
  return lookup_local(c, {c.lex.ident, static_cast<size_t>(c.lex.ident_len)}, c.lex.hash,
                      c.lex.global_sym);
}

// A name scanned with a struct's renaming suffix that is not declared under
// it: the same name without the suffix (tags and typedefs of outer scopes).
int32_t without_suffix(Compiler& c, int32_t sym) {
  // The suffix is stripped only while a struct body is being read and the suffixed name is still
  // undeclared; any other entry is returned unchanged.
  if (c.lex.rename_suffix == 0 || sym_at(c, sym).kind != kSymUndeclared) return sym;
  std::string name = symbol_name(c, sym);
  // With rename_suffix 3 the suffix is "_3", so "node_3" is looked up as "node".
  std::string suffix(1, '_');  // not "_" + ...: a false -Wrestrict warning at -O3
  suffix += std::to_string(c.lex.rename_suffix);
  // The name must be longer than the suffix, so a name that is the suffix alone, such as "_3", is
  // never stripped to an empty name.
  if (name.size() <= suffix.size() ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return sym;
  }
  // A negative lookup result means the plain name is not stored, and the suffixed entry is kept.
  int32_t plain = lookup_global(c, std::string_view(name).substr(0, name.size() - suffix.size()));
  return plain >= 0 ? plain : sym;
}

// The current entry decides first. Only an undeclared one falls back to the global entry with the
// suffix stripped. Any other declared kind, such as a local variable of the same name, hides an
// outer typedef.
bool is_typedef_name(Compiler& c) {
  if (tok(c) != kTokIdent) return false;
  if (sym_at(c, c.lex.sym).kind == kSymTypedef) return true;
  if (sym_at(c, c.lex.sym).kind != kSymUndeclared) return false;
  int32_t g = without_suffix(c, c.lex.global_sym);
  return sym_at(c, g).kind == kSymTypedef;
}

// Follows the same order as is_typedef_name and is used only after it returned true.
int32_t typedef_type(Compiler& c) {
  if (sym_at(c, c.lex.sym).kind == kSymTypedef) return sym_at(c, c.lex.sym).type;
  return sym_at(c, without_suffix(c, c.lex.global_sym)).type;
}

// Records for pointers to basic types and functions returning them are made
// once, permanently, so thousands of declarations do not fill the heap.
int32_t cached_record(Compiler& c, int32_t target, bool function) {
  // The caches index by -target - 1, which maps the seven basic codes -1..-7 to slots 0..6.
  static_assert(kTypeFloat == -7);
  // Records are cached only in these top-level states. In any other state a fresh record is made
  // each time and nothing is stored in the cache.
  bool permanent = c.state == kStateDeclaration || c.state == kStateStruct ||
                   c.state == kStateUnion || c.state == kStateTypedef;
  if (!is_basic_type(target) || !permanent) {
    return function ? make_function(c, target) : make_pointer(c, target);
  }
  // For example, a pointer to char (-3) uses pointer slot 2. Permanent records start at heap word
  // 1, so a slot value of 0 can only mean the record is not made yet.
  int32_t& slot = (function ? c.back.function_cache : c.back.pointer_cache)[-target - 1];
  if (slot == 0) slot = function ? make_function(c, target) : make_pointer(c, target);
  return slot;
}

// ---- type specifiers ----

int32_t struct_specifier(Compiler& c);

// type-specifier: [unsigned|signed] (char | short [int] | int | long [int])
//               | float | struct-or-union-specifier | typedef-name
// Returns 0 in a function body when no type is there.
int32_t type_specifier(Compiler& c) {
  switch (tok(c)) {
    case kTokUnsigned:
    // A sign may stand alone or come before char, short [int], long [int] or int. For example,
    // "unsigned long int" gives kTypeUInt and "signed" alone gives kTypeInt.
    case kTokSigned: {
      bool uns = tok(c) == kTokUnsigned;
      next_token(c);
      if (tok(c) == kTokChar) {
        next_token(c);
        return uns ? kTypeUChar : kTypeChar;
      }
      if (tok(c) == kTokShort) {
        next_token(c);
        if (tok(c) == kTokInt) next_token(c);
        return uns ? kTypeUShort : kTypeShort;
      }
      if (tok(c) == kTokLong) {
        next_token(c);
        if (tok(c) == kTokInt) next_token(c);
      } else if (tok(c) == kTokInt) {
        next_token(c);
      }
      return uns ? kTypeUInt : kTypeInt;
    }
    case kTokInt: next_token(c); return kTypeInt;
    // Without a sign, long means the same as int; a trailing int is consumed.
    case kTokLong:
    case kTokShort: {
      int32_t t = tok(c) == kTokLong ? kTypeInt : kTypeShort;
      next_token(c);
      if (tok(c) == kTokInt) next_token(c);
      return t;
    }
    case kTokChar: next_token(c); return kTypeChar;
    case kTokFloat: next_token(c); return kTypeFloat;
    case kTokStruct:
    case kTokUnion: return struct_specifier(c);
    default: break;
  }
  if (is_typedef_name(c)) {
    int32_t t = typedef_type(c);
    next_token(c);
    return t;
  }
  // When no type is there, kStateLocal yields 0, so the caller can tell that no declaration starts
  // here. Every other state takes an implicit int, as in an old-style "f(a) { ... }".
  return c.state == kStateLocal ? 0 : kTypeInt;
}

// struct-or-union-specifier: (struct|union) [tag] ['{' member-declaration* '}']
int32_t struct_specifier(Compiler& c) {
  // next_struct_number is called before the tag is read, so it runs for references to an existing
  // tag as well as for new bodies.
  int32_t kind = tok(c);  // kTokStruct / kTokUnion equal the record kinds
  int32_t number = next_struct_number(c);
  next_token(c);
  int32_t tag = -1;
  if (tok(c) == kTokIdent) {
    tag = c.lex.global_sym;
    next_token(c);
    // A tag without '{' refers to an existing one. An undeclared name reports kErrUndefined with
    // the name, and a name of another kind reports kErrType.
    if (tok(c) != kTokLBrace) {
      tag = without_suffix(c, tag);
      const Symbol& t = sym_at(c, tag);
      if (t.kind == kSymUndeclared) fail_name(c, kErrUndefined, symbol_name(c, tag));
      if (t.kind != kSymTag) fail(c, kErrType);
      return t.type;
    }
    // A tag followed by '{' is a definition, so the tag must still be undeclared; defining the
    // same tag twice fails.
    if (sym_at(c, tag).kind != kSymUndeclared) fail(c, kErrDeclaration);
  } else if (tok(c) != kTokLBrace) {
    fail(c, kErrDeclaration);
  }
  Back& b = c.back;
  // The saved state, suffix and running size are put back at the end, so a struct body nested in a
  // member declaration leaves the outer body's size where it was.
  int32_t saved_state = c.state, saved_suffix = c.lex.rename_suffix, saved_size = b.struct_size;
  bool top = !in_function_state(c.state);
  c.state = kind == kTokStruct ? (top ? kStateStruct : kStateLocalStruct)
                               : (top ? kStateUnion : kStateLocalUnion);
  // A tagged record is made before the members, with size -1 and the tag bound to it, so members
  // can point to their own struct. An untagged record is made only after the members, with its
  // final size.
  int32_t record = 0;
  if (tag >= 0) {
    record = make_struct(c, kind, -1, number);
    sym_at(c, tag) = Symbol{sym_at(c, tag).name, kSymTag, record, 0};
  }
  b.struct_size = 0;
  // Member names are scanned with this struct's number appended, so equal member names in
  // different structs get separate entries.
  c.lex.rename_suffix = number;
  next_token(c);
  while (tok(c) != kTokRBrace) {
    declaration(c);
    if (tok(c) != kTokSemicolon)
      fail_after_previous(c, kErrDeclaration, compiler_msg::kSemicolonMissing);
    next_token(c);
  }
  int32_t size = b.struct_size;
  if (record) {
    // Word 1 of the struct record is its size; it is filled in here now that it is known.
    c.heap.words[record + 1] = size;
  } else {
    record = make_struct(c, kind, size, number);
  }
  c.lex.rename_suffix = saved_suffix;
  c.state = saved_state;
  b.struct_size = saved_size;
  // Moves past the closing '}'.
  next_token(c);
  return record;
}

// ---- declarators ----

enum OpKind { kOpPointer, kOpArray, kOpFunction };
// One derivation step of a declarator; count is used only by arrays.
struct TypeOp {
  OpKind kind;
  int32_t count;
};

// sym stays -1 for an abstract declarator; type is set by declarator().
struct Declarator {
  int32_t sym = -1;
  int32_t type = 0;
  int32_t params = -1;  // parameters of the function suffix next to the name; -1 none
};

int32_t parameter_list(Compiler& c);

// declarator: '*'* ( identifier | '(' declarator ')' ) ( '[' [constant] ']' | '(' parameters ')' )*
void declarator_ops(Compiler& c, std::vector<TypeOp>& ops, Declarator& d, bool abstract,
                    int depth) {
  if (depth > kMaxDeclaratorNesting) fail(c, kErrDeclaration);
  int stars = 0;
  while (tok(c) == kTokStar) {
    ++stars;
    next_token(c);
  }
  // inner holds the steps of a parenthesised inner declarator; suffixes holds the '[...]' and
  // '(...)' steps that follow the name or group.
  std::vector<TypeOp> inner, suffixes;
  bool open_params = false;  // an abstract "(" that was a parameter list
  if (tok(c) == kTokLParen) {
    next_token(c);
    // In an abstract declarator, '(' followed by '*', '(' or '[' groups a declarator. Any other
    // '(' opens a parameter list, as in "int ()".
    if (!abstract || tok(c) == kTokStar || tok(c) == kTokLParen || tok(c) == kTokLBracket) {
      declarator_ops(c, inner, d, abstract, depth + 1);
      expect(c, kTokRParen);
    } else {
      open_params = true;
    }
  } else if (tok(c) == kTokIdent && !abstract) {
    bool member = c.state == kStateStruct || c.state == kStateUnion ||
                  c.state == kStateLocalStruct || c.state == kStateLocalUnion;
    // Member names and names in global states use the global entry; names in function states use
    // the current entry, which may be local.
    d.sym = member || is_global_state(c.state) ? c.lex.global_sym : c.lex.sym;
    next_token(c);
  } else if (!abstract) {
    fail(c, kErrDeclaration);
  }
  // Only function suffixes directly on a name report their parameter count; in "(*f)(int x)" inner
  // is not empty, so params stays -1.
  bool next_to_name = d.sym >= 0 && inner.empty();
  for (;;) {
    if (open_params) {
      int32_t n = parameter_list(c);
      if (next_to_name) d.params = n;
      suffixes.push_back({kOpFunction, 0});
      open_params = false;
      continue;
    }
    if (tok(c) == kTokLBracket) {
      next_token(c);
      // An empty '[]' is allowed only in old-style parameter declarations, where it becomes a
      // pointer.
      if (tok(c) == kTokRBracket) {
        if (c.state != kStateOldParams) fail(c, kErrDeclaration);
        next_token(c);
        suffixes.push_back({kOpPointer, 0});
        continue;
      }
      // Zero is accepted as an array size; only a negative size fails.
      int32_t n = constant_int(c);
      if (n < 0) fail(c, kErrDeclaration);
      expect(c, kTokRBracket);
      suffixes.push_back({kOpArray, n});
      continue;
    }
    if (tok(c) == kTokLParen) {
      next_token(c);
      open_params = true;
      continue;
    }
    break;
  }
  // Steps are applied from the base outward: stars, then suffixes right to left, then the inner
  // group. "int *a[3]" gives an array of 3 pointers, and "int (*p)[3]" gives a pointer to an array
  // of 3 ints.
  for (int i = 0; i < stars; ++i) ops.push_back({kOpPointer, 0});
  for (auto it = suffixes.rbegin(); it != suffixes.rend(); ++it) ops.push_back(*it);
  ops.insert(ops.end(), inner.begin(), inner.end());
}

Declarator declarator(Compiler& c, int32_t base, bool abstract) {
  std::vector<TypeOp> ops;
  Declarator d;
  declarator_ops(c, ops, d, abstract, 0);
  int32_t t = base;
  // Arrays always get a new record; pointers and functions may reuse cached ones.
  for (const TypeOp& op : ops) {
    switch (op.kind) {
      case kOpPointer: t = cached_record(c, t, false); break;
      case kOpArray: t = make_array(c, t, op.count); break;
      case kOpFunction: t = cached_record(c, t, true); break;
    }
  }
  d.type = t;
  return d;
}

// parameters: ')' | parameter (',' parameter)* ')'
// parameter: type-specifier declarator | identifier
// Each parameter is a 4-byte frame slot from +8 upwards. Only top-level
// declarations may name parameters; an empty list is allowed anywhere.
int32_t parameter_list(Compiler& c) {
  // An empty list returns 0 in any state.
  if (tok(c) == kTokRParen) {
    next_token(c);
    return 0;
  }
  // Only a top-level declaration may name parameters.
  if (c.state != kStateDeclaration) fail(c, kErrDeclaration);
  heap_reset_top(c);
  int32_t saved_state = c.state;
  c.state = kStateLocal;
  Back& b = c.back;
  // The offset grows by 4 before each store, so the first parameter sits at +8 and the second at
  // +12.
  b.param_offset = 4;
  int32_t count = 0;
  for (;;) {
    int32_t sym, type;
    if (starts_type(c)) {
      int32_t base = type_specifier(c);
      Declarator d = declarator(c, base, false);
      sym = d.sym;
      type = d.type;
      if (sym < 0) fail(c, kErrDeclaration);
    } else if (tok(c) == kTokIdent) {
      sym = local_entry(c);
      type = kTypeInt;
      next_token(c);
    } else {
      fail(c, kErrDeclaration);
    }
    // A global entry, from a name scanned before the state switched, is replaced by its name's
    // local entry.
    if (sym < kGlobalSymbols)
      sym = lookup_local(c, symbol_name(c, sym), name_hash(symbol_name(c, sym)), sym);
    Symbol& s = sym_at(c, sym);
    // A parameter name used twice fails, because its entry is no longer undeclared.
    if (s.kind != kSymUndeclared) fail(c, kErrDeclaration);
    b.param_offset += 4;
    s.kind = kSymFrame;
    s.type = type;
    s.value = b.param_offset;
    ++count;
    if (tok(c) != kTokComma) break;
    next_token(c);
  }
  c.state = saved_state;
  expect(c, kTokRParen);
  return count;
}

// ---- declaring names ----

int32_t return_type_of(Compiler& c, int32_t function_type) {
  // Word 1 of a function record is its return type.
  return type_word(c, function_type, 1);
}

void declare_function(Compiler& c, int32_t sym, int32_t type) {
  Symbol& s = sym_at(c, sym);
  int32_t ret = return_type_of(c, type);
  // The first declaration gets a new label as its entry. A repeated declaration only has its
  // return type checked with compatible(), and a name of any other kind fails.
  if (s.kind == kSymUndeclared) {
    s.kind = kSymFunction;
    s.type = ret;
    s.value = new_label(c);
  } else if (s.kind == kSymFunction) {
    compatible(c, s.type, ret);
  } else {
    fail(c, kErrDeclaration);
  }
}

uint32_t place_static(Compiler& c, int32_t size) {
  Back& b = c.back;
  // Only top-level externs go into the shared area. The 64-bit sum cannot wrap: with ext 100 and
  // size 8, the address is ext_base + 100 and ext becomes 108.
  if (b.storage == kStorageExtern && c.state == kStateDeclaration) {
    uint64_t end = static_cast<uint64_t>(b.ext) + static_cast<uint32_t>(size);
    // Externs beyond the shared area would land in memory nobody owns.
    if (end > b.ext_size) fail(c, kErrDeclaration);
    uint32_t address = b.ext_base + b.ext;
    b.ext = static_cast<uint32_t>(end);
    return address;
  }
  return alloc_data(c, static_cast<uint32_t>(size));
}

void declare_name(Compiler& c, int32_t sym, int32_t type) {
  if (sym < 0) fail(c, kErrDeclaration);
  Back& b = c.back;
  // A function type declares a function, except in typedefs and old-style parameter declarations;
  // as a struct or union member it fails.
  if (type_kind(c, type) == kRecFunction && c.state != kStateTypedef &&
      c.state != kStateLocalTypedef && c.state != kStateOldParams) {
    if (c.state == kStateStruct || c.state == kStateUnion || c.state == kStateLocalStruct ||
        c.state == kStateLocalUnion) {
      fail(c, kErrDeclaration);
    }
    // Functions are always declared on the global entry, even when the name resolved to a local
    // one.
    int32_t g = sym >= kGlobalSymbols ? c.lex.global_sym : sym;
    declare_function(c, g, type);
    return;
  }
  Symbol& s = sym_at(c, sym);
  switch (c.state) {
    case kStateDeclaration:
    case kStateStaticLocal: {
      if (s.kind != kSymUndeclared) fail(c, kErrDeclaration);
      int32_t size = type_size(c, type);
      uint32_t address = place_static(c, size);
      s.kind = kSymStatic;
      s.type = type;
      s.value = static_cast<int32_t>(address);
      // A static local is renamed with a '.' appended; list_static_locals lists it under that
      // name.
      if (c.state == kStateStaticLocal) {
        s.name = pool_store(c, std::string(symbol_name(c, sym)) + ".");
      }
      return;
    }
    case kStateLocal: {
      if (s.kind != kSymUndeclared) fail(c, kErrDeclaration);
      int32_t size = type_size(c, type);
      // The guard keeps local_size and the offset below from overflowing.
      if (b.local_size > INT32_MAX / 2 - size) fail(c, kErrDeclaration);
      b.local_size += size;
      s.kind = kSymFrame;
      s.type = type;
      // Offsets count down past -20: a first int gets local_size 4 and offset -24, and a following
      // short gets local_size 6 and offset -26.
      s.value = -20 - b.local_size;
      return;
    }
    case kStateStruct:
    case kStateLocalStruct:
    case kStateUnion:
    case kStateLocalUnion: {
      bool is_union = c.state == kStateUnion || c.state == kStateLocalUnion;
      int32_t size = type_size(c, type);
      // Union members all start at 0. Struct members follow one another with no padding, so in
      // {char a; int b;} b sits at 1 and the size is 5.
      int32_t offset = is_union ? 0 : b.struct_size;
      // A name that is already a member at this same offset is accepted again; any other existing
      // entry fails.
      if (s.kind != kSymUndeclared && !(s.kind == kSymMember && s.value == offset)) {
        fail(c, kErrDeclaration);
      }
      s.kind = kSymMember;
      s.type = type;
      s.value = offset;
      if (is_union) {
        if (size > b.struct_size) b.struct_size = size;
      } else {
        if (b.struct_size > INT32_MAX - size) fail(c, kErrDeclaration);
        b.struct_size += size;
      }
      return;
    }
    case kStateOldParams:
      // Only a parameter that is still int at a positive frame offset can be retyped, as with
      // "f(a) char *a;".
      if (s.kind != kSymFrame || s.type != kTypeInt || s.value <= 0) fail(c, kErrDeclaration);
      s.type = type;
      return;
    case kStateTypedef:
    case kStateLocalTypedef:
      if (s.kind != kSymUndeclared) fail(c, kErrDeclaration);
      s.kind = kSymTypedef;
      s.type = type;
      return;
    default: fail(c, kErrDeclaration);
  }
}

// ---- initialisers ----

struct InitTarget {
  bool local;
  int32_t sym;     // for the listing
  uint32_t base;   // static address, or frame offset for locals
  // Bytes of a static object already accounted for in the listing.
  int32_t listed;  // static: bytes up to which the listing has accounted
};

void list_skip(Compiler& c, InitTarget& t, int32_t offset) {
  // Lists a gap of unwritten bytes before offset; with listed 4 and offset 10 it writes "dup(6)".
  if (!t.local && offset > t.listed) listing(c, "\t.byte ? dup(%d)\n", offset - t.listed);
  if (offset > t.listed) t.listed = offset;
}

int32_t float_to_int(float f) {
  // NaN gives 0, values out of range clamp to the int32 limits, and others truncate toward zero:
  // 3.9f gives 3 and 1e10f gives INT32_MAX.
  if (!(f == f)) return 0;
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}

void init_local_scalar(Compiler& c, InitTarget& t, int32_t type, int32_t offset) {
  Expr e = assignment_expression(c);
  gen_statement_expr(c, e.node);
  int size = type_size(c, type);
  // The value is generated as a statement and stored at base + offset with register 6 as base,
  // with a store width that matches the element size.
  uint8_t op = size == 1 ? OP_STB_FR : size == 2 ? OP_STW_FR : OP_STL_FR;
  const char* mnemonic = size == 1 ? "movb" : size == 2 ? "movw" : "movl";
  int r = top_register(c);
  int32_t off = static_cast<int32_t>(t.base) + offset;
  emit_rr_imm(c, op, 6, r, static_cast<uint32_t>(off));
  const char* name = symbol_name(c, t.sym);
  // Array elements are listed with their byte offset.
  if (type_kind(c, sym_at(c, t.sym).type) == kRecArray) {
    listing(c, "\t%s\t%s[%d], r%d\n", mnemonic, name, offset, r);
  } else {
    listing(c, "\t%s\t%s, r%d\n", mnemonic, name, r);
  }
}

void init_static_scalar(Compiler& c, InitTarget& t, int32_t type, int32_t offset) {
  Expr e = assignment_expression(c);
  int32_t n = e.node;
  int32_t kind = node_word(c, n, 0);
  int size = type_size(c, type);
  uint32_t at = t.base + static_cast<uint32_t>(offset);
  list_skip(c, t, offset);
  // Marks the listing as covering this element, so the next gap starts after it.
  t.listed = offset + size;
  if (kind == kNodeConst) {
    bool is_float = node_word(c, n, 2) != 0;
    int32_t bits = node_word(c, n, 1);
    if (type == kTypeFloat) {
      float f = is_float ? const_float(c, n) : static_cast<float>(bits);
      poke(c, at, &f, 4);
      listing(c, "\t.float %f\n", static_cast<double>(f));
      return;
    }
    // Constants are cut to the object's width: 300 stored in a char becomes byte 44, and -1
    // becomes 0xFF, listed as -1.
    int32_t v = is_float ? float_to_int(const_float(c, n)) : bits;
    if (size == 1) {
      uint8_t b = static_cast<uint8_t>(v);
      poke(c, at, &b, 1);
      listing(c, "\t.byte %d\n", static_cast<int8_t>(b));
    } else if (size == 2) {
      uint16_t w = static_cast<uint16_t>(v);
      poke(c, at, &w, 2);
      listing(c, "\t.short %d\n", static_cast<int16_t>(w));
    } else {
      poke(c, at, &v, 4);
      listing(c, "\t.long %d\n", v);
    }
    return;
  }
  // A value that is not a constant needs a 4-byte object that is not a float.
  if (size != 4 || type == kTypeFloat) fail(c, kErrType);
  uint32_t value;
  // Covers "&x" and array decay of a static; word 1 of the reference node is the address.
  if (kind == kNodeAddress && node_word(c, node_word(c, n, 1), 0) == kNodeStaticRef) {
    int32_t ref = node_word(c, n, 1);
    value = static_cast<uint32_t>(node_word(c, ref, 1));
    listing(c, "\t.long $%s\n", symbol_name(c, node_word(c, ref, 2)));
  } else if (kind == kNodeFunction) {
    int32_t f = node_word(c, n, 1);
    // The stored word comes from label_ref_at, given the function's label and the word's offset in
    // the image.
    value = label_ref_at(c, sym_at(c, f).value, at - c.back.image_base);
    listing(c, "\t.long $%s\n", symbol_name(c, f));
  } else if (kind == kNodeString) {
    // The literal gets the next string number; it is listed and its bytes are placed in data, and
    // the word holds their address.
    int32_t number = c.back.strings++;
    const uint8_t* text = c.work.bytes.get() + node_word(c, n, 1);
    list_string(c, number, text);
    value = alloc_data(c, static_cast<uint32_t>(node_word(c, n, 2)), text);
    listing(c, "\t.long $_s%d\n", number);
  } else {
    fail(c, kErrType);
  }
  // Data addresses are noted so the word can be patched when the data moves after the code;
  // function addresses are not noted.
  if (kind != kNodeFunction) note_data_ref(c, at, value);
  poke(c, at, &value, 4);
}

void init_element(Compiler& c, InitTarget& t, int32_t type, int32_t offset);

// initialiser-list: ['{'] [element] (',' [element])* ['}']
void init_array(Compiler& c, InitTarget& t, int32_t type, int32_t offset) {
  // An array record holds {kind, element, count}.
  int32_t element = type_word(c, type, 1);
  int32_t count = type_word(c, type, 2);
  int32_t esize = type_size(c, element);
  bool braced = tok(c) == kTokLBrace;
  if (braced) next_token(c);
  int32_t i = 0;
  for (;;) {
    if (tok(c) == kTokSemicolon || (braced && tok(c) == kTokRBrace)) break;
    // Without braces, a list at a nonzero offset stops once count elements are taken and leaves
    // the rest to the enclosing list.
    if (!braced && i == count && offset != 0) break;  // an inner list without braces is full
    // An empty element such as ",," skips one slot and leaves it unwritten.
    if (tok(c) == kTokComma) {
      ++i;
      next_token(c);
      continue;
    }
    // More elements than the array holds fail with kErrType.
    if (i >= count) fail(c, kErrType);
    init_element(c, t, element, offset + i * esize);
    ++i;
    if (tok(c) == kTokComma) {
      next_token(c);
    } else if (tok(c) != kTokSemicolon && tok(c) != kTokRBrace) {
      fail(c, kErrType);
    }
  }
  if (braced) next_token(c);
}

void init_element(Compiler& c, InitTarget& t, int32_t type, int32_t offset) {
  // Arrays recurse element by element; a type that is neither array nor scalar, such as a struct,
  // cannot be initialised and fails.
  int32_t k = type_kind(c, type);
  if (k == kRecArray) {
    init_array(c, t, type, offset);
  } else if (!is_scalar_type(c, type)) {
    fail(c, kErrType);
  } else if (t.local) {
    init_local_scalar(c, t, type, offset);
  } else {
    init_static_scalar(c, t, type, offset);
  }
}

// initialiser: '=' (assignment-expression | initialiser-list)
void initialiser(Compiler& c, int32_t sym) {
  // Restoring the marks at the end frees the nodes the initialiser expressions built.
  HeapMarks marks = heap_marks(c);
  int32_t saved_state = c.state;
  const Symbol s = sym_at(c, sym);
  // A frame offset is negative. Carried as uint32 and added back as int32 in init_local_scalar, it
  // gives the same offset again.
  InitTarget t{s.kind == kSymFrame, sym, static_cast<uint32_t>(s.value), 0};
  if (!t.local) {
    listing(c, ".global\t%s\n", symbol_name(c, sym));
    listing(c, "%s:\n", symbol_name(c, sym));
  }
  // Names in the initialiser resolve as in statements.
  c.state = kStateBody;
  next_token(c);
  init_element(c, t, s.type, 0);
  // Pads the listing to the object's full size: "int a[4] = {1}" lists one .long and then
  // "dup(12)".
  if (!t.local) list_skip(c, t, type_size(c, s.type));
  c.state = saved_state;
  restore_heap_marks(c, marks);
}

// ---- functions ----

void list_static_locals(Compiler& c) {
  if (!c.listing) return;  // a walk over the whole local region, for the listing only
  // Static locals live in the local region, so they are listed after their function, before the
  // region is cleared.
  for (int32_t i = kGlobalSymbols; i < kSymbolCount; ++i) {
    const Symbol& s = c.work.symbols[i];
    if (s.kind == kSymStatic)
      listing(c, ".lcomm %s, %d\n\n", symbol_name(c, i), type_size(c, s.type));
  }
}

void function_entry(Compiler& c, int32_t sym, int32_t type) {
  declare_function(c, sym, type);
  Symbol& s = sym_at(c, sym);
  define_label(c, s.value);
  // File-static functions are not listed as global.
  if (c.back.storage != kStorageFileStatic)
    listing(c, ".global %s, @function\n", symbol_name(c, sym));
}

// A built-in stub: `trap n` and `ret`; the built-in reads its arguments
// above the return address.
void builtin_stub(Compiler& c, int32_t sym, int32_t type) {
  function_entry(c, sym, type);
  // Taking the number resets pending_trap, so only one declaration becomes a stub; the number is
  // emitted as a 16-bit operand.
  int32_t n = c.src.pending_trap;
  c.src.pending_trap = -1;
  c.back.stub_builtins[sym] = n;
  emit_byte(c, OP_TRAP);
  emit_word(c, static_cast<uint16_t>(n));
  listing(c, "\ttrap\t%d\n", n);
  emit_byte(c, OP_RET);
  listing(c, "\tret\n\n");
  c.back.reachable = false;
}

// function-definition: declarator old-style-declaration* '{' statement* '}'
void function_definition(Compiler& c, int32_t sym, int32_t type) {
  Back& b = c.back;
  // Defining a function whose label is already defined fails.
  if (sym_at(c, sym).kind == kSymFunction &&
      c.labels.state[sym_at(c, sym).value] == Labels::kDefined) {
    fail(c, kErrInternal);
  }
  function_entry(c, sym, type);
  uint32_t entry = c.labels.value[sym_at(c, sym).value];
  // Defined extern functions are exported while emitting. If the export is refused, emitting stops
  // with kErrDeclaration.
  if (emitting(c) && b.storage == kStorageExtern) {
    int32_t ret = return_type_of(c, type);
    // Only basic return types mean the same thing in another compilation.
    if (!export_function(symbol_name(c, sym),
                         static_cast<uint32_t>(is_basic_type(ret) ? ret : kTypeInt), entry)) {
      stop_emitting(c, kErrDeclaration);
    }
  }
  b.exit_label = new_label(c);
  b.function_sym = sym;
  // Old-style parameter declarations between ')' and '{' are read in kStateOldParams, where they
  // can only retype parameters.
  c.state = kStateOldParams;
  while (tok(c) != kTokLBrace) {
    declaration(c);
    if (tok(c) != kTokSemicolon)
      fail_after_previous(c, kErrDeclaration, compiler_msg::kSemicolonMissing);
    next_token(c);
  }
  b.local_size = 0;
  b.reachable = true;
  b.pending_return = false;
  b.break_label = b.continue_label = 0;
  b.in_switch = false;
  note_line(c);
  emit_byte(c, OP_ENTER);
  // The frame size is not known until every local is declared, so enter gets a zero operand whose
  // address is kept and patched after the body.
  uint32_t enter_operand = b.image_base + b.code;
  emit_dword(c, 0);
  listing(c, "\tenter\n");
  c.state = kStateBody;
  next_token(c);
  function_body(c);
  // A pending return value is moved into r0 before the exit label that every return reaches.
  if (b.pending_return) {
    bind_top(c, 0);
    b.pending_return = false;
  }
  define_label(c, b.exit_label);
  uint32_t frame = static_cast<uint32_t>(b.local_size);
  poke(c, enter_operand, &frame, 4);
  emit_op_imm(c, OP_LEAVE, frame);
  listing(c, "\tleave\n");
  emit_byte(c, OP_RET);
  listing(c, "\tret\n\n");
  list_static_locals(c);
  b.reachable = false;
  b.function_sym = -1;
}

}  // namespace

bool starts_type(Compiler& c) {
  switch (tok(c)) {
    case kTokInt:
    case kTokChar:
    case kTokShort:
    case kTokLong:
    case kTokFloat:
    case kTokSigned:
    case kTokUnsigned:
    case kTokStruct:
    case kTokUnion: return true;
    default: return is_typedef_name(c);
  }
}

// Reads a type with an abstract declarator, as used by casts and sizeof.
int32_t type_name(Compiler& c) {
  int32_t base = type_specifier(c);
  return declarator(c, base, true).type;
}

// declaration: [static|extern|typedef] type-specifier [declarator ['=' initialiser]
//              (',' declarator ['=' initialiser])*] ';'
// Leaves the closing ';' (or a function's '}') as the current token.
void declaration(Compiler& c) {
  Back& b = c.back;
  int32_t saved_state = c.state;
  // Storage classes act differently only in a top-level declaration.
  bool top = c.state == kStateDeclaration;
  b.storage = kStorageNone;
  // At top level static makes a file static; in a body it switches to static-local placement. In
  // other states the keyword is consumed and has no effect.
  if (tok(c) == kTokStatic) {
    if (top) {
      b.storage = kStorageFileStatic;
    } else if (c.state == kStateLocal) {
      c.state = kStateStaticLocal;
      b.storage = kStorageStaticLocal;
    }
    next_token(c);
  } else if (tok(c) == kTokExtern) {
    b.storage = kStorageExtern;
    next_token(c);
  } else if (tok(c) == kTokTypedef) {
    // A typedef outside the top level and kStateLocal is consumed without a state change.
    if (top)
      c.state = kStateTypedef;
    else if (c.state == kStateLocal)
      c.state = kStateLocalTypedef;
    next_token(c);
  }
  int32_t base = type_specifier(c);
  // A 0 type comes only from kStateLocal with no type there.
  if (base == 0) fail(c, kErrDeclaration);
  // A declaration with no declarators, such as "struct s {...};", ends here.
  if (tok(c) == kTokSemicolon) {
    c.state = saved_state;
    return;
  }
  for (;;) {
    Declarator d = declarator(c, base, false);
    bool function = type_kind(c, d.type) == kRecFunction;
    // After #trap, a top-level declaration must be a named function declarator.
    if (c.src.pending_trap >= 0 && top) {
      if (!function || d.sym < 0) fail(c, kErrDeclaration);
      builtin_stub(c, d.sym, d.type);
    } else if (function && top && (d.params > 0 || tok(c) == kTokLBrace)) {
      function_definition(c, d.sym, d.type);
      c.state = saved_state;
      return;
    } else {
      declare_name(c, d.sym, d.type);
      // Initialisers are allowed only for variables in top-level, local and static-local
      // declarations.
      if (tok(c) == kTokAssign) {
        if (function || c.state == kStateTypedef || c.state == kStateLocalTypedef ||
            c.state == kStateOldParams ||
            !(c.state == kStateDeclaration || c.state == kStateLocal ||
              c.state == kStateStaticLocal)) {
          fail(c, kErrDeclaration);
        }
        initialiser(c, d.sym);
      }
    }
    if (tok(c) != kTokComma) break;
    next_token(c);
  }
  c.state = saved_state;
  if (tok(c) != kTokSemicolon)
    fail_after_previous(c, kErrDeclaration, compiler_msg::kSemicolonMissing);
}

bool compile_unit(Compiler& c) {
  std::string_view dir, name;
  split_source_path(c.src.frames[0].path, dir, name);
  // The listing names the main file without its directory.
  listing(c, ".file \"%.*s\"\n", static_cast<int>(name.size()), name.data());
  listing(c, ".text\n\n");
  // main is declared as an int function with a label before any source is read, and the code
  // starts with a jump to it, so main may be defined anywhere in the unit.
  int32_t main_sym = enter_global(c, "main");
  sym_at(c, main_sym) = Symbol{sym_at(c, main_sym).name, kSymFunction, kTypeInt, new_label(c)};
  emit_jump(c, OP_JMP, sym_at(c, main_sym).value);
  try {
    c.state = kStateTop;
    next_token(c);
    for (;;) {
      // Local symbols are cleared before each top-level declaration.
      clear_local_symbols(c);
      c.state = kStateTop;
      while (tok(c) == kTokSemicolon) next_token(c);
      c.state = kStateDeclaration;
      c.back.param_offset = 4;
      declaration(c);
      c.state = kStateTop;
      next_token(c);  // past the ';' or the function's '}'
    }
  } catch (const SourceEnd&) {
    return link_unit(c);
  }
}

}  // namespace zav::cc
