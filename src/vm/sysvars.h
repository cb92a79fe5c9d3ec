// System variables: facts about the machine and a few runtime switches that
// scripts read and write by name with getsystem/setsystem.
#pragma once

#include <cstdint>

namespace zav {

// What only the window side knows. The host installs one; without it these
// names read 0 and the report says there is no display yet.
struct DisplayInfo {
  virtual ~DisplayInfo() = default;
  virtual int32_t fullscreen() = 0;
  virtual int32_t set_fullscreen(int32_t on) = 0;  // the switch's result
  virtual int32_t screen_width() = 0;
  virtual int32_t screen_height() = 0;
  virtual int32_t screen_depth() = 0;
};
void set_display_info(DisplayInfo* info);

// Other families' values: the palette-mapping switch of 8-bit blits and the
// sprite count. Each family installs its accessors when it exists.
void set_color_mapping_access(int32_t (*get)(), void (*set)(int32_t));
void set_sprite_count_access(int32_t (*get)());

// Processor identification, computed once.
struct CpuInfo {
  bool has_cpuid;
  char vendor[13];
  uint32_t signature;   // leaf 1 eax
  uint32_t features;    // leaf 1 edx: bit 23 MMX, bit 4 time-stamp counter
  int32_t vendor_code;  // 1 Intel, 2 AMD, 3 Cyrix, 4 Centaur, 5 Rise, else 0
};
const CpuInfo& cpu_info();

// Index of a system-variable name (ASCII case ignored), or -1.
int system_variable_index(const char* name);

}  // namespace zav
