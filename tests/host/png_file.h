// Reading PNG files in tests (libpng's simplified interface): what
// --screenshot wrote, and the golden images it is compared with.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zav::test {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows top to bottom
  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// False when the file is missing or not a PNG.
inline bool read_png(const std::string& path, Picture& out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_BGRA;
  out.width = int(image.width);
  out.height = int(image.height);
  out.pixels.assign(size_t(out.width) * out.height, 0);
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return false;
  for (uint32_t& p : out.pixels) p &= 0xFFFFFF;
  return true;
}

}  // namespace zav::test
