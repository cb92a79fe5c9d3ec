// The str… (bytes) and mbs… (cp932 characters) built-ins, sprintf and atoi.
// Every string walk stops at the terminator or at the end of committed
// memory, whichever comes first.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::bi {

// Byte strings.
int32_t strlen_(Addr args);   // p s -> length in bytes
int32_t strcpy_(Addr args);   // p dst, p src -> dst
int32_t strcat_(Addr args);   // p dst, p src -> dst
int32_t strcmp_(Addr args);   // p a, p b -> -1, 0, 1 in unsigned byte order
int32_t strcmpi(Addr args);   // p a, p b -> the same with ASCII letters folded
int32_t strlwr(Addr args);    // p s -> 0, or 1 when s cannot be read
int32_t strupr(Addr args);    // p s -> 0, or 1 when s cannot be read
int32_t strcut(Addr args);    // p dst, p src, start, len -> dst
int32_t strchr_(Addr args);   // p s, c -> address of the first byte c, or 0
int32_t sprintf_(Addr args);  // p dst, p format, ... -> characters written
int32_t atoi_(Addr args);     // p s -> the decimal integer at its start

// Character strings.
int32_t mbslen(Addr args);   // p s -> characters
int32_t mbscpy(Addr args);   // p dst, p src -> dst
int32_t mbscat(Addr args);   // p dst, p src -> dst
int32_t mbscmp(Addr args);   // p a, p b -> -1, 0, 1 by character value
int32_t mbscmpi(Addr args);  // p a, p b -> the same with letters folded
int32_t mbslwr(Addr args);   // p s -> s, or 0 when s cannot be read
int32_t mbsupr(Addr args);   // p s -> s, or 0 when s cannot be read
int32_t mbscut(Addr args);   // p dst, p src, start, count -> dst
int32_t mbschr(Addr args);   // p s, c -> address of the first character c, or 0

}  // namespace zav::bi
