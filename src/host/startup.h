// The host's life: command line, configuration, single instance, disc,
// window, subsystems, the main program, the loop, and shutdown in reverse.
#pragma once

#include <string>

namespace zav::platform {
class Backend;
}

namespace zav::host {

// The process entry point's work; returns the exit code. `window` is the
// backend of a windowed run; --headless runs on the null backend instead.
int run(int argc, char** argv, platform::Backend& window);

// The same with the window backend loaded only when a windowed run needs it
// (nullptr with a message in `error` when it cannot be loaded).
using WindowLoader = platform::Backend* (*)(std::string& error);
int run(int argc, char** argv, WindowLoader load_window);

// The version --version prints.
constexpr const char* kVersion = "0.1.0";

}  // namespace zav::host
