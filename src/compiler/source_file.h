// The one place the compiler reads a source file from storage.
#pragma once

#include <cstdint>
#include <string>

namespace zav::cc {

enum class SourceRead {
  kOk,          // `out` holds the whole file
  kOpenFailed,  // no such file, or it cannot be opened
  kReadFailed,  // opened but not read through
  kNoMemory,    // too large to hold in memory
};

// Sources larger than this are refused as out of memory.
constexpr uint64_t kSourceSizeLimit = 64u << 20;

// Reads the file named by the cp932 script path `script_path` whole.
// The bytes go straight into `out`, with no copy.
SourceRead read_source_file(const std::string& script_path, std::string& out);

}  // namespace zav::cc
