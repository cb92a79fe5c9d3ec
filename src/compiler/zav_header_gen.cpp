// zav-header-gen: writes the script-side header include/zav/zav.h.
//
// Names, order and argument counts come from ZAV_BUILTINS, the one list of
// the 314 built-ins in slot order; return types, parameter names and comments
// from kBuiltinDocs. Each built-in is declared after its own `#trap` (the N-th
// `#trap` of a compilation binds slot N). When the two tables disagree the
// tool names the first difference and writes nothing, so the header cannot
// drift from the table.
//
//   zav-header-gen > include/zav/zav.h
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/header_docs.h"
#include "graphics/blit_mode.h"
#include "vm/builtin_table.h"

namespace {

using zav::cc::BuiltinDoc;
using zav::cc::kBuiltinDocs;

struct Row {
  const char* name;
  int argc;
};

constexpr Row kRows[] = {
#define X(name, argc, handler) {#name, argc},
    ZAV_BUILTINS(X)
#undef X
};

// The argument count a parameter list declares: -1 when it ends in "...".
int declared_argc(const std::string& params) {
  if (params.empty()) return 0;
  if (params.size() >= 3 && params.compare(params.size() - 3, 3, "...") == 0) return -1;
  int count = 1;
  for (char ch : params) count += ch == ',';
  return count;
}

// The first disagreement between the table and the documentation, or "".
std::string mismatch() {
  size_t rows = sizeof kRows / sizeof kRows[0], docs = sizeof kBuiltinDocs / sizeof kBuiltinDocs[0];
  for (size_t i = 0; i < rows && i < docs; ++i) {
    const BuiltinDoc& d = kBuiltinDocs[i];
    if (std::string(d.name) != kRows[i].name)
      return "slot " + std::to_string(i) + ": table has " + kRows[i].name + ", documentation " + d.name;
    if (declared_argc(d.params) != kRows[i].argc)
      return "slot " + std::to_string(i) + " (" + d.name + "): table takes " + std::to_string(kRows[i].argc) +
             " argument words, documentation declares " + std::to_string(declared_argc(d.params));
  }
  if (rows != docs)
    return "table has " + std::to_string(rows) + " built-ins, documentation " + std::to_string(docs);
  return "";
}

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
    {"SP_KIND", 0, "byte: 0 free, 1 hidden, 2 shown"},
    {"SP_LAYER", 1, "byte: 0-31"},
    {"SP_FLAGS", 2, "short: SPF_* bits"},
    {"SP_MIRRORX", 4, "byte: mirror left-right"},
    {"SP_MIRRORY", 5, "byte: mirror top-bottom"},
    {"SP_SHIFT", 6, "byte: fraction bits of x and y"},
    {"SP_ORDER", 8, "int: secondary key of sp_sort"},
    {"SP_PLANE", 12, "int: plane shown"},
    {"SP_X", 16, "int: hot spot position (relative to the parent)"},
    {"SP_Y", 20, "int"},
    {"SP_HOTX", 24, "int: hot spot within the source rectangle"},
    {"SP_HOTY", 28, "int"},
    {"SP_SCALEX", 32, "int: 16.16, 0x10000 = 1"},
    {"SP_SCALEY", 36, "int"},
    {"SP_TOTALSCALEX", 40, "int: computed along the parent chain"},
    {"SP_TOTALSCALEY", 44, "int"},
    {"SP_ANGLE", 48, "short: 2048ths of a turn"},
    {"SP_TOTALANGLE", 50, "short: computed"},
    {"SP_SOURCE", 52, "rectangle of the plane shown"},
    {"SP_BLIT", 68, "BlitMode record (BM_* offsets)"},
    {"SP_BOUNDS", 80, "rectangle: computed page area covered"},
    {"SP_TARGET", 96, "rectangle: computed unrotated destination"},
    {"SP_PARENT", 112, "sprite or 0"},
    {"SP_THREAD", 116, "next sprite of the tree in pre-order"},
    {"SP_PREV", 120, "previous sprite of the layer"},
    {"SP_NEXT", 124, "next sprite of the layer"},
    {"SP_HITS", 128, "first hit region of the sprite"},
    {"SP_EXPOSED", 132, "exposure rectangles of this pass"},
    {"SP_SIZE", 140, "bytes of a sprite record"},
    {"SPF_REDRAW", 0x0001, "redraw at the next pass"},
    {"SPF_ALWAYS", 0x0002, "redraw at every pass"},
    {"SPF_REMOVED", 0x2000, "removed"},
    {"SPF_EXPOSED", 0x4000, "partly uncovered"},
    {"SPF_DRAWN", 0x8000, "currently drawn on the page"},
    {"HIT_GROUP", 0, "int: 0-31"},
    {"HIT_MASK", 4, "int: groups tested against; 0 disables"},
    {"HIT_RECT", 8, "rectangle"},
    {"HIT_SPRITE", 24, "owning sprite or 0"},
    {"HIT_VALUE", 28, "int: the script's value"},
    {"HIT_PREV", 32, "previous region of the group"},
    {"HIT_NEXT", 36, "next region of the group"},
    {"HIT_NEXTOFSPRITE", 40, "next region of the same sprite"},
    {"BM_MODE", 0, "byte: BLEND_*"},
    {"BM_CHANNELS", 1, "byte: channel copy only: 1 blue, 2 green, 4 red"},
    {"BM_LEVEL", 2, "byte: strength 0-255"},
    {"BM_LEVEL2", 3, "byte: second strength 0-255"},
    {"BM_KEY", 4, "int: colour key"},
    {"BM_COLOR", 8, "int: tint or fill colour"},
    {"BM_SIZE", 12, "bytes of a BlitMode record"},
};

constexpr Define kColours[] = {
    {"BLACK", 0x000000, nullptr}, {"BLUE", 0x0000FF, nullptr},   {"GREEN", 0x00FF00, nullptr},
    {"CYAN", 0x00FFFF, nullptr},  {"RED", 0xFF0000, nullptr},    {"MAGENTA", 0xFF00FF, nullptr},
    {"YELLOW", 0xFFFF00, nullptr}, {"WHITE", 0xFFFFFF, nullptr}, {"GRAY", 0x808080, nullptr},
};

void print_defines(const Define* defs, size_t count, bool hex) {
  for (size_t i = 0; i < count; ++i) {
    std::printf(hex ? "#define %-18s 0x%06X" : "#define %-18s %d", defs[i].name, defs[i].value);
    std::printf(defs[i].comment ? "  /* %s */\n" : "\n", defs[i].comment);
  }
}

}  // namespace

int main(int argc, char**) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: zav-header-gen > zav.h\n");
    return 2;
  }
  std::string bad = mismatch();
  if (!bad.empty()) {
    std::fprintf(stderr, "zav-header-gen: the built-in documentation disagrees with ZAV_BUILTINS: %s\n",
                 bad.c_str());
    return 1;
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
#define X(n, name, row, level) std::printf("#define %-18s %d\n", ("BLEND_" + macro_name(#name)).c_str(), n);
  ZAV_BLEND_MODES(X)
#undef X
  std::printf("\n/* byte offsets in sprite, hit-region and BlitMode records */\n");
  print_defines(kRecordOffsets, sizeof kRecordOffsets / sizeof kRecordOffsets[0], false);
  std::printf("\n");
  for (size_t i = 0; i < sizeof kBuiltinDocs / sizeof kBuiltinDocs[0]; ++i) {
    const BuiltinDoc& d = kBuiltinDocs[i];
    // The dialect has no "...": a variable list is declared empty, which
    // takes any call, and shown in a comment.
    bool variable = declared_argc(d.params) < 0;
    std::printf("/* %zu: %s */\n#trap\n%s%s%s(%s%s%s);\n", i, d.comment, d.ret,
                d.ret[std::string(d.ret).size() - 1] == '*' ? "" : " ", d.name, variable ? "/* " : "",
                d.params, variable ? " */" : "");
  }
  return 0;
}
