// Symbols, types and the compiler's stores.
#pragma once

#include <cstdint>
#include <string_view>

#include "compiler.h"
#include "messages.h"

namespace zav::cc {

// ---- working block: string pool, macro-argument area, symbol table ----

// Allocates the zero-filled working block (error 1 when it cannot be had)
// and resets the pool, argument area, node heap and labels.
void init_stores(Compiler& c);

// The NUL-terminated text at a working-block offset.
inline const char* block_text(const Compiler& c, int32_t offset) {
  return reinterpret_cast<const char*>(c.work.bytes.get() + offset);
}
inline const char* symbol_name(const Compiler& c, int32_t sym) {
  return block_text(c, c.work.symbols[sym].name);
}

// Copies `text` and a NUL into the pool; its offset. Error 20 when the pool
// would pass its end.
int32_t pool_store(Compiler& c, std::string_view text);
// Appends one byte to the pool (error 20 at the end of the pool).
void pool_put(Compiler& c, uint8_t b);

// ---- symbol table ----

// h = h * 7 ^ b over the bytes taken as signed chars.
inline uint32_t name_hash_add(uint32_t h, char ch) {
  return (h * 7) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(ch)));
}
inline uint32_t name_hash(std::string_view name) {
  uint32_t h = 0;
  for (char ch : name) h = name_hash_add(h, ch);
  return h;
}

// The global entry for `name`, or -1. Error 18 when the region is full.
int32_t lookup_global(Compiler& c, std::string_view name, uint32_t hash);
int32_t lookup_global(Compiler& c, std::string_view name);
// Find-or-create: a new entry is undeclared, its name copied into the pool.
int32_t enter_global(Compiler& c, std::string_view name, uint32_t hash);
int32_t enter_global(Compiler& c, std::string_view name);
// Find-or-create in the local region; a new entry is undeclared and shares
// the global entry's name. `global_sym` is the global entry of `name`.
// Error 19 when the region is full. A name met again in the same function
// is found inline; the probe for a new one is the call.
int32_t probe_or_enter_local(Compiler& c, std::string_view name, uint32_t hash, int32_t global_sym);
inline int32_t lookup_local(Compiler& c, std::string_view name, uint32_t hash, int32_t global_sym) {
  if (int16_t known = c.work.local_of[global_sym]) return kGlobalSymbols + known - 1;
  return probe_or_enter_local(c, name, hash, global_sym);
}
void enter_keyword(Compiler& c, const char* text, int32_t token);
// Empties the local region (before each top-level declaration).
void clear_local_symbols(Compiler& c);

// ---- node heap ----

// n words (2 to 4): permanent from the bottom in states 1, 2, 3 and 10,
// temporary from the top otherwise. Error 22 when the marks cross.
inline int32_t heap_alloc(Compiler& c, int32_t n) {
  NodeHeap& h = c.heap;
  int32_t s = c.state;
  // Struct bodies inside functions are permanent too: their tags and members
  // are global symbols that outlive the function.
  if (s == kStateDeclaration || s == kStateStruct || s == kStateUnion || s == kStateTypedef ||
      s == kStateLocalStruct || s == kStateLocalUnion) {
    if (h.bottom + n > h.top) fail(c, kErrHeap);
    int32_t at = h.bottom;
    h.bottom += n;
    return at;
  }
  if (h.top - n < h.bottom) fail(c, kErrHeap);
  h.top -= n;
  return h.top;
}
// Releases every temporary record (a function's parameter list starts).
inline void heap_reset_top(Compiler& c) { c.heap.top = kHeapWords; }

struct HeapMarks {
  int32_t bottom;
  int32_t top;
};
inline HeapMarks heap_marks(const Compiler& c) { return {c.heap.bottom, c.heap.top}; }
inline void restore_heap_marks(Compiler& c, HeapMarks m) {
  c.heap.bottom = m.bottom;
  c.heap.top = m.top;
}

// ---- types ----

int32_t make_pointer(Compiler& c, int32_t target);
int32_t make_array(Compiler& c, int32_t element, int32_t count);
int32_t make_function(Compiler& c, int32_t return_type);
int32_t make_struct(Compiler& c, int32_t kind, int32_t size, int32_t number);
// The first word of a type: the code itself for basic types, else the
// record's kind (0 for a code outside the heap). Inline: every operand asks.
inline int32_t type_kind(const Compiler& c, int32_t type) {
  if (type < 0) return type;
  return type >= 1 && type < kHeapWords ? c.heap.words[type] : 0;
}
// Word i of a derived-type record (1 = target/element/size, 2 = count/number).
inline int32_t type_word(const Compiler& c, int32_t type, int i) {
  return type >= 1 && type < kHeapWords && type + i < kHeapWords ? c.heap.words[type + i] : 0;
}
inline bool is_scalar_type(const Compiler& c, int32_t t) {
  return is_basic_type(t) || type_kind(c, t) == kRecPointer;
}
// Size in bytes; error 8 for incomplete structs, functions and sizes past 2 GiB.
int32_t type_size(Compiler& c, int32_t type);
int32_t usual_conversion(Compiler& c, int32_t a, int32_t b);
// Error 14 unless the two types match (redeclared functions).
void compatible(Compiler& c, int32_t a, int32_t b);
// Each struct or union specifier takes the next number (1, 2, ...).
inline int32_t next_struct_number(Compiler& c) { return ++c.struct_count; }

// ---- internal labels ----

// A new undefined label; error 0 when all 8191 numbers are used.
int32_t new_label(Compiler& c);

}  // namespace zav::cc
