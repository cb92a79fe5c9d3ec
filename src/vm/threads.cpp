// The script-thread table, the loop every script thread runs, and the
// built-ins that change program flow: jump, call, exit, setjmp, longjmp and
// the thd_ family.
#include "threads.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "dispatch.h"
#include "interp.h"
#include "jit.h"
#include "program.h"
#include "runtime.h"
#include "script_memory.h"
#include "settings.h"
#include "vm_builtins.h"

namespace zav {
namespace {

struct ThreadSlot {
  std::thread handle;                   // joinable = the slot is taken
  std::atomic<int32_t> run{0};          // 0 asks the loop to end
  std::atomic<int32_t> suspend_count{0};
  std::atomic<uint32_t> wake_time{0};   // tick count to sleep until; 0 = awake
  std::atomic<int32_t> gate{0};         // a held thread waits until this is 1
  std::atomic<bool> ended{false};       // the loop has finished
  std::atomic<bool> has_result{false};  // the bottom context ended normally
  std::atomic<int32_t> result{0};       // ... with this r0
  VmContext* stack[kContextDepth] = {};
  std::atomic<int32_t> top{-1};  // index of the running context; -1 once freed
};

ThreadSlot g_slots[kThreadSlots];
uint8_t g_fonts[kThreadSlots];
std::mutex g_table_lock;  // taking and reaping slots
std::atomic<int> g_running{0};

// Linux schedules fairly on its own; yielding after every slice would cost a
// system call per 255 instructions, so threads yield every few slices: about
// every 5 microseconds, interpreted or translated (where a full slice takes
// a tenth of the time and several slices run per call). A slice a built-in
// call ends early counts as one.
constexpr int kSlicesPerYield = 16;
constexpr int kTranslatedSlicesPerYield = 64;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Joins and frees the slots whose loops have ended. Needs g_table_lock.
void reap_locked() {
  for (ThreadSlot& s : g_slots)
    if (s.handle.joinable() && s.ended.load()) s.handle.join();
}

void free_stack(ThreadSlot& s) {
  std::lock_guard lock(builtin_lock());  // image counts change under the built-in lock
  for (int t = s.top; t >= 0; --t) {
    free_context(s.stack[t]);
    s.stack[t] = nullptr;
  }
  s.top.store(-1);
}

void thread_loop(int index) {
  ThreadSlot& s = g_slots[index];
  s.gate.wait(0);
  if (s.top < 0 || !s.stack[s.top]) {
    s.ended.store(true);
    return;
  }
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 1);  // one step below the host
  g_running.fetch_add(1);
  std::this_thread::yield();
  int slices = 0;
  // Acquire: what the stopping thread did before setting the flag is seen here.
  while (!g_stop_flag.load(std::memory_order_acquire) && s.run.load(std::memory_order_acquire)) {
    VmContext* c = s.stack[s.top];
    if (c->status == kEnded) {
      if (s.top == 0) {
        s.result.store(static_cast<int32_t>(c->r[0]));
        s.has_result.store(true);
        break;
      }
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
        sleep_ms(1);
        continue;
      }
      s.wake_time.store(0, std::memory_order_relaxed);
    }
    if (s.suspend_count.load(std::memory_order_relaxed) > 0) {
      sleep_ms(1);  // a suspended thread waits without burning a core
      continue;
    }
    bool translated = jit::enabled();
    slices += run_slices(c, translated ? kTranslatedSlicesPerYield : 1);
    if (!g_running_flag.load(std::memory_order_relaxed)) {
      sleep_ms(1);
    } else if (slices >= (translated ? kTranslatedSlicesPerYield : kSlicesPerYield)) {
      slices = 0;
      std::this_thread::yield();
    }
  }
  free_stack(s);
  g_running.fetch_sub(1);
  s.ended.store(true);
  s.ended.notify_all();
}

bool valid_index(int32_t index) { return index >= 0 && index < kThreadSlots; }

// The slot of a live thread for the thd_ built-ins, or nullptr.
ThreadSlot* taken_slot(int32_t index) {
  if (g_stop_flag.load() || !valid_index(index) || !g_slots[index].handle.joinable()) return nullptr;
  return &g_slots[index];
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
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int start_script_thread(VmContext* ctx, bool held) {
  if (g_stop_flag.load() || !ctx) return -1;
  std::lock_guard lock(g_table_lock);
  reap_locked();
  int index = 0;
  while (index < kThreadSlots && g_slots[index].handle.joinable()) ++index;
  if (index == kThreadSlots) return -1;
  ThreadSlot& s = g_slots[index];
  ctx->owner = index;
  s.stack[0] = ctx;
  s.top.store(0);
  s.run.store(1);
  s.suspend_count.store(0);
  s.wake_time.store(0);  // a reused slot does not inherit its last thread's sleep
  s.has_result.store(false);
  s.ended.store(false);
  s.gate.store(held ? 0 : 1);
  try {
    s.handle = std::thread(thread_loop, index);
  } catch (const std::system_error&) {
    s.stack[0] = nullptr;
    s.top.store(-1);
    return -1;
  }
  return index;
}

void release_thread(int index) {
  if (!valid_index(index)) return;
  g_slots[index].gate.store(1);
  g_slots[index].gate.notify_all();
}

void stop_all_scripts(void (*serve)()) {
  g_stop_flag.store(1);
  for (int i = 0; i < kThreadSlots; ++i) release_thread(i);
  for (ThreadSlot& s : g_slots) {
    if (!s.handle.joinable()) continue;
    while (!s.ended.load()) {
      if (serve) serve();
      sleep_ms(1);
    }
  }
  {
    std::lock_guard lock(g_table_lock);
    reap_locked();
  }
  g_stop_flag.store(0);
}

int running_thread_count() { return g_running.load(); }

int live_thread_count() {
  std::lock_guard lock(g_table_lock);
  int n = 0;
  for (const ThreadSlot& s : g_slots) n += s.handle.joinable() && !s.ended.load();
  return n;
}

void suspend_thread(int index) {
  if (valid_index(index)) g_slots[index].suspend_count.fetch_add(1);
}

void resume_thread(int index) {
  if (!valid_index(index)) return;
  int32_t n = g_slots[index].suspend_count.load();
  while (n > 0 && !g_slots[index].suspend_count.compare_exchange_weak(n, n - 1)) {
  }
}

uint8_t& thread_font(int index) { return g_fonts[valid_index(index) ? index : 0]; }

VmContext* thread_context(int index, int level) {
  if (!valid_index(index) || level < 0 || level > g_slots[index].top) return nullptr;
  return g_slots[index].stack[level];
}

bool thread_result(int index, int32_t* result) {
  if (!valid_index(index) || !g_slots[index].ended.load() || !g_slots[index].has_result.load())
    return false;
  *result = g_slots[index].result.load();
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
  if (!s || !script_read(c->r[7], &return_address, 4) || !script_range_ok(buffer, sizeof(VmContext)))
    return 0;
  VmContext saved = *c;
  saved.pc = return_address;          // resume after the setjmp call
  saved.r[7] = c->r[7] + 4;           // with the stack as after its return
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
  int index = start_script_thread(ctx, true);
  if (index < 0) {
    free_context(ctx);
    return -1;
  }
  g_slots[index].suspend_count.store(suspended ? 1 : 0);
  thread_font(index) = 0;
  release_thread(index);
  return index;
}

int32_t thd_end(Addr args) {
  int32_t index = arg_i32(args, 0);
  ThreadSlot* target = taken_slot(index);
  if (!target) return 0;
  target->run.store(0);
  release_thread(index);
  ThreadSlot* self = current_slot();
  if (self == target) return 1;  // this thread's loop ends when the built-in returns
  {
    // Wait without the built-in lock: the target may need it to finish its
    // current built-in. Give up if this thread is itself asked to end.
    BuiltinLockRelease unlocked;
    while (!target->ended.load()) {
      if (g_stop_flag.load() || (self && !self->run.load())) return 0;
      sleep_ms(1);
    }
  }
  std::lock_guard lock(g_table_lock);
  if (target->handle.joinable()) target->handle.join();
  return 1;
}

int32_t thd_suspend(Addr args) {
  ThreadSlot* s = taken_slot(arg_i32(args, 0));
  return s ? s->suspend_count.fetch_add(1) + 1 : -1;
}

int32_t thd_resume(Addr args) {
  int32_t index = arg_i32(args, 0);
  ThreadSlot* s = taken_slot(index);
  if (!s) return -1;
  resume_thread(index);
  int32_t n = s->suspend_count.load();
  return n > 0 ? n : 0;
}

int32_t sleep(Addr args) {
  ThreadSlot* s = current_slot();
  if (!s) return 0;
  s->wake_time.store(tick_count() + arg_u32(args, 0));
  return 1;
}

}  // namespace bi
}  // namespace zav
