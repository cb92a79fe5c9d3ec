// Image files: BMP (both header forms, 1 to 32 bits) and JPEG (libjpeg's
// version 6 interface) read into planes and BMP written from them. Decoders
// work on bytes in memory; gload reads the file through the file layer, so
// images in pack archives and compressed files load too. Every decoder
// checks the header against the bytes present and the plane limits before
// it allocates, and a damaged file leaves nothing behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "plane.h"

namespace zav::gfx {

// A new plane, or null for a file the reader does not take.
Plane* decode_bmp(const uint8_t* data, size_t size);
Plane* decode_jpeg(const uint8_t* data, size_t size);

// gload's readers in its order: PNG when the signature says so (our
// extension), JPEG first for names ending in ".jpg", else BMP first.
Plane* decode_image(std::string_view name, const uint8_t* data, size_t size);

// The bytes of an uncompressed BMP of rectangle `r` (inside the plane).
void encode_bmp(const Plane& p, const Rect& r, std::vector<uint8_t>& out);

// The largest image file gload reads.
constexpr uint32_t kMaxImageFile = 256u << 20;

// The largest plane (in bytes) a decoder makes: kMaxPlaneBytes unless set
// lower (the fuzz targets do, to keep each run short).
void set_image_byte_limit(uint64_t bytes);
uint64_t image_byte_limit();

}  // namespace zav::gfx
