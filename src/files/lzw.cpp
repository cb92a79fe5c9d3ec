/*
 * Moves bytes into and out of the LZW code stream that lzw.h lays out. Bits pass through BitWriter
 * and BitReader, which buffer whole blocks for a sink or a source; compress_to_memory and
 * expand_from_memory put the eight-byte header around lzw_compress and lzw_expand. The encoder
 * finds strings through an open-addressing hash table, while the decoder keeps each string as a
 * span of its own output. Each decoder's output capacity is charged against one process-wide
 * atomic total, and callers give expanded bytes back through free_expanded so the total falls
 * again.
 */
#include "lzw.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/report.h"
#include "files_msg.h"

namespace zav::files {
namespace {

constexpr uint32_t kEndCode = 256;
constexpr uint32_t kWidenCode = 257;
constexpr uint32_t kResetCode = 258;
constexpr uint32_t kFirstCode = 259;
constexpr uint32_t kMaxCode = 32767;
constexpr int kMaxWidth = 15;
constexpr uint32_t kHashSize = 35023;  // prime, above the 32768 codes

// Encoder hash entry: `key` is prefix << 8 | char.
struct HashEntry {
  int32_t code;  // -1: empty
  uint32_t key;
};

void reset_hash(HashEntry* table) {
  for (uint32_t i = 0; i < kHashSize; ++i) table[i].code = -1;
}

// Decoder entry: a string the decoder already wrote, as its place in the
// output. A new string is the previous one plus the first byte of the next,
// and those lie side by side in the output, so no string is ever rebuilt.
struct Span {
  uint32_t off;
  uint32_t len;
};

// Bytes of every decoder's output buffer, against the cap.
std::atomic<size_t> g_expanded{0};
std::atomic<size_t> g_expanded_limit{kExpandedLimit};

// Adds n only if the total stays within the limit, testing without computing used + n, which could
// wrap; a failed compare-exchange reloads used, so the test is redone against what other threads
// left.
bool charge(size_t n) {
  size_t limit = g_expanded_limit.load(std::memory_order_relaxed);
  size_t used = g_expanded.load(std::memory_order_relaxed);
  do {
    if (n > limit || used > limit - n) return false;
  } while (!g_expanded.compare_exchange_weak(used, used + n, std::memory_order_relaxed));
  return true;
}

void uncharge(size_t n) { g_expanded.fetch_sub(n, std::memory_order_relaxed); }

// The decoder's output: grows on demand up to the declared length, its
// capacity charged against the cap.
struct Output {
  uint8_t* data;
  size_t cap;
  size_t limit;
};

// Doubles, clamped to the declared length: 65536 bytes needing 65537 become 131072 unless the
// length is smaller. The charge comes before realloc and is given back if realloc fails.
bool reserve(Output& o, size_t need) {
  if (need <= o.cap) return true;
  size_t cap = o.cap * 2;
  if (cap < need) cap = need;
  if (cap > o.limit) cap = o.limit;
  if (!charge(cap - o.cap)) {  // near the cap: only what is needed now
    cap = need;
    if (!charge(cap - o.cap)) return false;
  }
  auto* grown = static_cast<uint8_t*>(std::realloc(o.data, cap));
  if (!grown) {
    uncharge(cap - o.cap);
    return false;
  }
  o.data = grown;
  o.cap = cap;
  return true;
}

bool string_sink(void* ctx, const uint8_t* data, size_t len) {
  static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(data), len);
  return true;
}

}  // namespace

bool bit_writer_open(BitWriter& w, BitWriter::Sink sink, void* ctx) {
  w = BitWriter{};
  w.sink = sink;
  w.ctx = ctx;
  w.buf = new (std::nothrow) uint8_t[kBitBufferSize];
  if (!w.buf) {
    report(2, files_msg::kOutputBufferFailed);
    return false;
  }
  return true;
}

// A failed sink marks the writer failed, and this and every later block are dropped; the buffer
// empties either way so bit_put can keep filling it.
void bit_writer_flush(BitWriter& w) {
  if (w.used > 0 && !w.failed && !w.sink(w.ctx, w.buf, w.used)) {
    w.failed = true;
    report(2, files_msg::kBitWriteFailed);
  }
  w.used = 0;
}

bool bit_writer_close(BitWriter& w) {
  if (!w.buf) return false;
  if (w.bits > 0) {
    // The leftover bits move to the top of the byte with zeros below: three bits 101 become
    // 10100000.
    w.buf[w.used++] = static_cast<uint8_t>(w.acc << (8 - w.bits));
    w.bits = 0;
  }
  bool ok = !w.failed;
  if (ok && w.used > 0 && !w.sink(w.ctx, w.buf, w.used)) {
    ok = false;
    report(2, files_msg::kWriteFailed);
  }
  // The buffer is freed on failure too.
  delete[] w.buf;
  w.buf = nullptr;
  return ok;
}

bool bit_reader_open(BitReader& r, BitReader::Source source, void* ctx) {
  r = BitReader{};
  r.source = source;
  r.ctx = ctx;
  r.buf = new (std::nothrow) uint8_t[kBitBufferSize];
  if (!r.buf) {
    report(2, files_msg::kInputBufferFailed);
    return false;
  }
  r.p = r.end = r.buf;
  return true;
}

void bit_reader_close(BitReader& r) {
  delete[] r.buf;
  r.buf = nullptr;
  r.p = r.end = nullptr;
}

bool bit_reader_refill(BitReader& r) {
  // A memory reader has no source, so its input ends with its bytes; a source answering zero or
  // less also ends it, and bit_get then reports the end.
  if (!r.source) return false;
  int64_t n = r.source(r.ctx, r.buf, kBitBufferSize);
  if (n <= 0) return false;
  r.p = r.buf;
  r.end = r.buf + n;
  return true;
}

bool lzw_compress(const uint8_t* data, size_t len, BitWriter& w) {
  std::unique_ptr<HashEntry[]> table(new (std::nothrow) HashEntry[kHashSize]);
  if (!table) {
    report(2, files_msg::kDictionaryFailed);
    return false;
  }
  HashEntry* d = table.get();
  reset_hash(d);
  // Empty input never touches data[0]; only the end code goes out, at 9 bits.
  if (len == 0) {
    bit_put(w, kEndCode, 9);
    return !w.failed;
  }
  uint32_t next = kFirstCode, limit = 511;
  int width = 9;
  uint32_t prefix = data[0];
  for (size_t i = 1; i < len && !w.failed; ++i) {
    uint32_t c = data[i];
    uint32_t key = prefix << 8 | c;
    // c << 7 is at most 32640 and prefix at most 32767, so h stays below 32768, inside the table.
    uint32_t h = (c << 7) ^ prefix;
    uint32_t step = h ? kHashSize - h : 1;
    while (d[h].code >= 0 && d[h].key != key) h = h >= step ? h - step : h + kHashSize - step;
    if (d[h].code >= 0) {
      prefix = static_cast<uint32_t>(d[h].code);
      continue;
    }
    d[h] = {static_cast<int32_t>(next++), key};
    bit_put(w, prefix, width);
    prefix = c;
    // After code 32767 the dictionary is full, so a reset is sent and both sides restart at 259
    // and 9 bits; otherwise, once next passes the width's largest code (511 at 9 bits), a widen
    // code goes out at the old width.
    if (next > kMaxCode) {
      bit_put(w, kResetCode, width);
      reset_hash(d);
      next = kFirstCode;
      width = 9;
      limit = 511;
    } else if (next > limit) {
      bit_put(w, kWidenCode, width);
      ++width;
      limit = limit * 2 + 1;
    }
  }
  bit_put(w, prefix, width);
  bit_put(w, kEndCode, width);
  return !w.failed;
}

ExpandStatus lzw_expand(BitReader& r, uint32_t length, size_t size_hint, Expanded& out) {
  out = Expanded{};
  // Sizes reach scripts as signed words; nothing larger is a real file.
  if (length > 0x7FFFFFFFu) return ExpandStatus::kCorrupt;
  std::unique_ptr<Span[]> dict(new (std::nothrow) Span[kMaxCode + 1]);
  if (!dict) {
    report(2, files_msg::kDictionaryFailed);
    return ExpandStatus::kNoMemory;
  }
  Output o{nullptr, 0, length};
  size_t first_cap = size_hint < 65536 ? 65536 : size_hint;
  if (!reserve(o, first_cap < length ? first_cap : length)) {
    report(2, files_msg::kExpOutOfMemory);
    return ExpandStatus::kNoMemory;
  }

  ExpandStatus status = ExpandStatus::kOk;
  size_t pos = 0;
  for (;;) {  // once per dictionary reset
    uint32_t next = kFirstCode, code;
    int width = 9;
    if (!bit_get(r, width, code) || code == kEndCode) break;
    // After a reset no string exists yet, so the first code must be a literal; a widen or reset
    // code there is corrupt.
    if (code > 255 || pos >= length || !reserve(o, pos + 1)) {
      status = code > 255 || pos >= length ? ExpandStatus::kCorrupt : ExpandStatus::kNoMemory;
      break;
    }
    o.data[pos] = static_cast<uint8_t>(code);
    size_t old_off = pos++, old_len = 1;
    bool reset = false;
    while (!reset) {
      if (!bit_get(r, width, code) || code == kEndCode) goto done;
      if (code == kWidenCode) {
        if (++width > kMaxWidth) {
          status = ExpandStatus::kCorrupt;
          goto done;
        }
        continue;
      }
      if (code == kResetCode) {
        reset = true;
        continue;
      }
      // 1 for a literal, the stored length for a known code, and for code == next the previous
      // string plus one byte.
      size_t len = code < 256 ? 1 : code < next ? dict[code].len : old_len + 1;
      if (code > next || next > kMaxCode || length - pos < len) {
        status = ExpandStatus::kCorrupt;
        goto done;
      }
      if (!reserve(o, pos + len)) {
        status = ExpandStatus::kNoMemory;
        goto done;
      }
      uint8_t* dst = o.data + pos;
      if (code < 256) {
        *dst = static_cast<uint8_t>(code);
      } else if (code < next) {
        std::memcpy(dst, o.data + dict[code].off, len);
      } else {
        // The string being defined: the previous one plus its own first byte.
        std::memcpy(dst, o.data + old_off, old_len);
        // With previous output "ab", code == next copies "ab" and appends "a", giving "aba".
        dst[old_len] = dst[0];
      }
      // The previous string always ends where this one begins, so old_off with old_len + 1 names
      // it plus this string's first byte.
      dict[next++] = {static_cast<uint32_t>(old_off), static_cast<uint32_t>(old_len + 1)};
      old_off = pos;
      old_len = len;
      pos += len;
    }
  }
done:
  if (status == ExpandStatus::kOk) {
    // Keep only what the stream produced: the total counts expanded bytes.
    if (pos == 0) {
      std::free(o.data);
      o.data = nullptr;
    } else if (auto* fitted = static_cast<uint8_t*>(std::realloc(o.data, pos))) {
      o.data = fitted;
    }
    // If the shrinking realloc failed, the larger block is kept; either way only pos bytes stay
    // charged, the produced count that free_expanded later takes off.
    uncharge(o.cap - pos);
    out.data = o.data;
    out.produced = pos;
  } else {
    std::free(o.data);
    uncharge(o.cap);
    if (status == ExpandStatus::kNoMemory) report(2, files_msg::kExpOutOfMemory);
  }
  return status;
}

// Charges already taken stay; only later charges meet the new limit.
void set_expanded_limit(size_t bytes) { g_expanded_limit.store(bytes); }

size_t expanded_in_use() { return g_expanded.load(); }

void free_expanded(uint8_t* data, size_t produced) {
  std::free(data);
  uncharge(produced);
}

std::string compress_to_memory(const uint8_t* data, size_t len) {
  std::string out;
  BitWriter w;
  if (!bit_writer_open(w, string_sink, &out)) return {};
  // Magic, then length, each as 32 bits most significant first, so both are big-endian.
  bit_put(w, kCompressedMagic, 32);
  bit_put(w, static_cast<uint32_t>(len), 32);
  bool ok = lzw_compress(data, len, w);
  // Close runs even after a failed compression, so the buffer is always freed; any failure gives
  // an empty string, which no success can give since the header alone is 8 bytes.
  ok = bit_writer_close(w) && ok;
  return ok ? out : std::string();
}

ExpandStatus expand_from_memory(const uint8_t* file, size_t len, uint32_t& length, Expanded& out) {
  out = Expanded{};
  BitReader r = bit_reader_over(file, len);
  uint32_t magic;
  if (!bit_get(r, 32, magic) || magic != kCompressedMagic || !bit_get(r, 32, length))
    return ExpandStatus::kCorrupt;
  // The hint is four times the compressed size: a 10,000-byte file starts with 65536 bytes, or
  // with its declared length if that is smaller.
  return lzw_expand(r, length, len * 4, out);
}

}  // namespace zav::files
