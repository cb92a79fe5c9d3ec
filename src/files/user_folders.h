// The user's folders: where per-user data lives and what the shell's special
// folder numbers name on this desktop (the XDG base and user directories).
#pragma once

#include <cstdint>
#include <string>

namespace zav::files {

// $XDG_DATA_HOME, else ~/.local/share; "" when neither can be found.
std::string data_home();
// $XDG_CONFIG_HOME, else ~/.config; "" when neither can be found.
std::string config_home();
// The user's own configuration of zav (the sandbox's policy): in
// config_home(), outside every game folder; "" when there is no home.
std::string user_config_file();

// The folder of a special folder number (host path, no trailing separator),
// "" for a number with no folder here. Numbers 36 and 37 (the system's own
// folders) are stand-ins below data_home(), made when asked for, so programs
// that keep files there keep working.
std::string special_folder(int32_t number);

}  // namespace zav::files
