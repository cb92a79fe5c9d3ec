// exec, shell and wallpaper: starting programs and documents and setting
// the desktop picture. Programs start with posix_spawn from an argument
// vector; no text a script passes ever reaches a shell's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vm/arena.h"

namespace zav {

// A command line split as programs on Windows split theirs (its C runtime):
// blanks separate; double quotes group; backslashes are literal except
// before a quote, where 2n of them give n and the quote is special, and
// 2n+1 give n and a literal quote; "" inside quotes is one quote. The first
// word, the program, takes quotes only.
std::vector<std::string> split_command_line(const std::string& line);
// The same rules for a line of arguments only (no program first).
std::vector<std::string> split_arguments(const std::string& line);

// Starts argv[0] (searched in PATH when it has no slash) with the process's
// environment; false when it cannot start. Finished children are reaped at
// the next start.
bool spawn_program(const std::vector<std::string>& argv);

// The runtime teardown: children that finished are reaped.
void reap_programs();

namespace bi {
int32_t exec_(Addr args);      // p command line -> 1 started, 0 not
int32_t shell(Addr args);      // p verb, p file, p parameters -> 1 started, 0 not
int32_t wallpaper(Addr args);  // p image file, style -> 1
}  // namespace bi

}  // namespace zav
