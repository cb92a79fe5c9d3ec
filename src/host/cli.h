// The command line: which game to run, where its configuration is, and the
// options that make zav usable from a shell and from tests.
#pragma once

#include <string>
#include <vector>

#include "config.h"

namespace zav::host {

struct Options {
  bool help = false;
  bool version = false;
  bool headless = false;     // no window, no sound device
  bool fixed_clock = false;  // --fixed-clock: headless time follows the scripts' waits
  bool log_stdout = false;   // debug lines also on standard output
  std::string target;        // GAME_DIR, FILE.c or FILE.cfg
  std::string config;        // --config FILE
  bool check = false;        // --check FILE.c: compile only
  std::string check_file;
  bool listing = false;
  bool echo = false;
  std::string audio_out;   // --audio-out FILE.wav: record the mixer's output
  std::string screenshot;  // --screenshot FILE.png: the last frame, written at the end
  std::string scaling;     // --scaling linear|nearest|integer (over the key `Scaling`)
  std::string scale;       // --scale N|fit: the window at a whole multiple of the page
  std::string record;      // --record FILE: write the input events
  std::string replay;      // --replay FILE: input events from a recording
  bool sandbox = false;    // --sandbox: a game from an unknown source (as the key `Sandbox`)
  std::string new_game;    // --new DIR: write a game to start from, run nothing
};

// False with a one-line message in `error` for an unknown option, a missing
// option argument or a second target.
bool parse_command_line(int argc, const char* const* argv, Options& options, std::string& error);

// The option list printed by --help, made from the table of options.
std::string usage_text();

// Every name the command line accepts, with the placeholder of its value as
// --help shows it (nullptr for a plain flag): for the checks that the manual
// page and the README list the same options.
struct OptionName {
  std::string name;
  const char* arg;
};
std::vector<OptionName> option_names();

// Where the main source comes from when the configuration does not name one.
enum class SourceRule {
  ExecutableName,  // "<name>\<name>.c"
  GameFolder,      // "<name>\<name>.c" if it exists, else "<name>.c"
  Given,           // the source file named on the command line
};

struct Launch {
  std::string config_path;  // host path
  std::string directory;    // host path; the current directory while the game runs
  std::string name;         // the game's name (UTF-8)
  SourceRule rule = SourceRule::ExecutableName;
  std::string given_source;  // with SourceRule::Given: the file's name in `directory` (UTF-8)
};

// Resolves the target against the file system. `exe_path` is the running
// executable's absolute path. False with a message in `error` when the target
// does not exist, is neither a folder nor a .c/.cfg file, or names a folder
// with several .cfg files.
bool resolve_launch(const Options& options, const std::string& exe_path, Launch& launch,
                    std::string& error);

// The main source path (cp932, relative to the launch directory): `Execute`,
// else the launch's rule.
std::string main_source_path(const Launch& launch, const Config& config);

}  // namespace zav::host
