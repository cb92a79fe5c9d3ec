// Handlers of the built-in families that live in the machine itself:
// program flow and threads, the script clock, system variables, debug output.
#pragma once

#include "builtin.h"

namespace zav::bi {

// program flow and script threads
int32_t jump(Addr args);
int32_t call(Addr args);
int32_t exit_(Addr args);
int32_t setjmp_(Addr args);  // trailing _: the C library defines setjmp and longjmp as macros
int32_t longjmp_(Addr args);
int32_t thd_begin(Addr args);
int32_t thd_end(Addr args);
int32_t thd_suspend(Addr args);
int32_t thd_resume(Addr args);
int32_t sleep(Addr args);

// script clock
int32_t getcount(Addr args);
int32_t setcount(Addr args);
int32_t gettime(Addr args);
int32_t fps(Addr args);

// system variables
int32_t getsystem(Addr args);
int32_t setsystem(Addr args);

// debug output
int32_t log_clear(Addr args);
int32_t log_out(Addr args);

}  // namespace zav::bi
