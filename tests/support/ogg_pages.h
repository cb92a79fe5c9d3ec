// Ogg pages edited in place for the tests and the fuzz target: walking the
// pages, setting a page's granule position, and recomputing every page's
// checksum so that a changed file still reaches the decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zav::test {

struct OggPage {
  size_t at, header, size;  // offset, header bytes (with the segment table), whole page
};

// The pages from the start of `b` while they are whole.
inline std::vector<OggPage> ogg_pages(const uint8_t* b, size_t n) {
  std::vector<OggPage> pages;
  size_t at = 0;
  while (n - at >= 27 && std::memcmp(b + at, "OggS", 4) == 0) {
    size_t segments = b[at + 26], header = 27 + segments;
    if (n - at < header) break;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += b[at + 27 + i];
    if (n - at - header < body) break;
    pages.push_back({at, header, header + body});
    at += header + body;
  }
  return pages;
}

// The checksum of an Ogg page: CRC-32, polynomial 0x04C11DB7, not reflected,
// starting from zero, over the page with its checksum field zero.
inline uint32_t ogg_crc(const uint8_t* p, size_t n) {
  static const auto table = [] {
    struct T {
      uint32_t v[256];
    } t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = r & 0x80000000u ? r << 1 ^ 0x04C11DB7u : r << 1;
      t.v[i] = r;
    }
    return t;
  }();
  uint32_t c = 0;
  for (size_t i = 0; i < n; ++i) c = c << 8 ^ table.v[(c >> 24 ^ p[i]) & 0xFF];
  return c;
}

inline void ogg_fix_checksums(uint8_t* b, size_t n) {
  for (const OggPage& pg : ogg_pages(b, n)) {
    std::memset(b + pg.at + 22, 0, 4);
    uint32_t c = ogg_crc(b + pg.at, pg.size);
    for (int i = 0; i < 4; ++i) b[pg.at + 22 + i] = uint8_t(c >> 8 * i);
  }
}

inline void ogg_set_granule(uint8_t* b, const OggPage& pg, uint64_t granule) {
  for (int i = 0; i < 8; ++i) b[pg.at + 6 + i] = uint8_t(granule >> 8 * i);
}

}  // namespace zav::test
