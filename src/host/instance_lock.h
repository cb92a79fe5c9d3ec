// One running copy per game: a lock file in the user's runtime directory,
// named after the game's configuration path and held with flock for the
// life of the process. The system drops the lock when the process ends, so
// a crash never leaves a game locked out; a normal end removes the file.
#pragma once

#include <string>

namespace zav::host {

// The lock file's path for a configuration (absolute host path).
std::string instance_lock_path(const std::string& config_path);

// Takes the lock: the file descriptor holding it, or -1 when another process
// holds it already. -2 when the lock file cannot be created at all (the
// caller then runs without the rule rather than refusing to start).
int take_instance_lock(const std::string& config_path);
// Removes the lock file and lets go of the lock (nothing for fd < 0).
void release_instance_lock(int fd, const std::string& config_path);

}  // namespace zav::host
