#include "dispatch.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/report.h"
#include "clock.h"
#include "fault.h"
#include "frame_stats.h"
#include "interp.h"
#include "script_memory.h"
#include "settings.h"
#include "vm_msg.h"
#include "where.h"

namespace zav {
namespace {

std::mutex g_builtin_lock;
VmContext* g_current = nullptr;
const BuiltinEntry* g_table = nullptr;

// A level-1 report naming the place of the call in ctx's script and the
// calls that led there.
void report_at(const VmContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
void report_at(const VmContext* ctx, const char* format, ...) {
  if (report_threshold() <= 0) return;
  char text[kReportTextSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string full = text + where_text(ctx, ctx->pc, ctx->r[6], ctx->r[7]);
  report_text(1, full.c_str());
}

void fail_calling_context(VmContext* ctx) {
  ctx->status = kFailed;
  g_stop_flag.store(1, std::memory_order_relaxed);
}

// run_handler while the frame overlay is shown: a drawing built-in's time
// is drawing time (lock waits are the scripts' own).
[[gnu::noinline]] bool run_timed(uint32_t n, BuiltinHandler handler, Addr args, int32_t* result) {
  if (!frame_stats::is_drawing_builtin(n)) return run_handler(handler, args, result);
  const int64_t start = frame_stats::now_ns();
  const bool ok = run_handler(handler, args, result);
  frame_stats::add_drawing_ns(frame_stats::now_ns() - start);
  return ok;
}

}  // namespace

void set_builtin_table(const BuiltinEntry* table) { g_table = table; }
const BuiltinEntry* builtin_table() { return g_table; }

VmContext* current_context() { return g_current; }
void set_current_context(VmContext* ctx) { g_current = ctx; }
std::mutex& builtin_lock() { return g_builtin_lock; }

BuiltinLockRelease::BuiltinLockRelease() : saved_(g_current) { g_builtin_lock.unlock(); }
BuiltinLockRelease::~BuiltinLockRelease() {
  g_builtin_lock.lock();
  g_current = saved_;
}

int32_t caller_argument_count(const VmContext* ctx) {
  uint32_t ret;
  uint8_t code[6];
  if (!script_read(ctx->r[7], &ret, 4) || !script_read(ret, code, 6)) return 0;
  if (code[0] != 0x3B || code[1] != 0x77) return 0;
  int32_t imm;
  std::memcpy(&imm, code + 2, 4);
  return imm / 4;
}

void dispatch_builtin(uint32_t n, VmContext* ctx) {
  if (n >= kBuiltinCount || !g_table) {
    report_at(ctx, vm_msg::kInvalidBuiltin, static_cast<int>(n));
    fail_calling_context(ctx);
    return;
  }
  const BuiltinEntry& entry = g_table[n];
  if (g_settings.debug_mode.load(std::memory_order_relaxed) && entry.argc >= 0 &&
      caller_argument_count(ctx) != entry.argc) {
    report_at(ctx, vm_msg::kWrongArgumentCount, entry.name);
    // The handler is not run: it would read words the caller never pushed.
    fail_calling_context(ctx);
    return;
  }
  // Outside the lock: moving the fixed clock may mix sound up to it.
  if (fixed_clock()) charge_fixed_clock(kFixedClockCallUs);
  std::lock_guard lock(g_builtin_lock);
  g_current = ctx;
  Addr args = ctx->r[7] + 4;
  int32_t result = 0;
  if (entry.argc > 0 && !script_range_ok(args, 4 * uint64_t(entry.argc))) {
    // A stack pointer gone wild: the handler would read nothing but zeros.
    runtime_error(ctx, kErrMemoryAccess);
    return;
  }
  const bool ok = frame_stats::enabled() ? run_timed(n, entry.handler, args, &result)
                                         : run_handler(entry.handler, args, &result);
  if (!ok) return;
  g_current->r[0] = static_cast<uint32_t>(result);
}

bool run_handler(BuiltinHandler handler, Addr args, int32_t* result) {
  BuiltinNet net;
  take_memory_error();  // nothing left over from code run outside a handler
  fault::enter_net(&net);
  *result = handler(args);
  bool caught = fault::leave_net(&net) != 0;
  if (!take_memory_error() && !caught) return true;
  if (g_current) {
    runtime_error(g_current, kErrMemoryAccess);
  } else {
    report(1, "%s", vm_msg::kErrMemoryAccess);
  }
  return false;
}

}  // namespace zav
