// The printf-style formatter that log_out, sprintf and gtextf share. The
// format is a cp932 string in script memory; each conversion takes the next
// 32-bit argument word starting at `args`:
//   %d %i %u %x %X %o %c %s %p %%   with flags - + space # 0, width and
//   precision (digits or *), and the size letters h l L ignored;
//   %e %E %f %g %G take the word as a single-precision float.
// Strings are read through checked access: a string stops at the end of
// committed memory, address 0 prints "(null)".
#pragma once

#include <cstddef>
#include <cstdint>

#include "arena.h"

namespace zav {

// Writes at most cap - 1 bytes and a terminating zero (cap > 0); returns the
// number of bytes written. Reports how many argument words were consumed.
size_t format_script(Addr format, Addr args, char* out, size_t cap, uint32_t* words_used = nullptr);

}  // namespace zav
