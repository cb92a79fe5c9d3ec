// Sprite and hit-region handles as built-in arguments and results: a handle
// is the script address of a record of its pool.
#pragma once

#include "base/report.h"
#include "graphics_msg.h"
#include "sprites.h"
#include "vm/builtin.h"

namespace zav::bi {

// Argument k as a record of its pool: null for 0 (no report) and for an
// address that is not one (reported with the built-in's name).
template <class Record>
Record* record_arg(Addr args, int k, const char* name, Record* (*at)(Addr), const char* message) {
  Addr a = arg_u32(args, k);
  if (a == 0) return nullptr;
  Record* r = at(a);
  if (!r) report(1, message, name);
  return r;
}

inline gfx::Sprite* sprite_arg(Addr args, int k, const char* name) {
  return record_arg(args, k, name, gfx::sprite_at, graphics_msg::kNotASprite);
}
inline gfx::HitRegion* hit_arg(Addr args, int k, const char* name) {
  return record_arg(args, k, name, gfx::hit_at, graphics_msg::kNotAHitRegion);
}

// The handle of a record, 0 for none.
inline int32_t handle_of(const void* record) {
  return record ? static_cast<int32_t>(static_cast<const uint8_t*>(record) - arena::g_base) : 0;
}

}  // namespace zav::bi
