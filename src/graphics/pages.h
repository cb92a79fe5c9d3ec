// The two special slots: the page the window shows and the page sprites and
// text compose on. Both are slot 0 until the display chooses otherwise; the
// display owns them and replaces these accessors' storage when it exists.
#pragma once

#include <cstdint>

namespace zav::gfx {

inline int32_t g_view_page = 0;
inline int32_t g_active_page = 0;

inline bool is_protected_page(uint32_t slot) {
  return slot == static_cast<uint32_t>(g_view_page) || slot == static_cast<uint32_t>(g_active_page);
}

}  // namespace zav::gfx
