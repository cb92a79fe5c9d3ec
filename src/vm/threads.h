// Script threads: 32 slots, each running a stack of up to 32 contexts in
// slices. `call` stacks a program, `jump` replaces the top one, and the
// thread loop pops a program when its main ends, handing its result down.
#pragma once

#include <cstdint>

#include "context.h"

namespace zav {

constexpr int kThreadSlots = 32;
constexpr int kContextDepth = 32;

// Milliseconds from a monotonic clock; wraps like the platform tick count.
uint32_t tick_count();

// ---- host side ----

// Starts a thread on `ctx` (which the slot then owns). With `held`, the
// thread waits until release_thread(). Returns the slot index or -1 (stop
// flag set, no context, no free slot, or the thread could not be created;
// the caller still owns the context then).
int start_script_thread(VmContext* ctx, bool held = false);
void release_thread(int index);

// Sets the stop flag, waits for every script thread to end (calling `serve`
// while waiting, so threads blocked on the host can finish), clears the
// table and the stop flag.
void stop_all_scripts(void (*serve)() = nullptr);

// Threads whose loop is still running.
int running_thread_count();
// Slots whose thread has not ended yet (started, held or running); the
// headless host ends when this reaches 0.
int live_thread_count();

// Host pause and resume of one slot (the suspend count), for deactivation.
void suspend_thread(int index);
void resume_thread(int index);

// The font number each thread's text built-ins use.
uint8_t& thread_font(int index);

// The r0 with which a slot's first program ended normally (main's result);
// false while it runs, or when it failed, exited or was stopped. Valid until
// the slot is used again.
bool thread_result(int index, int32_t* result);

// For tests and the host: the context at `level` of a slot, and its top index.
VmContext* thread_context(int index, int level);
int thread_top(int index);

}  // namespace zav
