// Fuzzes one image decoder on arbitrary bytes: BMP (IMAGE_BMP), JPEG
// (IMAGE_JPEG) or PNG (IMAGE_PNG), chosen when the target is built. A
// decoder either makes a plane within the limits or fails; planes here are
// kept to 64 MiB so that each run stays short.
#include <cstdint>

#include "graphics/image_files.h"
#include "graphics/image_png.h"
#include "vm/arena.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    zav::gfx::set_image_byte_limit(64u << 20);
    return zav::arena::init();
  }();
  if (!ready) return 0;
#if defined(IMAGE_BMP)
  zav::gfx::Plane* p = zav::gfx::decode_bmp(data, size);
#elif defined(IMAGE_JPEG)
  zav::gfx::Plane* p = zav::gfx::decode_jpeg(data, size);
#else
  zav::gfx::Plane* p = zav::gfx::decode_png(data, size);
#endif
  zav::gfx::destroy_plane(p);
  return 0;
}
