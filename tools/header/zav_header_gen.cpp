// zav-header-gen: writes the script-side header include/zav/zav.h.
//
// Everything in it comes from the runtime's own tables: the built-ins (names,
// order, return types, parameters and comments) from ZAV_BUILTINS, the blend
// modes from ZAV_BLEND_MODES, and record offsets from the record structures
// themselves. Each built-in is declared after its own `#trap` (the N-th
// `#trap` of a compilation binds slot N).
//
//   zav-header-gen > include/zav/zav.h
//   zav-header-gen --markdown docs/reference   (the guide's built-in pages)
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>

#include "builtins/builtin_table.h"
#include "graphics/blit_mode.h"
#include "graphics/sprite_records.h"
#include "graphics/text.h"

namespace {

using zav::gfx::BlitMode;
using zav::gfx::FontSpec;
using zav::gfx::HitRegion;
using zav::gfx::Sprite;

struct Doc {
  const char* name;
  const char* ret;
  const char* params;
  const char* comment;
};

constexpr Doc kDocs[] = {
#define X(name, handler, ret, params, comment) {#name, ret, params, comment},
    ZAV_BUILTINS(X)
#undef X
};

// "SourceKey" -> "SOURCE_KEY"
std::string macro_name(const char* camel) {
  std::string out;
  for (const char* p = camel; *p; ++p) {
    if (*p >= 'A' && *p <= 'Z' && p != camel) out += '_';
    out += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
  }
  return out;
}

struct Define {
  const char* name;
  int value;
  const char* comment;
};

// Sprite and hit-region records as scripts reach them through the handles
// sp_set and hit_set return, and the BlitMode record of gcopy and sprites.
constexpr Define kRecordOffsets[] = {
    {"SP_KIND", static_cast<int>(offsetof(Sprite, kind)), "byte: 0 free, 1 hidden, 2 shown"},
    {"SP_LAYER", static_cast<int>(offsetof(Sprite, layer)), "byte: 0-31"},
    {"SP_FLAGS", static_cast<int>(offsetof(Sprite, flags)), "short: SPF_* bits"},
    {"SP_MIRRORX", static_cast<int>(offsetof(Sprite, mirror_x)), "byte: mirror left-right"},
    {"SP_MIRRORY", static_cast<int>(offsetof(Sprite, mirror_y)), "byte: mirror top-bottom"},
    {"SP_SHIFT", static_cast<int>(offsetof(Sprite, shift)), "byte: fraction bits of x and y"},
    {"SP_ORDER", static_cast<int>(offsetof(Sprite, order)), "int: secondary key of sp_sort"},
    {"SP_PLANE", static_cast<int>(offsetof(Sprite, plane)), "int: plane shown"},
    {"SP_X", static_cast<int>(offsetof(Sprite, x)),
     "int: hot spot position (relative to the parent)"},
    {"SP_Y", static_cast<int>(offsetof(Sprite, y)), "int"},
    {"SP_HOTX", static_cast<int>(offsetof(Sprite, hot_x)),
     "int: hot spot within the source rectangle"},
    {"SP_HOTY", static_cast<int>(offsetof(Sprite, hot_y)), "int"},
    {"SP_SCALEX", static_cast<int>(offsetof(Sprite, scale_x)), "int: 16.16, 0x10000 = 1"},
    {"SP_SCALEY", static_cast<int>(offsetof(Sprite, scale_y)), "int"},
    {"SP_TOTALSCALEX", static_cast<int>(offsetof(Sprite, total_scale_x)),
     "int: computed along the parent chain"},
    {"SP_TOTALSCALEY", static_cast<int>(offsetof(Sprite, total_scale_y)), "int"},
    {"SP_ANGLE", static_cast<int>(offsetof(Sprite, angle)), "short: 2048ths of a turn"},
    {"SP_TOTALANGLE", static_cast<int>(offsetof(Sprite, total_angle)), "short: computed"},
    {"SP_SOURCE", static_cast<int>(offsetof(Sprite, source)), "rectangle of the plane shown"},
    {"SP_BLIT", static_cast<int>(offsetof(Sprite, blit)), "BlitMode record (BM_* offsets)"},
    {"SP_BOUNDS", static_cast<int>(offsetof(Sprite, bounds)),
     "rectangle: computed page area covered"},
    {"SP_TARGET", static_cast<int>(offsetof(Sprite, target)),
     "rectangle: computed unrotated destination"},
    {"SP_PARENT", static_cast<int>(offsetof(Sprite, parent)), "sprite or 0"},
    {"SP_THREAD", static_cast<int>(offsetof(Sprite, tree_next)),
     "next sprite of the tree in pre-order"},
    {"SP_PREV", static_cast<int>(offsetof(Sprite, prev)), "previous sprite of the layer"},
    {"SP_NEXT", static_cast<int>(offsetof(Sprite, next)), "next sprite of the layer"},
    {"SP_HITS", static_cast<int>(offsetof(Sprite, hits)), "first hit region of the sprite"},
    {"SP_EXPOSED", static_cast<int>(offsetof(Sprite, exposed)), "exposure rectangles of this pass"},
    {"SP_SIZE", static_cast<int>(sizeof(Sprite)), "bytes of a sprite record"},
    {"SPF_REDRAW", zav::gfx::kSpriteRedraw, "redraw at the next pass"},
    {"SPF_ALWAYS", zav::gfx::kSpriteAlways, "redraw at every pass"},
    {"SPF_REMOVED", zav::gfx::kSpriteRemoved, "removed"},
    {"SPF_EXPOSED", zav::gfx::kSpriteExposed, "partly uncovered"},
    {"SPF_DRAWN", zav::gfx::kSpriteDrawn, "currently drawn on the page"},
    {"HIT_GROUP", static_cast<int>(offsetof(HitRegion, group)), "int: 0-31"},
    {"HIT_MASK", static_cast<int>(offsetof(HitRegion, mask)),
     "int: groups tested against; 0 disables"},
    {"HIT_RECT", static_cast<int>(offsetof(HitRegion, rect)), "rectangle"},
    {"HIT_SPRITE", static_cast<int>(offsetof(HitRegion, sprite)), "owning sprite or 0"},
    {"HIT_VALUE", static_cast<int>(offsetof(HitRegion, value)), "int: the script's value"},
    {"HIT_PREV", static_cast<int>(offsetof(HitRegion, prev)), "previous region of the group"},
    {"HIT_NEXT", static_cast<int>(offsetof(HitRegion, next)), "next region of the group"},
    {"HIT_NEXTOFSPRITE", static_cast<int>(offsetof(HitRegion, next_of_sprite)),
     "next region of the same sprite"},
    {"BM_MODE", static_cast<int>(offsetof(BlitMode, mode)), "byte: BLEND_*"},
    {"BM_CHANNELS", static_cast<int>(offsetof(BlitMode, channels)),
     "byte: channel copy only: 1 blue, 2 green, 4 red"},
    {"BM_LEVEL", static_cast<int>(offsetof(BlitMode, level)), "byte: strength 0-255"},
    {"BM_LEVEL2", static_cast<int>(offsetof(BlitMode, level2)), "byte: second strength 0-255"},
    {"BM_KEY", static_cast<int>(offsetof(BlitMode, key)), "int: colour key"},
    {"BM_COLOR", static_cast<int>(offsetof(BlitMode, color)), "int: tint or fill colour"},
    {"BM_SIZE", static_cast<int>(sizeof(BlitMode)), "bytes of a BlitMode record"},
    {"FS_FACE", static_cast<int>(offsetof(FontSpec, face)), "char[32]: face name"},
    {"FS_HEIGHT", static_cast<int>(offsetof(FontSpec, height)), "int: cell height in pixels"},
    {"FS_ANGLE", static_cast<int>(offsetof(FontSpec, angle)),
     "int: tenths of a degree, counter-clockwise"},
    {"FS_STYLE", static_cast<int>(offsetof(FontSpec, style)), "int: FONT_* bits"},
    {"FS_SIZE", static_cast<int>(sizeof(FontSpec)), "bytes of a font setting record"},
    {"FONT_BOLD", zav::gfx::kFontBold, nullptr},
    {"FONT_ITALIC", zav::gfx::kFontItalic, nullptr},
    {"FONT_UNDERLINE", zav::gfx::kFontUnderline, nullptr},
    {"FONT_STRIKEOUT", zav::gfx::kFontStrikeOut, nullptr},
    {"FONT_SMOOTH", zav::gfx::kFontSmooth, "drawn at 8x and reduced to coverage"},
    {"TEXT_OPAQUE", static_cast<int>(zav::gfx::kTextOpaque), "colour bit: fill the background"},
};

constexpr Define kColours[] = {
    {"BLACK", 0x000000, nullptr},  {"BLUE", 0x0000FF, nullptr},  {"GREEN", 0x00FF00, nullptr},
    {"CYAN", 0x00FFFF, nullptr},   {"RED", 0xFF0000, nullptr},   {"MAGENTA", 0xFF00FF, nullptr},
    {"YELLOW", 0xFFFF00, nullptr}, {"WHITE", 0xFFFFFF, nullptr}, {"GRAY", 0x808080, nullptr},
};

// The families of the reference pages, each a run of slots starting at
// `first` and ending where the next one starts. Keyed by slot names, so a
// renamed or moved row breaks the build instead of the pages.
struct Family {
  int first;
  const char* file;
  const char* title;
  const char* guide;  // the guide's page on the family (below docs/), or null
};

constexpr Family kFamilies[] = {
    {zav::kBi_jump, "flow", "Program flow and script threads", "families/flow.md"},
    {zav::kBi_ini_seti, "ini", "INI files", "families/files.md"},
    {zav::kBi_menu_init, "menus", "Menus", "families/menus.md"},
    {zav::kBi_pal_map, "palettes", "Palettes", "families/palettes.md"},
    {zav::kBi_getpixel, "pixels", "Pixels", "families/graphics.md"},
    {zav::kBi_rgbtohsv, "colours", "Colour conversion", "families/palettes.md"},
    {zav::kBi_gclip, "planes", "Planes, drawing and image files", "families/graphics.md"},
    {zav::kBi_dload, "run-length", "Run-length images", "families/images.md"},
    {zav::kBi_p3d_tex, "p3d", "3D renderer", "families/3d.md"},
    {zav::kBi_sp_flag, "sprites", "Sprites", "families/sprites.md"},
    {zav::kBi_hit_init, "hit", "Hit regions", "families/sprites.md"},
    {zav::kBi_setorg, "pages", "Display pages", "families/graphics.md"},
    {zav::kBi_font_list, "text", "Text and fonts", "families/text.md"},
    {zav::kBi_drt_init, "drt", "Dirty rectangles", "families/graphics.md"},
    {zav::kBi_midi_load, "midi", "MIDI music", "families/music.md"},
    {zav::kBi_snd_load, "sound", "Sound", "families/sound.md"},
    {zav::kBi_cd_play, "cd", "CD audio", "families/music.md"},
    {zav::kBi_media_open, "media", "Media playback", "families/music.md"},
    {zav::kBi_getkey, "input", "Input", "families/input.md"},
    {zav::kBi_getcount, "clock", "Script clock", "families/flow.md"},
    {zav::kBi_nfa_compile, "regex", "Regular expressions", "families/regex.md"},
    {zav::kBi_pack_save, "pack", "Pack archives", "archives-and-saves.md"},
    {zav::kBi_fopen, "files", "Files", "families/files.md"},
    {zav::kBi_mload, "memory", "Memory", "families/strings.md"},
    {zav::kBi_srand, "maths", "Mathematics and key frames", "families/maths.md"},
    {zav::kBi_find_first, "find", "File search", "families/files.md"},
    {zav::kBi_rc_empty, "rectangles", "Rectangles", "families/rectangles.md"},
    {zav::kBi_mbslen, "strings", "Strings", "families/strings.md"},
    {zav::kBi_dir_getpath, "directories", "Directories and file attributes", "families/files.md"},
    {zav::kBi_wallpaper, "desktop", "Desktop services", "families/desktop.md"},
    {zav::kBi_getsystem, "system", "System variables", "families/system.md"},
    {zav::kBi_mbox, "window", "Window utilities", "families/desktop.md"},
    {zav::kBi_freemap, "effects", "Image effects", "families/effects.md"},
    {zav::kBi_key_init, "keyboard", "Keyboard buffer", "families/input.md"},
    {zav::kBi_net_open, "net", "Network", "families/network.md"},
    {zav::kBi_crc16, "native", "Checksums and native libraries", "families/native.md"},
    {zav::kBi_log_clear, "debug", "Debug output", "debugging.md"},
};

constexpr bool families_in_order() {
  if (kFamilies[0].first != 0) return false;
  for (size_t i = 1; i < sizeof kFamilies / sizeof kFamilies[0]; ++i)
    if (kFamilies[i].first <= kFamilies[i - 1].first) return false;
  return true;
}
static_assert(families_in_order(), "families must start at slot 0 and follow the table's order");

void print_defines(const Define* defs, size_t count, bool hex) {
  for (size_t i = 0; i < count; ++i) {
    std::printf(hex ? "#define %-18s 0x%06X" : "#define %-18s %d", defs[i].name, defs[i].value);
    std::printf(defs[i].comment ? "  /* %s */\n" : "\n", defs[i].comment);
  }
}

// How a built-in is declared in zav.h, without the comment.
std::string declaration(const Doc& d) {
  std::string ret = d.ret;
  return ret + (ret.back() == '*' ? "" : " ") + d.name + "(" + d.params + ")";
}

// A Markdown table cell: a bar would end the cell.
std::string cell(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
  return out;
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "zav-header-gen: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

std::string slot_range(size_t first, size_t last) {
  return first == last ? std::to_string(first) : std::to_string(first) + "–" + std::to_string(last);
}

const char* const kGenerated =
    "<!-- Generated by zav-header-gen --markdown from the built-in table; do not edit. -->\n\n";

std::string define_table(const Define* defs, size_t count, bool hex) {
  std::string text = "| Name | Value | Meaning |\n|---|---|---|\n";
  char value[16];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(value, sizeof value, hex ? "0x%06X" : "%d", defs[i].value);
    text += std::string("| `") + defs[i].name + "` | " + value + " | " +
            cell(defs[i].comment ? defs[i].comment : "") + " |\n";
  }
  return text;
}

// One page per family, a page of constants and an index, into `dir`.
int write_markdown(const std::string& dir) {
  constexpr size_t kCount = sizeof kDocs / sizeof kDocs[0];
  constexpr size_t kFamilyCount = sizeof kFamilies / sizeof kFamilies[0];
  std::string index = std::string("# Built-in reference\n\n") + kGenerated +
                      "Every built-in a script can call, by family, in slot order: the same\n"
                      "table `include/zav/zav.h` is generated from. Include `zav.h` first in\n"
                      "every program; the declarations and their order come from there.\n"
                      "Colours are 0x00RRGGBB; rectangles are `int[4]`: left, top, right,\n"
                      "bottom. Parameters ending in `...` take a variable count.\n\n"
                      "| Family | Slots | Built-ins |\n|---|---|---|\n";
  for (size_t f = 0; f < kFamilyCount; ++f) {
    const Family& fam = kFamilies[f];
    size_t end = f + 1 < kFamilyCount ? static_cast<size_t>(kFamilies[f + 1].first) : kCount;
    std::string names;
    std::string page =
        std::string("# ") + fam.title + "\n\n" + kGenerated +
        (end - fam.first > 1 ? "Slots " : "Slot ") +
        slot_range(static_cast<size_t>(fam.first), end - 1) + ". [All families](README.md)." +
        (fam.guide ? std::string(" Guide: [") + fam.title + "](../" + fam.guide + ")." : "") +
        "\n\n" + "| Slot | Declaration | What it does |\n|---|---|---|\n";
    for (size_t i = static_cast<size_t>(fam.first); i < end; ++i) {
      page += "| " + std::to_string(i) + " | `" + cell(declaration(kDocs[i])) + "` | " +
              cell(kDocs[i].comment) + " |\n";
      names += std::string(names.empty() ? "" : ", ") + "`" + kDocs[i].name + "`";
    }
    if (!write_file(dir + "/" + fam.file + ".md", page)) return 1;
    index += std::string("| [") + fam.title + "](" + fam.file + ".md) | " +
             slot_range(static_cast<size_t>(fam.first), end - 1) + " | " + names + " |\n";
  }
  index += "\nConstants (colours, blend modes, record offsets): [constants.md](constants.md).\n";
  if (!write_file(dir + "/README.md", index)) return 1;

  std::string consts = std::string("# Constants\n\n") + kGenerated +
                       "Defined by `zav.h` for use with the built-ins. [All families](README.md)."
                       "\n\n## Colours\n\n" +
                       define_table(kColours, sizeof kColours / sizeof kColours[0], true) +
                       "\n## Blend modes (`BM_MODE`)\n\n| Name | Value |\n|---|---|\n";
#define X(n, name, row, level) \
  consts += "| `BLEND_" + macro_name(#name) + "` | " + std::to_string(n) + " |\n";
  ZAV_BLEND_MODES(X)
#undef X
  consts +=
      "\n## Record offsets and flags\n\n"
      "Byte offsets in the sprite, hit-region, BlitMode and font records, and their\n"
      "flag bits.\n\n" +
      define_table(kRecordOffsets, sizeof kRecordOffsets / sizeof kRecordOffsets[0], false);
  return write_file(dir + "/constants.md", consts) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--markdown") return write_markdown(argv[2]);
  if (argc != 1) {
    std::fprintf(stderr,
                 "usage: zav-header-gen > zav.h\n"
                 "       zav-header-gen --markdown DIR   (one Markdown page per family)\n");
    return 2;
  }
  std::printf(
      "/* The zav built-in functions, in slot order, and the constants scripts use\n"
      "   with them. Generated by zav-header-gen from the runtime's built-in table;\n"
      "   do not edit.\n"
      "\n"
      "   Include this first: each #trap binds the next built-in slot to the\n"
      "   function declared after it, so the declarations must stay in this order.\n"
      "   Colours are 0x00RRGGBB; rectangles are int[4]: left, top, right, bottom. */\n"
      "\n"
      "#define NULL 0\n"
      "#define TRUE 1\n"
      "#define FALSE 0\n\n");
  std::printf("/* colours */\n");
  print_defines(kColours, sizeof kColours / sizeof kColours[0], true);
  std::printf("\n/* blend modes of BM_MODE */\n");
#define X(n, name, row, level) \
  std::printf("#define %-18s %d\n", ("BLEND_" + macro_name(#name)).c_str(), n);
  ZAV_BLEND_MODES(X)
#undef X
  std::printf("\n/* byte offsets in sprite, hit-region, BlitMode and font records */\n");
  print_defines(kRecordOffsets, sizeof kRecordOffsets / sizeof kRecordOffsets[0], false);
  std::printf("\n");
  for (size_t i = 0; i < sizeof kDocs / sizeof kDocs[0]; ++i) {
    const Doc& d = kDocs[i];
    // The dialect has no "...": a variable list is declared empty, which
    // takes any call, and shown in a comment.
    bool variable = zav::declared_argc(d.params) < 0;
    std::printf("/* %zu: %s */\n#trap\n%s%s%s(%s%s%s);\n", i, d.comment, d.ret,
                d.ret[std::string(d.ret).size() - 1] == '*' ? "" : " ", d.name,
                variable ? "/* " : "", d.params, variable ? " */" : "");
  }
  return 0;
}
