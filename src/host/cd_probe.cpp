#include "cd_probe.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.h"

namespace zav::host {
namespace fs = std::filesystem;
namespace {

// The mount table escapes blanks and backslashes as octal (\040).
std::string unescape_mount(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape is a backslash and exactly three octal digits, which must all lie inside the
    // string; otherwise the backslash is copied as is. Example: "\040" gives 0, then 4, then 4*8+0
    // = 32, a blank.
    if (s[i] == '\\' && i + 3 < s.size()) {
      int v = 0;
      bool ok = true;
      for (int k = 1; k <= 3 && ok; ++k) {
        char c = s[i + k];
        ok = c >= '0' && c <= '7';
        v = v * 8 + (c - '0');
      }
      if (ok) {
        out += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// udev escapes blanks and unsafe bytes in label links as \xHH.
std::string udev_escape(const std::string& label) {
  std::string out;
  char buf[5];
  for (unsigned char c : label) {
    // A blank, slash, backslash or control byte becomes four characters, so "My Disc" is looked up
    // as "My\x20Disc".
    if (c == ' ' || c == '/' || c == '\\' || c < 0x20) {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// ASCII-only, case-insensitive comparison; bytes above 0x7F must match exactly.
bool same_label(std::string a, std::string b) {
  for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return a == b;
}

}  // namespace

std::string probe_cd(const std::string& label_cp932, const std::string& stand_in,
                     const CdProbeSources& sources) {
  std::error_code ec;
  if (!stand_in.empty() && fs::is_directory(stand_in, ec)) return stand_in;
  if (label_cp932.empty()) return {};
  std::string label = cp932_to_utf8(label_cp932);

  std::string device;
  fs::path link = fs::path(sources.by_label_dir) / udev_escape(label);
  // Resolving the link gives the device node, compared below by file identity rather than by name.
  if (fs::exists(link, ec)) device = fs::canonical(link, ec).string();

  std::ifstream mounts(sources.mounts_file);
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string dev, dir;
    if (!(fields >> dev >> dir)) continue;
    dev = unescape_mount(dev);
    dir = unescape_mount(dir);
    // Errors from equivalent, such as a pseudo device that does not exist as a file, go to ec and
    // count as no match.
    bool by_device = !device.empty() && fs::equivalent(dev, device, ec);
    bool by_name = same_label(fs::path(dir).filename().string(), label);
    // Only the first two whitespace-separated fields are read, so the scan stops at the first
    // matching line.
    if ((by_device || by_name) && fs::is_directory(dir, ec)) return dir;
  }
  return {};
}

}  // namespace zav::host
