// Files that are replaced whole: written beside the target under a temporary
// name and renamed over it only when complete, so a failure or a crash never
// leaves a half-written file where a good one was.
#pragma once

#include <cstddef>
#include <string>

namespace zav::files {

struct AtomicFile {
  int fd = -1;
  std::string target;  // host path
  std::string temp;
};

// Creates the temporary file; false (errno set) when it cannot be created.
bool atomic_create(AtomicFile& f, const std::string& target);
// Flushes the data to disk and renames it over the target.
bool atomic_commit(AtomicFile& f);
// Removes the temporary file; harmless after a commit or a failed create.
void atomic_abort(AtomicFile& f);

// Writes everything, retrying short writes; false on an error.
bool write_all(int fd, const void* data, size_t len);

}  // namespace zav::files
