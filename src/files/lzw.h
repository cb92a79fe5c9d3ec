// The compressed-file format and its LZW coder.
//
//   0  4  magic "zav\0" (0x7A617600 read big-endian)
//   4  4  uncompressed length, big-endian
//   8  .. LZW codes of 9 to 15 bits, packed most significant bit first; the
//         last byte is padded with zero bits
//
// Codes 0-255 are literal bytes, 256 ends the data, 257 makes the following
// codes one bit wider, 258 empties the dictionary and returns to 9 bits, and
// 259-32767 name dictionary strings in the order they were made. The encoder
// finds strings through a hash table of 35023 entries probed in a fixed
// order; the stream depends on it, so the probe must not change.
//
// Each call has its own dictionary, so compressions and expansions on
// different threads never meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zav::files {

constexpr uint32_t kCompressedMagic = 0x7A617600;
constexpr size_t kBitBufferSize = 16384;

// MSB-first bit output, handed to a sink in blocks of kBitBufferSize.
struct BitWriter {
  using Sink = bool (*)(void* ctx, const uint8_t* data, size_t len);
  Sink sink = nullptr;
  void* ctx = nullptr;
  uint8_t* buf = nullptr;
  size_t used = 0;
  uint64_t acc = 0;  // bits not yet in a whole byte, low `bits` bits
  int bits = 0;
  bool failed = false;  // a block write failed; later output is dropped
};

// False (reported) when the buffer cannot be allocated.
bool bit_writer_open(BitWriter& w, BitWriter::Sink sink, void* ctx);
void bit_writer_flush(BitWriter& w);
// Writes the last partial byte and the rest of the buffer, frees it, and
// says whether everything reached the sink.
bool bit_writer_close(BitWriter& w);

// Writes the low `width` bits of `value` (width 1-32).
inline void bit_put(BitWriter& w, uint32_t value, int width) {
  w.acc = (w.acc << width) | (value & ((uint64_t(1) << width) - 1));
  w.bits += width;
  while (w.bits >= 8) {
    w.bits -= 8;
    w.buf[w.used++] = static_cast<uint8_t>(w.acc >> w.bits);
    if (w.used == kBitBufferSize) bit_writer_flush(w);
  }
}

// MSB-first bit input from memory, refilled from a source when used up.
struct BitReader {
  using Source = int64_t (*)(void* ctx, uint8_t* buf, size_t cap);  // bytes, 0 at the end
  Source source = nullptr;  // none: the input is [p, end) only
  void* ctx = nullptr;
  uint8_t* buf = nullptr;  // kBitBufferSize bytes when there is a source
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  uint64_t acc = 0;
  int bits = 0;
};

// A reader over memory.
inline BitReader bit_reader_over(const void* data, size_t len) {
  BitReader r;
  r.p = static_cast<const uint8_t*>(data);
  r.end = r.p + len;
  return r;
}
// A reader that pulls blocks from `source`; false (reported) when the buffer
// cannot be allocated.
bool bit_reader_open(BitReader& r, BitReader::Source source, void* ctx);
void bit_reader_close(BitReader& r);
bool bit_reader_refill(BitReader& r);

// Reads `width` bits (1-32); false at the end of the input, where a code cut
// short counts as the end.
inline bool bit_get(BitReader& r, int width, uint32_t& out) {
  while (r.bits < width) {
    if (r.p == r.end && !bit_reader_refill(r)) return false;
    r.acc = (r.acc << 8) | *r.p++;
    r.bits += 8;
  }
  r.bits -= width;
  out = static_cast<uint32_t>((r.acc >> r.bits) & ((uint64_t(1) << width) - 1));
  return true;
}

// Writes the code stream for `len` bytes (no header). Empty input gives just
// the end code. False when the dictionary cannot be made (reported) or the
// writer failed.
bool lzw_compress(const uint8_t* data, size_t len, BitWriter& w);

enum class ExpandStatus {
  kOk,        // the stream ended (end code, or end of input: the rest stays zero)
  kCorrupt,   // a code that no encoder writes, or more data than declared
  kNoMemory,  // reported
};

// Expanded bytes: `produced` of them in `data` (owned by the caller, who
// gives them back with free_expanded); the declared length's remaining bytes
// are zero and not stored.
struct Expanded {
  uint8_t* data = nullptr;
  size_t produced = 0;
};

// Expanded data lives in host memory, outside the script address space, so
// its total is capped: all expansions alive at once hold at most this many
// bytes. An expansion that would pass the cap fails as a failed allocation
// does (kNoMemory, reported as "OpenExpFile : メモリ不足です。"), so a small
// compressed file that expands to gigabytes costs no more than the cap, and
// sixteen open ones no more either. Real data files are far smaller.
constexpr size_t kExpandedLimit = size_t(256) << 20;
// The cap in force: kExpandedLimit unless set otherwise (tests lower it; a
// tool expanding one file for its user may lift it).
void set_expanded_limit(size_t bytes);
// Bytes held by expansions now.
size_t expanded_in_use();
// Frees an expansion's bytes and takes them off the total.
void free_expanded(uint8_t* data, size_t produced);

// Expands the code stream of `r` for a file of `length` bytes. `size_hint`
// (for example the compressed size) sizes the first buffer, which grows as
// the stream produces bytes, so a false length costs no memory.
ExpandStatus lzw_expand(BitReader& r, uint32_t length, size_t size_hint, Expanded& out);

// A whole compressed file in memory, header included.
std::string compress_to_memory(const uint8_t* data, size_t len);
// Parses the header of a compressed file in memory and expands it; kCorrupt
// also when the magic or the length is missing.
ExpandStatus expand_from_memory(const uint8_t* file, size_t len, uint32_t& length, Expanded& out);

}  // namespace zav::files
