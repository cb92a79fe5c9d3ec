// The script clock: milliseconds that stand still while the program is
// paused, and the 256 counters scripts measure intervals with.
#pragma once

#include <cstdint>

namespace zav {

uint32_t script_clock();
void pause_script_clock();  // nests
void resume_script_clock();
void reset_script_clock();  // at window creation: no pause, nothing paused so far

}  // namespace zav
