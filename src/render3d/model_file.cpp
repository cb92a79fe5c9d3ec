/*
 * Parses model bytes through a bounds-checked little-endian Reader, whose ok flag turns false on
 * any short read or non-finite float, and derives face and vertex normals. parse_model builds into
 * a local Model and moves it into `out` only on success, so a failed parse leaves `out` as it was.
 * update_needs recomputes each vertex's needs from the flags of the faces using it. It runs at the
 * end of parsing and again after a material changes face flags.
 */
#include "model_file.h"

#include <cmath>
#include <cstring>

namespace zav::r3d {

const uint8_t kMaterialFlags[kMaterialTypes] = {0x08, 0x02, 0x68, 0x62, 0x18, 0x12, 0x13};

namespace {

struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool ok = true;
  uint16_t u16() {
    // On a short read the cursor stays put and 0 is returned. Callers check ok after a batch of
    // reads rather than after each value.
    if (end - p < 2) return ok = false, 0;
    uint16_t v = uint16_t(p[0] | p[1] << 8);
    p += 2;
    return v;
  }
  float f32() {
    if (end - p < 4) return ok = false, 0.0f;
    uint32_t b = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    p += 4;
    float f;
    std::memcpy(&f, &b, 4);
    if (!std::isfinite(f)) ok = false;
    return f;
  }
  uint8_t u8() {
    if (end - p < 1) return ok = false, 0;
    return *p++;
  }
};

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
bool normalise(Vec3& v) {
  double l = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
  if (!(l > 1e-20) || !std::isfinite(l)) return false;
  v = {float(v.x / l), float(v.y / l), float(v.z / l)};
  return true;
}

}  // namespace

bool parse_model(const uint8_t* data, size_t size, Model& out) {
  Reader r{data, data + size};
  uint16_t nv = r.u16(), nf = r.u16();
  float radius = r.f32();
  // The header is 8 bytes (two counts and the radius), each vertex 12 and each face
  // kFaceRecordSize, so 2 vertices and 1 face need exactly 8 + 24 + 31 = 63 bytes.
  if (!r.ok || size != 8 + 12 * size_t(nv) + kFaceRecordSize * size_t(nf) || radius < 0)
    return false;
  Model m;
  m.radius = radius;
  m.vertices.resize(nv);
  for (Vertex& v : m.vertices) v.pos = {r.f32(), r.f32(), r.f32()};
  if (!r.ok) return false;
  m.faces.reserve(nf);
  for (size_t i = 0; i < nf; ++i) {
    Face f;
    for (uint16_t& k : f.v) k = r.u16();
    for (auto& uv : f.uv)
      for (int32_t& c : uv) {
        float t = r.f32();
        // 16.16 holds what repeats within 32767 texture widths.
        if (!(std::fabs(t) < 32767.0f)) r.ok = false;
        // Scales to 16.16 fixed point, so 1.5 becomes 98304.
        c = int32_t(std::lround(double(t) * 65536.0));
      }
    f.group = r.u8();
    if (!r.ok) return false;
    if (f.v[0] >= nv || f.v[1] >= nv || f.v[2] >= nv) return false;
    const Vec3 &a = m.vertices[f.v[0]].pos, &b = m.vertices[f.v[1]].pos,
               &c = m.vertices[f.v[2]].pos;
    f.normal = cross(sub(b, a), sub(c, a));
    if (!normalise(f.normal)) continue;  // zero area
    m.faces.push_back(f);
  }
  // Vertex normals: the average of the normals of the faces using them.
  for (const Face& f : m.faces)
    for (uint16_t k : f.v) {
      Vec3& n = m.vertices[k].normal;
      n = {n.x + f.normal.x, n.y + f.normal.y, n.z + f.normal.z};
    }
  // A vertex that no kept face uses, or whose face normals cancel out, gets a zero normal.
  for (Vertex& v : m.vertices)
    if (!normalise(v.normal)) v.normal = {0, 0, 0};
  update_needs(m);
  out = std::move(m);
  return true;
}

void update_needs(Model& m) {
  for (Vertex& v : m.vertices) v.needs = 0;
  for (const Face& f : m.faces)
    for (uint16_t k : f.v) {
      if (f.flags & kLitPerVertex) m.vertices[k].needs |= kNeedsLight;
      if (f.flags & kEnvMapped) m.vertices[k].needs |= kNeedsEnv;
    }
}

}  // namespace zav::r3d
