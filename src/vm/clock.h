// The script clock: milliseconds that stand still while the program is
// paused, and the 256 counters scripts measure intervals with.
#pragma once

#include <cstdint>

namespace zav {

uint32_t script_clock();
void pause_script_clock();  // nests
void resume_script_clock();
void reset_script_clock();  // at window creation: no pause, nothing paused so far

// The fixed clock (headless, for runs that must give the same files on any
// machine): time is what the scripts wait for, not what the machine takes.
// A sleep moves it on once no script thread has anything else to do, and
// each built-in call moves it by kFixedClockCallUs, so a loop polling the
// clock still sees it move. tick_count() and everything above it read it.
constexpr uint64_t kFixedClockCallUs = 1;
void set_fixed_clock(bool on);  // before any script runs; starts it at 0
bool fixed_clock();
uint64_t fixed_clock_us();
void advance_fixed_clock(uint64_t to_us);  // never backwards
void charge_fixed_clock(uint64_t us);
// Called (outside every lock of the clock's) after each change of the
// fixed clock's millisecond, with the new time: the headless sound device
// mixes up to it.
using FixedClockHook = void (*)(uint64_t us);
void set_fixed_clock_hook(FixedClockHook hook);

}  // namespace zav
