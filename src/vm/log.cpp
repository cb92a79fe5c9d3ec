#include "log.h"

#include <atomic>

#include "format.h"
#include "vm_builtins.h"

namespace zav {
namespace {
std::atomic<DebugOutput*> g_output{nullptr};
}

void set_debug_output(DebugOutput* output) { g_output.store(output); }

void debug_line(const char* text) {
  if (DebugOutput* out = g_output.load()) out->add_line(text);
}

namespace bi {

// A format that cannot be read is no line: 0, as without the window.
int32_t log_out(Addr args) {
  DebugOutput* out = g_output.load();
  uint32_t format;
  ScriptString text;
  if (!out || !arg_words(args, &format, 1) || !script_string(format, text)) return 0;
  char line[kLogLineSize];
  format_script(format, args + 4, line, sizeof line);
  out->add_line(line);
  return 1;
}

int32_t log_clear(Addr) {
  DebugOutput* out = g_output.load();
  if (!out) return 0;
  out->clear();
  return 1;
}

}  // namespace bi
}  // namespace zav
