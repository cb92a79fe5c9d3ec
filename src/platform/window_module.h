// The window backend (SDL: window, events, sound card, pads) lives in a
// shared module that is loaded the first time a window is needed, so a
// headless run, --check and --help never load SDL and the libraries it pulls
// in. The executable finds the module beside itself (build tree) or in its
// library folder (installed).
#pragma once

#include <string>

#include "backend.h"

namespace zav::platform {

// The module's one exported function; it returns the backend it holds.
inline constexpr const char* kWindowModuleEntry = "zav_window_backend";
using WindowModuleEntry = Backend* (*)();

// The module's file name, and the folder an installed executable finds it
// in, relative to its own.
inline constexpr const char* kWindowModuleName = "zav-window.so";

// Loads the module (once; later calls return the same backend). nullptr with
// the loader's message in `error` when the module or a library it needs is
// missing.
Backend* load_window_backend(std::string& error);

// The module's path as the loader tries it: `exe_dir`/name when that file
// exists, else `exe_dir`/`installed_dir`/name.
std::string window_module_path(const std::string& exe_dir, const std::string& installed_dir);

}  // namespace zav::platform
