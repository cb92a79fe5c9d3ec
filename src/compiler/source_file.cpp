// Reading a source file whole.
//
// Script paths are Windows-style cp932 (`lib\util.h`). Until sources are read
// through the file layer (which also finds them in archives and expands
// compressed files), this maps the path the plain way: separators become `/`
// (a trail byte 0x5C is never one) and the text becomes UTF-8.
#include "source_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <new>

#include "base/text.h"

namespace zav::cc {
namespace {

std::string host_path(const std::string& script_path) {
  std::string slashed = script_path;
  for (size_t i = 0; i < slashed.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(slashed[i]);
    if (is_cp932_lead(b)) {
      ++i;
    } else if (b == '\\') {
      slashed[i] = '/';
    }
  }
  return cp932_to_utf8(slashed);
}

}  // namespace

SourceRead read_source_file(const std::string& script_path, std::vector<uint8_t>& out) {
  out.clear();
  if (script_path.empty()) return SourceRead::kOpenFailed;
  std::FILE* f = std::fopen(host_path(script_path).c_str(), "rb");
  if (!f) return SourceRead::kOpenFailed;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return SourceRead::kOpenFailed;  // a directory or a device is no source
  }
  SourceRead result = SourceRead::kOk;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    result = SourceRead::kOpenFailed;  // a directory or something unseekable
  } else if (static_cast<uint64_t>(size) > kSourceSizeLimit) {
    result = SourceRead::kNoMemory;
  } else {
    try {
      out.resize(static_cast<size_t>(size));
      if (size > 0 && std::fread(out.data(), 1, out.size(), f) != out.size()) {
        result = SourceRead::kReadFailed;
      }
    } catch (const std::bad_alloc&) {
      result = SourceRead::kNoMemory;
    }
  }
  std::fclose(f);
  if (result != SourceRead::kOk) out.clear();
  return result;
}

}  // namespace zav::cc
