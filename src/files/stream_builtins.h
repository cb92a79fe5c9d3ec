// fopen … fputs: the C library's streams for scripts. A stream handle is a
// small table index with a generation (handle_table.h), never a host
// pointer; at most kMaxStreams are open at once, and every stream is closed
// when the runtime resets or ends.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav {

constexpr int kMaxStreams = 128;

// Closes every open stream (finishing what was written); the runtime's
// reset and teardown.
void streams_close_all();

namespace bi {

int32_t fopen_(Addr args);   // path, mode -> stream, or 0
int32_t fclose_(Addr args);  // stream -> 0, or -1
int32_t fread_(Addr args);   // buffer, item size, item count, stream -> items read
int32_t fwrite_(Addr args);  // buffer, item size, item count, stream -> items written
int32_t fseek_(Addr args);   // stream, offset, origin -> 0, or -1
int32_t ftell_(Addr args);   // stream -> position, or -1
int32_t fgets_(Addr args);   // buffer, size, stream -> buffer, or 0 at the end or on an error
int32_t fputs_(Addr args);   // string, stream -> non-negative, or -1

}  // namespace bi
}  // namespace zav
