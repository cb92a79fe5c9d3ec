// The host's life: command line, configuration, single instance, disc,
// window, subsystems, the main program, the loop, and shutdown in reverse.
#pragma once

namespace zav::platform {
class Backend;
}

namespace zav::host {

// The process entry point's work; returns the exit code. `window` is the
// backend of a windowed run; --headless runs on the null backend instead.
int run(int argc, char** argv, platform::Backend& window);

// The version --version prints.
constexpr const char* kVersion = "0.1.0";

}  // namespace zav::host
