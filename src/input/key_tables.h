// The keyboard as scripts see it. Keys arrive as key codes numbered like
// SDL's scancodes (the USB keyboard usage page: a key's place on the
// keyboard, not its legend), and scripts read them either by virtual-key
// code (`Input` = 0) or by device scan code (`Input` != 0). One table, one
// row per key of a US and of a 106/109 Japanese keyboard, gives both.
#pragma once

#include <cstdint>

namespace zav::input {

// Codes run below this (the host's own keys are in platform/events.h).
constexpr int32_t kKeyCodeCount = 512;

// Which legends the keys carry: the virtual-key codes of the punctuation
// keys follow the legends (the key right of L is VK_OEM_1 on a US keyboard,
// VK_OEM_PLUS on a Japanese one); scan codes do not depend on it.
enum class Layout { Us, Japanese };

struct KeyRow {
  uint16_t code;   // SDL scancode / USB usage
  uint8_t vk;      // virtual-key code (US legends; with Num Lock on for the keypad)
  uint8_t vk_jp;   // the Japanese keyboard's code where it differs, else 0
  uint8_t vk_nav;  // keypad keys with Num Lock off (VK_HOME...), else 0
  uint8_t scan;    // device scan code (DIK_*), 0 where the key has none
  const char* name;
};

// Every row, in code order.
const KeyRow* key_rows(int& count);
// The row of `code`, or nullptr for a code no keyboard sends.
const KeyRow* key_row(int32_t code);
// The virtual-key code of `code` under `layout` with Num Lock in `num_lock`;
// 0 when it has none.
uint8_t virtual_key(int32_t code, Layout layout, bool num_lock);

// Virtual-key codes the key state array fills beside a key's own.
constexpr uint8_t kVkLButton = 0x01, kVkRButton = 0x02, kVkMButton = 0x04;
constexpr uint8_t kVkXButton1 = 0x05;
constexpr uint8_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;
constexpr uint8_t kVkCapital = 0x14, kVkNumLock = 0x90, kVkScroll = 0x91;

}  // namespace zav::input
