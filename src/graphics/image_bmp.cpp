// BMP files: reading both information-header forms, writing the 40-byte one.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "image_files.h"
#include "image_png.h"

namespace zav::gfx {
namespace {

constexpr uint32_t kFileHeader = 14, kInfoHeader = 40, kCoreHeader = 12;

uint32_t le16(const uint8_t* p) { return p[0] | p[1] << 8; }
// The top byte is widened first, so the shift by 24 stays within unsigned arithmetic.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// Starts at the plane maximum; set_image_byte_limit can only lower it.
uint64_t g_byte_limit = kMaxPlaneBytes;

// Header value 0 means a full table for the palette depths; 16, 24 and 32 bits get none.
uint32_t default_entries(uint32_t bits) {
  return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
}

// Case-insensitive test of the last four characters, so "A.JPG" matches.
bool ends_with_jpg(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view ext = name.substr(name.size() - 4);
  const char* jpg = ".jpg";
  for (int i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(ext[i])) != jpg[i]) return false;
  return true;
}

}  // namespace

void set_image_byte_limit(uint64_t bytes) {
  g_byte_limit = std::min<uint64_t>(bytes, kMaxPlaneBytes);
}
uint64_t image_byte_limit() { return g_byte_limit; }

Plane* decode_bmp(const uint8_t* data, size_t size) {
  // The file header is optional: without "BM" the file is a bare
  // information header and the pixels follow the colour table.
  bool file_header = size >= 2 && data[0] == 'B' && data[1] == 'M';
  size_t at = file_header ? kFileHeader : 0;
  if (size < at + 4) return nullptr;
  uint32_t info = le32(data + at);
  int64_t width, height;
  uint32_t bits, compression = 0, image = 0, used = 0, entry;
  if (info == kInfoHeader && size >= at + kInfoHeader) {
    const uint8_t* h = data + at;
    // Signed fields: a negative height (top-down rows) fails the height <= 0 test below.
    width = int32_t(le32(h + 4)), height = int32_t(le32(h + 8));
    bits = le16(h + 14), compression = le32(h + 16), image = le32(h + 20), used = le32(h + 32);
    entry = 4;
  } else if (info == kCoreHeader && size >= at + kCoreHeader) {
    const uint8_t* h = data + at;
    width = le16(h + 4), height = le16(h + 6), bits = le16(h + 10);
    entry = 3;  // blue, green, red
  } else {
    return nullptr;
  }
  // Past the information header, which is where the colour table starts.
  at += info;
  if (compression != 0 || width <= 0 || height <= 0 || width > kMaxPlaneSide ||
      height > kMaxPlaneSide)
    return nullptr;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
  uint64_t full = uint64_t(row_pitch(width, bits)) * uint64_t(height);
  if (full > g_byte_limit) return nullptr;
  // A zero or oversized image size from the header becomes the size the dimensions imply.
  if (image == 0 || image > full) image = uint32_t(full);
  if (used == 0) used = default_entries(bits);
  // The table: as many entries as the plane holds are kept, the rest skipped.
  uint64_t table_bytes = uint64_t(used) * entry;
  // Cannot wrap: the size checks above ensure at <= size here.
  if (table_bytes > size - at) return nullptr;
  const uint8_t* table = data + at;
  at += size_t(table_bytes);
  // With a file header, the pixel offset at bytes 10..13 replaces the position after the table.
  if (file_header) at = le32(data + 10);
  if (at > size || size - at < image) return nullptr;

  Plane* p = CreatePlane(int32_t(width), int32_t(height), int32_t(bits));
  if (!p) return nullptr;
  if (uint32_t* t = color_table(*p)) {
    // Entries go in blue, green, red order into 0x00RRGGBB, with a stride of 4 or 3 bytes.
    uint32_t n = std::min(used, p->colors);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* e = table + size_t(i) * entry;
      t[i] = e[0] | e[1] << 8 | e[2] << 16;
    }
  }
  // BMP rows are bottom-up, as the plane's are, so one copy places them; when image is smaller
  // than full, the rest of the plane is left as CreatePlane made it.
  if (image) std::memcpy(arena::host(p->bits), data + at, image);
  return p;
}

Plane* decode_image(std::string_view name, const uint8_t* data, size_t size) {
  if (is_png(data, size)) return decode_png(data, size);
  bool jpeg_first = ends_with_jpg(name);
  Plane* p = jpeg_first ? decode_jpeg(data, size) : decode_bmp(data, size);
  // When the first reader refuses the bytes, the other one gets them.
  if (!p) p = jpeg_first ? decode_bmp(data, size) : decode_jpeg(data, size);
  return p;
}

void encode_bmp(const Plane& p, const Rect& r, std::vector<uint8_t>& out) {
  uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
  uint32_t entries = p.colors;
  uint32_t row = uint32_t(row_pitch(w, p.bpp));
  uint32_t table = 4 * entries, image = row * h;
  // Example: an 8-bit plane with 256 colours gives 14 + 40 + 1024 = 1078.
  uint32_t offset = kFileHeader + kInfoHeader + table;
  out.assign(size_t(offset) + image, 0);
  uint8_t* f = out.data();
  f[0] = 'B', f[1] = 'M';
  put32(f + 2, offset + image);
  put32(f + 10, offset);
  uint8_t* i = f + kFileHeader;
  put32(i, kInfoHeader);
  put32(i + 4, w);
  put32(i + 8, h);
  // One colour plane; the compression field stays 0 because out was zero-filled.
  put16(i + 12, 1);
  put16(i + 14, uint32_t(p.bpp));
  put32(i + 20, image);
  put32(i + 32, entries);
  put32(i + 36, entries);
  if (entries) std::memcpy(i + kInfoHeader, color_table(p), table);
  // Rows bottom-up; a row starts at the byte holding the left edge.
  uint32_t left_byte = uint32_t(int64_t(r.left) * p.bpp / 8);
  // Clamped so the copy never reads past the end of the source row.
  uint32_t bytes = std::min<uint32_t>((w * uint32_t(p.bpp) + 7) / 8, uint32_t(p.pitch) - left_byte);
  uint8_t* dst = f + offset;
  // The bottom row of r is written first.
  for (int32_t y = r.bottom - 1; y >= r.top; --y, dst += row)
    std::memcpy(dst, row_ptr(p, y) + left_byte, bytes);
}

}  // namespace zav::gfx
