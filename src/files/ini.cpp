/*
 * Turns an INI file into its list of lines and answers every lookup by scanning that list again,
 * so an edit rewrites only the lines it touches and keeps comments, spacing and unknown lines as
 * they were. load splits the text into lines and picks the line end, and save joins them again and
 * writes them through atomic_write. find_line is the shared scan that find, set and remove use to
 * locate a section header or a key. Names are compared with same_name, and the first match in file
 * order always wins.
 */
#include "ini.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "atomic_file.h"
#include "base/text.h"
#include "host_open.h"

namespace zav::ini {
namespace {

// CR and LF count as blanks, so trim also drops a line end left on a line.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The section name of a "[name]" line, or nullopt for other lines.
std::optional<std::string_view> section_of(std::string_view line) {
  line = trim(line);
  // Text after the first ']' is ignored, so "[a] ; note" names section "a"; "[abc" without ']' is
  // no header.
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trim(line.substr(1, close - 1));
}

// Splits a "key = value" line; false for comments and lines without '='.
bool key_value(std::string_view line, std::string_view& key, std::string_view& value) {
  std::string_view t = trim(line);
  // A line starting with ';' is a comment even when it holds '='. The split is at the first '=',
  // so "a = b=c" gives key "a" and value "b=c".
  if (t.empty() || t.front() == ';') return false;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = trim(t.substr(0, eq));
  value = trim(t.substr(eq + 1));
  return true;
}

// Index of the line holding `key` in `section` (or of the section header
// itself with `key` empty); -1 when absent.
int find_line(const IniFile& file, std::string_view section, std::string_view key) {
  bool inside = false;
  for (size_t i = 0; i < file.lines.size(); ++i) {
    if (auto name = section_of(file.lines[i])) {
      // A section that appears twice ([A] … [B] … [a]) is entered again, so keys in either copy
      // are found, the earlier one first.
      inside = same_name(*name, section);
      if (inside && key.empty()) return static_cast<int>(i);
      continue;
    }
    std::string_view k, v;
    if (inside && !key.empty() && key_value(file.lines[i], k, v) && same_name(k, key))
      return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

bool load(const std::string& path, IniFile& file) {
  file = IniFile{};
  int fd = files::open_data(path);  // a FIFO here must not hang the start
  // A missing file, or a path through something that is not a folder, loads as empty; any other
  // failure, such as a non-regular file (EINVAL), returns false.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
  std::FILE* f = fdopen(fd, "rb");
  if (!f) {
    close(fd);
    return false;
  }
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) return false;
  // Text with no LF at all, the empty file included, keeps CRLF; otherwise one "\r\n" anywhere is
  // enough, so "a\nb\r\n" saves with CRLF.
  file.crlf = text.find('\n') == std::string::npos || text.find("\r\n") != std::string::npos;
  size_t start = 0;
  // A final line end adds no empty line: "a\n" gives the single line "a", which matches save
  // ending every line.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    file.lines.push_back(std::move(line));
    start = end + 1;
  }
  return true;
}

bool save(const std::string& path, const IniFile& file) {
  std::string text;
  for (const std::string& line : file.lines) text += line + (file.crlf ? "\r\n" : "\n");
  return files::atomic_write(path, text.data(), text.size());
}

std::optional<std::string> find(const IniFile& file, std::string_view section,
                                std::string_view key) {
  // An empty key would make find_line return the section header.
  if (key.empty()) return std::nullopt;
  int at = find_line(file, section, key);
  if (at < 0) return std::nullopt;
  std::string_view k, v;
  // This cannot fail, since find_line matched this line through key_value.
  key_value(file.lines[at], k, v);
  // Only a matching pair of quotes is stripped: "\"a\"" gives a, while "'a\"" stays as written.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

void set(IniFile& file, std::string_view section, std::string_view key, std::string_view value) {
  // The replacement drops the old line's spacing and any spelling of the key, and is written as
  // key=value.
  std::string line = std::string(key) + "=" + std::string(value);
  int at = find_line(file, section, key);
  if (at >= 0) {
    file.lines[at] = line;
    return;
  }
  // The header found is the first copy of the section, so a new key always goes there.
  int header = find_line(file, section, {});
  if (header < 0) {
    file.lines.push_back("[" + std::string(section) + "]");
    file.lines.push_back(line);
    return;
  }
  // After the section's last key, before any blank lines that close it.
  size_t end = header + 1;
  while (end < file.lines.size() && !section_of(file.lines[end])) ++end;
  while (end > static_cast<size_t>(header) + 1 && trim(file.lines[end - 1]).empty()) --end;
  file.lines.insert(file.lines.begin() + end, line);
}

bool remove(IniFile& file, std::string_view section, std::string_view key) {
  int at = find_line(file, section, key);
  if (at < 0) return false;
  size_t end = at + 1;
  // Only the first copy of a section, or the first line of a key, is removed; a later duplicate
  // key then becomes the one find returns.
  if (key.empty()) {  // the header and everything up to the next section
    while (end < file.lines.size() && !section_of(file.lines[end])) ++end;
  }
  file.lines.erase(file.lines.begin() + at, file.lines.begin() + end);
  return true;
}

namespace {

void add_once(std::vector<std::string>& names, std::string_view name) {
  // The first spelling is kept: [Abc] then [ABC] lists only Abc.
  for (const std::string& n : names)
    if (same_name(n, name)) return;
  names.emplace_back(name);
}

}  // namespace

std::vector<std::string> section_names(const IniFile& file) {
  std::vector<std::string> names;
  for (const std::string& line : file.lines)
    if (auto name = section_of(line)) add_once(names, *name);
  return names;
}

std::vector<std::string> key_names(const IniFile& file, std::string_view section) {
  std::vector<std::string> names;
  bool inside = false;
  for (const std::string& line : file.lines) {
    if (auto name = section_of(line)) {
      inside = same_name(*name, section);
      continue;
    }
    std::string_view k, v;
    if (inside && key_value(line, k, v)) add_once(names, k);
  }
  return names;
}

std::string_view cut_cp932(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t i = 0;
  while (i < max_bytes) {
    // A lead byte is taken to have its trail byte. With max_bytes 3 and a lead at index 2, the
    // pair does not fit and the cut is at 2.
    size_t len = is_cp932_lead(static_cast<unsigned char>(text[i])) ? 2 : 1;
    if (i + len > max_bytes) break;
    i += len;
  }
  return text.substr(0, i);
}

std::string get_string(const IniFile& file, std::string_view section, std::string_view key,
                       std::string_view fallback, size_t buffer_size) {
  std::optional<std::string> v = find(file, section, key);
  std::string_view text = v ? std::string_view(*v) : fallback;
  // One byte is kept back for the terminating zero; a buffer_size of 0 gives "".
  return std::string(cut_cp932(text, buffer_size ? buffer_size - 1 : 0));
}

int32_t get_int(const IniFile& file, std::string_view section, std::string_view key,
                int32_t fallback) {
  std::optional<std::string> v = find(file, section, key);
  // A value that is present but not a number gives 0, not the fallback.
  return v ? parse_int(*v) : fallback;
}

int32_t parse_int(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

}  // namespace zav::ini
