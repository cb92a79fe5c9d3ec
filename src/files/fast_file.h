// OpenFastFile: finds a data file by its script path and reads it.
//
// A path is tried as a plain file, then below the CD directory, then as a
// member of a `.bin` archive standing for one of its directories, nearest
// first: a\b\c.wav is tried as member c.wav of a\b.bin, then as member b\c.wav
// of a.bin. The first archive that opens decides; a member it lacks is not
// looked for further up. Failures are reported at level 2 with the path as
// requested.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zav::files {

struct FastFile {
  bool in_archive;  // a member: reads and seeks stay within [base, base + size)
  int fd;           // the plain file, or the archive holding the member
  uint32_t base;    // member's first byte in the archive
  uint32_t size;    // member's size
  uint32_t pos;     // member's read position, relative to base
};

// Where the CD stands: `root` is a host folder holding a copy of the disc
// (empty: no CD), `cd_dir` the configured directory on it (cp932; a separator
// is appended when missing). Set by the host from its configuration.
void set_cd_directory(std::string_view root, std::string_view cd_dir = {});

// `path` is cp932. Nothing (nullptr) when no step found the file.
FastFile* OpenFastFile(std::string_view path);
void fast_close(FastFile* f);

// Bytes read (0 at the end), or -1. A member's reads end at its last byte.
int64_t fast_read(FastFile* f, void* buf, size_t count);
// origin 0 start, 1 current, 2 end. New position (a member's relative to its
// first byte), or -1 with the position unchanged.
int64_t fast_seek(FastFile* f, int64_t offset, int origin);
int64_t fast_size(FastFile* f);

// The target of a seek within [0, size], or -1 when it falls outside or the
// origin is not 0, 1 or 2.
inline int64_t bounded_seek_target(uint32_t pos, uint32_t size, int64_t offset, int origin) {
  int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(pos) : origin == 2 ? int64_t(size) : -1;
  if (base < 0) return -1;
  int64_t target = base + offset;
  return target >= 0 && target <= int64_t(size) ? target : -1;
}

// Values at the current position; bytes past the end read as 0.
uint8_t fast_read_u8(FastFile* f);
uint16_t fast_read_u16(FastFile* f);  // little-endian
float fast_read_f32(FastFile* f);     // little-endian IEEE single

}  // namespace zav::files
