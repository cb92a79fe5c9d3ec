// font_list, font_use, font_set, font_get, gtext, gtextf. Each script thread
// draws with its own current font slot.
#include "font_builtins.h"

#include <cstring>
#include <string>

#include "text.h"
#include "vm/builtin.h"
#include "vm/dispatch.h"
#include "vm/format.h"
#include "vm/script_memory.h"
#include "vm/threads.h"

namespace zav::bi {

using namespace zav::gfx;

namespace {

constexpr size_t kFormatBuffer = 1024;
constexpr uint32_t kFaceRecord = 32;

uint8_t& current_font() {
  VmContext* ctx = current_context();
  return thread_font(ctx ? ctx->owner : 0);
}

int32_t text_at(Addr args, const std::string& text) {
  return draw_text(arg_u32(args, 0), current_font(), arg_i32(args, 1), arg_i32(args, 2),
                   arg_u32(args, 3), text);
}

}  // namespace

int32_t font_list(Addr args) {
  Addr names = arg_u32(args, 0);
  int32_t max = arg_i32(args, 1);
  if (max <= 0 || names == 0) return 0;
  int32_t n = 0;
  for (const std::string& name : font_families()) {
    if (n >= max) break;
    char record[kFaceRecord] = {};
    std::strncpy(record, name.c_str(), kFaceRecord - 1);
    if (!script_write(names + uint32_t(n) * kFaceRecord, record, kFaceRecord)) break;
    ++n;
  }
  return n;
}

int32_t font_use(Addr args) {
  uint32_t slot = arg_u32(args, 0);
  // Out-of-range slots stay out of range, so later text calls return 0.
  current_font() = static_cast<uint8_t>(slot < kFontSlots ? slot : 0xFF);
  return 1;
}

int32_t font_set(Addr args) {
  uint32_t slot = arg_u32(args, 0);
  Addr a = arg_u32(args, 1);
  FontSpec spec;
  if (slot >= kFontSlots || a == 0 || !script_read(a, &spec, sizeof spec)) return 0;
  return set_font(slot, spec) ? 1 : 0;
}

int32_t font_get(Addr args) {
  Addr a = arg_u32(args, 1);
  FontSpec spec;
  if (a == 0 || !get_font(arg_u32(args, 0), spec)) return 0;
  return script_write(a, &spec, sizeof spec) ? 1 : 0;
}

// A text runs to its terminator or to the end of committed memory, as
// other strings do.
int32_t gtext(Addr args) {
  ScriptString text;
  if (!script_string(arg_u32(args, 4), text)) return 0;
  return text_at(args, std::string(reinterpret_cast<const char*>(text.p), text.len));
}

int32_t gtextf(Addr args) {
  Addr format = arg_u32(args, 4);
  ScriptString checked;
  if (!script_string(format, checked)) return 0;
  char buffer[kFormatBuffer];
  format_script(format, args + 5 * 4, buffer, sizeof buffer);
  return text_at(args, buffer);
}

}  // namespace zav::bi
