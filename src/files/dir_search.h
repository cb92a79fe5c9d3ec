// Directory entries as scripts see them: the platform's attribute bits,
// 100-ns file times since 1601, the search data block the find_ built-ins
// fill, the time record of file_gettime/file_settime, and directory searches
// with the platform's wildcard rules.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace zav::files {

// Attribute bits.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrNormal = 0x80;  // none of the others

struct DirEntry {
  std::string name;  // cp932, as on disk
  uint32_t attributes = 0;
  uint64_t created = 0, accessed = 0, written = 0;  // file times (UTC)
  uint64_t size = 0;
};

// Attributes from POSIX: a directory; read-only without the owner's write
// permission; hidden for dot-files ("." and ".." excepted); archive for
// regular files; normal when none applies.
uint32_t attributes_of(const struct stat& st, std::string_view name);

// 100-ns units since 1601-01-01 UTC; 0 for anything earlier.
uint64_t file_time(const timespec& t);
timespec timespec_of(uint64_t file_time);

// The entry of `host` (a host path) under the name `cp932_name`; false when
// it does not exist. Creation is the birth time where the file system keeps
// one, else the last write.
bool entry_of(const std::string& host, std::string_view cp932_name, DirEntry& out);

// The search data block: attributes, creation, last access and last write
// times (each two words, low first), size high and low, two reserved words,
// the name (260 bytes) and the short name (14 bytes), all little-endian.
constexpr uint32_t kFindNameOffset = 44;
constexpr uint32_t kFindShortNameOffset = 304;
constexpr uint32_t kFindDataSize = 318;
// The short name is the name itself when it fits 8.3, else empty.
void fill_find_data(const DirEntry& e, uint8_t out[kFindDataSize]);

// The time record: year, month, day of week (0 Sunday), day, hour, minute,
// second, milliseconds, 16 bits each, little-endian, in local time.
constexpr uint32_t kTimeRecordSize = 16;
void time_record_of(uint64_t file_time, uint8_t out[kTimeRecordSize]);
// False for a record that names no valid local time.
bool file_time_of(const uint8_t record[kTimeRecordSize], uint64_t& file_time);

// The platform's wildcard match of one name (cp932 both): `*` any run, `?`
// one character (none at the end of the name or before a dot), `*.` and `.*`
// with the old rules, so "*.*" matches every name and "*." names without an
// extension. ASCII letters compare ignoring case, as the path lookup does.
bool wildcard_match(std::string_view pattern, std::string_view name);

// The entries matching `pattern` (cp932; wildcards in its last component
// only), in the order the platform reports them: "." and ".." first (not in
// the root), then the names ignoring case. A redirected game's saved files
// come before, and hide, game files of the same name. Temporaries of
// unfinished writes are never listed.
std::vector<DirEntry> search(std::string_view pattern);

}  // namespace zav::files
