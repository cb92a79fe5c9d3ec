// The host's life: command line, configuration, single instance, disc,
// window, subsystems, the main program, the loop, and shutdown in reverse.
#pragma once

namespace zav::host {

// The process entry point's work; returns the exit code.
int run(int argc, char** argv);

// The version --version prints.
constexpr const char* kVersion = "0.1.0";

}  // namespace zav::host
