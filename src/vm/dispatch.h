// The built-in dispatcher: `trap n` lands here. It checks the number (and,
// in debug mode, the caller's argument count), takes the built-in lock,
// makes the calling context current, checks that the row's argument words
// are in committed memory, runs the handler on them and stores the result
// in r0 of whatever context is current afterwards, or stops the script with
// its memory-access error when the handler met memory outside committed
// pages (builtin.h).
#pragma once

#include <cstdint>
#include <mutex>

#include "builtin.h"
#include "context.h"

namespace zav {

// Built-in slots; the table itself (src/builtins/builtin_table.h) lies above
// the families, which lie above the VM.
constexpr int kBuiltinCount = 314;

struct BuiltinEntry {
  const char* name;
  BuiltinHandler handler;
  int32_t argc;  // -1: variable
};

// The table the dispatcher uses (the runtime installs the full one).
void set_builtin_table(const BuiltinEntry* table);
const BuiltinEntry* builtin_table();

// The trap dispatcher for set_trap_dispatcher().
void dispatch_builtin(uint32_t n, VmContext* ctx);

// Calls `handler` on the argument words at `args` as the dispatcher does,
// under the built-in lock the caller holds: inside the last-resort net
// (fault.h), and with a memory error the call recorded or the net caught
// raised on the current context afterwards (only reported when there is
// none). Returns false then; *result is the handler's return either way.
bool run_handler(BuiltinHandler handler, Addr args, int32_t* result);

// Argument words the caller pushed, read from the `add r7, $imm` after the
// stub call whose return address is on top of ctx's stack; 0 when absent.
int32_t caller_argument_count(const VmContext* ctx);

// The context the running built-in works for; valid under the built-in lock.
VmContext* current_context();
void set_current_context(VmContext* ctx);

// Every handler runs holding this lock. A handler that must wait for another
// script thread releases it for the wait with BuiltinLockRelease.
std::mutex& builtin_lock();

class BuiltinLockRelease {
 public:
  BuiltinLockRelease();
  ~BuiltinLockRelease();  // takes the lock again and restores the current context
  BuiltinLockRelease(const BuiltinLockRelease&) = delete;
  BuiltinLockRelease& operator=(const BuiltinLockRelease&) = delete;

 private:
  VmContext* saved_;
};

}  // namespace zav
