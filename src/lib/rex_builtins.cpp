// Bad pointers give 0 here: each of these built-ins already fails with 0.
#include "rex_builtins.h"

#include <memory>
#include <new>
#include <vector>

#include "rex_engine.h"
#include "vm/builtin.h"

namespace zav {
namespace {

// Slot k holds the program for handle k + 1; an empty slot is free.
std::unique_ptr<rex::Program> g_patterns[kRexSlots];
// Live result arrays by arena address, which is also their handle; 0 marks a free slot.
Addr g_results[kRexSlots];
std::vector<uint32_t> g_spans;  // reused: handlers run one at a time

// Handle 0, one past 32, or a freed slot all give nullptr.
rex::Program* pattern_of(int32_t handle) {
  return handle >= 1 && handle <= kRexSlots ? g_patterns[handle - 1].get() : nullptr;
}

}  // namespace

void regex_teardown() {
  for (auto& p : g_patterns) p.reset();
  for (Addr& r : g_results) {
    arena::free(r);
    r = 0;
  }
}

namespace bi {

int32_t nfa_compile(Addr args) {
  Addr pattern = arg_u32(args, 0);
  ScriptString text;
  if (pattern == 0 || !script_string(pattern, text)) return 0;
  // The first free slot is taken only after a successful compile; a failed compile or a full table
  // gives 0.
  for (int k = 0; k < kRexSlots; ++k) {
    if (g_patterns[k]) continue;
    auto prog = std::unique_ptr<rex::Program>(new (std::nothrow) rex::Program);
    if (!prog || !rex::compile(text.p, text.len, *prog)) return 0;
    g_patterns[k] = std::move(prog);
    return k + 1;
  }
  return 0;
}

int32_t nfa_free(Addr args) {
  int32_t handle = arg_i32(args, 0);
  if (!pattern_of(handle)) return 0;
  g_patterns[handle - 1].reset();
  return 1;
}

int32_t rex_match(Addr args) {
  rex::Program* prog = pattern_of(arg_i32(args, 0));
  Addr subject = arg_u32(args, 1), out = arg_u32(args, 2);
  ScriptString text;
  if (!prog || subject == 0 || out == 0 || !script_range_ok(out, 4) ||
      !script_string(subject, text))
    return 0;
  // A free result slot is found before matching, so a full table fails without running the walk;
  // it is filled only on success.
  Addr* slot = nullptr;
  for (Addr& r : g_results)
    if (r == 0) {
      slot = &r;
      break;
    }
  if (!slot) return 0;
  // Entry 0 is the whole match, so a pattern with two groups gives three {start, end} pairs, 8
  // bytes each.
  uint32_t entries = static_cast<uint32_t>(prog->groups) + 1;
  g_spans.resize(2 * entries);
  if (rex::match(*prog, text.p, text.len, arg_i32(args, 3) == 1, g_spans.data()) != rex::kMatched)
    return 0;
  Addr result = arena::alloc(8 * entries);
  if (result == 0) return 0;
  // Offsets become addresses in the subject; an unset span becomes 0.
  for (uint32_t& span : g_spans) span = span == rex::kUnset ? 0 : subject + span;
  script_write(result, g_spans.data(), 8 * entries);  // a block of our own
  *slot = result;
  script_write(out, &result, 4);  // checked above
  return static_cast<int32_t>(entries);
}

int32_t rex_free(Addr args) {
  Addr handle = arg_u32(args, 0);
  if (handle == 0) return 0;
  // Only addresses held in the table are freed; any other value returns 0.
  for (Addr& r : g_results)
    if (r == handle) {
      arena::free(r);
      r = 0;
      return 1;
    }
  return 0;
}

}  // namespace bi
}  // namespace zav
