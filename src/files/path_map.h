// Script paths to host paths.
//
// Scripts name files Windows-style in cp932 (`data\bg\Title.BMP`). The host
// wants UTF-8 with `/`, and games written on Windows rarely match the case of
// the names on disk. Every file access of the runtime goes through here:
// separators become `/` (a cp932 trail byte 0x5C is never one), the text
// becomes UTF-8, and when the exact path does not exist each component is
// matched against its directory ignoring ASCII case. Directory listings are
// cached and re-read only when the directory's modification time changes.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace zav::files {

// True for `\` and `/`.
constexpr bool is_separator(unsigned char c) { return c == '\\' || c == '/'; }

// Byte offsets of the separators of a cp932 path, first to last; the second
// byte of a double-byte character is never counted.
template <typename Fn>
void for_each_separator(std::string_view cp932, Fn&& fn) {
  for (size_t i = 0; i < cp932.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(cp932[i]);
    if (is_cp932_lead(c)) {
      ++i;  // lead byte: skip its trail
    } else if (is_separator(c)) {
      fn(i);
    }
  }
}

// The path as the host spells it, before any case matching: separators `/`,
// text UTF-8. A path that starts with a separator stays absolute.
std::string host_spelling(std::string_view cp932);

// The host path of a script path, for reading and for writing alike.
// `base` (a host directory, UTF-8) is prefixed when non-empty, and the script
// path is then taken relative to it even when it starts with a separator.
// Each component that does not exist exactly is matched ignoring ASCII case;
// from the first component with no match on, the rest is kept as spelled, so
// a file created through this path gets the name the script wrote.
std::string host_path(std::string_view cp932, std::string_view base = {});

// Forgets every cached directory listing (tests; a host that knows the disk
// changed under it).
void clear_path_cache();

}  // namespace zav::files
