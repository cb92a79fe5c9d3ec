// The one way a script reaches the host's files: data files opened for
// reading, files changed in place, and every change to a name (create,
// delete, rename, attributes, times). Opens refuse what is not a regular
// file and never wait on one (a FIFO planted under a data file's name would
// block an open for reading until some writer came). Every change goes
// through the sandbox's fence (save_folder.h) where the path's links lead.
// The raw calls that change the host's files do not compile elsewhere
// (ZAV_OWNS_HOST_WRITES in base/forbidden.h); replacing whole files is
// atomic_file.h's.
#pragma once

#include <sys/types.h>
#include <time.h>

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

// How a file is opened to change it in place.
enum class InPlace {
  Write,       // write only, the file must exist
  ReadWrite,   // "r+"
  Append,      // "a": made when missing
  ReadAppend,  // "a+": made when missing
};

// Opens a regular file to change it in place: links are resolved first and
// the fence applied to where they lead; the last name is then opened without
// following a link, so a link planted after the check is refused, not
// followed. -1 for anything else.
int open_in_place(const std::string& host, InPlace how);

// Makes an empty regular file where none is (a link is not followed);
// true when one is there afterwards.
bool make_empty_file(const std::string& host);

// The fenced changes; false (errno set) when refused or failed. Links are
// not followed: a link is removed or moved itself, never its target. Each
// change is made in its folder as held open by open_folder_no_links, so a
// folder on the way swapped for a link after the check is not followed.
bool make_folder(const std::string& host);
// make_folder for each missing folder of the path, outermost first.
bool make_folders(const std::string& host);
bool remove_folder(const std::string& host);
bool remove_file(const std::string& host);
// Never replaces what is at `to`, where the file system can tell.
bool move_file(const std::string& from, const std::string& to);
// Copies a file to a new one (never over an existing name); a failed copy
// leaves nothing behind.
bool copy_to_new_file(const std::string& from, const std::string& to);
// These follow links, to where the fence allows.
bool set_mode(const std::string& host, mode_t mode);
bool set_write_time(const std::string& host, const timespec& written);

// Opens an absolute folder without following any link on the way (O_PATH);
// -1 (errno set) when a part of it is a link or no folder.
int open_folder_no_links(const std::string& folder);

// Called by open_folder_no_links, so between the fence's check and each
// change (tests swap a folder for a link there). nullptr for none.
void set_race_hook_for_tests(void (*hook)());

}  // namespace zav::files
