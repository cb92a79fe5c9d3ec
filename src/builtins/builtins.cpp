// The built-in table: one row per slot, generated from builtin_table.h, with
// each family's handlers. This file includes every family's header, so it is
// the one place that knows them all.
#include "builtins.h"

#include "audio/cd.h"
#include "audio/cd_builtins.h"
#include "audio/midi.h"
#include "audio/midi_builtins.h"
#include "audio/slots.h"
#include "audio/snd_builtins.h"
#include "builtin_table.h"
#include "files/dir_builtins.h"
#include "files/find_builtins.h"
#include "files/ini_builtins.h"
#include "files/pack_builtins.h"
#include "files/save_builtins.h"
#include "files/stream_builtins.h"
#include "graphics/display.h"
#include "graphics/display_builtins.h"
#include "graphics/draw_builtins.h"
#include "graphics/ef_builtins.h"
#include "graphics/ef_contexts.h"
#include "graphics/effect_builtins.h"
#include "graphics/effects.h"
#include "graphics/font_builtins.h"
#include "graphics/graphics.h"
#include "graphics/image_builtins.h"
#include "graphics/kernels.h"
#include "graphics/palette_builtins.h"
#include "graphics/plane_builtins.h"
#include "graphics/shape_builtins.h"
#include "graphics/sprite_builtins.h"
#include "graphics/sprites.h"
#include "graphics/text.h"
#include "input/input_builtins.h"
#include "lib/crc_builtins.h"
#include "lib/dll_builtins.h"
#include "lib/kf_builtins.h"
#include "lib/math_builtins.h"
#include "lib/mem_builtins.h"
#include "lib/menu_builtins.h"
#include "lib/rect_builtins.h"
#include "lib/rex_builtins.h"
#include "lib/shell_builtins.h"
#include "lib/str_builtins.h"
#include "lib/window_builtins.h"
#include "media/media.h"
#include "media/media_builtins.h"
#include "net/net_builtins.h"
#include "render3d/p3d_builtins.h"
#include "render3d/render3d.h"
#include "vm/runtime.h"
#include "vm/sysvars.h"
#include "vm/threads.h"
#include "vm/vm_builtins.h"

namespace zav {
namespace {

// Every row has its handler (Dispatch.EveryRowHasItsHandler holds it to that).
const BuiltinEntry kBuiltins[kBuiltinCount] = {
#define X(name, handler, ret, params, comment) {#name, handler, declared_argc(params)},
    ZAV_BUILTINS(X)
#undef X
};

// Reset and teardown, in reset order.
const FamilyHooks kFamilies[] = {
    {"pack archives", pack_close_all, pack_close_all},
    {"planes and palettes", gfx::graphics_reset, gfx::graphics_teardown},
    {"display pages", gfx::display_start, gfx::display_shutdown},
    {"sprites and hit regions", gfx::sprites_reset, gfx::sprites_teardown},
    {"effect contexts", gfx::effect_contexts_reset, gfx::effect_contexts_reset},
    {"3D renderer", [] { r3d::uninit(); }, [] { r3d::uninit(); }},
    {"fonts", gfx::fonts_reset, gfx::fonts_teardown},
    {"script memory blocks", memory_reset, memory_teardown},
    // After the memory blocks: a save block in one is written back before they go.
    {"file streams", streams_close_all, streams_close_all},
    {"directory searches", searches_close_all, searches_close_all},
    {"save block", save_block_reset, save_block_write_back},
    {"regular expressions", nullptr, regex_teardown},
    {"sounds", audio::free_all_sounds, audio::free_all_sounds},
    {"MIDI music", audio::midi_unload, audio::midi_unload},
    {"CD audio", audio::cd_stop_all, audio::cd_stop_all},
    {"media file", media::media_close_all, media::media_close_all},
    {"network", nullptr, net_teardown},
    {"started programs", nullptr, reap_programs},
    {"native libraries", nullptr, dll_unload_all},
    {"window drag", nullptr, gfx::shape_teardown},
};

}  // namespace

void install_builtins() {
  // The sine and arctangent tables are built at their first use.
  random_seed(tick_count());
  gfx::set_effect_random(random_next);
  set_builtin_table(kBuiltins);
  set_families(kFamilies, sizeof kFamilies / sizeof kFamilies[0]);
  set_color_mapping_access([] { return gfx::color_mapping() ? 1 : 0; },
                           [](int32_t on) { gfx::set_color_mapping(on != 0); });
  set_sprite_count_access(gfx::sprite_count);
}

}  // namespace zav
