// dir_ and file_ built-ins: folders and files, their attributes and times.
// Paths go through the path mapping and, for a game whose folder is not
// writable, through its save folder (save_folder.h). Folders reported to
// scripts use `\` as their separator and end in one.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::bi {

int32_t dir_getpath(Addr args);   // folder number, buffer (261 bytes) -> length written, or 0
int32_t dir_getcur(Addr args);    // buffer (261 bytes) -> length written, or 0
int32_t dir_setcur(Addr args);    // path -> 1, or 0
int32_t dir_create(Addr args);    // path -> 1, or 0 (the parent must exist)
int32_t dir_delete(Addr args);    // path -> 1, or 0 (the folder must be empty)
int32_t file_copy(Addr args);     // source, destination, fail if it exists -> 1, or 0
int32_t file_move(Addr args);     // source, destination -> 1, or 0 (folders too)
int32_t file_delete(Addr args);   // path -> 1, or 0
int32_t file_size(Addr args);     // path or pattern -> low 32 bits of the first match's size, or 0
int32_t file_check(Addr args);    // path or pattern -> 1 when something matches, else 0
int32_t file_getattr(Addr args);  // path -> attribute bits, or -1
int32_t file_setattr(Addr args);  // path, attribute bits -> 1, or 0
int32_t file_gettime(
    Addr args);  // path, creation, last access, last write records (each may be 0) -> 1, or 0
int32_t file_settime(
    Addr args);  // path, creation, last access, last write records (each may be 0) -> 1, or 0

}  // namespace zav::bi
