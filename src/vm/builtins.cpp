// The built-in table: one row per slot, generated from builtin_table.h, with
// each family's handlers. This file includes every family's header, so it is
// the one place that knows them all.
#include "builtins.h"

#include "builtin_table.h"
#include "dispatch.h"
#include "runtime.h"
#include "vm_builtins.h"

namespace zav {
namespace {

#define NOT_BUILT nullptr
const BuiltinEntry kBuiltins[kBuiltinCount] = {
#define X(name, argc, handler) {#name, handler, argc},
    ZAV_BUILTINS(X)
#undef X
};
#undef NOT_BUILT

// Reset and teardown, in reset order.
const FamilyHooks kFamilies[] = {
    {"none yet", nullptr, nullptr},
};

}  // namespace

void install_builtins() {
  set_builtin_table(kBuiltins);
  set_families(kFamilies, sizeof kFamilies / sizeof kFamilies[0]);
}

}  // namespace zav
