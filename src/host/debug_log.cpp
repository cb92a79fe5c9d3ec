/*
 * Sends log lines to standard output as UTF-8 and to the debug window as cp932 through the
 * kReqDebugLine request, whose handler runs the installed DebugWindowOps. install_debug_window_ops
 * sets the ops and the handler together, and removes the handler for nullptr.
 */
#include "debug_log.h"

#include <atomic>
#include <cstdio>

#include "base/text.h"
#include "requests.h"

namespace zav::host {
namespace {

std::atomic<const DebugWindowOps*> g_ops{nullptr};

enum DebugAction : int64_t { kAddLine = 0, kClear = 1 };

// Answers 0 when no ops are installed. A missing callback is skipped but the request still answers
// 1. `text` is the sender's cp932 pointer.
int64_t serve_debug_line(int32_t, int64_t action, int64_t text) {
  const DebugWindowOps* ops = g_ops.load();
  if (!ops) return 0;
  if (action == kClear && ops->clear) ops->clear();
  if (action == kAddLine && ops->add_line) ops->add_line(reinterpret_cast<const char*>(text));
  return 1;
}

}  // namespace

void install_debug_window_ops(const DebugWindowOps* ops) {
  g_ops.store(ops);
  set_request_handler(kReqDebugLine, ops ? serve_debug_line : nullptr);
}

void DebugLog::add_line(const char* text) {
  if (to_stdout) {
    std::string utf8 = cp932_to_utf8(text);
    std::fprintf(stdout, "%s\n", utf8.c_str());
    std::fflush(stdout);
  }
  add_to_window(text);
}

void DebugLog::add_to_window(const char* text) {
  if (to_window) send_request(kReqDebugLine, kAddLine, reinterpret_cast<int64_t>(text));
}

void DebugLog::clear() {
  if (to_window) send_request(kReqDebugLine, kClear, 0);
}

}  // namespace zav::host
