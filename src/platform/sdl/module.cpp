// The entry of the window module (window_module.h): the SDL backend.
#include <type_traits>

#include "platform/sdl/backend.h"
#include "platform/window_module.h"

extern "C" __attribute__((visibility("default"))) zav::platform::Backend* zav_window_backend() {
  return &zav::platform::sdl_backend();
}

static_assert(std::is_same_v<decltype(&zav_window_backend), zav::platform::WindowModuleEntry>);
