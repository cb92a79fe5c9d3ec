// zav --new DIR: a small game that runs at once, for an author to start from
// (a configuration, main.c, the header, a beep it makes itself, a README).
#pragma once

#include <string>

namespace zav::host {

// Writes the game into `dir`, made when missing; false with a message in
// `error` when `dir` is a file or a folder that is not empty, or when a file
// cannot be written. The configuration is named after the folder.
bool write_new_game(const std::string& dir, std::string& error);

}  // namespace zav::host
