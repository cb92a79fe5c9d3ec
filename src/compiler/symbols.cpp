// Symbols, types and the compiler's stores.
//
// A compilation takes its storage once: one zero-filled working block holds
// the string pool (every name, literal and macro text), the macro-argument
// area and the symbol table; a fixed array of words is the node heap, where
// type records (and later expression trees) are carved out by moving two
// marks. Nothing is allocated per symbol or per node, so the whole
// compilation is released in one go.
//
// The symbol table is one open-addressing hash table with linear probing,
// split into a global region (entries 0-7167) and a local region (7168-8191)
// that is emptied before every top-level declaration. Names match up to a `.`
// in the stored name, so a static local stored as "n." is still found as "n".
#include "symbols.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "messages.h"

namespace zav::cc {
namespace {

// The stored name matches up to its end or a `.`, and `name` ends there too.
// (Names hold no NUL, so a stored name that ends early differs at its NUL.)
inline bool name_matches(const Compiler& c, int32_t sym, std::string_view name) {
  const char* stored = symbol_name(c, sym);
  for (size_t i = 0; i < name.size(); ++i) {
    if (stored[i] != name[i] || stored[i] == '.') return false;
  }
  char end = stored[name.size()];
  return end == '\0' || end == '.';
}

// The tag of a filled entry whose name has this hash: never 0, the mark of
// an empty entry.
uint16_t name_tag(uint32_t hash) { return static_cast<uint16_t>(hash | 1); }

// Probes the region [kFirst, kFirst + kCount) from the name's home entry;
// the matching entry, or the empty slot reached as -(slot + 1). Error
// `full_error` after a full circle. A matching name has the entry's tag, so
// other entries are passed over without reading them. (The region is a
// template argument so the home entry takes no division.)
//
// The name hash clusters badly on names such as f1, f2, ...: probes of ten
// and more entries are common in a large program. So four tags are tested at
// once: in one 64-bit word, a lane that is 0 or equal to the tag is flagged.
// The lowest flag is always a true one and every true lane is flagged (a
// borrow can only flag lanes above a true one), and each flagged lane is then
// checked exactly, in order: the result is the entry-by-entry walk's.
template <int32_t kFirst, int32_t kCount>
int32_t probe(Compiler& c, std::string_view name, uint32_t hash, int full_error) {
  static_assert(kCount % 4 == 0);
  static_assert(std::endian::native == std::endian::little, "lanes are taken in memory order");
  const uint16_t* tags = c.work.name_tags.data() + kFirst;
  uint16_t tag = name_tag(hash);
  constexpr uint64_t kOnes = 0x0001000100010001u;
  constexpr uint64_t kHighs = 0x8000800080008000u;
  const uint64_t tag4 = tag * kOnes;
  int32_t i = static_cast<int32_t>(hash % static_cast<uint32_t>(kCount));
  for (int32_t left = kCount; left > 0;) {
    if (left >= 4 && i + 4 <= kCount) {
      uint64_t v;
      std::memcpy(&v, tags + i, 8);
      uint64_t x = v ^ tag4;
      uint64_t flags = ((v - kOnes) & ~v & kHighs) | ((x - kOnes) & ~x & kHighs);
      for (; flags; flags &= flags - 1) {
        int32_t e = i + (__builtin_ctzll(flags) >> 4);
        if (tags[e] == 0) return -(kFirst + e + 1);
        if (tags[e] == tag && name_matches(c, kFirst + e, name)) return kFirst + e;
      }
      i += 4;
      left -= 4;
    } else {
      if (tags[i] == 0) return -(kFirst + i + 1);
      if (tags[i] == tag && name_matches(c, kFirst + i, name)) return kFirst + i;
      ++i;
      --left;
    }
    if (i == kCount) i = 0;
  }
  fail(c, full_error);
}
// The global index's first cell for a name hash.
uint32_t index_home(uint32_t hash) {
  static_assert((kGlobalIndexSize & (kGlobalIndexSize - 1)) == 0 &&
                kGlobalIndexSize > kGlobalSymbols);
  return (hash * 0x9E3779B1u) >> (32 - std::countr_zero(static_cast<uint32_t>(kGlobalIndexSize)));
}

// The first empty global entry at or after `home`, round the region; error
// 18 when every entry is filled. The walk of the tags would reach the same
// entry: no name the index misses can match one on the way.
int32_t first_empty_global(Compiler& c, uint32_t home) {
  static_assert(kGlobalSymbols % 64 == 0);
  constexpr uint32_t kWords = kGlobalSymbols / 64;
  const uint64_t* filled = c.work.global_filled.data();
  uint32_t w = home / 64;
  uint64_t empty = ~filled[w] & (~uint64_t{0} << (home % 64));
  for (uint32_t k = 0; k <= kWords; ++k) {
    if (empty) return static_cast<int32_t>(w * 64 + std::countr_zero(empty));
    w = w + 1 == kWords ? 0 : w + 1;
    empty = ~filled[w];
  }
  fail(c, kErrGlobalSymbols);
}

// Global entries are only ever added at the empty entry a walk from the home
// entry reached, and stay until the next compilation; a stored name is
// therefore found by the walk before any empty entry, at the entry the index
// gives. A name not stored gets the first empty entry the walk would reach.
int32_t probe_global(Compiler& c, std::string_view name, uint32_t hash) {
  const WorkBlock& w = c.work;
  uint16_t tag = name_tag(hash);
  for (uint32_t j = index_home(hash);; j = (j + 1) & (kGlobalIndexSize - 1)) {
    uint32_t cell = w.global_index[j];
    if (cell == 0) break;
    int32_t entry = static_cast<int32_t>(cell & 0xFFFF) - 1;
    if (cell >> 16 == tag && name_matches(c, entry, name)) return entry;
  }
  return -(first_empty_global(c, hash % static_cast<uint32_t>(kGlobalSymbols)) + 1);
}
int32_t probe_local(Compiler& c, std::string_view name, uint32_t hash) {
  return probe<kGlobalSymbols, kLocalSymbols>(c, name, hash, kErrLocalSymbols);
}

// Fills an empty entry. Its tag is taken from the name up to a `.`, the part
// name_matches compares.
void fill_entry(Compiler& c, int32_t slot, std::string_view name, uint32_t hash, Symbol entry) {
  size_t dot = name.find('.');
  if (dot != std::string_view::npos) hash = name_hash(name.substr(0, dot));
  c.work.symbols[slot] = entry;
  c.work.name_tags[slot] = name_tag(hash);
  if (slot < kGlobalSymbols) {
    c.work.global_filled[slot / 64] |= uint64_t{1} << (slot % 64);
    uint32_t j = index_home(hash);
    while (c.work.global_index[j] != 0) j = (j + 1) & (kGlobalIndexSize - 1);
    c.work.global_index[j] = static_cast<uint32_t>(name_tag(hash)) << 16 | (slot + 1);
  }
}

}  // namespace

void init_stores(Compiler& c) {
  // The block may be one a previous compilation left (see the compile entry),
  // which is cleared as far as it was written (the pool fills from its start;
  // the areas after it are cleared whole); a new one comes zeroed.
  constexpr size_t kIndexBytes = kGlobalIndexSize * sizeof(uint32_t);
  constexpr size_t kBytes = kWorkSize + kIndexBytes + kGlobalSymbols * sizeof(int16_t);
  if (c.work.bytes) {
    uint8_t* block = c.work.bytes.get();
    std::memset(block, 0, static_cast<size_t>(std::clamp(c.work.reused_pool_end, 0, kPoolSize)));
    std::memset(block + kPoolSize, 0, kBytes - kPoolSize);
  } else {
    c.work.bytes.reset(static_cast<uint8_t*>(std::calloc(kBytes, 1)));
    if (!c.work.bytes) fail(c, kErrNoMemory);
  }
  c.work.global_index = reinterpret_cast<uint32_t*>(c.work.bytes.get() + kWorkSize);
  c.work.local_of = reinterpret_cast<int16_t*>(c.work.bytes.get() + kWorkSize + kIndexBytes);
  c.work.symbols = reinterpret_cast<Symbol*>(c.work.bytes.get() + kPoolSize + kMacroArgSize);
  c.work.pool_fill = 1;  // offset 0 is the empty text, for macros with no body yet
  c.work.arg_fill = kPoolSize;
  c.work.name_tags.fill(0);
  c.work.global_filled.fill(0);
  c.work.local_used_count = 0;
  c.heap = NodeHeap{};
  c.labels.count = 0;
  c.labels.state[0] = 0;
  c.labels.value[0] = 0;
  c.struct_count = 0;
}

// The pool's last byte is never written, so every offset into the pool
// reaches a NUL before the pool ends.
void pool_put(Compiler& c, uint8_t b) {
  if (c.work.pool_fill >= kPoolSize - 1) fail(c, kErrSymbolBuffer);
  c.work.bytes[c.work.pool_fill++] = b;
}

int32_t pool_store(Compiler& c, std::string_view text) {
  if (static_cast<int64_t>(c.work.pool_fill) + text.size() + 1 > kPoolSize - 1) {
    fail(c, kErrSymbolBuffer);
  }
  int32_t at = c.work.pool_fill;
  std::memcpy(c.work.bytes.get() + at, text.data(), text.size());
  c.work.bytes[at + text.size()] = 0;
  c.work.pool_fill += static_cast<int32_t>(text.size() + 1);
  return at;
}

int32_t lookup_global(Compiler& c, std::string_view name, uint32_t hash) {
  int32_t r = probe_global(c, name, hash);
  return r >= 0 ? r : -1;
}

int32_t lookup_global(Compiler& c, std::string_view name) {
  return lookup_global(c, name, name_hash(name));
}

int32_t enter_global(Compiler& c, std::string_view name, uint32_t hash) {
  int32_t r = probe_global(c, name, hash);
  if (r >= 0) return r;
  int32_t slot = -r - 1;
  int32_t text = pool_store(c, name);
  fill_entry(c, slot, name, hash, Symbol{text, kSymUndeclared, 0, 0});
  return slot;
}

int32_t enter_global(Compiler& c, std::string_view name) {
  return enter_global(c, name, name_hash(name));
}

// A local entry stays where it was filled until the region is emptied, so
// the one found for a global entry's name stands until then.
int32_t probe_or_enter_local(Compiler& c, std::string_view name, uint32_t hash,
                             int32_t global_sym) {
  WorkBlock& w = c.work;
  int32_t r = probe_local(c, name, hash);
  if (r >= 0) return r;
  int32_t slot = -r - 1;
  fill_entry(c, slot, name, hash, Symbol{w.symbols[global_sym].name, kSymUndeclared, 0, 0});
  w.local_used[w.local_used_count] = static_cast<int16_t>(slot - kGlobalSymbols);
  w.local_owner[w.local_used_count++] = static_cast<int16_t>(global_sym);
  w.local_of[global_sym] = static_cast<int16_t>(slot - kGlobalSymbols + 1);
  return slot;
}

void enter_keyword(Compiler& c, const char* text, int32_t token) {
  int32_t sym = enter_global(c, text);
  c.work.symbols[sym].kind = kSymKeyword;
  c.work.symbols[sym].value = token;
}

// Entries are only ever filled by lookup_local, which records them; clearing
// those leaves the region all empty, as a full wipe would, at a fraction of
// the cost (it runs before every top-level declaration).
void clear_local_symbols(Compiler& c) {
  WorkBlock& w = c.work;
  for (int32_t i = 0; i < w.local_used_count; ++i) {
    int32_t slot = kGlobalSymbols + w.local_used[i];
    w.symbols[slot] = Symbol{};
    w.name_tags[slot] = 0;
    w.local_of[w.local_owner[i]] = 0;
  }
  w.local_used_count = 0;
}

int32_t make_pointer(Compiler& c, int32_t target) {
  int32_t r = heap_alloc(c, 2);
  c.heap.words[r] = kRecPointer;
  c.heap.words[r + 1] = target;
  return r;
}

int32_t make_array(Compiler& c, int32_t element, int32_t count) {
  int32_t r = heap_alloc(c, 3);
  c.heap.words[r] = kRecArray;
  c.heap.words[r + 1] = element;
  c.heap.words[r + 2] = count;
  return r;
}

int32_t make_function(Compiler& c, int32_t return_type) {
  int32_t r = heap_alloc(c, 2);
  c.heap.words[r] = kRecFunction;
  c.heap.words[r + 1] = return_type;
  return r;
}

int32_t make_struct(Compiler& c, int32_t kind, int32_t size, int32_t number) {
  int32_t r = heap_alloc(c, 3);
  c.heap.words[r] = kind;
  c.heap.words[r + 1] = size;
  c.heap.words[r + 2] = number;
  return r;
}

int32_t type_size(Compiler& c, int32_t type) {
  switch (type) {
    case kTypeInt:
    case kTypeUInt:
    case kTypeFloat: return 4;
    case kTypeShort:
    case kTypeUShort: return 2;
    case kTypeChar:
    case kTypeUChar: return 1;
    default: break;
  }
  switch (type_kind(c, type)) {
    case kRecPointer: return 4;
    case kRecArray: {
      int64_t count = type_word(c, type, 2);
      int64_t size = static_cast<int64_t>(type_size(c, type_word(c, type, 1))) * count;
      if (count < 0 || size > INT32_MAX) fail(c, kErrDeclaration);
      return static_cast<int32_t>(size);
    }
    case kRecStruct:
    case kRecUnion: {
      int32_t size = type_word(c, type, 1);
      if (size < 0) fail(c, kErrDeclaration);
      return size;
    }
    default: fail(c, kErrDeclaration);
  }
}

int32_t usual_conversion(Compiler& c, int32_t a, int32_t b) {
  if (a == kTypeFloat || b == kTypeFloat) return kTypeFloat;
  int32_t sa = type_size(c, a);
  int32_t sb = type_size(c, b);
  if (sa != sb) return sa > sb ? a : b;
  return is_unsigned_type(b) && !is_unsigned_type(a) ? b : a;
}

void compatible(Compiler& c, int32_t a, int32_t b) {
  for (;;) {
    int32_t ka = type_kind(c, a);
    if (ka != type_kind(c, b)) fail(c, kErrType);
    switch (ka) {
      case kRecStruct:
      case kRecUnion:
        if (type_word(c, a, 1) != type_word(c, b, 1)) fail(c, kErrType);
        return;
      case kRecPointer:
      case kRecArray:
      case kRecFunction:
        a = type_word(c, a, 1);
        b = type_word(c, b, 1);
        break;
      default: return;  // basic types: equal kinds are equal types
    }
  }
}

int32_t new_label(Compiler& c) {
  // The program is too big, not the compiler wrong: say so under the code's text.
  if (c.labels.count + 1 >= kLabelCapacity) fail(c, kErrInternal, compiler_msg::kTooManyLabels);
  int32_t n = ++c.labels.count;
  c.labels.state[n] = Labels::kUndefined;
  c.labels.value[n] = 0;
  return n;
}

}  // namespace zav::cc
