// The regular-expression built-ins: 32 compiled-pattern slots and 32
// match-result slots, both emptied when a program ends.
//
// A pattern handle is its slot number + 1. A result handle is the script
// address of the result array, (groups + 1) pairs {start, end} of addresses
// into the subject (both 0 for a group that took no part), which scripts
// read directly.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav {

constexpr int kRexSlots = 32;

// Frees every compiled pattern and match result.
void regex_teardown();

namespace bi {

int32_t nfa_compile(Addr args);  // p pattern -> handle, or 0
int32_t nfa_free(Addr args);     // handle -> 1 when freed, else 0
// handle, p subject, p result-handle variable, case flag -> groups + 1 with
// the result handle stored, or 0 (no match, bad argument, no free slot, or
// the walk gave up at its step or depth limit)
int32_t rex_match(Addr args);
int32_t rex_free(Addr args);  // result handle -> 1 when freed, else 0

}  // namespace bi
}  // namespace zav
