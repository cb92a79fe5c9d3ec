// The script-thread table, the loop every script thread runs, and the
// built-ins that change program flow: jump, call, exit, setjmp, longjmp and
// the thd_ family.
#include "threads.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "clock.h"
#include "dispatch.h"
#include "frame_stats.h"
#include "interp.h"
#include "program.h"
#include "runtime.h"
#include "script_memory.h"
#include "settings.h"
#include "vm_builtins.h"

namespace zav {

// One row of the thread table. Which lock guards each field:
struct ThreadSlot {
  // -- the table lock --
  std::thread handle;       // joinable = the slot is taken, from start until reaped
  uint32_t generation = 0;  // threads started in this slot so far: a waiter that
                            // remembers it never mistakes a reused slot for its own
  bool ended = false;       // this generation's loop has finished; only now may it be joined
  bool has_result = false;  // the bottom context ended normally...
  int32_t result = 0;       // ...with this r0

  // -- no lock: words any thread may read or change; a change takes effect at
  // the loop's next check. Set by the starter before the thread exists.
  std::atomic<int32_t> run{0};            // 0 asks the loop to end (thd_end clears it under
                                          // the table lock, so never for a later thread)
  std::atomic<int32_t> suspend_count{0};  // > 0: the loop runs no instructions
  std::atomic<uint32_t> wake_time{0};     // tick count to sleep until; 0 = awake
  std::atomic<bool> joining{false};       // in thd_end, waiting for another thread
  std::atomic<uint64_t> slices_run{0};    // by this slot's threads, ever

  // -- the built-in lock, and only on the slot's own thread (`call`, `jump`,
  // `longjmp`, popping an ended program, freeing the stack); the starter
  // fills them before the thread exists. `top` is atomic for the host's
  // and tests' looks from outside.
  VmContext* stack[kContextDepth] = {};
  std::atomic<int32_t> top{-1};  // index of the running context; -1 once freed
};

namespace {

ThreadSlot g_slots[kThreadSlots];
uint8_t g_fonts[kThreadSlots];
std::mutex g_table_lock;               // see threads.h for what it guards
std::condition_variable g_slot_ended;  // a loop has marked its slot ended
std::atomic<int> g_running{0};
std::atomic<ThreadEndHook> g_thread_end_hook{nullptr};

// Linux schedules fairly on its own; yielding after every slice would cost a
// system call per 255 instructions. Threads run several slices per call (a
// slice a built-in call ends early counts as one) and yield once at least
// kYieldEveryNs have passed since the last yield: translated code runs 64
// slices in under 2 microseconds, and a yield as often took a quarter of a
// busy loop's time. Reading the clock costs tens of nanoseconds on some
// machines, as much as the 64 slices themselves: it is read after every
// `look_every` such calls, a number that doubles while reads come much
// sooner than a yield is due and halves when they come late.
constexpr int kSlicesPerYield = 64;
constexpr int64_t kYieldEveryNs = 100'000;
constexpr int kLookEveryMax = 32;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Joins and frees the slots whose loops have ended: each join returns at
// once. Needs g_table_lock.
void reap_locked() {
  for (ThreadSlot& s : g_slots)
    if (s.handle.joinable() && s.ended) s.handle.join();
}

bool all_ended_locked() {
  for (const ThreadSlot& s : g_slots)
    if (s.handle.joinable() && !s.ended) return false;
  return true;
}

void free_stack(ThreadSlot& s) {
  std::lock_guard lock(builtin_lock());  // image counts change under the built-in lock
  for (int t = s.top; t >= 0; --t) {
    free_context(s.stack[t]);
    s.stack[t] = nullptr;
  }
  s.top.store(-1);
}

// With the fixed clock a sleeping thread waits for no real time: once every
// script thread sleeps (or is suspended, or waits for another to end), the
// clock jumps to the earliest wake. A thread still running holds it back,
// since each built-in call it makes moves the clock on. One that spins on
// memory and calls none would hold it for ever: once the running threads
// have run kFixedClockHoldSlices with the clock standing still, the
// sleeper's own wake comes (such a program races its threads, so it cannot
// give the same run twice anyway).
constexpr uint64_t kFixedClockHoldSlices = 1 << 16;

void move_fixed_clock_on(uint32_t own_wake) {
  if (!g_running_flag.load(std::memory_order_relaxed)) {  // the host has paused the scripts
    sleep_ms(1);
    return;
  }
  thread_local uint64_t held_at_us = UINT64_MAX, held_since = 0;
  const uint64_t now_us = fixed_clock_us();
  const uint32_t now = static_cast<uint32_t>(now_us / 1000);
  int32_t nearest = static_cast<int32_t>(own_wake - now);
  bool held = false;
  uint64_t slices = 0;  // run so far by the threads that hold the clock
  for (ThreadSlot& s : g_slots) {
    if (s.top.load(std::memory_order_acquire) < 0) continue;
    if (s.suspend_count.load(std::memory_order_acquire) > 0 || s.joining.load()) continue;
    uint32_t wake = s.wake_time.load(std::memory_order_acquire);
    if (wake == 0) {
      held = true;
      slices += s.slices_run.load(std::memory_order_relaxed);
    } else {
      nearest = std::min(nearest, static_cast<int32_t>(wake - now));
    }
  }
  if (held) {
    if (held_at_us != now_us || slices < held_since) {  // moved, or a holder ended
      held_at_us = now_us;
      held_since = slices;
    }
    if (slices - held_since < kFixedClockHoldSlices) {
      std::this_thread::yield();
      return;
    }
    nearest = static_cast<int32_t>(own_wake - now);
  }
  held_at_us = UINT64_MAX;
  if (nearest > 0) advance_fixed_clock(uint64_t(now + static_cast<uint32_t>(nearest)) * 1000);
}

struct Outcome {
  bool has_result = false;  // the bottom context ended normally
  int32_t result = 0;
};

// Runs slices until the stop flag, the run flag or the contexts end it.
Outcome run_contexts(ThreadSlot& s) {
  int slices = 0, calls = 0, look_every = 1;
  int64_t yielded_at = frame_stats::now_ns(), looked_at = yielded_at;
  // Acquire: what the stopping thread did before setting the flag is seen here.
  while (!g_stop_flag.load(std::memory_order_acquire) && s.run.load(std::memory_order_acquire)) {
    VmContext* c = s.stack[s.top];
    if (c->status == kEnded) {
      if (s.top == 0) return {true, static_cast<int32_t>(c->r[0])};
      uint32_t result = c->r[0];
      std::lock_guard lock(builtin_lock());
      free_context(c);
      int32_t below = s.top - 1;
      s.stack[s.top] = nullptr;
      s.top.store(below);
      s.stack[below]->r[0] = result;  // what `call` returns
      continue;
    }
    if (c->status != kRunning) {  // ended by `exit`: close the application without asking
      g_settings.confirmation.store(0);
      g_stop_flag.store(1);
      request_exit();
      break;
    }
    uint32_t wake = s.wake_time.load(std::memory_order_relaxed);
    if (wake) {
      if (static_cast<int32_t>(wake - tick_count()) > 0) {
        if (fixed_clock())
          move_fixed_clock_on(wake);
        else
          sleep_ms(1);
        continue;
      }
      s.wake_time.store(0, std::memory_order_relaxed);
    }
    if (s.suspend_count.load(std::memory_order_relaxed) > 0) {
      sleep_ms(1);  // a suspended thread waits without burning a core
      continue;
    }
    bool paused = !g_running_flag.load(std::memory_order_relaxed);
    int ran;
    if (frame_stats::enabled()) {
      const int64_t start = frame_stats::now_ns();
      ran = run_slices(c, paused ? 1 : kSlicesPerYield);
      frame_stats::add_script_ns(frame_stats::now_ns() - start);
    } else {
      ran = run_slices(c, paused ? 1 : kSlicesPerYield);
    }
    slices += ran;
    // Only this thread writes the count while it runs the slot: no locked add.
    s.slices_run.store(s.slices_run.load(std::memory_order_relaxed) + static_cast<uint64_t>(ran),
                       std::memory_order_relaxed);
    if (paused) {
      sleep_ms(1);
    } else if (slices >= kSlicesPerYield && ++calls >= look_every) {
      slices = calls = 0;
      const int64_t now = frame_stats::now_ns();
      if (now - looked_at < kYieldEveryNs / 8)
        look_every = std::min(look_every * 2, kLookEveryMax);
      else if (now - looked_at > kYieldEveryNs / 2)
        look_every = std::max(look_every / 2, 1);
      looked_at = now;
      if (now - yielded_at >= kYieldEveryNs) {
        yielded_at = now;
        std::this_thread::yield();
      }
    }
  }
  return {};
}

void thread_loop(int index) {
  ThreadSlot& s = g_slots[index];
  Outcome outcome;
  if (s.top >= 0 && s.stack[s.top]) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 1);  // one step below the host
    g_running.fetch_add(1);
    std::this_thread::yield();
    outcome = run_contexts(s);
    free_stack(s);
    g_running.fetch_sub(1);
  }
  {
    // From here on the thread touches no lock and no slot: joining it is safe
    // for anyone, whatever locks they hold.
    std::lock_guard lock(g_table_lock);
    s.has_result = outcome.has_result;
    s.result = outcome.result;
    s.ended = true;
  }
  g_slot_ended.notify_all();
  if (ThreadEndHook hook = g_thread_end_hook.load()) hook();
}

bool valid_index(int32_t index) { return index >= 0 && index < kThreadSlots; }

// The slot of a thread not yet reaped, for the thd_ built-ins, or nullptr.
// Needs g_table_lock (and stays valid only while it is held).
ThreadSlot* taken_slot_locked(int32_t index) {
  if (g_stop_flag.load() || !valid_index(index) || !g_slots[index].handle.joinable())
    return nullptr;
  return &g_slots[index];
}

// The count after one resume: one less, but never below 0.
int32_t decrement_suspend_count(ThreadSlot& s) {
  int32_t n = s.suspend_count.load();
  while (n > 0 && !s.suspend_count.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? n - 1 : 0;
}

// The slot running the current context, or nullptr.
ThreadSlot* current_slot() {
  VmContext* c = current_context();
  if (!c || !valid_index(c->owner)) return nullptr;
  ThreadSlot& s = g_slots[c->owner];
  return s.top >= 0 && s.stack[s.top] == c ? &s : nullptr;
}

VmContext* load_from_script_path(Addr path_addr) {
  std::string path;
  if (!script_read_cstring(path_addr, path, 4096)) return nullptr;
  return load_program(path);
}

}  // namespace

uint32_t tick_count() {
  using namespace std::chrono;
  if (fixed_clock()) return static_cast<uint32_t>(fixed_clock_us() / 1000);
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int start_script_thread(VmContext* ctx, bool suspended) {
  if (!ctx) return -1;
  std::lock_guard lock(g_table_lock);
  // The flag is read under the table lock, where stop_all_scripts sets it:
  // a start either is in the table before a stop looks or is refused.
  if (g_stop_flag.load()) return -1;
  reap_locked();
  int index = 0;
  while (index < kThreadSlots && g_slots[index].handle.joinable()) ++index;
  if (index == kThreadSlots) return -1;
  ThreadSlot& s = g_slots[index];
  ++s.generation;
  s.ended = false;
  s.has_result = false;
  s.result = 0;
  s.run.store(1);
  s.suspend_count.store(suspended ? 1 : 0);
  s.wake_time.store(0);  // a reused slot does not inherit its last thread's sleep
  ctx->owner = index;
  s.stack[0] = ctx;
  s.top.store(0);
  try {
    s.handle = std::thread(thread_loop, index);
  } catch (const std::system_error&) {
    s.stack[0] = nullptr;
    s.top.store(-1);
    return -1;
  }
  return index;
}

void stop_all_scripts(void (*serve)()) {
  std::unique_lock lock(g_table_lock);
  g_stop_flag.store(1);  // every loop ends at its next check, and no thread starts
  while (!all_ended_locked()) {
    lock.unlock();
    if (serve) serve();  // a thread blocked on a host request can finish
    lock.lock();
    g_slot_ended.wait_for(lock, std::chrono::milliseconds(1), all_ended_locked);
  }
  reap_locked();
  for (ThreadSlot& s : g_slots) s.has_result = false;  // the table is clear
  g_stop_flag.store(0);
}

void set_thread_end_hook(ThreadEndHook hook) { g_thread_end_hook.store(hook); }

int running_thread_count() { return g_running.load(); }

int live_thread_count() {
  std::lock_guard lock(g_table_lock);
  int n = 0;
  for (const ThreadSlot& s : g_slots) n += s.handle.joinable() && !s.ended;
  return n;
}

void suspend_thread(int index) {
  if (valid_index(index)) g_slots[index].suspend_count.fetch_add(1);
}

void resume_thread(int index) {
  if (valid_index(index)) decrement_suspend_count(g_slots[index]);
}

uint8_t& thread_font(int index) { return g_fonts[valid_index(index) ? index : 0]; }

VmContext* thread_context(int index, int level) {
  if (!valid_index(index) || level < 0 || level > g_slots[index].top) return nullptr;
  return g_slots[index].stack[level];
}

bool thread_result(int index, int32_t* result) {
  if (!valid_index(index)) return false;
  std::lock_guard lock(g_table_lock);
  const ThreadSlot& s = g_slots[index];
  if (!s.ended || !s.has_result) return false;
  *result = s.result;
  return true;
}

int thread_top(int index) { return valid_index(index) ? g_slots[index].top.load() : -1; }

namespace bi {

int32_t jump(Addr args) {
  VmContext* loaded = load_from_script_path(arg_u32(args, 0));
  if (!loaded) return 0;
  ThreadSlot* s = current_slot();
  if (g_stop_flag.load() || !s) {
    free_context(loaded);
    return 0;
  }
  loaded->owner = current_context()->owner;
  free_context(s->stack[s->top]);
  s->stack[s->top] = loaded;
  set_current_context(loaded);  // the dispatcher puts the 1 into the new program's r0
  return 1;
}

int32_t call(Addr args) {
  VmContext* loaded = load_from_script_path(arg_u32(args, 0));
  if (!loaded) return 0;
  ThreadSlot* s = current_slot();
  if (g_stop_flag.load() || !s || s->top >= kContextDepth - 1) {
    free_context(loaded);
    return 0;
  }
  loaded->owner = current_context()->owner;
  s->stack[s->top + 1] = loaded;
  s->top.fetch_add(1);
  return 1;  // replaced by the called program's result when it ends
}

int32_t exit_(Addr) {
  current_context()->status = kFailed;
  return 0;
}

int32_t setjmp_(Addr args) {
  VmContext* c = current_context();
  ThreadSlot* s = current_slot();
  Addr buffer = arg_u32(args, 0);
  uint32_t return_address;
  if (!s || !script_read(c->r[7], &return_address, 4) ||
      !script_range_ok(buffer, sizeof(VmContext)))
    return 0;
  VmContext saved = *c;
  saved.pc = return_address;                          // resume after the setjmp call
  saved.r[7] = c->r[7] + 4;                           // with the stack as after its return
  saved.r[0] = static_cast<uint32_t>(s->top.load());  // the context-stack level
  script_write(buffer, &saved, sizeof saved);
  return 0;
}

int32_t longjmp_(Addr args) {
  VmContext* c = current_context();
  ThreadSlot* s = current_slot();
  VmContext saved;
  if (!s || !script_read(arg_u32(args, 0), &saved, sizeof saved)) return 0;
  int32_t value = arg_i32(args, 1);
  int32_t level = static_cast<int32_t>(saved.r[0]);
  if (saved.owner != c->owner || level < 0 || level > s->top) return 0;
  VmContext* target = s->stack[level];
  if (target->image_base != saved.image_base || target->stack_base != saved.stack_base ||
      target->r[7] > saved.r[7])
    return 0;  // another program, or the function that called setjmp has returned
  for (int32_t t = s->top; t > level; --t) {
    free_context(s->stack[t]);
    s->stack[t] = nullptr;
  }
  s->top.store(level);
  // Only the execution state comes from script memory; the fields that name
  // the context's own image and stack stay as they are.
  target->status = kRunning;
  target->zf = saved.zf;
  target->lf = saved.lf;
  target->bf = saved.bf;
  target->pc = saved.pc;
  std::memcpy(target->r, saved.r, sizeof target->r);
  set_current_context(target);
  return value ? value : 1;
}

int32_t thd_begin(Addr args) {
  Addr function = arg_u32(args, 0);
  uint32_t argument = arg_u32(args, 1);
  bool suspended = arg_u32(args, 2) != 0;
  int32_t stack_size = arg_i32(args, 3);
  if (stack_size > 0 && stack_size < 1024) stack_size = 1024;
  if (g_stop_flag.load()) return -1;
  VmContext* ctx = share_image(current_context(), stack_size);
  if (!ctx) return -1;
  // Enter the function as if called with one argument; its ret to
  // 0xFFFFFFFF ends the thread.
  ctx->r[7] -= 8;
  uint32_t frame[2] = {0xFFFFFFFFu, argument};
  script_write(ctx->r[7], frame, sizeof frame);
  ctx->pc = function;
  int index = start_script_thread(ctx, suspended);
  if (index < 0) {
    free_context(ctx);
    return -1;
  }
  thread_font(index) = 0;  // the new thread's text built-ins wait for the built-in lock
  return index;
}

int32_t thd_end(Addr args) {
  int32_t index = arg_i32(args, 0);
  uint32_t generation;
  {
    std::lock_guard lock(g_table_lock);
    ThreadSlot* target = taken_slot_locked(index);
    if (!target) return 0;
    target->run.store(0);
    generation = target->generation;
  }
  ThreadSlot* self = current_slot();
  if (self == &g_slots[index]) return 1;  // this thread's loop ends when the built-in returns
  // Wait without the built-in lock: the target may need it to finish its
  // current built-in and to free its stack. Meanwhile another script may
  // reap the slot and start a new thread in it: the generation tells, and
  // that thread is not ours to wait for. Give up if this thread is itself
  // asked to end. (The table lock goes before the built-in lock is taken
  // back: destruction runs in reverse.)
  BuiltinLockRelease unlocked;
  std::unique_lock lock(g_table_lock);
  ThreadSlot& target = g_slots[index];
  struct Joining {  // the fixed clock does not wait for a thread that waits
    ThreadSlot* self;
    explicit Joining(ThreadSlot* s) : self(s) {
      if (self) self->joining.store(true);
    }
    ~Joining() {
      if (self) self->joining.store(false);
    }
  } joining(self);
  while (target.generation == generation && !target.ended) {
    if (g_stop_flag.load() || (self && !self->run.load())) return 0;
    g_slot_ended.wait_for(lock, std::chrono::milliseconds(1));
  }
  if (target.generation == generation && target.handle.joinable()) target.handle.join();
  return 1;
}

int32_t thd_suspend(Addr args) {
  std::lock_guard lock(g_table_lock);
  ThreadSlot* s = taken_slot_locked(arg_i32(args, 0));
  return s ? s->suspend_count.fetch_add(1) + 1 : -1;
}

int32_t thd_resume(Addr args) {
  std::lock_guard lock(g_table_lock);
  ThreadSlot* s = taken_slot_locked(arg_i32(args, 0));
  return s ? decrement_suspend_count(*s) : -1;
}

int32_t sleep(Addr args) {
  ThreadSlot* s = current_slot();
  if (!s) return 0;
  s->wake_time.store(tick_count() + arg_u32(args, 0));
  return 1;
}

}  // namespace bi
}  // namespace zav
