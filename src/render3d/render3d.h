// The 3D model renderer: 512 model slots, a camera, up to 16 lights, and a
// per-frame queue of transformed triangles drawn far to near with a depth
// buffer into one target plane. Angles are radians; vectors are {x, y, z}.
//
// Handles given to scripts are small numbers: a model handle is its slot
// + 1 and a texture handle is a plane slot + 1, so 0 always means none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model_file.h"

namespace zav::r3d {

constexpr int kModelSlots = 512;
constexpr int kMaxLights = 16;
constexpr int kMaxFrameVertices = 8192;
constexpr int kMaxFrameTriangles = 8192;

struct LightSpec {
  float r, g, b;
  uint8_t type;  // 0 directional, 1 point
};

int init(uint32_t slot, float focal, float near_z, int32_t extra);
int uninit();
int32_t texture_of(uint32_t slot);
// Model handle, or 0 when no slot is free or the data is not a model.
int32_t load_bytes(const uint8_t* data, size_t size);
int32_t load_file(const std::string& name);
int free_model(int32_t handle);
int clear();
int view(const Vec3& position, const Vec3& angles);
int env(float r, float g, float b);
int light(const LightSpec& l, float a, float b, float c);
int material(int32_t handle, int32_t group, uint32_t color, int32_t texture, uint8_t type);
int setobj(int32_t handle, const Vec3& position, const Vec3& angles);
int render();

// Whether render may use its AVX2 build of the triangle drawing (on by
// default when the processor has it; the tests compare it with the baseline
// build); returns whether it is used now.
bool set_render_avx2(bool allowed);

// The frame queue, for tests and benchmarks.
int queued_triangles();
const Model* model(int32_t handle);

}  // namespace zav::r3d
