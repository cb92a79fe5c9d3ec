// The sandbox's refusal, shared by the built-ins it guards.
#pragma once

#include <cstdio>

#include "lib_msg.h"
#include "vm/log.h"
#include "vm/settings.h"

namespace zav {

// True, after one line in the debug log, when the sandbox is on.
inline bool sandbox_refuses(const char* builtin) {
  if (!g_settings.sandbox.load()) return false;
  char line[128];
  std::snprintf(line, sizeof line, lib_msg::kSandboxRefused, builtin);
  debug_line(line);
  return true;
}

}  // namespace zav
