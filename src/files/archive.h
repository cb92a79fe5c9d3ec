// The pack archive format "OLM-ARC2".
//
//   0   8        magic "OLM-ARC2"
//   8   4        seed, the first value of the key stream, plain
//   12  4        entry count XOR s1
//   16  4        names size  XOR s2
//   20  12*count directory: {name offset, data offset, data size} per entry,
//                its k-th word XOR s(k + 3)
//   ..  names    zero-terminated member names, plain
//   anywhere     member data at the directory's absolute offsets
//
// Words are little-endian. Entries are sorted by member_name_compare, which
// lookup uses for its binary search.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zav::files {

constexpr char kArchiveMagic[8] = {'O', 'L', 'M', '-', 'A', 'R', 'C', '2'};
constexpr uint32_t kArchiveHeaderSize = 20;
constexpr uint32_t kArchiveEntrySize = 12;

// One step of the key stream.
constexpr uint32_t archive_key_step(uint32_t x) {
  uint32_t y = x ^ 0x2F4B8D17u;
  return y ^ ((y ^ (y >> 1)) >> 3) ^ ((y ^ (y << 1)) << 3);
}

// Member names compare byte by byte after folding ASCII letters to lower
// case and `/` to `\`; the second byte of a double-byte cp932 character is
// compared as it stands (0x5C or a letter there is part of a character).
// Bytes compare unsigned, and a name that is a prefix of another sorts first.
int member_name_compare(std::string_view a, std::string_view b);

struct ArchiveEntry {
  uint32_t name_offset;
  uint32_t data_offset;
  uint32_t data_size;
};

struct ArchiveDirectory {
  std::vector<ArchiveEntry> entries;
  std::string names;  // the names block plus one zero byte, so every name ends

  std::string_view name(size_t i) const { return names.c_str() + entries[i].name_offset; }
};

// Reads and checks the header, directory and names of an open archive of
// `file_size` bytes. False for a short read, a wrong magic, or a directory
// that does not fit the file (counts, name offsets or member data past the
// end), so a damaged archive never causes a huge allocation.
bool read_archive_directory(int fd, uint64_t file_size, ArchiveDirectory& out);

// Index of the entry named `member`, or -1: the binary search first, then a
// linear scan with the same comparison for archives sorted another way.
int64_t find_member(const ArchiveDirectory& dir, std::string_view member);

// The header and scrambled directory of an archive whose names block is
// `names` (zero-terminated names at the entries' name offsets). The caller
// appends `names` and the member data.
std::string encode_archive_head(uint32_t seed, const std::vector<ArchiveEntry>& entries,
                                uint32_t names_size);

// The layout of a new archive: the members sorted by member_name_compare,
// the head (header, directory, names) and then each member's data in sorted
// order, starting at head.size().
struct ArchivePlan {
  std::string head;
  std::vector<size_t> order;  // order[k]: the input index of the k-th member
  std::vector<ArchiveEntry> entries;
};

// False with `error` (English) for names that compare equal, a name with a
// zero byte, or data that do not fit 32-bit offsets.
bool plan_archive(const std::vector<std::string>& names, const std::vector<uint64_t>& sizes,
                  uint32_t seed, ArchivePlan& out, std::string& error);

}  // namespace zav::files
