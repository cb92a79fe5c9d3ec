// The 3D renderer: the model file's checks, a cube and a textured quad
// against golden images, depth order, culling, the per-frame limits, and
// lights and materials one at a time.
#include "render3d/render3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "gfx_fixture.h"
#include "golden_image.h"

namespace zav::test {
namespace {

using gfx::Plane;
using r3d::Vec3;

// Model files made in memory.
struct ModelBuilder {
  std::vector<Vec3> v;
  struct F {
    uint16_t i[3];
    float uv[6];
    uint8_t group;
  };
  std::vector<F> f;
  float radius = 0;

  int vertex(Vec3 p) {
    v.push_back(p);
    radius = std::max(radius, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
    return int(v.size()) - 1;
  }
  // A triangle turned so that its normal points away from the origin (the
  // side the viewer must be on to see it).
  void outward(int a, int b, int c, uint8_t group = 0, const float* uv = nullptr) {
    Vec3 e1{v[b].x - v[a].x, v[b].y - v[a].y, v[b].z - v[a].z};
    Vec3 e2{v[c].x - v[a].x, v[c].y - v[a].y, v[c].z - v[a].z};
    Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    Vec3 m{(v[a].x + v[b].x + v[c].x), (v[a].y + v[b].y + v[c].y), (v[a].z + v[b].z + v[c].z)};
    if (n.x * m.x + n.y * m.y + n.z * m.z < 0) std::swap(b, c);
    face(a, b, c, group, uv);
  }
  void face(int a, int b, int c, uint8_t group = 0, const float* uv = nullptr) {
    F x{{uint16_t(a), uint16_t(b), uint16_t(c)}, {}, group};
    if (uv) std::memcpy(x.uv, uv, sizeof x.uv);
    f.push_back(x);
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out;
    auto put = [&](const void* p, size_t n) {
      const uint8_t* b = static_cast<const uint8_t*>(p);
      out.insert(out.end(), b, b + n);
    };
    uint16_t nv = uint16_t(v.size()), nf = uint16_t(f.size());
    put(&nv, 2), put(&nf, 2), put(&radius, 4);
    for (const Vec3& p : v) put(&p, 12);
    for (const F& x : f) put(x.i, 6), put(x.uv, 24), put(&x.group, 1);
    return out;
  }
};

ModelBuilder cube(float s) {
  ModelBuilder m;
  for (int i = 0; i < 8; ++i) m.vertex({i & 1 ? s : -s, i & 2 ? s : -s, i & 4 ? s : -s});
  // Two triangles per side; the group is the side's number.
  const int quads[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
  for (int q = 0; q < 6; ++q) {
    m.outward(quads[q][0], quads[q][1], quads[q][2], uint8_t(q));
    m.outward(quads[q][0], quads[q][2], quads[q][3], uint8_t(q));
  }
  return m;
}

// The square from (-1,-1) to (1,1) facing the eye, in two faces, its
// texture repeated `repeat` times across (0: no texture coordinates).
ModelBuilder square(float repeat = 0) {
  ModelBuilder q;
  q.vertex({-1, -1, 0}), q.vertex({1, -1, 0}), q.vertex({1, 1, 0}), q.vertex({-1, 1, 0});
  const float r = repeat, a[6] = {0, r, r, r, r, 0}, b[6] = {0, r, r, 0, 0, 0};
  q.face(0, 2, 1, 0, a);
  q.face(0, 3, 2, 0, b);
  return q;
}

class Render3dTest : public GfxTest {
 protected:
  Plane* target = nullptr;

  void SetUp() override {
    GfxTest::SetUp();
    target = make_plane(1, 64, 48, 32);
    ASSERT_EQ(r3d::init(1, 60.0f, 0.5f, 0), 1);
    frame();
  }
  void TearDown() override {
    r3d::uninit();
    GfxTest::TearDown();
  }
  void frame(float ambient = 1.0f) {
    r3d::clear();
    r3d::view({0, 0, 0}, {0, 0, 0});
    r3d::env(ambient, ambient, ambient);
  }
  int32_t load(const ModelBuilder& m) {
    std::vector<uint8_t> b = m.bytes();
    return r3d::load_bytes(b.data(), b.size());
  }
  uint32_t at(int x, int y) const { return gfx::read_color(*target, x, y); }
  void fill(uint32_t rgb) {
    for (int y = 0; y < target->height; ++y)
      for (int x = 0; x < target->width; ++x)
        std::memcpy(gfx::pixel_address(*target, x, y), &rgb, 3);
  }
};

TEST_F(Render3dTest, TheModelFileIsChecked) {
  ModelBuilder good = cube(1);
  std::vector<uint8_t> b = good.bytes();
  r3d::Model m;
  ASSERT_TRUE(r3d::parse_model(b.data(), b.size(), m));
  EXPECT_EQ(m.vertices.size(), 8u);
  EXPECT_EQ(m.faces.size(), 12u);
  // A corner's normal is the average of its faces': along the diagonal.
  float k = 1.0f / std::sqrt(3.0f);
  EXPECT_NEAR(m.vertices[7].normal.x, k, 1e-5);
  EXPECT_NEAR(m.vertices[0].normal.z, -k, 1e-5);

  auto with = [&](auto change) {
    std::vector<uint8_t> c = b;
    change(c);
    r3d::Model out;
    return r3d::parse_model(c.data(), c.size(), out);
  };
  const float nan = std::nanf(""), inf = INFINITY, huge = 1e6f;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
  } cases[] = {
      {"one byte short", [](auto& c) { c.pop_back(); }},
      {"one byte over", [](auto& c) { c.push_back(0); }},
      {"more faces than the file holds", [](auto& c) { c[2] = 13; }},
      {"an index past the vertices", [](auto& c) { c[8 + 96] = 8; }},
      {"a NaN position", [&](auto& c) { std::memcpy(&c[8 + 4], &nan, 4); }},
      {"an infinite radius", [&](auto& c) { std::memcpy(&c[4], &inf, 4); }},
      {"a texture coordinate out of 16.16",
       [&](auto& c) { std::memcpy(&c[8 + 96 + 6], &huge, 4); }},
      {"empty", [](auto& c) { c.clear(); }},
  };
  for (const Case& c : cases) EXPECT_FALSE(with(c.change)) << c.what;

  // A NaN position is refused also when no face uses it.
  ModelBuilder lone;
  lone.vertex({0, NAN, 0});
  std::vector<uint8_t> lb = lone.bytes();
  EXPECT_FALSE(r3d::parse_model(lb.data(), lb.size(), m));

  // A face of zero area is dropped, the rest kept.
  ModelBuilder z = cube(1);
  z.face(0, 0, 1);
  std::vector<uint8_t> zb = z.bytes();
  ASSERT_TRUE(r3d::parse_model(zb.data(), zb.size(), m));
  EXPECT_EQ(m.faces.size(), 12u);
}

TEST_F(Render3dTest, ACubeDrawsItsGoldenImage) {
  int32_t h = load(cube(1));
  ASSERT_NE(h, 0);
  const uint32_t colors[6] = {0xFF4040, 0x40FF40, 0x4040FF, 0xFFFF40, 0x40FFFF, 0xFF40FF};
  for (int g = 0; g < 6; ++g) ASSERT_EQ(r3d::material(h, g, colors[g], 0, g % 2 ? 1 : 0), 1);
  frame(0.2f);
  r3d::LightSpec white{1, 1, 1, 0};
  ASSERT_EQ(r3d::light(white, 0.4f, 0.5f, 0), 1);
  ASSERT_EQ(r3d::setobj(h, {0, 0, 4}, {0.5f, 0.7f, 0.1f}), 1);
  EXPECT_GT(r3d::queued_triangles(), 0);
  ASSERT_EQ(r3d::render(), 1);
  expect_golden(target, "render3d", "cube");
}

TEST_F(Render3dTest, ATexturedQuadDrawsItsGoldenImage) {
  // An 8 x 8 checker texture, repeated twice across a quad leaning back.
  Plane* tex = make_plane(2, 8, 8, 24);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint32_t c = ((x / 2 + y / 2) & 1) ? 0xFFE0A0 : 0x2040C0;
      std::memcpy(gfx::pixel_address(*tex, x, y), &c, 3);
    }
  int32_t h = load(square(2));
  ASSERT_NE(h, 0);
  int32_t t = r3d::texture_of(2);
  EXPECT_EQ(t, 3);
  EXPECT_EQ(r3d::texture_of(9), 0);
  ASSERT_EQ(r3d::material(h, 0, 0xFFFFFF, t, 4), 1);
  frame(1.0f);
  ASSERT_EQ(r3d::setobj(h, {0, 0, 3.2f}, {-0.9f, 0.3f, 0}), 1);
  ASSERT_EQ(r3d::render(), 1);
  expect_golden(target, "render3d", "textured_quad");
}

TEST_F(Render3dTest, TexturesOfEveryPixelSizeAndShapeSampleAlike) {
  // A random texture of 8, 16 or 24 bits and a 32-bit copy of its colours
  // draw the same picture, for power-of-two sizes (sampled with shifts) and
  // others (sampled with multiplies).
  int32_t h = load(square(1.5f));
  ASSERT_NE(h, 0);
  auto draw = [&](uint32_t slot) {
    fill(0);
    frame(0.8f);
    EXPECT_EQ(r3d::material(h, 0, 0xFFFFFF, r3d::texture_of(slot), 4), 1);
    EXPECT_EQ(r3d::setobj(h, {0, 0, 3.2f}, {-0.7f, 0.4f, 0.1f}), 1);
    EXPECT_EQ(r3d::render(), 1);
    std::vector<uint32_t> px;
    for (int y = 0; y < target->height; ++y)
      for (int x = 0; x < target->width; ++x) px.push_back(at(x, y));
    return px;
  };
  std::mt19937 rng(3);
  const int sizes[][2] = {{8, 8}, {16, 4}, {6, 5}, {1, 7}};
  for (const auto& size : sizes)
    for (int bits : {8, 16, 24}) {
      SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) + ", " +
                   std::to_string(bits) + " bits");
      Plane* tex = make_plane(2, size[0], size[1], bits, rng);
      Plane* copy = make_plane(3, size[0], size[1], 32);
      for (int y = 0; y < size[1]; ++y)
        for (int x = 0; x < size[0]; ++x) {
          uint32_t c = gfx::read_color(*tex, x, y) | 0xFF000000u;
          std::memcpy(gfx::pixel_address(*copy, x, y), &c, 4);
        }
      std::vector<uint32_t> want = draw(3), got = draw(2);
      EXPECT_EQ(got, want);
      std::sort(want.begin(), want.end());
      EXPECT_GT(std::unique(want.begin(), want.end()) - want.begin(), 4);  // texels, not one colour
    }
}

TEST_F(Render3dTest, TheAvx2BuildDrawsTheSamePixels) {
  // A lit cube with every material type, one per side and one two-sided
  // additive over it, textured from an odd-sized 8-bit plane, drawn by the
  // baseline build and by the AVX2 one.
  std::mt19937 rng(5);
  make_plane(2, 7, 5, 8, rng);
  int32_t h = load(cube(0.8f)), over = load(cube(0.5f));
  ASSERT_NE(h, 0);
  ASSERT_NE(over, 0);
  const uint8_t types[6] = {0, 1, 4, 5, 6, 3};
  for (int side = 0; side < 6; ++side)
    ASSERT_EQ(r3d::material(h, side, 0x80C0FF, r3d::texture_of(2), types[side]), 1);
  for (int side = 0; side < 6; ++side) ASSERT_EQ(r3d::material(over, side, 0x402010, 0, 2), 1);
  auto draw = [&] {
    fill(0x102030);
    frame(0.3f);
    EXPECT_EQ(r3d::light({0.9f, 0.8f, 0.7f, 0}, 0.6f, 0.3f, 0), 1);
    EXPECT_EQ(r3d::light({0.5f, 0.5f, 0.9f, 1}, -2, 1, 0), 1);
    EXPECT_EQ(r3d::setobj(h, {0, 0, 3}, {0.5f, 0.7f, 0.2f}), 1);
    EXPECT_EQ(r3d::setobj(over, {0.3f, 0, 2.5f}, {0.1f, 0.2f, 0.3f}), 1);
    EXPECT_EQ(r3d::render(), 1);
    std::vector<uint32_t> px;
    for (int y = 0; y < target->height; ++y)
      for (int x = 0; x < target->width; ++x) px.push_back(at(x, y));
    return px;
  };
  if (!r3d::set_render_avx2(true)) GTEST_SKIP() << "no AVX2";
  std::vector<uint32_t> fast = draw();
  r3d::set_render_avx2(false);
  std::vector<uint32_t> base = draw();
  r3d::set_render_avx2(true);
  EXPECT_EQ(fast, base);
  std::sort(base.begin(), base.end());
  EXPECT_GT(std::unique(base.begin(), base.end()) - base.begin(), 20);  // a picture, not a fill
}

TEST_F(Render3dTest, IntersectingTrianglesDrawTheSameInEitherOrder) {
  // Two triangles crossing each other: each is in front over half the other.
  ModelBuilder a, b;
  a.vertex({-1, -1, -0.5f}), a.vertex({1, -1, 0.5f}), a.vertex({0, 1, 0});
  b.vertex({-1, -1, 0.5f}), b.vertex({1, -1, -0.5f}), b.vertex({0, 1, 0});
  a.face(0, 2, 1), b.face(0, 2, 1);
  a.radius = b.radius = 2;
  int32_t ha = load(a), hb = load(b);
  r3d::material(ha, 0, 0xFF0000, 0, 0);
  r3d::material(hb, 0, 0x0000FF, 0, 0);
  std::vector<uint32_t> first;
  for (int order = 0; order < 2; ++order) {
    frame();
    ASSERT_EQ(r3d::setobj(order ? hb : ha, {0, 0, 3}, {0, 0, 0}), 1);
    ASSERT_EQ(r3d::setobj(order ? ha : hb, {0, 0, 3}, {0, 0, 0}), 1);
    ASSERT_EQ(r3d::queued_triangles(), 2);
    r3d::render();
    if (order == 0) {
      first = plane_colors(target);
      // Left of the middle the red one is nearer, right of it the blue one.
      EXPECT_EQ(at(20, 30), 0xFF0000u);
      EXPECT_EQ(at(44, 30), 0x0000FFu);
    } else {
      EXPECT_EQ(plane_colors(target), first);
    }
  }
}

TEST_F(Render3dTest, CullingDropsWhatCannotBeSeen) {
  int32_t h = load(cube(1));
  struct Case {
    const char* what;
    Vec3 pos;
    int queued;
  } cases[] = {
      {"in front", {0, 0, 5}, 6},  // the three sides facing the eye
      {"behind the camera", {0, 0, -5}, 0},
      {"far to the left", {-40, 0, 5}, 0},
      {"far above", {0, 40, 5}, 0},
  };
  for (const Case& c : cases) {
    frame();
    ASSERT_EQ(r3d::setobj(h, c.pos, {0.4f, 0.6f, 0}), 1) << c.what;
    EXPECT_EQ(r3d::queued_triangles(), c.queued) << c.what;
  }
  // A triangle seen from behind is drawn only by the two-sided types.
  ModelBuilder t;
  t.vertex({-1, -1, 0}), t.vertex({1, -1, 0}), t.vertex({0, 1, 0});
  t.face(0, 1, 2);  // its normal points away from the eye
  int32_t ht = load(t);
  for (int type = 0; type < 7; ++type) {
    r3d::material(ht, 0, 0xFFFFFF, 0, uint8_t(type));
    frame();
    r3d::setobj(ht, {0, 0, 3}, {0, 0, 0});
    EXPECT_EQ(r3d::queued_triangles(), type == 2 || type == 3 ? 1 : 0) << type;
  }
}

// A triangle with two vertices so far to the right that the span ends no
// longer fit an int: it used to write before the depth buffer and hang.
TEST_F(Render3dTest, AnEdgeRunningFarOffTheScreenDrawsOnlyInside) {
  std::ifstream in(ZAV_FUZZ_SEEDS "/model_fuzz/far_edge.p3d", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  int32_t h = r3d::load_bytes(bytes.data(), bytes.size());
  ASSERT_NE(h, 0);
  for (int type : {2, 3}) {  // two-sided, textured without a texture and lit per vertex
    SCOPED_TRACE(type);
    fill(0x102030);
    r3d::material(h, 0, 0xFFFFFF, 0, uint8_t(type));
    frame();
    ASSERT_EQ(r3d::setobj(h, {0, 0, 0}, {0, 0, 0}), 1);
    ASSERT_EQ(r3d::queued_triangles(), 1);
    ASSERT_EQ(r3d::render(), 1);
    // The triangle lies right of its one vertex on the screen, at x 32.
    for (int y = 0; y < target->height; ++y)
      for (int x = 0; x < 32; ++x) ASSERT_EQ(at(x, y), 0x102030u) << x << "," << y;
  }
}

TEST_F(Render3dTest, TheFrameLimitsRefuseTheExcess) {
  // 9000 triangles over 3 vertices: the queue holds 8192, the rest dropped.
  ModelBuilder many;
  many.vertex({-1, -1, 0}), many.vertex({1, -1, 0}), many.vertex({0, 1, 0});
  for (int i = 0; i < 9000; ++i) many.face(0, 2, 1);
  int32_t h = load(many);
  ASSERT_NE(h, 0);
  frame();
  EXPECT_EQ(r3d::setobj(h, {0, 0, 3}, {0, 0, 0}), 1);
  EXPECT_EQ(r3d::queued_triangles(), 8192);
  EXPECT_EQ(r3d::setobj(h, {0, 0, 3}, {0, 0, 0}), 1);
  EXPECT_EQ(r3d::queued_triangles(), 8192);
  // Transformed vertices: 8192 a frame; an object that would pass it is refused.
  ModelBuilder wide;
  for (int i = 0; i < 5000; ++i) wide.vertex({float(i % 3) - 1, float(i % 2), 0});
  wide.face(0, 2, 1);
  int32_t w = load(wide);
  frame();
  EXPECT_EQ(r3d::setobj(w, {0, 0, 3}, {0, 0, 0}), 1);
  EXPECT_EQ(r3d::setobj(w, {0, 0, 3}, {0, 0, 0}), 0);
  // Lights: 16 a frame.
  frame();
  r3d::LightSpec l{1, 1, 1, 0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(r3d::light(l, 0, 0, 0), 1);
  EXPECT_EQ(r3d::light(l, 0, 0, 0), 0);
  // Model slots: 512.
  r3d::uninit();
  ASSERT_EQ(r3d::init(1, 60.0f, 0.5f, 0), 1);
  std::vector<uint8_t> b = cube(1).bytes();
  for (int i = 0; i < 512; ++i) ASSERT_EQ(r3d::load_bytes(b.data(), b.size()), i + 1);
  EXPECT_EQ(r3d::load_bytes(b.data(), b.size()), 0);
  EXPECT_EQ(r3d::free_model(7), 1);
  EXPECT_EQ(r3d::free_model(7), 0);
  EXPECT_EQ(r3d::load_bytes(b.data(), b.size()), 7);
}

TEST_F(Render3dTest, LightsAndMaterialsOneAtATime) {
  // A square facing the eye, filling the middle of the plane.
  ModelBuilder q = square();
  q.radius = 2;
  int32_t h = load(q);
  struct Case {
    const char* what;
    uint8_t type;
    uint32_t color;
    float ambient;
    int light;  // -1 none, 0 directional ahead, 1 point at the eye, 2 directional from behind
    uint32_t background, want;
  } cases[] = {
      {"ambient white shows the colour", 0, 0x80C040, 1.0f, -1, 0, 0x80C040},
      {"no light is black", 0, 0x80C040, 0.0f, -1, 0x123456, 0x000000},
      {"half red light ahead", 0, 0xFFFFFF, 0.0f, 0, 0, 0x800000},
      // Each triangle is lit at its centroid, (1/3, -1/3, 3) off the axis: 126.
      {"a point light at the eye", 0, 0xFFFFFF, 0.0f, 1, 0, 0x7E0000},
      {"a light from behind adds nothing", 0, 0xFFFFFF, 0.0f, 2, 0, 0x000000},
      {"additive adds to the picture", 2, 0x102030, 1.0f, -1, 0x101010, 0x203040},
      {"smooth colour under ambient light", 1, 0x336699, 1.0f, -1, 0, 0x336699},
  };
  for (const Case& c : cases) {
    r3d::material(h, 0, c.color, 0, c.type);
    fill(c.background);
    frame(c.ambient);
    r3d::LightSpec red{0.5f, 0, 0, uint8_t(c.light == 1 ? 1 : 0)};
    if (c.light == 0) r3d::light(red, 0, 0, 0);
    if (c.light == 1) r3d::light(red, 0, 0, 0);
    if (c.light == 2) r3d::light(red, float(M_PI), 0, 0);
    ASSERT_EQ(r3d::setobj(h, {0, 0, 3}, {0, 0, 0}), 1) << c.what;
    ASSERT_EQ(r3d::render(), 1);
    EXPECT_EQ(at(32, 24), c.want) << c.what;
    EXPECT_EQ(at(1, 1), c.background) << c.what;
  }
}

TEST_F(Render3dTest, EnvironmentMappingTakesTexelsFromTheNormal) {
  // A square facing the eye has normal (0, 0, -1): coordinates (32768,
  // 32768), the middle of the texture, texel (1, 1) of a 2 x 2 one. Under
  // full white light a white material leaves texels as they are.
  Plane* tex = make_plane(2, 2, 2, 32);
  const uint32_t texels[4] = {0x111111, 0x222222, 0x333333, 0x4080C0};
  for (int i = 0; i < 4; ++i) std::memcpy(gfx::pixel_address(*tex, i % 2, i / 2), &texels[i], 4);
  ModelBuilder q = square();
  q.radius = 2;
  int32_t h = load(q);
  ASSERT_EQ(r3d::material(h, 0, 0xFFFFFF, r3d::texture_of(2), 6), 1);
  frame(1.0f);
  ASSERT_EQ(r3d::setobj(h, {0, 0, 3}, {0, 0, 0}), 1);
  ASSERT_EQ(r3d::render(), 1);
  EXPECT_EQ(at(32, 24), 0x4080C0u);
  // The same square with its own coordinates (all 0): texel (0, 0).
  ASSERT_EQ(r3d::material(h, 0, 0xFFFFFF, r3d::texture_of(2), 5), 1);
  frame(1.0f);
  ASSERT_EQ(r3d::setobj(h, {0, 0, 3}, {0, 0, 0}), 1);
  ASSERT_EQ(r3d::render(), 1);
  EXPECT_EQ(at(32, 24), 0x111111u);
}

TEST_F(Render3dTest, BadCallsFail) {
  EXPECT_EQ(r3d::setobj(0, {0, 0, 3}, {0, 0, 0}), 0);
  EXPECT_EQ(r3d::setobj(513, {0, 0, 3}, {0, 0, 0}), 0);
  int32_t h = load(cube(1));
  EXPECT_EQ(r3d::setobj(h, {NAN, 0, 3}, {0, 0, 0}), 0);
  EXPECT_EQ(r3d::material(h, 0, 0, 0, 7), 0);
  EXPECT_EQ(r3d::init(77, 60.0f, 0.5f, 0), 0);  // no plane there
  EXPECT_EQ(r3d::render(), 0);
  ASSERT_EQ(r3d::init(1, 60.0f, 0.5f, 0), 1);
  gfx::set_slot_plane(1, gfx::CreatePlane(10, 10, 32));  // the target changed size
  EXPECT_EQ(r3d::render(), 0);
}

}  // namespace
}  // namespace zav::test
