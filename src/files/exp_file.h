// OpenExpFile: a data file read whole through the file layer, expanded into
// memory when it is a compressed file, otherwise read straight through its
// FastFile. Also the writer of compressed files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fast_file.h"

namespace zav::files {

struct ExpFile {
  bool in_memory;  // expanded: reads are copies from `data`
  uint8_t* data;   // the bytes the stream produced (see free_expanded)
  uint32_t produced;
  uint32_t pos;
  uint32_t size;   // the declared length; bytes past `produced` read as 0
  FastFile* fast;  // pass-through when not in memory
};

// `path` is cp932. Nothing when the file is not found (reported by
// OpenFastFile) or a compressed file cannot be expanded (reported).
ExpFile* OpenExpFile(std::string_view path);
void exp_close(ExpFile* f);

// Bytes delivered (0 at the end), or -1 for a failed read.
int64_t exp_read(ExpFile* f, void* buf, uint32_t count);
// origin 0 start, 1 current, 2 end; the new position, or -1 with the
// position unchanged (also for any other origin).
int64_t exp_seek(ExpFile* f, int64_t offset, int origin);
int64_t exp_size(ExpFile* f);

// Reads a whole file through OpenExpFile, as loaders do; false when it does
// not open (reported) or a read fails. `out` has room for one byte more, so
// a terminator can be appended without a copy.
bool load_exp_file(std::string_view path, std::string& out);

// Writes `len` bytes as a compressed file at the script path `path`,
// replacing any old file only once the new one is complete. An empty input
// fails and leaves the disk alone.
bool compress_to_file(std::string_view path, const uint8_t* data, uint32_t len);

}  // namespace zav::files
