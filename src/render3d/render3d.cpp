// The renderer: transform, cull, light and project per object into the
// frame queue; sort it far to near (additive faces last) and scan-convert
// each triangle with a depth buffer. Depth values are 65536 / z, which is
// linear in screen space, so they and the light are interpolated linearly;
// texture coordinates are interpolated as u/z, v/z and 1/z.
#include "render3d.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/cpu.h"
#include "files/fast_file.h"
#include "graphics/plane.h"

namespace zav::r3d {

const Model* model(int32_t handle);

namespace {

using gfx::Plane;

constexpr size_t kMaxModelFile = 8 + 12 * 65535 + kFaceRecordSize * 65535;

struct Mat3 {
  float m[3][3];
  Vec3 operator*(const Vec3& v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
  }
  Mat3 operator*(const Mat3& o) const {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
    return r;
  }
  Mat3 transposed() const {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] = m[j][i];
    return r;
  }
};

const Mat3 kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// R = Ry(y) Rx(x) Rz(z).
Mat3 rotation(const Vec3& a) {
  float cx = std::cos(a.x), sx = std::sin(a.x), cy = std::cos(a.y), sy = std::sin(a.y);
  float cz = std::cos(a.z), sz = std::sin(a.z);
  Mat3 rx{{{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}}};
  Mat3 ry{{{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}}};
  Mat3 rz{{{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}}};
  return ry * rx * rz;
}

inline float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline bool finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

struct Light {
  uint8_t type;
  float r, g, b;
  Vec3 v;  // direction or position, in view space
};

struct Rgb {
  uint8_t r, g, b;
};

struct TVertex {
  float sx, sy, z, depth;
  Vec3 view;
  Rgb light;
  int32_t eu, ev;
  bool usable;
};

struct Tri {
  int32_t key;
  uint8_t flags;
  uint32_t color;
  int32_t texture;
  float x[3], y[3], depth[3], iz[3], u[3], v[3];
  Rgb light[3];
};

struct State {
  bool ready = false;
  uint32_t slot = 0;
  int32_t width = 0, height = 0;
  float focal = 1, near_z = 1;
  int32_t extra = 0;
  std::vector<uint32_t> depth;
  Mat3 camera = kIdentity;  // world to view (the transpose of the camera's rotation)
  Vec3 camera_pos{0, 0, 0};
  float ambient[3] = {0, 0, 0};
  Light lights[kMaxLights];
  int light_count = 0;
  std::vector<TVertex> vertices;
  std::vector<Tri> tris;
  std::vector<uint64_t> order;  // reserved at init: no allocation per frame
};

State g_render;
std::unique_ptr<Model> g_models[kModelSlots];

Model* find_model(int32_t handle) {
  if (handle < 1 || handle > kModelSlots) return nullptr;
  return g_models[handle - 1].get();
}

void free_models() {
  for (auto& m : g_models) m.reset();
}

Rgb light_color(const Vec3& n, const Vec3& p) {
  float c[3] = {g_render.ambient[0], g_render.ambient[1], g_render.ambient[2]};
  for (int i = 0; i < g_render.light_count; ++i) {
    const Light& l = g_render.lights[i];
    float s;
    if (l.type == 0) {
      s = dot(n, l.v);
    } else if (l.type == 1) {
      Vec3 d = sub(p, l.v);
      float len = std::sqrt(dot(d, d));
      if (!(len > 0)) continue;
      s = dot(n, d) / len;
    } else {
      continue;
    }
    if (s < 0) c[0] -= s * l.r, c[1] -= s * l.g, c[2] -= s * l.b;
  }
  auto ch = [](float v) {
    float x = std::round(v * 255.0f);
    return uint8_t(x >= 255.0f ? 255 : x > 0 ? int(x) : 0);
  };
  return {ch(c[0]), ch(c[1]), ch(c[2])};
}

inline int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
// Interpolated values of thin triangles can run far out: clamped before
// they become integers.
// v within [lo, hi] as an int: both ends, since an edge far off the screen
// lands beyond either; NaN gives hi.
inline int clip_to(float v, int lo, int hi) {
  return int(std::max(float(lo), std::min(float(hi), v)));
}
inline int clamp255f(float v) { return v > 0 ? (v < 255.0f ? int(v) : 255) : 0; }
// The low 32 bits of v truncated to a 64-bit integer; 0 for NaN and for
// magnitudes of 2^63 or more (the conversion's out-of-range value has zero
// low bits, and so has every float of magnitude 2^55 or more).
#if defined(__x86_64__)
inline int32_t coord16(float v) { return int32_t(_mm_cvttss_si64(_mm_set_ss(v))); }
#else
inline int32_t coord16(float v) {
  if (!(std::fabs(v) < 9.2233720368547758e18f)) return 0;  // NaN or |v| >= 2^63
  return int32_t(int64_t(v));
}
#endif

// A texture's sampling, set up once per triangle: its rows, palette and
// size. The texel index along an axis is (low 16 bits of the coordinate times
// size) >> 16: one multiply and a constant shift serve every size (a shift
// by a per-texture count alone, for power-of-two sizes, measured slower).
struct Sampler {
  const uint8_t* bits;
  const int32_t* rows;
  const uint32_t* colors;
  uint32_t width, height;
};
inline Sampler sampler(const Plane& t) {
  return {arena::host(t.bits), t.rowOffsets, gfx::color_table(t), uint32_t(t.width),
          uint32_t(t.height)};
}
// The colour at 16.16 coordinates that repeat, of a texture with kBytes per pixel.
template <int kBytes>
inline uint32_t texel(const Sampler& s, int32_t u, int32_t v) {
  uint32_t x = ((uint32_t(u) & 0xFFFF) * s.width) >> 16;  // sizes are at most 32768
  uint32_t y = ((uint32_t(v) & 0xFFFF) * s.height) >> 16;
  const uint8_t* p = s.bits + s.rows[y] + x * kBytes;
  if constexpr (kBytes == 1) return s.colors[p[0]] & 0xFFFFFF;
  if constexpr (kBytes == 2) return gfx::expand555(uint32_t(p[0] | p[1] << 8));
  if constexpr (kBytes == 3) return uint32_t(p[0] | p[1] << 8 | p[2] << 16);
  if constexpr (kBytes == 4) {
    uint32_t c;
    std::memcpy(&c, p, 4);
    return c & 0xFFFFFF;
  }
}

inline void put(uint8_t* p, int bytes, int r, int gr, int b) {
  if (bytes == 4) {
    uint32_t v = uint32_t(b | gr << 8 | r << 16) | 0xFF000000u;
    std::memcpy(p, &v, 4);
    return;
  }
  if (bytes == 2) {
    uint32_t v = gfx::pack555(uint32_t(r << 16 | gr << 8 | b));
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
    return;
  }
  p[0] = uint8_t(b), p[1] = uint8_t(gr), p[2] = uint8_t(r);
  if (bytes == 4) p[3] = 255;
}
inline void get(const uint8_t* p, int bytes, int& r, int& gr, int& b) {
  if (bytes == 2) {
    uint32_t v = gfx::expand555(uint32_t(p[0] | p[1] << 8));
    r = int(v >> 16 & 255), gr = int(v >> 8 & 255), b = int(v & 255);
    return;
  }
  b = p[0], gr = p[1], r = p[2];
}

// Screen-linear attribute: value at (x, y) = a + dx (x - x0) + dy (y - y0).
struct Gradient {
  float a, dx, dy;
};
inline Gradient gradient(const Tri& t, const float* v, float inv_area) {
  float d1 = v[1] - v[0], d2 = v[2] - v[0];
  float ex1 = t.x[1] - t.x[0], ey1 = t.y[1] - t.y[0], ex2 = t.x[2] - t.x[0], ey2 = t.y[2] - t.y[0];
  return {v[0], (d1 * ey2 - d2 * ey1) * inv_area, (d2 * ex1 - d1 * ex2) * inv_area};
}

// kTexBytes: the texture's bytes per pixel, 0 for a textured face without
// a texture (white).
template <bool kTex, bool kSmooth, bool kAdd, int kTexBytes>
__attribute__((always_inline)) inline void draw_tri_body(const Tri& t, Plane& dst,
                                                         const Sampler& sampler_arg) {
  // Copies the span loop can keep in registers: its stores go through byte
  // pointers, which the compiler must assume may alias anything reachable.
  const Sampler tex = sampler_arg;
  float area = (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.x[2] - t.x[0]) * (t.y[1] - t.y[0]);
  if (!(std::fabs(area) > 1e-6f)) return;
  float inv = 1.0f / area;
  const gfx::Rect& clip = dst.clip;
  float ymin = std::min({t.y[0], t.y[1], t.y[2]}), ymax = std::max({t.y[0], t.y[1], t.y[2]});
  // Clamped as floats first: a vertex close to the eye projects far outside.
  int y0 = clip_to(std::ceil(ymin - 0.5f), clip.top, clip.bottom);
  int y1 = clip_to(std::ceil(ymax - 0.5f), clip.top, clip.bottom);
  if (y0 >= y1) return;
  Gradient gd = gradient(t, t.depth, inv);
  Gradient gi{}, gu{}, gv{}, gr{}, gg{}, gb{};
  if constexpr (kTex) {
    float uz[3], vz[3];
    for (int k = 0; k < 3; ++k) uz[k] = t.u[k] * t.iz[k], vz[k] = t.v[k] * t.iz[k];
    gi = gradient(t, t.iz, inv), gu = gradient(t, uz, inv), gv = gradient(t, vz, inv);
  }
  if constexpr (kSmooth) {
    float r[3], gg3[3], b[3];
    for (int k = 0; k < 3; ++k) r[k] = t.light[k].r, gg3[k] = t.light[k].g, b[k] = t.light[k].b;
    gr = gradient(t, r, inv), gg = gradient(t, gg3, inv), gb = gradient(t, b, inv);
  }
  const int bytes = dst.bpp / 8;
  const int cr = int(t.color >> 16 & 255), cg = int(t.color >> 8 & 255), cb = int(t.color & 255);
  // Flat colour: the same for every pixel.
  const int fr = clamp255(cr + t.light[0].r - 255), fg = clamp255(cg + t.light[0].g - 255),
            fb = clamp255(cb + t.light[0].b - 255);
  // Textured with a flat light: the same shade for every pixel.
  const int sr = clamp255(255 - t.light[0].r - cr), sg = clamp255(255 - t.light[0].g - cg),
            sb = clamp255(255 - t.light[0].b - cb);
  const int l0r = t.light[0].r, l0g = t.light[0].g, l0b = t.light[0].b;
  const int w = g_render.width;
  uint32_t* const depth = g_render.depth.data();
  struct Edge {
    float xa, ya, yb, dx, dy;
  };
  Edge edges[3];
  for (int e = 0; e < 3; ++e) {
    int a = e, b = (e + 1) % 3;
    edges[e] = {t.x[a], t.y[a], t.y[b], t.x[b] - t.x[a], t.y[b] - t.y[a]};
  }
  for (int y = y0; y < y1; ++y) {
    float yc = float(y) + 0.5f;
    float xl = 1e30f, xr = -1e30f;
    for (int e = 0; e < 3; ++e) {
      const Edge& k = edges[e];
      if ((k.ya <= yc && yc < k.yb) || (k.yb <= yc && yc < k.ya)) {
        float x = k.xa + (yc - k.ya) * k.dx / k.dy;
        xl = std::min(xl, x), xr = std::max(xr, x);
      }
    }
    if (xl > xr) continue;
    int xs = clip_to(std::ceil(xl - 0.5f), clip.left, clip.right);
    int xe = clip_to(std::ceil(xr - 0.5f), clip.left, clip.right);
    if (xs >= xe) continue;
    // Spans run from right to left.
    float px = float(xe - 1) + 0.5f - t.x[0], py = yc - t.y[0];
    float d = gd.a + gd.dx * px + gd.dy * py;
    float iz = 0, uz = 0, vz = 0, lr = 0, lg = 0, lb = 0;
    if constexpr (kTex) {
      iz = gi.a + gi.dx * px + gi.dy * py;
      uz = gu.a + gu.dx * px + gu.dy * py;
      vz = gv.a + gv.dx * px + gv.dy * py;
    }
    if constexpr (kSmooth) {
      lr = gr.a + gr.dx * px + gr.dy * py;
      lg = gg.a + gg.dx * px + gg.dy * py;
      lb = gb.a + gb.dx * px + gb.dy * py;
    }
    uint32_t* zrow = depth + size_t(y) * size_t(w);
    uint8_t* row = gfx::row_ptr(dst, y);
    for (int x = xe - 1; x >= xs; --x) {
      uint32_t dz = d > 4.0e9f ? 4000000000u : d > 0 ? uint32_t(d) : 0;
      if (dz > zrow[x]) {
        zrow[x] = dz;
        int lR = l0r, lG = l0g, lB = l0b;
        if constexpr (kSmooth) lR = clamp255f(lr), lG = clamp255f(lg), lB = clamp255f(lb);
        int r, gc, b;
        if constexpr (kTex) {
          float zz = iz != 0 ? 1.0f / iz : 0.0f;
          int32_t u = coord16(uz * zz), v = coord16(vz * zz);
          uint32_t c = 0xFFFFFF;
          if constexpr (kTexBytes > 0) c = texel<kTexBytes>(tex, u, v);
          int shr = sr, shg = sg, shb = sb;
          if constexpr (kSmooth)
            shr = clamp255(255 - lR - cr), shg = clamp255(255 - lG - cg),
            shb = clamp255(255 - lB - cb);
          r = clamp255(int(c >> 16 & 255) - shr);
          gc = clamp255(int(c >> 8 & 255) - shg);
          b = clamp255(int(c & 255) - shb);
        } else if constexpr (kSmooth) {
          r = clamp255(cr + lR - 255), gc = clamp255(cg + lG - 255), b = clamp255(cb + lB - 255);
        } else {
          r = fr, gc = fg, b = fb;
        }
        uint8_t* p = row + x * bytes;
        if constexpr (kAdd) {
          int or_, og, ob;
          get(p, bytes, or_, og, ob);
          r = clamp255(or_ + r), gc = clamp255(og + gc), b = clamp255(ob + b);
        }
        put(p, bytes, r, gc, b);
      }
      d -= gd.dx;
      if constexpr (kTex) iz -= gi.dx, uz -= gu.dx, vz -= gv.dx;
      if constexpr (kSmooth) lr -= gr.dx, lg -= gg.dx, lb -= gb.dx;
    }
  }
}

// The same body compiled for the baseline processor and for AVX2 (its
// three-operand forms; no fused multiply-add, so the same pixels). The
// helpers it calls are inlined or stay baseline code.
template <bool kTex, bool kSmooth, bool kAdd, int kTexBytes>
void draw_tri(const Tri& t, Plane& dst, const Sampler& s) {
  draw_tri_body<kTex, kSmooth, kAdd, kTexBytes>(t, dst, s);
}
#if defined(__x86_64__)
#define ZAV_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define ZAV_TARGET_AVX2  // no AVX2 here: the table below never picks this copy
#endif
template <bool kTex, bool kSmooth, bool kAdd, int kTexBytes>
ZAV_TARGET_AVX2 void draw_tri_avx2(const Tri& t, Plane& dst, const Sampler& s) {
  draw_tri_body<kTex, kSmooth, kAdd, kTexBytes>(t, dst, s);
}

using DrawFn = void (*)(const Tri&, Plane&, const Sampler&);
// By [textured, smooth light, additive] and, for textured faces, by the
// texture's bytes per pixel (0: none).
template <bool kTex, bool kSmooth, bool kAdd, bool kAvx2>
constexpr DrawFn kDrawBy[5] = {
    kAvx2 ? draw_tri_avx2<kTex, kSmooth, kAdd, 0> : draw_tri<kTex, kSmooth, kAdd, 0>,
    kAvx2 ? draw_tri_avx2<kTex, kSmooth, kAdd, 1> : draw_tri<kTex, kSmooth, kAdd, 1>,
    kAvx2 ? draw_tri_avx2<kTex, kSmooth, kAdd, 2> : draw_tri<kTex, kSmooth, kAdd, 2>,
    kAvx2 ? draw_tri_avx2<kTex, kSmooth, kAdd, 3> : draw_tri<kTex, kSmooth, kAdd, 3>,
    kAvx2 ? draw_tri_avx2<kTex, kSmooth, kAdd, 4> : draw_tri<kTex, kSmooth, kAdd, 4>};
template <bool kAvx2>
constexpr const DrawFn* kDrawTable[8] = {
    kDrawBy<false, false, false, kAvx2>, kDrawBy<false, false, true, kAvx2>,
    kDrawBy<false, true, false, kAvx2>,  kDrawBy<false, true, true, kAvx2>,
    kDrawBy<true, false, false, kAvx2>,  kDrawBy<true, false, true, kAvx2>,
    kDrawBy<true, true, false, kAvx2>,   kDrawBy<true, true, true, kAvx2>};

bool g_avx2_allowed = true;
// The AVX2 table when the processor has it (decided at the first call).
const DrawFn* const* draw_table() {
#if defined(__x86_64__)
  static const bool avx2 = cpu::has_avx2();
#else
  const bool avx2 = false;
#endif
  return avx2 && g_avx2_allowed ? kDrawTable<true> : kDrawTable<false>;
}

}  // namespace

int init(uint32_t slot, float focal, float near_z, int32_t extra) {
  uninit();
  Plane* p = gfx::plane_at(slot);
  if (!p || !p->bits || !std::isfinite(focal) || !std::isfinite(near_z)) return 0;
  g_render.slot = slot, g_render.width = p->width, g_render.height = p->height;
  g_render.focal = focal, g_render.extra = extra;
  // A near distance of 0 or less would divide by zero at the eye.
  g_render.near_z = near_z > 1e-3f ? near_z : 1e-3f;
  g_render.depth.assign(size_t(p->width) * size_t(p->height), 0);
  g_render.vertices.reserve(kMaxFrameVertices);
  g_render.tris.reserve(kMaxFrameTriangles);
  g_render.order.reserve(kMaxFrameTriangles);
  g_render.ready = true;
  clear();
  return 1;
}

int uninit() {
  free_models();
  g_render = State{};
  return 1;
}

int32_t texture_of(uint32_t slot) {
  Plane* p = gfx::plane_at(slot);
  return p && p->bits && p->bpp >= 8 ? int32_t(slot) + 1 : 0;
}

int32_t load_bytes(const uint8_t* data, size_t size) {
  int free_slot = -1;
  for (int i = 0; i < kModelSlots && free_slot < 0; ++i)
    if (!g_models[i]) free_slot = i;
  if (free_slot < 0) return 0;
  auto m = std::make_unique<Model>();
  if (!parse_model(data, size, *m)) return 0;
  g_models[free_slot] = std::move(m);
  return free_slot + 1;
}

int32_t load_file(const std::string& name) {
  files::FastFile* f = files::OpenFastFile(name);
  if (!f) return 0;
  int64_t size = files::fast_size(f);
  std::vector<uint8_t> data;
  bool ok = size >= 8 && uint64_t(size) <= kMaxModelFile;
  if (ok) {
    data.resize(size_t(size));
    ok = files::fast_read(f, data.data(), data.size()) == size;
  }
  files::fast_close(f);
  return ok ? load_bytes(data.data(), data.size()) : 0;
}

int free_model(int32_t handle) {
  if (!find_model(handle)) return 0;
  g_models[handle - 1].reset();
  return 1;
}

int clear() {
  std::fill(g_render.depth.begin(), g_render.depth.end(), 0u);
  g_render.vertices.clear();
  g_render.tris.clear();
  g_render.light_count = 0;
  return 1;
}

int view(const Vec3& position, const Vec3& angles) {
  if (!finite(position) || !finite(angles)) return 0;
  g_render.camera = rotation(angles).transposed();
  g_render.camera_pos = position;
  return 1;
}

int env(float r, float gr, float b) {
  if (!std::isfinite(r) || !std::isfinite(gr) || !std::isfinite(b)) return 0;
  g_render.ambient[0] = r, g_render.ambient[1] = gr, g_render.ambient[2] = b;
  return 1;
}

int light(const LightSpec& l, float a, float b, float c) {
  if (g_render.light_count >= kMaxLights) return 0;
  if (!std::isfinite(l.r) || !std::isfinite(l.g) || !std::isfinite(l.b) || !std::isfinite(a) ||
      !std::isfinite(b) || !std::isfinite(c))
    return 0;
  Light& o = g_render.lights[g_render.light_count];
  o.type = l.type, o.r = l.r, o.g = l.g, o.b = l.b;
  if (l.type == 0)
    o.v =
        g_render.camera * Vec3{std::sin(a) * std::cos(b), -std::sin(b), std::cos(a) * std::cos(b)};
  else
    o.v = g_render.camera * sub(Vec3{a, b, c}, g_render.camera_pos);
  ++g_render.light_count;
  return 1;
}

int material(int32_t handle, int32_t group, uint32_t color, int32_t texture, uint8_t type) {
  Model* m = find_model(handle);
  if (!m || type >= kMaterialTypes) return 0;
  for (Face& f : m->faces)
    if (f.group == uint8_t(group)) {
      f.type = type, f.flags = kMaterialFlags[type];
      f.color = color & 0xFFFFFF, f.texture = texture;
    }
  update_needs(*m);
  return 1;
}

int setobj(int32_t handle, const Vec3& position, const Vec3& angles) {
  Model* m = find_model(handle);
  if (!g_render.ready || !m || !finite(position) || !finite(angles)) return 0;
  Mat3 M = g_render.camera * rotation(angles);
  Vec3 o = g_render.camera * sub(position, g_render.camera_pos);
  float hw = float(g_render.width) / 2, hh = float(g_render.height) / 2, f = g_render.focal,
        r = m->radius;
  // The bounding sphere wholly outside the view pyramid or behind the near plane.
  if (f * (o.x + r) < -hw * o.z || hw * o.z < f * (o.x - r) || f * (o.y + r) < -hh * o.z ||
      hh * o.z < f * (o.y - r) || o.z + r < g_render.near_z)
    return 1;
  if (g_render.vertices.size() + m->vertices.size() > size_t(kMaxFrameVertices)) return 0;
  size_t base = g_render.vertices.size();
  for (const Vertex& v : m->vertices) {
    TVertex t{};
    t.view = M * v.pos;
    t.view = {t.view.x + o.x, t.view.y + o.y, t.view.z + o.z};
    t.usable = t.view.z >= g_render.near_z;
    if (t.usable) {
      t.z = t.view.z;
      t.sx = hw + f * t.view.x / t.z;
      t.sy = hh - f * t.view.y / t.z;
      t.depth = 65536.0f / t.z;
      if (!finite(t.view) || !std::isfinite(t.sx) || !std::isfinite(t.sy)) t.usable = false;
      if (v.needs) {
        Vec3 n = M * v.normal;
        if (v.needs & kNeedsLight) t.light = light_color(n, t.view);
        if (v.needs & kNeedsEnv) {
          t.eu = int32_t(32768 - n.x * 32767), t.ev = int32_t(32768 - n.y * 32767);
        }
      }
    }
    g_render.vertices.push_back(t);
  }
  for (const Face& face : m->faces) {
    const TVertex* v[3] = {&g_render.vertices[base + face.v[0]],
                           &g_render.vertices[base + face.v[1]],
                           &g_render.vertices[base + face.v[2]]};
    if (!v[0]->usable || !v[1]->usable || !v[2]->usable) continue;
    if (!(face.flags & kTwoSided) && (v[2]->sy - v[1]->sy) * (v[1]->sx - v[0]->sx) -
                                             (v[1]->sy - v[0]->sy) * (v[2]->sx - v[1]->sx) <
                                         0)
      continue;
    auto all = [&](auto pred) { return pred(v[0]) && pred(v[1]) && pred(v[2]); };
    if (all([](const TVertex* t) { return t->sx < 0; }) ||
        all([&](const TVertex* t) { return t->sx >= float(g_render.width); }) ||
        all([](const TVertex* t) { return t->sy < 0; }) ||
        all([&](const TVertex* t) { return t->sy >= float(g_render.height); }))
      continue;
    if (g_render.tris.size() >= size_t(kMaxFrameTriangles)) break;  // the queue is full: dropped
    Tri t{};
    double sum = double(v[0]->depth) + v[1]->depth + v[2]->depth;
    int32_t key = sum >= 2147483647.0 ? 0x7FFFFFFF : int32_t(sum);
    t.key = (face.flags & kAdditive) ? 0x7FFFFFFF - key : key;
    t.flags = face.flags, t.color = face.color, t.texture = face.texture;
    if (face.flags & kLitPerFace) {
      Vec3 c{(v[0]->view.x + v[1]->view.x + v[2]->view.x) / 3,
             (v[0]->view.y + v[1]->view.y + v[2]->view.y) / 3,
             (v[0]->view.z + v[1]->view.z + v[2]->view.z) / 3};
      Rgb l = light_color(M * face.normal, c);
      t.light[0] = t.light[1] = t.light[2] = l;
    }
    for (int k = 0; k < 3; ++k) {
      t.x[k] = v[k]->sx, t.y[k] = v[k]->sy, t.depth[k] = v[k]->depth, t.iz[k] = 1.0f / v[k]->z;
      if (face.flags & kLitPerVertex) t.light[k] = v[k]->light;
      if (face.flags & kEnvMapped)
        t.u[k] = float(v[k]->eu), t.v[k] = float(v[k]->ev);
      else
        t.u[k] = float(face.uv[k][0]), t.v[k] = float(face.uv[k][1]);
    }
    g_render.tris.push_back(t);
  }
  return 1;
}

int render() {
  Plane* dst = gfx::plane_at(g_render.slot);
  if (!g_render.ready || !dst || !dst->bits || dst->width != g_render.width ||
      dst->height != g_render.height || dst->bpp < 16)
    return 0;
  // Key and queue position in one number: sorting those in place orders the
  // queue as a stable sort of the keys would, without a scratch buffer.
  g_render.order.resize(g_render.tris.size());
  for (size_t i = 0; i < g_render.order.size(); ++i)
    g_render.order[i] = uint64_t(uint32_t(g_render.tris[i].key) ^ 0x80000000u) << 32 | i;
  std::sort(g_render.order.begin(), g_render.order.end());
  const DrawFn* const* table = draw_table();
  for (uint64_t o : g_render.order) {
    const Tri& t = g_render.tris[uint32_t(o)];
    const Plane* tex = nullptr;
    bool textured = t.flags & kTextured;
    if (textured && t.texture > 0) {
      tex = gfx::plane_at(uint32_t(t.texture - 1));
      // Unusable textures draw as white.
      if (tex && (!tex->bits || tex->bpp < 8 || tex->width < 1 || tex->height < 1 ||
                  (tex->bpp == 8 && !tex->colors)))
        tex = nullptr;
    }
    int k =
        (textured ? 4 : 0) | ((t.flags & kLitPerVertex) ? 2 : 0) | ((t.flags & kAdditive) ? 1 : 0);
    Sampler s{};
    if (tex) s = sampler(*tex);
    table[k][tex ? tex->bpp / 8 : 0](t, *dst, s);
  }
  return 1;
}

bool set_render_avx2(bool allowed) {
  g_avx2_allowed = allowed;
  return draw_table() == kDrawTable<true>;
}

int queued_triangles() { return int(g_render.tris.size()); }
const Model* model(int32_t handle) { return find_model(handle); }

}  // namespace zav::r3d
