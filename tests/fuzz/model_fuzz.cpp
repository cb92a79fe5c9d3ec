// Fuzzes the model-file parser on arbitrary bytes: it either makes a model
// whose faces all name existing vertices and whose floats are finite, or
// fails.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "render3d/model_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zav::r3d::Model m;
  if (!zav::r3d::parse_model(data, size, m)) return 0;
  for (const zav::r3d::Face& f : m.faces)
    for (uint16_t k : f.v)
      if (k >= m.vertices.size()) std::abort();
  for (const zav::r3d::Vertex& v : m.vertices)
    for (float f : {v.pos.x, v.pos.y, v.pos.z, v.normal.x, v.normal.y, v.normal.z})
      if (!std::isfinite(f)) std::abort();
  for (const zav::r3d::Face& f : m.faces)
    for (float c : {f.normal.x, f.normal.y, f.normal.z})
      if (!std::isfinite(c)) std::abort();
  return 0;
}
