// The model file: little-endian counts, a bounding radius, vertex positions
// and faces (three vertex indices, three texture coordinates, a group). The
// parser trusts nothing: counts must match the size exactly, indices must
// name vertices and every float must be finite. Normals are computed here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zav::r3d {

struct Vec3 {
  float x, y, z;
};

// Face flags of the material types.
enum FaceFlags : uint8_t {
  kEnvMapped = 0x01,
  kLitPerVertex = 0x02,
  kLitPerFace = 0x08,
  kTextured = 0x10,
  kAdditive = 0x20,
  kTwoSided = 0x40,
};
constexpr int kMaterialTypes = 7;
extern const uint8_t kMaterialFlags[kMaterialTypes];

// Vertex needs: bit 1 lighting, bit 0 environment coordinates.
enum VertexNeeds : uint32_t { kNeedsEnv = 1, kNeedsLight = 2 };

struct Vertex {
  Vec3 pos, normal;
  uint32_t needs = 0;
};

struct Face {
  uint8_t type = 0, flags = kLitPerFace;
  uint16_t v[3] = {};
  int32_t uv[3][2] = {};  // 16.16
  Vec3 normal{};
  uint32_t color = 0xFFFFFF;
  int32_t texture = 0;
  uint8_t group = 0;
};

struct Model {
  float radius = 0;
  std::vector<Vertex> vertices;
  std::vector<Face> faces;
};

constexpr size_t kFaceRecordSize = 31;

// False for a file that is not a well-formed model. Faces of zero area are
// dropped (they would draw nothing and have no normal).
bool parse_model(const uint8_t* data, size_t size, Model& out);
// Recomputes the vertices' needs from the flags of the faces using them.
void update_needs(Model& m);

}  // namespace zav::r3d
