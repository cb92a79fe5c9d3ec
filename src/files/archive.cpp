/*
 * Reads, looks up and lays out the pack archive's directory. The header's count and names size,
 * then each directory word, are XORed with successive values of one key stream that starts at the
 * plain seed. Reading and encoding must step the key in the same word order, or every later word
 * decodes wrongly. Names compare through member_name_compare, whose order sorts the directory,
 * drives find_member's binary search and catches duplicates when planning.
 */
#include "archive.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "base/text.h"

namespace zav::files {
namespace {

uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void store_le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

// pread may return fewer bytes than asked, so the loop continues from the new offset; EINTR is
// retried, and a zero return (end of file) fails the read, so a truncated archive is rejected.
bool read_at(int fd, void* buf, size_t len, uint64_t offset) {
  auto* p = static_cast<uint8_t*>(buf);
  while (len > 0) {
    ssize_t n = pread(fd, p, len, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

unsigned char fold_member_byte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c == '/') return '\\';
  return c;
}

}  // namespace

int member_name_compare(std::string_view a, std::string_view b) {
  // Up to the first difference both names hold the same bytes, so the lead
  // and trail positions agree between them; folding never turns a byte into
  // or out of a lead byte, so they stay in step past folded-equal bytes too.
  bool trail = false;
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = a[i], y = b[i];
    if (trail) {
      trail = false;
    } else {
      // A lead byte is folded itself, but it marks the next byte as its trail, which is then
      // compared unfolded.
      trail = is_cp932_lead(x);
      x = fold_member_byte(x);
      y = fold_member_byte(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  // Equal up to the shorter length: the shorter name, a prefix of the other, sorts first.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool read_archive_directory(int fd, uint64_t file_size, ArchiveDirectory& out) {
  uint8_t head[kArchiveHeaderSize];
  if (file_size < kArchiveHeaderSize || !read_at(fd, head, sizeof head, 0)) return false;
  if (std::memcmp(head, kArchiveMagic, sizeof kArchiveMagic) != 0) return false;
  // The seed is stored plain; one step gives s1 for the count, the next s2 for the names size.
  uint32_t key = load_le32(head + 8);
  key = archive_key_step(key);
  uint32_t count = load_le32(head + 12) ^ key;
  key = archive_key_step(key);
  uint32_t names_size = load_le32(head + 16) ^ key;

  // 64-bit arithmetic keeps a forged count from wrapping, so the size check runs before any
  // allocation.
  uint64_t dir_bytes = uint64_t(count) * kArchiveEntrySize;
  if (kArchiveHeaderSize + dir_bytes + names_size > file_size) return false;

  std::string raw(dir_bytes, '\0');
  // One extra zero byte ends the last name even when the block's own terminator is missing or
  // damaged.
  out.names.assign(names_size + 1, '\0');
  if (!read_at(fd, raw.data(), raw.size(), kArchiveHeaderSize) ||
      !read_at(fd, out.names.data(), names_size, kArchiveHeaderSize + dir_bytes))
    return false;

  out.entries.resize(count);
  const auto* w = reinterpret_cast<const uint8_t*>(raw.data());
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v[3];
    for (uint32_t& word : v) {
      // The key continues from s2, so the k-th directory word uses s(k + 3).
      key = archive_key_step(key);
      word = load_le32(w) ^ key;
      w += 4;
    }
    ArchiveEntry& e = out.entries[i];
    e = {v[0], v[1], v[2]};
    if (e.name_offset > names_size) return false;  // == names the empty name at the end
    if (uint64_t(e.data_offset) + e.data_size > file_size) return false;
  }
  return true;
}

int64_t find_member(const ArchiveDirectory& dir, std::string_view member) {
  int64_t low = 0, high = static_cast<int64_t>(dir.entries.size()) - 1;
  while (low <= high) {
    // Both bounds stay non-negative and small, so the sum cannot overflow.
    int64_t middle = (low + high) / 2;
    int c = member_name_compare(member, dir.name(static_cast<size_t>(middle)));
    if (c < 0) {
      high = middle - 1;
    } else if (c > 0) {
      low = middle + 1;
    } else {
      return middle;
    }
  }
  // Reached only when the search misses, so a directory not sorted by this comparison is still
  // found, at linear cost.
  for (size_t i = 0; i < dir.entries.size(); ++i)
    if (member_name_compare(member, dir.name(i)) == 0) return static_cast<int64_t>(i);
  return -1;
}

std::string encode_archive_head(uint32_t seed, const std::vector<ArchiveEntry>& entries,
                                uint32_t names_size) {
  std::string out(kArchiveMagic, sizeof kArchiveMagic);
  uint32_t key = seed;
  store_le32(out, seed);
  key = archive_key_step(key);
  store_le32(out, static_cast<uint32_t>(entries.size()) ^ key);
  key = archive_key_step(key);
  store_le32(out, names_size ^ key);
  for (const ArchiveEntry& e : entries) {
    for (uint32_t word : {e.name_offset, e.data_offset, e.data_size}) {
      key = archive_key_step(key);
      store_le32(out, word ^ key);
    }
  }
  return out;
}

bool plan_archive(const std::vector<std::string>& names, const std::vector<uint64_t>& sizes,
                  uint32_t seed, ArchivePlan& out, std::string& error) {
  size_t n = names.size();
  out = ArchivePlan{};
  out.order.resize(n);
  std::iota(out.order.begin(), out.order.end(), size_t{0});
  // Stable, so names comparing equal stay adjacent in input order, where the check below catches
  // them.
  std::stable_sort(out.order.begin(), out.order.end(),
                   [&](size_t a, size_t b) { return member_name_compare(names[a], names[b]) < 0; });
  std::string block;
  std::vector<ArchiveEntry> entries(n);
  for (size_t k = 0; k < n; ++k) {
    const std::string& name = names[out.order[k]];
    // A zero byte would end the name early in the zero-terminated block.
    if (name.find('\0') != std::string::npos) {
      error = "a member name holds a zero byte";
      return false;
    }
    if (k > 0 && member_name_compare(names[out.order[k - 1]], name) == 0) {
      error = "two members have the same name ignoring case: " + names[out.order[k - 1]] + " and " +
              name;
      return false;
    }
    entries[k].name_offset = static_cast<uint32_t>(block.size());
    block += name;
    block += '\0';
  }
  // Member data starts right after the head. For two members "a" and "b", the block is "a\0b\0" (4
  // bytes), so the first data offset is 20 + 2 × 12 + 4 = 48.
  uint64_t offset = kArchiveHeaderSize + uint64_t(n) * kArchiveEntrySize + block.size();
  for (size_t k = 0; k < n; ++k) {
    uint64_t size = sizes[out.order[k]];
    // Each member's end must fit the 32-bit data_offset and data_size fields.
    if (offset + size > 0xFFFFFFFFull) {
      error = "the archive would pass 4 GiB, which its offsets cannot address";
      return false;
    }
    entries[k].data_offset = static_cast<uint32_t>(offset);
    entries[k].data_size = static_cast<uint32_t>(size);
    offset += size;
  }
  out.head = encode_archive_head(seed, entries, static_cast<uint32_t>(block.size()));
  out.head += block;
  out.entries = std::move(entries);
  return true;
}

}  // namespace zav::files
