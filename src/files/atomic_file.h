// Files that are replaced whole: written beside the target under a temporary
// name, flushed, and renamed over it only when complete, so a failure or a
// crash never leaves a half-written file where a good one was.
//
// A write killed half-way leaves its temporary file behind. Temporaries are
// named ".<target name>.zav-tmp-<pid>-<n>": hidden, and never matched by a
// pattern that starts with the target's name, so nothing takes one for a
// save. The writer holds an exclusive flock on its temporary while it lives;
// a temporary nobody holds is litter, removed by the next write of the same
// target and by sweep_stale_temps() at start-up.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zav::files {

struct AtomicFile {
  int fd = -1;
  int dir = -1;        // the target's folder, held (host_open.h's open_folder_no_links)
  std::string target;  // host path
  std::string temp;
};

// Creates the temporary file, after removing the litter of earlier killed
// writes of the same target; false (errno set) when it cannot be created or
// the target exists and may not be written. An existing target's permission
// bits carry over; a symbolic link is written through, as an in-place write
// would.
bool atomic_create(AtomicFile& f, const std::string& target);
// Flushes the data to disk, renames it over the target and flushes the folder.
bool atomic_commit(AtomicFile& f);
// Removes the temporary file; harmless after a commit or a failed create.
void atomic_abort(AtomicFile& f);

// Writes everything, retrying short writes; false on an error.
bool write_all(int fd, const void* data, size_t len);

// Replaces `target` with `len` bytes: create, write, commit, or abort.
bool atomic_write(const std::string& target, const void* data, size_t len);

// True when this process may write `path` (checked as its writes are, with
// its effective identity).
bool writable(const std::string& path);

// True for a name atomic_create gives its temporaries.
bool is_temp_name(std::string_view name);

// Removes every temporary no writer holds in `dir` and, with `recursive`, in
// its subfolders (symbolic links are not followed). Returns how many went.
int sweep_stale_temps(const std::string& dir, bool recursive);

}  // namespace zav::files
