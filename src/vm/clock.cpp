/*
 * Keeps the millisecond script clock, which leaves out every paused stretch of tick_count(), and
 * the fixed microsecond clock, along with the built-ins that read them. Pausing and reading share
 * the Clock mutex. The fixed clock is atomic and calls its hook, outside any lock, only when a
 * change crosses a millisecond.
 */
#include "clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>

#include "script_memory.h"
#include "threads.h"
#include "vm_builtins.h"

namespace zav {
namespace {

struct Clock {
  std::mutex lock;  // the host pauses it, script threads read it
  // Sum of all finished pauses; unsigned subtraction keeps the result right across a wrap of
  // tick_count().
  uint32_t paused_total = 0;
  int32_t pause_depth = 0;
  uint32_t pause_start = 0;
};
Clock g_clock;

// Each counter holds script_clock() minus the value set, so getcount returns that value plus the
// time since: setcount(3, 500) at clock 1000 stores 500, and getcount(3) at clock 1200 returns
// 700.
int32_t g_counters[256];

struct FpsCounter {
  uint32_t period_start = 0;
  int32_t count = 0;
  int32_t last = 0;
};
FpsCounter g_fps;

constexpr int64_t kFixedEpoch = 946684800;  // 2000-01-01 00:00 UTC

std::atomic<bool> g_fixed{false};
std::atomic<uint64_t> g_fixed_us{0};
std::atomic<FixedClockHook> g_fixed_hook{nullptr};

// Calls the hook when `from` and `to` lie in different milliseconds.
void fixed_clock_moved(uint64_t from, uint64_t to) {
  // For example, moving from 999 to 1000 calls the hook, while moving from 1000 to 1999 does not.
  if (from / 1000 == to / 1000) return;
  if (FixedClockHook hook = g_fixed_hook.load(std::memory_order_acquire)) hook(to);
}

}  // namespace

void set_fixed_clock(bool on) {
  g_fixed_us.store(0);
  g_fixed.store(on);
}

bool fixed_clock() { return g_fixed.load(std::memory_order_relaxed); }

uint64_t fixed_clock_us() { return g_fixed_us.load(std::memory_order_acquire); }

void advance_fixed_clock(uint64_t to_us) {
  uint64_t now = g_fixed_us.load();
  // A failed compare_exchange_weak reloads `now`, so the loop ends once the clock holds to_us or a
  // later time set by another thread; in that second case no hook fires.
  while (now < to_us && !g_fixed_us.compare_exchange_weak(now, to_us)) {
  }
  if (now < to_us) fixed_clock_moved(now, to_us);
}

void charge_fixed_clock(uint64_t us) {
  uint64_t before = g_fixed_us.fetch_add(us);
  fixed_clock_moved(before, before + us);
}

void set_fixed_clock_hook(FixedClockHook hook) { g_fixed_hook.store(hook); }

uint32_t script_clock() {
  std::lock_guard lock(g_clock.lock);
  // While paused, time stands still at the moment the outermost pause began.
  uint32_t now = g_clock.pause_depth > 0 ? g_clock.pause_start : tick_count();
  return now - g_clock.paused_total;
}

void pause_script_clock() {
  std::lock_guard lock(g_clock.lock);
  if (++g_clock.pause_depth == 1) g_clock.pause_start = tick_count();
}

void resume_script_clock() {
  std::lock_guard lock(g_clock.lock);
  // An unmatched resume is ignored, so the depth never goes negative.
  if (g_clock.pause_depth <= 0) return;
  if (--g_clock.pause_depth == 0) g_clock.paused_total += tick_count() - g_clock.pause_start;
}

void reset_script_clock() {
  std::lock_guard lock(g_clock.lock);
  g_clock.paused_total = 0;
  g_clock.pause_depth = 0;
}

namespace bi {

int32_t getcount(Addr args) {
  uint32_t n = arg_u32(args, 0);
  if (n > 255) return 0;
  return static_cast<int32_t>(script_clock() - static_cast<uint32_t>(g_counters[n]));
}

int32_t setcount(Addr args) {
  uint32_t n = arg_u32(args, 0);
  if (n > 255) return 0;
  g_counters[n] = static_cast<int32_t>(script_clock() - arg_u32(args, 1));
  return 1;
}

int32_t gettime(Addr args) {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local;
  if (fixed_clock()) {
    // The same calendar on every run: 2000-01-01 00:00 plus the fixed clock.
    now = system_clock::time_point(seconds(kFixedEpoch) + microseconds(fixed_clock_us()));
    t = system_clock::to_time_t(now);
    // gmtime_r keeps the host's time zone out of the fixed calendar.
    gmtime_r(&t, &local);
  } else {
    localtime_r(&t, &local);
  }
  // Eight 16-bit fields: year, month 1..12, weekday 0..6 counted from Sunday, day, hour, minute,
  // second and millisecond. The call returns 0 when script_write refuses the 16 bytes.
  uint16_t record[8] = {
      static_cast<uint16_t>(local.tm_year + 1900),
      static_cast<uint16_t>(local.tm_mon + 1),
      static_cast<uint16_t>(local.tm_wday),
      static_cast<uint16_t>(local.tm_mday),
      static_cast<uint16_t>(local.tm_hour),
      static_cast<uint16_t>(local.tm_min),
      static_cast<uint16_t>(local.tm_sec),
      static_cast<uint16_t>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000),
  };
  return script_write(arg_u32(args, 0), record, sizeof record) ? 1 : 0;
}

int32_t fps(Addr) {
  uint32_t t = tick_count();
  // The signed difference keeps the test right across a wrap of tick_count(). The call that ends a
  // period is not counted in the next one, and fps returns the count of the last finished period.
  if (static_cast<int32_t>(t - g_fps.period_start) < 1000) {
    ++g_fps.count;
  } else {
    g_fps.last = g_fps.count;
    g_fps.period_start = t;
    g_fps.count = 0;
  }
  return g_fps.last;
}

}  // namespace bi
}  // namespace zav
