// Script threads: 32 slots, each running a stack of up to 32 contexts in
// slices. `call` stacks a program, `jump` replaces the top one, and the
// thread loop pops a program when its main ends, handing its result down.
//
// Locks, always taken in this order and never the other way round:
//   1. the built-in lock (dispatch.h): every handler runs under it;
//   2. the table lock (inside threads.cpp): taking, ending and reaping slots.
// Nobody waits for another thread while holding the table lock: a thread is
// joined only after its loop has marked the slot ended (under the table
// lock), so the join returns at once and the joined thread needs no lock.
// A built-in that waits for another script thread (thd_end) lets go of the
// built-in lock while it waits.
#pragma once

#include <atomic>
#include <cstdint>

#include "context.h"

namespace zav {

constexpr int kThreadSlots = 32;
constexpr int kContextDepth = 32;

// Milliseconds from a monotonic clock; wraps like the platform tick count.
uint32_t tick_count();

// ---- host side (none of these may be called holding the table lock) ----

// Starts a thread on `ctx` (which the slot then owns), with a suspend count
// of 1 when `suspended`. Returns the slot index or -1 (stop flag set, no
// context, no free slot, or the thread could not be created; the caller
// still owns the context then). Ended threads are reaped first.
int start_script_thread(VmContext* ctx, bool suspended = false);

// Sets the stop flag, waits for every script thread to end (calling `serve`
// while waiting, so threads blocked on the host can finish), clears the
// table and the stop flag. No thread can start while it runs, so none is
// missed. Must not be called holding the built-in lock.
void stop_all_scripts(void (*serve)() = nullptr);

// Threads whose loop is still running.
int running_thread_count();
// Slots whose thread has not ended yet; the headless host ends when this
// reaches 0.
int live_thread_count();

// Called on a script thread once its slot is marked ended, holding no lock:
// the headless host waits for this instead of looking every few ms.
using ThreadEndHook = void (*)();
void set_thread_end_hook(ThreadEndHook hook);

// Host pause and resume of one slot (the suspend count), for deactivation.
void suspend_thread(int index);
void resume_thread(int index);

// The font number each thread's text built-ins use (under the built-in lock).
uint8_t& thread_font(int index);

// The r0 with which a slot's first program ended normally (main's result);
// false while it runs, or when it failed, exited or was stopped. Valid until
// the slot is used again or all scripts are stopped.
bool thread_result(int index, int32_t* result);

// For tests and the host: the context at `level` of a slot, and its top
// index. The slot's own thread changes them under the built-in lock: look
// under it too, or while the thread cannot run.
VmContext* thread_context(int index, int level);
int thread_top(int index);

}  // namespace zav
