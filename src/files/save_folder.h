// Where a game's writes go.
//
// A game run from a writable folder writes beside itself, as it always did.
// When the folder is not writable (an installed game, a copy of a disc),
// writes of relative paths go to $XDG_DATA_HOME/zav/<game name>/ under the
// same relative path, and reads of a relative path look there first, so the
// game reads back what it wrote. Relative paths follow the current directory
// while it stays inside the game folder; absolute paths and paths that climb
// out of the game folder are never redirected.
#pragma once

#include <string>
#include <string_view>

namespace zav::files {

// Called by the host once at start-up, before the game runs: `game_dir` is
// the game folder (host path), `game_name` its name (UTF-8). Decides whether
// writes are redirected and removes what killed writes left behind in the
// folder that takes the writes. Until it is called (tools, tests), every
// path is the script's own.
void set_game_folder(const std::string& game_dir, const std::string& game_name);
// Forgets the game folder and the configuration file (tests).
void clear_game_folder();

// The folder writes are redirected to; "" while writes stay in the game folder.
std::string save_folder();

// The host path to read a script path (cp932) from: the save folder's copy
// when there is one, else the path itself (matched ignoring case).
std::string read_path(std::string_view cp932);
// Where a script path (cp932) lies in the save folder, whether or not it
// exists there; "" when the path is not redirected.
std::string saved_path(std::string_view cp932);
// The host path to write a script path to. In the save folder, the folders
// the path has in the game folder are made as needed; with `keep_contents` a
// file that so far exists only in the game folder is first copied over, for
// writes that change a file rather than replace it. "" when that fails.
std::string write_path(std::string_view cp932, bool keep_contents = false);

// The sandbox's fence: while it is up, write_path refuses ("") paths outside
// the game folder and the save folder, and write_allowed says the same of a
// host path a built-in would change (a file to delete, a move's source).
void set_write_fence(bool on);
bool write_allowed(const std::string& host_path);

// The configuration file (host path) the ini_ built-ins read and write. When
// its folder is not writable, writes go to a copy of the same name in the
// save folder, and reads prefer that copy.
void set_config_file(const std::string& host_path);
std::string config_read_path();   // "" when no configuration file is known
std::string config_write_path();  // "" when no configuration file is known

// Called once, with the folder, when the first write is redirected; the
// built-ins put it in the debug log.
void set_save_notice(void (*notice)(const std::string& folder));

}  // namespace zav::files
