// INI files with the private-profile semantics games expect: sections and
// keys compared ignoring ASCII case, the first matching key wins, an absent
// key gives the caller's default, values trimmed and unquoted, integers read
// the old way (leading blanks, a sign, digits; anything else reads 0).
// Shared by the configuration reader and the ini_ built-ins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zav::ini {

// A file's lines, kept so that rewriting one key leaves the rest as it was.
struct IniFile {
  std::vector<std::string> lines;  // without line ends
  bool crlf = true;                // line end used when saving
};

// Reads `path` (host path). A missing file is an empty IniFile; false only
// when the file exists and cannot be read.
bool load(const std::string& path, IniFile& file);

// Section and key names match ignoring ASCII case.
bool same_name(std::string_view a, std::string_view b);
// Writes the whole file through a temporary file and a rename.
bool save(const std::string& path, const IniFile& file);

// The value of `key` in `section`, trimmed and unquoted; nullopt when absent.
std::optional<std::string> find(const IniFile& file, std::string_view section,
                                std::string_view key);
// Enters or replaces `key` in `section`, adding the section at the end when missing.
void set(IniFile& file, std::string_view section, std::string_view key, std::string_view value);
// Removes `key` from `section`; removes the whole section, its header, keys
// and comments, with `key` empty. False when there was nothing to remove.
bool remove(IniFile& file, std::string_view section, std::string_view key = {});

// The names of the sections, and of the keys of one section, in file order,
// each once (the first spelling).
std::vector<std::string> section_names(const IniFile& file);
std::vector<std::string> key_names(const IniFile& file, std::string_view section);

// A string value cut to what a buffer of `buffer_size` bytes holds with its
// terminating zero; the cut never splits a double-byte character.
std::string get_string(const IniFile& file, std::string_view section, std::string_view key,
                       std::string_view fallback, size_t buffer_size);
int32_t get_int(const IniFile& file, std::string_view section, std::string_view key,
                int32_t fallback);

// Leading blanks, an optional sign, decimal digits; stops at the first other
// byte; no digits reads 0; overflow wraps like a 32-bit register.
int32_t parse_int(std::string_view text);

// `text` cut to at most `max_bytes` bytes on a cp932 character boundary.
std::string_view cut_cp932(std::string_view text, size_t max_bytes);

}  // namespace zav::ini
