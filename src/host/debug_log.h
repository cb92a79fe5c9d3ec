// Where log_out's lines go: the debug window (added on the host thread,
// the sender waiting until it is done) and, when asked, standard output.
#pragma once

#include "vm/log.h"

namespace zav::host {

// The debug window's side, run on the host thread.
struct DebugWindowOps {
  void (*add_line)(const char* cp932) = nullptr;
  void (*clear)() = nullptr;
};

struct DebugLog final : DebugOutput {
  bool to_window = false;  // send lines to the debug window
  bool to_stdout = false;  // also print them (UTF-8)
  void add_line(const char* text) override;
  void clear() override;
  // A line for the debug window only (an error report: standard error has it).
  void add_to_window(const char* text);
};

// Serves the debug-line request with `ops` (nullptr: lines are dropped).
void install_debug_window_ops(const DebugWindowOps* ops);

}  // namespace zav::host
