// 3D renderer built-ins: vectors, light and material records and file names
// are read here through the checked accessors (a wild pointer fails, 0).
#include "p3d_builtins.h"

#include <cstring>
#include <string>

#include "render3d.h"
#include "vm/builtin.h"

namespace zav::bi {

namespace {

// A null address fails before any read. Otherwise three floats are copied from script memory in
// Vec3's own layout.
bool read_vec(Addr a, r3d::Vec3& v) { return a && script_read(a, &v, sizeof v); }

}  // namespace

int32_t p3d_tex(Addr args) { return r3d::texture_of(arg_u32(args, 0)); }

int32_t p3d_init(Addr args) {
  return r3d::init(arg_u32(args, 0), arg_f32(args, 1), arg_f32(args, 2), arg_i32(args, 3));
}

int32_t p3d_uninit(Addr) { return r3d::uninit(); }

int32_t p3d_load(Addr args) {
  std::string name;
  // A name that cannot be read gives handle 0 without reaching the renderer.
  if (!script_read_cstring(arg_u32(args, 0), name, 4096)) return 0;
  return r3d::load_file(name);
}

int32_t p3d_free(Addr args) { return r3d::free_model(arg_i32(args, 0)); }

int32_t p3d_clear(Addr) { return r3d::clear(); }

int32_t p3d_view(Addr args) {
  r3d::Vec3 p, a;
  if (!read_vec(arg_u32(args, 0), p) || !read_vec(arg_u32(args, 1), a)) return 0;
  return r3d::view(p, a);
}

int32_t p3d_env(Addr args) {
  return r3d::env(arg_f32(args, 0), arg_f32(args, 1), arg_f32(args, 2));
}

int32_t p3d_light(Addr args) {
  // The light record is 13 bytes: red, green and blue as floats at offsets 0, 4 and 8, then the
  // type byte at 12.
  uint8_t rec[13];
  Addr a = arg_u32(args, 0);
  if (!a || !script_read(a, rec, sizeof rec)) return 0;
  r3d::LightSpec l;
  // memcpy reads the unaligned floats without type punning.
  std::memcpy(&l.r, rec, 4), std::memcpy(&l.g, rec + 4, 4), std::memcpy(&l.b, rec + 8, 4);
  l.type = rec[12];
  return r3d::light(l, arg_f32(args, 1), arg_f32(args, 2), arg_f32(args, 3));
}

int32_t p3d_material(Addr args) {
  // The material record is 9 bytes: a colour at 0, a texture handle at 4 and the material type at
  // 8. Unlike the other built-ins, it comes as the third argument.
  uint8_t rec[9];
  Addr a = arg_u32(args, 2);
  if (!a || !script_read(a, rec, sizeof rec)) return 0;
  uint32_t color;
  int32_t texture;
  std::memcpy(&color, rec, 4), std::memcpy(&texture, rec + 4, 4);
  return r3d::material(arg_i32(args, 0), arg_i32(args, 1), color, texture, rec[8]);
}

int32_t p3d_setobj(Addr args) {
  r3d::Vec3 p, a;
  if (!read_vec(arg_u32(args, 1), p) || !read_vec(arg_u32(args, 2), a)) return 0;
  return r3d::setobj(arg_i32(args, 0), p, a);
}

int32_t p3d_render(Addr) { return r3d::render(); }

}  // namespace zav::bi
