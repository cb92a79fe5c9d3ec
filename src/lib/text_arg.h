// A text argument of the script library's outside-world built-ins: the bytes
// up to the terminator, or up to the end of committed memory when none
// comes first (the string rule of the other string built-ins).
#pragma once

#include <string>

#include "vm/script_memory.h"

namespace zav {

// False when `a` is not committed; a null address gives false too unless
// `null_ok`, when it is the empty text.
inline bool text_arg(Addr a, std::string& out, bool null_ok = false) {
  out.clear();
  if (a == 0) return null_ok;
  ScriptString s;
  if (!script_string(a, s)) return false;
  out.assign(reinterpret_cast<const char*>(s.p), s.len);
  return true;
}

}  // namespace zav
