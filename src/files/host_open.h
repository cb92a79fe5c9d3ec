// The one way the runtime opens a host file for a script: data files for
// reading and files changed in place. Both refuse what is not a regular file
// and never wait on one (a FIFO planted under a data file's name would block
// an open for reading until some writer came).
#pragma once

#include <string>

namespace zav::files {

// The folder of a host path ("." for a bare name, "/" at the root) and its
// last name.
std::string folder_of(const std::string& host);
std::string name_of(const std::string& host);

// The path with every symbolic link resolved, its last name included even
// when the link dangles (the file a write would create); "" for a loop.
std::string resolve_links(const std::string& host);

// Opens a regular file for reading; -1 for anything else.
int open_data(const std::string& host);

// Opens a regular file to change it in place (`flags`: O_WRONLY or O_RDWR,
// O_APPEND, O_CREAT): links are resolved first and the sandbox's fence is
// applied to where they lead; the last name is then opened without following
// a link, so a link planted after the check is refused, not followed. -1 for
// anything else.
int open_in_place(const std::string& host, int flags);

}  // namespace zav::files
