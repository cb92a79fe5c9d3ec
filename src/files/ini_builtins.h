// ini_seti, ini_sets, ini_geti, ini_gets: any section and key of the game's
// configuration file, with the platform's private-profile rules (ini.h).
// Writes keep the rest of the file (comments, order, keys zav does not know)
// and replace the file safely; a game whose folder is not writable keeps its
// configuration in its save folder (save_folder.h).
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::bi {

int32_t ini_seti(Addr args);  // section, key, integer -> 1, or 0
int32_t ini_sets(Addr args);  // section, key, string -> 1, or 0
int32_t ini_geti(Addr args);  // section, key, default -> the value, or the default
int32_t ini_gets(Addr args);  // section, key, default, buffer, size -> characters copied

}  // namespace zav::bi
