#include "image_png.h"

#include <png.h>

#include <cstring>
#include <string>

#include "files/atomic_file.h"
#include "image_files.h"
#include "platform/lazy_libs.h"

namespace zav::gfx {

namespace {

bool png_loaded() {
  std::string why;
  return platform::load_png(why);
}

}  // namespace

bool encode_png(const uint32_t* pixels, int width, int height, std::vector<uint8_t>& out) {
  if (width <= 0 || height <= 0 || !png_loaded()) return false;
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
    rgb[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) return false;
  out.resize(size);
  bool ok = png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr);
  out.resize(ok ? size : 0);
  return ok;
}

bool save_png(const std::string& host_path, const uint32_t* pixels, int width, int height) {
  std::vector<uint8_t> bytes;
  return encode_png(pixels, width, height, bytes) &&
         files::atomic_write(host_path, bytes.data(), bytes.size());
}

// The file signature, read here so that telling the formats apart needs no
// library.
bool is_png(const uint8_t* data, size_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

Plane* decode_png(const uint8_t* data, size_t size) {
  if (!is_png(data, size) || !png_loaded()) return nullptr;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return nullptr;
  // The plane's limits first, so a forged header never makes a large buffer.
  bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  int bits = alpha ? 32 : 24;
  Plane* p = nullptr;
  uint64_t bytes = uint64_t(row_pitch(image.width, bits)) * image.height;
  if (image.width <= uint32_t(kMaxPlaneSide) && image.height <= uint32_t(kMaxPlaneSide) &&
      bytes <= image_byte_limit())
    p = CreatePlane(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), bits);
  if (!p || !p->bits) {
    png_image_free(&image);
    destroy_plane(p);
    return nullptr;
  }
  // Straight into the plane, BGR(A) bytes: a negative stride (in bytes for
  // 8-bit channels) says the buffer starts with the bottom row, as planes do.
  image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  if (!png_image_finish_read(&image, nullptr, arena::host(p->bits), -p->pitch, nullptr)) {
    destroy_plane(p);
    return nullptr;
  }
  return p;
}

}  // namespace zav::gfx
