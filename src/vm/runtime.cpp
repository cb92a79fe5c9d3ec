/*
 * Keeps the installed family hooks, program loader and exit request as process-wide state.
 * runtime_reset tears families down last-first, empties the export table and reinstalls the
 * built-in trap dispatcher before resetting families first-to-last, so each family starts again on
 * an empty table.
 */
#include "runtime.h"

#include <atomic>

#include "dispatch.h"
#include "interp.h"
#include "program.h"

namespace zav {
namespace {

// Only the pointer is kept, so the caller's array must outlive every later reset and teardown.
const FamilyHooks* g_families = nullptr;
int g_family_count = 0;
std::atomic<ProgramLoader> g_loader{nullptr};
std::atomic<ExitRequest> g_exit_request{nullptr};

}  // namespace

void set_families(const FamilyHooks* families, int count) {
  g_families = families;
  g_family_count = count;
}

void runtime_teardown() {
  for (int i = g_family_count - 1; i >= 0; --i)
    if (g_families[i].teardown) g_families[i].teardown();
}

void runtime_reset() {
  runtime_teardown();
  clear_exports();
  set_trap_dispatcher(dispatch_builtin);
  for (int i = 0; i < g_family_count; ++i)
    if (g_families[i].reset) g_families[i].reset();
}

void set_program_loader(ProgramLoader loader) { g_loader.store(loader); }

VmContext* load_program(const std::string& path) {
  ProgramLoader loader = g_loader.load();
  return loader ? loader(path) : nullptr;
}

void set_exit_request(ExitRequest request) { g_exit_request.store(request); }

void request_exit() {
  if (ExitRequest r = g_exit_request.load()) r();
}

}  // namespace zav
