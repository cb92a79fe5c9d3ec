// Fuzzes the model file on arbitrary bytes: the parser either makes a model
// whose faces all name existing vertices and whose floats are finite, or
// fails; a model it makes is then drawn, two-sided and textured, from a
// few places, which must stay within the target plane.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "graphics/graphics.h"
#include "graphics/plane.h"
#include "render3d/model_file.h"
#include "render3d/render3d.h"
#include "vm/arena.h"

namespace {

void check(const zav::r3d::Model& m) {
  for (const zav::r3d::Face& f : m.faces)
    for (uint16_t k : f.v)
      if (k >= m.vertices.size()) std::abort();
  for (const zav::r3d::Vertex& v : m.vertices)
    for (float f : {v.pos.x, v.pos.y, v.pos.z, v.normal.x, v.normal.y, v.normal.z})
      if (!std::isfinite(f)) std::abort();
  for (const zav::r3d::Face& f : m.faces)
    for (float c : {f.normal.x, f.normal.y, f.normal.z})
      if (!std::isfinite(c)) std::abort();
}

void render(const uint8_t* data, size_t size, const zav::r3d::Model& m) {
  using namespace zav;
  static bool ready = [] {
    if (!arena::init()) std::abort();
    gfx::graphics_reset();
    gfx::set_slot_plane(1, gfx::CreatePlane(64, 48, 32));
    return true;
  }();
  (void)ready;
  if (r3d::init(1, 60.0f, 0.5f, 0) != 1) std::abort();
  int32_t h = r3d::load_bytes(data, size);
  if (!h) std::abort();
  const float r = m.radius;
  const r3d::Vec3 places[] = {{0, 0, 0}, {0, 0, 2 * r + 1}, {0.5f, -0.25f, r}};
  bool used[256] = {};
  for (const r3d::Face& f : m.faces) used[f.group] = true;
  for (uint8_t type : {2, 3}) {
    for (int group = 0; group < 256; ++group)
      if (used[group]) r3d::material(h, group, 0xFFFFFF, 0, type);
    for (const r3d::Vec3& at : places)
      for (const r3d::Vec3& turn : {r3d::Vec3{0, 0, 0}, r3d::Vec3{0.3f, 0.7f, 0}}) {
        r3d::clear();
        r3d::view({0, 0, 0}, {0, 0, 0});
        r3d::env(1, 1, 1);
        r3d::setobj(h, at, turn);
        if (r3d::render() != 1) std::abort();
      }
  }
  r3d::uninit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zav::r3d::Model m;
  if (!zav::r3d::parse_model(data, size, m)) return 0;
  check(m);
  render(data, size, m);
  return 0;
}
