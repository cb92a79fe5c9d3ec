// The runtime around the script threads: reset and teardown (with a hook for
// every built-in family), and the few services the host and the compiler
// plug in: loading a program, and closing the application on `exit`.
#pragma once

#include <string>

#include "context.h"

namespace zav {

// What each built-in family releases on teardown and re-creates on reset.
struct FamilyHooks {
  const char* name;
  void (*reset)();     // may be nullptr
  void (*teardown)();  // may be nullptr
};

// The families, in reset order (teardown runs in reverse). The runtime's
// built-in table installs them once; tests may install their own.
void set_families(const FamilyHooks* families, int count);

// Teardown, empty the export table, install the built-in dispatcher, reset
// every family.
void runtime_reset();
// Every family's teardown, last first.
void runtime_teardown();

// Loads and compiles a program (path as the script wrote it, cp932) into a
// new context ready to run; nullptr on failure (after reporting). Installed
// by the compiler; until then every load fails.
using ProgramLoader = VmContext* (*)(const std::string& path);
void set_program_loader(ProgramLoader loader);
VmContext* load_program(const std::string& path);

// Called on a script thread when a context ended by `exit` is met: the host
// closes the application without asking. Until the host installs one,
// nothing more happens than the stop flag.
using ExitRequest = void (*)();
void set_exit_request(ExitRequest request);
void request_exit();

}  // namespace zav
