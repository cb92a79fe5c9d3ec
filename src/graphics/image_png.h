// PNG through libpng's simplified interface, which reports errors by its
// result (no jump leaves our code): screenshots are written with it, and
// gload reads PNG files as an extension of the BMP and JPEG readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plane.h"

namespace zav::gfx {

// PNG bytes (8-bit RGB) of 0x00RRGGBB pixels whose rows are `width` apart.
bool encode_png(const uint32_t* pixels, int width, int height, std::vector<uint8_t>& out);
// The same written to `host_path`, replacing it only once complete.
bool save_png(const std::string& host_path, const uint32_t* pixels, int width, int height);

// True when `data` starts with the PNG signature.
bool is_png(const uint8_t* data, size_t size);
// A 24-bit plane (32-bit when the image has alpha, which goes to the fourth
// byte), or null for a file that is not a PNG, is damaged or too large.
Plane* decode_png(const uint8_t* data, size_t size);

}  // namespace zav::gfx
