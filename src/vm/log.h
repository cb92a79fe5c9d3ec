// Debug output: the lines scripts write with log_out. The host shows them in
// its debug window (and on standard output when asked); without one,
// log_out and log_clear return 0.
#pragma once

namespace zav {

struct DebugOutput {
  virtual ~DebugOutput() = default;
  virtual void add_line(const char* text) = 0;  // cp932; returns once the line is added
  virtual void clear() = 0;
};

void set_debug_output(DebugOutput* output);

// A line of the runtime's own (cp932) for the debug output; dropped without one.
void debug_line(const char* text);

// log_out formats into a buffer of this size.
constexpr int kLogLineSize = 4096;

}  // namespace zav
