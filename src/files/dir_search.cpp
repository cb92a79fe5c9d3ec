/*
 * Turns POSIX file data into the entries scripts see: attribute bits, 100-ns file times counted
 * from 1601, the search data block and the 16-byte time record. A search splits its pattern at the
 * last separator and lists matching names from the save folder first, then from the host folder.
 * Entries are kept under a case-folded key, so the first one found for a name wins, and the
 * results come out with "." and ".." first. Wildcard matching rewrites the pattern into extended
 * elements and walks them as a set of positions, advanced one name character at a time.
 */
#include "dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "atomic_file.h"
#include "base/text.h"
#include "path_map.h"
#include "save_folder.h"

namespace zav::files {
namespace {

// Adding this to a Unix second count moves it onto the file-time scale, which starts in 1601.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr uint64_t kTicksPerSecond = 10000000;  // 100-ns units

// put16, put32 and put64 store the value low byte first whatever the host's order, so every field
// of the blocks below is little-endian.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}
void put64(uint8_t* p, uint64_t v) {
  put32(p, static_cast<uint32_t>(v));
  put32(p + 4, static_cast<uint32_t>(v >> 32));
}
uint32_t get16(const uint8_t* p) { return p[0] | p[1] << 8; }

// cp932 text as characters: a double-byte character is one value, ASCII
// letters are folded to upper case.
std::vector<uint32_t> characters(std::string_view cp932) {
  std::vector<uint32_t> out;
  out.reserve(cp932.size());
  for (size_t i = 0; i < cp932.size(); ++i) {
    auto c = static_cast<unsigned char>(cp932[i]);
    // A lead byte in the last position has no trail byte, so it takes the else branch and stays a
    // lone value. Example: 0x82 followed by 0x61 gives 0x8261, and the 0x61 is not folded to upper
    // case because it is consumed here.
    if (is_cp932_lead(c) && i + 1 < cp932.size()) {
      out.push_back(c << 8 | static_cast<unsigned char>(cp932[++i]));
    } else {
      out.push_back(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
  }
  return out;
}

// Pattern elements beyond the characters themselves.
enum : uint32_t {
  // These values start above 0xFFFF, the largest a two-byte character can be, so no element can
  // equal a character.
  kStar = 0x10000,  // any run of characters
  kDosStar,         // any run up to, not including, the name's last dot
  kDosQm,           // one character other than a dot; nothing at the end or before a dot
  kDosDot,          // a dot, or nothing at the end of the name
};

// The pattern as the platform rewrites it before matching.
std::vector<uint32_t> expression(std::string_view pattern) {
  std::vector<uint32_t> e = characters(pattern);
  for (size_t i = 0; i < e.size(); ++i) {
    uint32_t next = i + 1 < e.size() ? e[i + 1] : 0;
    if (e[i] == '?') {
      e[i] = kDosQm;
    } else if (e[i] == '*') {
      // The test reads e[i + 1] before that element is rewritten. Example: "*.*" becomes kDosStar,
      // kDosDot, kStar.
      e[i] = next == '.' ? kDosStar : kStar;
    } else if (e[i] == '.' && (next == '?' || next == '*' || next == 0)) {
      e[i] = kDosDot;
    }
  }
  return e;
}

bool is_dot_name(std::string_view n) { return n == "." || n == ".."; }

// The base must be 1 to 8 bytes, and an extension, when there is a dot, 1 to 3 bytes with no
// second dot. Counts are in bytes, so a double-byte character takes two. Example: "a.b.c" fails
// because its extension "b.c" holds a dot, and "abc." fails because its extension is empty.
bool fits_8_3(std::string_view name) {
  if (name.empty() || is_dot_name(name)) return false;
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.find('.') != std::string_view::npos))
    return false;
  return name.find_first_of(" +,;=[]") == std::string_view::npos;
}

// The name with ASCII letters folded, trail bytes left alone: names that
// compare equal this way are one name to the platform.
std::string folded(std::string_view cp932) {
  std::string out(cp932);
  for (size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    // Skipping the trail byte keeps one in 'a'..'z' from being changed, so two different
    // double-byte characters never fold to one key.
    if (is_cp932_lead(c)) {
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 32);
    }
  }
  return out;
}

bool is_root(const std::string& dir) {
  char real[PATH_MAX];
  // realpath resolves links and "." parts, so "/." or a link to / also counts as the root; a path
  // that cannot be resolved is not the root.
  return realpath(dir.c_str(), real) && std::strcmp(real, "/") == 0;
}

// A search's entries under their folded names, so that a name found in the
// save folder hides the game folder's entry of the same name.
using Found = std::map<std::string, DirEntry>;

void add_entry(const std::string& host, const std::string& cp932, Found& found) {
  std::string key = folded(cp932);
  DirEntry e;
  // entry_of runs only for a new key; a later entry with the same folded name is dropped.
  if (!found.count(key) && entry_of(host, cp932, e)) found.emplace(std::move(key), std::move(e));
}

// Adds the entries of the host folder `dir` that match `pattern`.
void add_matches(const std::string& dir, std::string_view pattern, Found& found) {
  if (pattern.find_first_of("*?") == std::string_view::npos) {
    // One name: found the way every other access finds it.
    std::string host = host_path(pattern, dir);
    size_t slash = host.rfind('/');
    add_entry(host, utf8_to_cp932(slash == std::string::npos ? host : host.substr(slash + 1)),
              found);
    return;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  bool root = is_root(dir);
  while (dirent* de = readdir(d)) {
    std::string_view n = de->d_name;
    // "." and ".." are skipped only in the root; elsewhere they are listed when the pattern
    // matches them.
    if ((root && is_dot_name(n)) || is_temp_name(n)) continue;
    std::string cp932 = utf8_to_cp932(n);
    // The match uses the cp932 form of the name, but the entry's host path is built from the name
    // as it is on disk.
    if (wildcard_match(pattern, cp932)) add_entry(dir + "/" + std::string(n), cp932, found);
  }
  closedir(d);
}

}  // namespace

uint32_t attributes_of(const struct stat& st, std::string_view name) {
  uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= kAttrDirectory;
  if (S_ISREG(st.st_mode)) a |= kAttrArchive;
  if (!(st.st_mode & S_IWUSR)) a |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.' && !is_dot_name(name)) a |= kAttrHidden;
  // Example: a regular file with mode 0644 gives 0x20; with mode 0444 it gives 0x21; a writable
  // FIFO gets no bit, so it gives kAttrNormal.
  return a ? a : kAttrNormal;
}

uint64_t file_time(const timespec& t) {
  // Example: tv_sec 0 and tv_nsec 500 give 11644473600 × 10^7 + 5. Anything before 1601 gives 0.
  int64_t s = static_cast<int64_t>(t.tv_sec) + kSecondsFrom1601To1970;
  if (s < 0) return 0;
  return static_cast<uint64_t>(s) * kTicksPerSecond + static_cast<uint64_t>(t.tv_nsec) / 100;
}

timespec timespec_of(uint64_t ft) {
  timespec t;
  t.tv_sec =
      static_cast<time_t>(static_cast<int64_t>(ft / kTicksPerSecond) - kSecondsFrom1601To1970);
  // A value below the 1970 offset gives a negative tv_sec.
  t.tv_nsec = static_cast<long>(ft % kTicksPerSecond) * 100;
  return t;
}

bool entry_of(const std::string& host, std::string_view cp932_name, DirEntry& out) {
  struct statx sx;
  // With flags 0, statx follows symbolic links, so a link reports its target. The birth time may
  // be missing from the result, which is why stx_mask is checked below.
  if (statx(AT_FDCWD, host.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  // attributes_of reads only st_mode, so nothing else is filled in.
  struct stat st {};
  st.st_mode = sx.stx_mode;
  out.name = cp932_name;
  out.attributes = attributes_of(st, cp932_name);
  auto ts = [](const statx_timestamp& t) { return timespec{t.tv_sec, t.tv_nsec}; };
  out.written = file_time(ts(sx.stx_mtime));
  out.accessed = file_time(ts(sx.stx_atime));
  out.created = (sx.stx_mask & STATX_BTIME) ? file_time(ts(sx.stx_btime)) : out.written;
  out.size = S_ISDIR(sx.stx_mode) ? 0 : sx.stx_size;
  return true;
}

void fill_find_data(const DirEntry& e, uint8_t out[kFindDataSize]) {
  // Zeroing first leaves the two reserved words and any unused name bytes at 0.
  std::memset(out, 0, kFindDataSize);
  put32(out, e.attributes);
  put64(out + 4, e.created);
  put64(out + 12, e.accessed);
  put64(out + 20, e.written);
  put32(out + 28, static_cast<uint32_t>(e.size >> 32));
  put32(out + 32, static_cast<uint32_t>(e.size));
  // The cut to 303 − 44 − 1 = 259 bytes keeps at least one zero byte after the name. A name that
  // fits 8.3 is at most 12 bytes, so the short-name field always keeps its terminator.
  std::string_view name =
      std::string_view(e.name).substr(0, kFindShortNameOffset - kFindNameOffset - 1);
  std::memcpy(out + kFindNameOffset, name.data(), name.size());
  if (fits_8_3(e.name)) std::memcpy(out + kFindShortNameOffset, e.name.data(), e.name.size());
}

void time_record_of(uint64_t ft, uint8_t out[kTimeRecordSize]) {
  timespec t = timespec_of(ft);
  tm local{};
  // The record is in local time. file_time_of ignores the day of week written at offset 4.
  localtime_r(&t.tv_sec, &local);
  const uint32_t fields[8] = {
      static_cast<uint32_t>(local.tm_year + 1900), static_cast<uint32_t>(local.tm_mon + 1),
      static_cast<uint32_t>(local.tm_wday),        static_cast<uint32_t>(local.tm_mday),
      static_cast<uint32_t>(local.tm_hour),        static_cast<uint32_t>(local.tm_min),
      static_cast<uint32_t>(local.tm_sec),         static_cast<uint32_t>(t.tv_nsec / 1000000)};
  for (int i = 0; i < 8; ++i) put16(out + 2 * i, fields[i]);
}

bool file_time_of(const uint8_t record[kTimeRecordSize], uint64_t& ft) {
  uint32_t year = get16(record), month = get16(record + 2), day = get16(record + 6);
  uint32_t hour = get16(record + 8), minute = get16(record + 10), second = get16(record + 12);
  uint32_t ms = get16(record + 14);
  // February's 29 is lowered to 28 below when the year is not a leap year. Example: 1900-02-29 is
  // refused, because 1900 is divisible by 100 but not by 400.
  static const uint8_t kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 ||
      day > (month == 2 && !leap ? 28u : kDays[month - 1]) || hour > 23 || minute > 59 ||
      second > 59 || ms > 999)
    return false;
  tm local{};
  local.tm_year = static_cast<int>(year) - 1900;
  local.tm_mon = static_cast<int>(month) - 1;
  local.tm_mday = static_cast<int>(day);
  local.tm_hour = static_cast<int>(hour);
  local.tm_min = static_cast<int>(minute);
  local.tm_sec = static_cast<int>(second);
  // -1 lets mktime decide whether daylight saving applies at that local time.
  local.tm_isdst = -1;
  time_t t = mktime(&local);
  if (static_cast<int64_t>(t) + kSecondsFrom1601To1970 < 0) return false;
  ft = file_time(timespec{t, static_cast<long>(ms) * 1000000});
  return true;
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  std::vector<uint32_t> e = expression(pattern), n = characters(name);
  // An empty name matches only an empty pattern.
  if (n.empty()) return e.empty();
  // This is the index of the name's last dot; with no dot the subtraction wraps, giving a value
  // that no index equals. Example: "a.b.c" gives 3.
  size_t last_dot = std::find(n.rbegin(), n.rend(), uint32_t('.')).base() - n.begin() - 1;
  // The set of expression positions reached, advanced one name character at a time.
  std::vector<char> cur(e.size() + 1, 0), next(e.size() + 1, 0);
  // close_over adds the positions reachable without consuming a character. Either star may match
  // nothing, kDosQm may match nothing at the end or before a dot, and kDosDot may match nothing at
  // the end. Positions are scanned upward and only p + 1 is set, so a chain such as "**" closes in
  // one pass.
  auto close_over = [&](std::vector<char>& s, size_t i) {
    bool at_end = i == n.size();
    for (size_t p = 0; p < e.size(); ++p) {
      if (!s[p]) continue;
      uint32_t x = e[p];
      if (x == kStar || x == kDosStar || (x == kDosQm && (at_end || n[i] == '.')) ||
          (x == kDosDot && at_end))
        s[p + 1] = 1;
    }
  };
  cur[0] = 1;
  close_over(cur, 0);
  for (size_t i = 0; i < n.size(); ++i) {
    std::fill(next.begin(), next.end(), 0);
    uint32_t c = n[i];
    for (size_t p = 0; p < e.size(); ++p) {
      if (!cur[p]) continue;
      uint32_t x = e[p];
      // kDosStar takes any character except the name's last dot. Example: "*." against "a.txt": at
      // the dot only the kDosDot position advances, and no element is left for "txt", so the name
      // fails; "readme" passes.
      if (x == kStar || (x == kDosStar && !(c == '.' && i == last_dot)))
        next[p] = 1;
      else if ((x == kDosQm && c != '.') || (x == kDosDot && c == '.') || x == c)
        next[p + 1] = 1;
    }
    close_over(next, i + 1);
    cur.swap(next);
  }
  return cur[e.size()] != 0;
}

std::vector<DirEntry> search(std::string_view pattern) {
  std::optional<size_t> last;
  // Only the last separator is kept, because wildcards are allowed in the final component only.
  for_each_separator(pattern, [&](size_t i) { last = i; });
  // A separator at index 0 means the root, so the folder is that one separator; with no separator
  // the folder is ".".
  std::string_view dir = last ? pattern.substr(0, *last == 0 ? 1 : *last) : std::string_view(".");
  std::string_view names = last ? pattern.substr(*last + 1) : pattern;
  std::vector<DirEntry> out;
  // A pattern ending in a separator names nothing and gives no entries.
  if (names.empty()) return out;
  Found found;
  std::string saved = saved_path(dir);
  // The save folder is searched first so its entries claim the folded keys before the game
  // folder's.
  if (!saved.empty()) add_matches(saved, names, found);
  add_matches(host_path(dir), names, found);
  // "." and ".." first, then by folded name (the map's order).
  for (const char* dot : {".", ".."}) {
    auto it = found.find(dot);
    if (it == found.end()) continue;
    out.push_back(std::move(it->second));
    found.erase(it);
  }
  for (auto& [key, e] : found) out.push_back(std::move(e));
  return out;
}

}  // namespace zav::files
