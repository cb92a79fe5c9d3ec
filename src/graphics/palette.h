// Palettes and colour conversion: the display palette (what index colours and
// 8-bit pages mean), the script palette scripts edit before applying it, the
// nearest-entry search, the inverse colour map of palette-mapped blits, and
// the integer RGB/HSV conversions.
#pragma once

#include <cstdint>

namespace zav::gfx {

// Entries are 0x00RRGGBB (bytes blue, green, red, 0).
extern uint32_t g_display_palette[256];
extern uint32_t g_script_palette[256];

// The 3-3-2 palette both palettes start with.
uint32_t default_palette_entry(uint32_t i);
void reset_palettes();

// Index of the display palette entry nearest to 0x00RRGGBB.
int nearest_entry(uint32_t rgb);
int nearest_entry_in(const uint32_t* palette, uint32_t rgb);

// The inverse colour map: one palette index per 5-5-5 colour, all 0 until
// built; (R5 << 10) | (G5 << 5) | B5 indexes it.
extern uint8_t g_inverse_map[32768];
// Seeds from entries 1..255 and grows breadth-first, so it never yields 0.
void build_inverse_map(const uint32_t* palette);
void clear_inverse_map();

uint32_t rgb_to_hsv(uint32_t rgb);
uint32_t hsv_to_rgb(uint32_t hsv);

// Called when the script palette was applied to the display; the display
// installs a repaint here.
using PaletteChangedHook = void (*)();
void set_palette_changed_hook(PaletteChangedHook hook);
void apply_script_palette();

}  // namespace zav::gfx
