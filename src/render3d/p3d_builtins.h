// Built-ins of the 3D model renderer.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::bi {

int32_t p3d_tex(Addr args);       // (slot) -> texture handle
int32_t p3d_init(Addr args);      // (slot, focal, near, extra)
int32_t p3d_uninit(Addr args);    // ()
int32_t p3d_load(Addr args);      // (fileName) -> model handle
int32_t p3d_free(Addr args);      // (model)
int32_t p3d_clear(Addr args);     // ()
int32_t p3d_view(Addr args);      // (position, angles)
int32_t p3d_env(Addr args);       // (r, g, b)
int32_t p3d_light(Addr args);     // (light, a, b, c)
int32_t p3d_material(Addr args);  // (model, group, material)
int32_t p3d_setobj(Addr args);    // (model, position, angles)
int32_t p3d_render(Addr args);    // ()

}  // namespace zav::bi
