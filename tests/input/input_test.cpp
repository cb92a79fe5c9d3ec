// The input built-ins as scripts see them, with events coming in through
// the host's window procedure.
#include <set>
#include <string>

#include "base/text.h"
#include "input/key_tables.h"
#include "input_fixture.h"
#include "platform/display.h"

namespace zav::test {
namespace {

using platform::EventKind;

// ---- the key tables ----

TEST(KeyTableTest, RowsAreInCodeOrderAndCoverBothKeyboards) {
  int count = 0;
  const input::KeyRow* rows = input::key_rows(count);
  for (int i = 1; i < count; ++i) EXPECT_LT(rows[i - 1].code, rows[i].code) << rows[i].name;
  // Every key of a US 104 and a Japanese 109 keyboard, by code.
  std::set<int> need;
  for (int c = 0x04; c <= 0x65; ++c) need.insert(c);            // letters to Application
  for (int c : {0x87, 0x88, 0x89, 0x8A, 0x8B}) need.insert(c);  // ろ カナ ¥ 変換 無変換
  for (int c = 0xE0; c <= 0xE7; ++c) need.insert(c);            // modifiers
  for (int c : need) {
    const input::KeyRow* r = input::key_row(c);
    ASSERT_NE(r, nullptr) << "code " << c;
    EXPECT_NE(r->vk, 0) << r->name;
    EXPECT_NE(r->scan, 0) << r->name;
  }
  // Two keys of one keyboard never share a scan code.
  std::set<int> scans;
  for (int c : need) {
    if (c == 0x32) continue;  // the ISO key beside Return is the \ key's place
    EXPECT_TRUE(scans.insert(input::key_row(c)->scan).second) << std::hex << c;
  }
  EXPECT_EQ(input::key_row(0), nullptr);
  EXPECT_EQ(input::key_row(-1), nullptr);
  EXPECT_EQ(input::key_row(input::kKeyCodeCount), nullptr);
}

// A sample of rows against the published codes: the USB usage (SDL's
// scancode), the virtual-key code (VK_*) under US and Japanese legends and,
// for the keypad, with Num Lock off, and the device scan code (DIK_*).
// Written out here rather than taken from the table, so that a wrong row
// fails.
TEST(KeyTableTest, SampleRowsHaveThePublishedCodes) {
  struct Case {
    int code;
    uint8_t vk_us, vk_jp, vk_num_off, scan;
    const char* key;
  };
  static const Case kCases[] = {
      {0x04, 0x41, 0x41, 0x41, 0x1E, "A"},
      {0x1D, 0x5A, 0x5A, 0x5A, 0x2C, "Z"},
      {0x1E, 0x31, 0x31, 0x31, 0x02, "1"},
      {0x27, 0x30, 0x30, 0x30, 0x0B, "0"},
      {0x28, 0x0D, 0x0D, 0x0D, 0x1C, "Return"},
      {0x29, 0x1B, 0x1B, 0x1B, 0x01, "Escape"},
      {0x2A, 0x08, 0x08, 0x08, 0x0E, "Backspace"},
      {0x2B, 0x09, 0x09, 0x09, 0x0F, "Tab"},
      {0x2C, 0x20, 0x20, 0x20, 0x39, "Space"},
      {0x2D, 0xBD, 0xBD, 0xBD, 0x0C, "- (OEM_MINUS)"},
      {0x2F, 0xDB, 0xC0, 0xDB, 0x1A, "[ / @ (OEM_4 / OEM_3)"},
      {0x33, 0xBA, 0xBB, 0xBA, 0x27, "; (OEM_1 / OEM_PLUS)"},
      {0x39, 0x14, 0xF0, 0x14, 0x3A, "Caps Lock / 英数 (CAPITAL / OEM_ATTN)"},
      {0x3A, 0x70, 0x70, 0x70, 0x3B, "F1"},
      {0x45, 0x7B, 0x7B, 0x7B, 0x58, "F12"},
      {0x46, 0x2C, 0x2C, 0x2C, 0xB7, "Print Screen (SNAPSHOT, SYSRQ)"},
      {0x47, 0x91, 0x91, 0x91, 0x46, "Scroll Lock"},
      {0x48, 0x13, 0x13, 0x13, 0xC5, "Pause"},
      {0x4A, 0x24, 0x24, 0x24, 0xC7, "Home"},
      {0x4C, 0x2E, 0x2E, 0x2E, 0xD3, "Delete"},
      {0x4F, 0x27, 0x27, 0x27, 0xCD, "Right"},
      {0x50, 0x25, 0x25, 0x25, 0xCB, "Left"},
      {0x51, 0x28, 0x28, 0x28, 0xD0, "Down"},
      {0x52, 0x26, 0x26, 0x26, 0xC8, "Up"},
      {0x53, 0x90, 0x90, 0x90, 0x45, "Num Lock"},
      {0x54, 0x6F, 0x6F, 0x6F, 0xB5, "Keypad / (DIVIDE)"},
      {0x55, 0x6A, 0x6A, 0x6A, 0x37, "Keypad * (MULTIPLY)"},
      {0x57, 0x6B, 0x6B, 0x6B, 0x4E, "Keypad + (ADD)"},
      {0x58, 0x0D, 0x0D, 0x0D, 0x9C, "Keypad Enter (NUMPADENTER)"},
      {0x59, 0x61, 0x61, 0x23, 0x4F, "Keypad 1 (NUMPAD1 / END)"},
      {0x62, 0x60, 0x60, 0x2D, 0x52, "Keypad 0 (NUMPAD0 / INSERT)"},
      {0x63, 0x6E, 0x6E, 0x2E, 0x53, "Keypad . (DECIMAL / DELETE)"},
      {0x65, 0x5D, 0x5D, 0x5D, 0xDD, "Application (APPS)"},
      {0x88, 0x15, 0xF2, 0x15, 0x70, "カタカナ/ひらがな (KANA)"},
      {0x89, 0xDC, 0xDC, 0xDC, 0x7D, "¥ (OEM_5, YEN)"},
      {0x8A, 0x1C, 0x1C, 0x1C, 0x79, "変換 (CONVERT)"},
      {0x8B, 0x1D, 0x1D, 0x1D, 0x7B, "無変換 (NONCONVERT, NOCONVERT)"},
      {0xE0, 0xA2, 0xA2, 0xA2, 0x1D, "Left Ctrl"},
      {0xE1, 0xA0, 0xA0, 0xA0, 0x2A, "Left Shift"},
      {0xE2, 0xA4, 0xA4, 0xA4, 0x38, "Left Alt (LMENU)"},
      {0xE3, 0x5B, 0x5B, 0x5B, 0xDB, "Left Windows"},
      {0xE4, 0xA3, 0xA3, 0xA3, 0x9D, "Right Ctrl"},
      {0xE5, 0xA1, 0xA1, 0xA1, 0x36, "Right Shift"},
      {0xE6, 0xA5, 0xA5, 0xA5, 0xB8, "Right Alt (RMENU)"},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.key);
    const input::KeyRow* r = input::key_row(k.code);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->scan, k.scan);
    EXPECT_EQ(input::virtual_key(k.code, input::Layout::Us, true), k.vk_us);
    EXPECT_EQ(input::virtual_key(k.code, input::Layout::Japanese, true), k.vk_jp);
    EXPECT_EQ(input::virtual_key(k.code, input::Layout::Us, false), k.vk_num_off);
  }
}

// The bytes of the key state array that are not zero.
std::string set_bytes(const uint8_t* k) {
  std::string s;
  for (int i = 0; i < 256; ++i)
    if (k[i]) s += std::to_string(i) + "=" + std::to_string(k[i]) + " ";
  return s;
}

TEST_F(InputTest, EveryKeyOfTheTableUnderBothSettingsAndLayouts) {
  int count = 0;
  const input::KeyRow* rows = input::key_rows(count);
  for (input::Layout layout : {input::Layout::Us, input::Layout::Japanese}) {
    for (int device = 0; device <= 1; ++device) {
      input::configure(device, layout);
      for (int i = 0; i < count; ++i) {
        const input::KeyRow& r = rows[i];
        send(EventKind::Locks, input::kLockNum);  // the keypad types digits
        send(EventKind::KeyDown, r.code);
        ASSERT_EQ(call(bi::getkey, {buf}), 1);
        std::string want;
        if (device) {
          if (r.scan) want = std::to_string(r.scan) + "=128 ";
        } else {
          uint8_t vk = layout == input::Layout::Japanese && r.vk_jp ? r.vk_jp : r.vk;
          uint8_t both = vk == 0xA0 || vk == 0xA1   ? input::kVkShift
                         : vk == 0xA2 || vk == 0xA3 ? input::kVkControl
                         : vk == 0xA4 || vk == 0xA5 ? input::kVkMenu
                                                    : 0;
          uint8_t k[256] = {};
          if (vk) k[vk] |= 0x80;
          if (both) k[both] |= 0x80;
          // Lock keys toggle on the press.
          bool num = true;
          if (r.vk == input::kVkNumLock) num = false;
          if (r.vk == input::kVkCapital) k[input::kVkCapital] |= 1;
          if (r.vk == input::kVkScroll) k[input::kVkScroll] |= 1;
          if (num) k[input::kVkNumLock] |= 1;
          want = set_bytes(k);
        }
        EXPECT_EQ(set_bytes(bytes()), want)
            << r.name << (device ? " by scan code" : " by virtual key")
            << (layout == input::Layout::Japanese ? ", Japanese" : ", US");
        send(EventKind::KeyUp, r.code);
        send(EventKind::Locks, 0);
        ASSERT_EQ(call(bi::getkey, {buf}), 1);
        EXPECT_EQ(set_bytes(bytes()), "") << r.name << " released";
      }
    }
  }
}

TEST_F(InputTest, ModifiersLocksAndTheKeypad) {
  const uint32_t kLShift = 0xE1, kRShift = 0xE5, kCaps = 0x39, kKeypad7 = 0x5F;
  send(EventKind::KeyDown, kLShift);
  send(EventKind::KeyDown, kRShift);
  send(EventKind::KeyUp, kLShift);
  call(bi::getkey, {buf});
  EXPECT_EQ(bytes()[0x10], 0x80) << "one Shift still held";
  EXPECT_EQ(bytes()[0xA0], 0);
  EXPECT_EQ(bytes()[0xA1], 0x80);
  send(EventKind::KeyUp, kRShift);
  call(bi::getkey, {buf});
  EXPECT_EQ(bytes()[0x10], 0);

  // Caps Lock: bit 0 toggles with each press and stays after the release.
  send(EventKind::KeyDown, kCaps);
  send(EventKind::KeyUp, kCaps);
  call(bi::getkey, {buf});
  EXPECT_EQ(bytes()[input::kVkCapital], 1);
  send(EventKind::KeyDown, kCaps);
  call(bi::getkey, {buf});
  EXPECT_EQ(bytes()[input::kVkCapital], 0x80);
  send(EventKind::KeyUp, kCaps);

  // The keypad's code follows Num Lock at the press: Home without it.
  send(EventKind::KeyDown, kKeypad7);
  call(bi::getkey, {buf});
  EXPECT_EQ(bytes()[0x24], 0x80);
  EXPECT_EQ(bytes()[0x67], 0);
  send(EventKind::Locks, input::kLockNum);  // Num Lock turned on elsewhere
  call(bi::getkey, {buf});
  EXPECT_EQ(bytes()[0x24], 0x80) << "a held key keeps the code it went down with";
  send(EventKind::KeyUp, kKeypad7);
  send(EventKind::KeyDown, kKeypad7);
  call(bi::getkey, {buf});
  EXPECT_EQ(bytes()[0x67], 0x80);
  EXPECT_EQ(bytes()[input::kVkNumLock], 1);

  // Mouse buttons are keys too, in the window system's array.
  send(EventKind::MouseDown, input::kButtonRight, 0);
  call(bi::getkey, {buf});
  EXPECT_EQ(bytes()[input::kVkRButton], 0x80);
  input::configure(1, input::Layout::Us);
  call(bi::getkey, {buf});
  EXPECT_EQ(bytes()[input::kVkRButton], 0) << "the scan-code array has no buttons";
  EXPECT_EQ(bytes()[0x47], 0x80);
}

TEST_F(InputTest, InactiveApplicationSeesNothingAndNothingSticks) {
  const uint32_t kA = 0x04;
  send(EventKind::KeyDown, kA);
  send(EventKind::MouseDown, input::kButtonLeft, 0);
  send(EventKind::MouseMove, 30, 40, 15, 20);
  send(EventKind::PadAdded, 7);
  send(EventKind::Activate, 0);
  // The key comes up while another window has the keyboard: we never hear it.
  fill_buf(0xCC);
  EXPECT_EQ(call(bi::getkey, {buf}), 0);
  EXPECT_EQ(set_bytes(bytes()), "");
  fill_buf(0xCC);
  EXPECT_EQ(call(bi::getmouse, {buf}), 0);
  EXPECT_EQ(word(0) | word(1) | word(2) | word(3), 0);
  fill_buf(0xCC);
  EXPECT_EQ(call(bi::getjoy, {0, buf}), 0);
  EXPECT_EQ(word(0) | word(1) | word(2), 0);
  EXPECT_EQ(call(bi::getpoint, {buf}), 1);
  EXPECT_EQ(word(0), -1);
  EXPECT_EQ(word(1), -1);
  send(EventKind::Activate, 1);
  EXPECT_EQ(call(bi::getkey, {buf}), 1);
  EXPECT_EQ(set_bytes(bytes()), "") << "A and the button were released while away";
  EXPECT_EQ(call(bi::getjoy, {0, buf}), 1) << "the pad is still there";
}

// ---- the mouse ----

TEST_F(InputTest, GetmouseUnderBothSettings) {
  send(EventKind::MouseDelta, 5, -3);
  send(EventKind::MouseDelta, 2, 1);
  send(EventKind::Wheel, -120);
  send(EventKind::MouseDown, input::kButtonMiddle, 0);
  send(EventKind::MouseDown, input::kButtonX1, 0);
  // The window system's buttons only, no motion.
  EXPECT_EQ(call(bi::getmouse, {buf}), 1);
  EXPECT_EQ(word(0), 0);
  EXPECT_EQ(word(1), 0);
  EXPECT_EQ(word(2), 0);
  EXPECT_EQ(word(3), input::kButtonMiddle);
  // The device: motion since the last read, and the fourth button.
  input::configure(1, input::Layout::Us);
  EXPECT_EQ(call(bi::getmouse, {buf}), 1);
  EXPECT_EQ(word(0), 7);
  EXPECT_EQ(word(1), -2);
  EXPECT_EQ(word(2), -120);
  EXPECT_EQ(word(3), input::kButtonMiddle | input::kButtonX1);
  EXPECT_EQ(call(bi::getmouse, {buf}), 1);
  EXPECT_EQ(word(0) | word(1) | word(2), 0) << "read once";
  EXPECT_EQ(call(bi::getmouse, {0}), 0) << "a null record";
}

TEST_F(InputTest, GetpointEventBitsAndWheelPerThread) {
  ASSERT_EQ(call(bi::getpoint, {0}), 1);  // thread 0's references
  as_thread(5);
  ASSERT_EQ(call(bi::getpoint, {0}), 1);
  as_thread(0);
  send(EventKind::MouseMove, 200, 100, 100, 50);
  send(EventKind::MouseDown, input::kButtonLeft, 0);
  send(EventKind::MouseUp, input::kButtonLeft);
  send(EventKind::MouseDown, input::kButtonLeft, 1);  // a double-click
  send(EventKind::MouseUp, input::kButtonLeft);
  send(EventKind::MouseDown, input::kButtonRight, 0);
  send(EventKind::Wheel, 240);

  ASSERT_EQ(call(bi::getpoint, {buf}), 1);
  EXPECT_EQ(word(0), 100);
  EXPECT_EQ(word(1), 50);
  EXPECT_EQ(word(2), 240);
  EXPECT_EQ(word(3), 0x1000000 | 0x20000 | 0x10000 | input::kButtonRight);
  // No getpoint(0) between: the press bits stay; the wheel was taken.
  send(EventKind::MouseUp, input::kButtonRight);
  ASSERT_EQ(call(bi::getpoint, {buf}), 1);
  EXPECT_EQ(word(2), 0);
  EXPECT_EQ(word(3), 0x1000000 | 0x20000 | 0x10000);

  // Another thread keeps references of its own.
  as_thread(5);
  send(EventKind::Wheel, -120);
  ASSERT_EQ(call(bi::getpoint, {buf}), 1);
  EXPECT_EQ(word(2), 120);
  EXPECT_EQ(word(3), 0x1000000 | 0x20000 | 0x10000);
  ASSERT_EQ(call(bi::getpoint, {0}), 1);
  ASSERT_EQ(call(bi::getpoint, {buf}), 1);
  EXPECT_EQ(word(3), 0);
  send(EventKind::MouseDown, input::kButtonMiddle, 1);
  ASSERT_EQ(call(bi::getpoint, {buf}), 1);
  EXPECT_EQ(word(3), 0x4000000 | 0x40000 | input::kButtonMiddle);

  as_thread(0);
  ASSERT_EQ(call(bi::getpoint, {buf}), 1);
  EXPECT_EQ(word(2), -120) << "thread 0 last took the total at 240";
}

TEST(PageMappingTest, ClientPointsMapThroughTheScalingAndTheBars) {
  using platform::FrameRect;
  struct Case {
    const char* what;
    FrameRect fit;
    int x, y, px, py;
  } cases[] = {
      {"same size", {0, 0, 640, 480}, 639, 479, 639, 479},
      {"window twice the page", {0, 0, 1280, 960}, 201, 101, 100, 50},
      {"twice, last pixel", {0, 0, 1280, 960}, 1279, 959, 639, 479},
      // 640x480 in 1920x1080 full screen: 1440x1080 with bars of 240.
      {"letterboxed, first page pixel", {240, 0, 1440, 1080}, 240, 0, 0, 0},
      {"over the left bar", {240, 0, 1440, 1080}, 239, 10, -1, 4},
      {"far left", {240, 0, 1440, 1080}, 0, 0, -107, 0},
      {"over the right bar", {240, 0, 1440, 1080}, 1680, 1079, 640, 479},
  };
  for (const Case& k : cases) {
    int px = 0, py = 0;
    platform::client_to_page(k.fit, 640, 480, k.x, k.y, px, py);
    EXPECT_EQ(px, k.px) << k.what;
    EXPECT_EQ(py, k.py) << k.what;
    // And back, for cur_setpos: the client point lands on the same page pixel.
    if (k.px < 0 || k.px >= 640) continue;
    int x = 0, y = 0, bx = 0, by = 0;
    platform::page_to_client(k.fit, 640, 480, k.px, k.py, x, y);
    platform::client_to_page(k.fit, 640, 480, x, y, bx, by);
    EXPECT_EQ(bx, k.px) << k.what;
    EXPECT_EQ(by, k.py) << k.what;
  }
  // The fitting itself: a window twice the page, full screen with bars.
  FrameRect f = platform::fit_page(640, 480, 1920, 1080, platform::Scaling::Linear, true);
  EXPECT_EQ(f.x, 240);
  EXPECT_EQ(f.w, 1440);
}

// ---- typed text ----

TEST_F(InputTest, TypedCharactersKeepTheLast511) {
  EXPECT_EQ(call(bi::key_get, {}), 0);
  for (int i = 0; i < 600; ++i) send(EventKind::Char, 1 + i % 100);
  // The first 89 are lost.
  for (int i = 89; i < 600; ++i) ASSERT_EQ(call(bi::key_get, {}), 1 + i % 100) << i;
  EXPECT_EQ(call(bi::key_get, {}), 0);
  send(EventKind::Char, 'x');
  EXPECT_EQ(call(bi::key_init, {}), 1);
  EXPECT_EQ(call(bi::key_get, {}), 0);
}

TEST_F(InputTest, JapaneseTextArrivesAsDoubleByteCharacters) {
  // What the window does with a text-input event: its UTF-8 in cp932 bytes.
  for (unsigned char c : utf8_to_cp932("日本ｱa")) send(EventKind::Char, c);
  const int want[] = {0x93, 0xFA, 0x96, 0x7B, 0xB1, 'a'};
  for (int b : want) EXPECT_EQ(call(bi::key_get, {}), static_cast<int8_t>(b));
  EXPECT_EQ(call(bi::key_get, {}), 0);
}

// ---- joysticks ----

TEST(PadAxisTest, RangeAndDeadZone) {
  // A multimedia joystick whose X runs 0-65535: half 32767, centre 32767, c 16383.
  struct Case {
    int32_t pos, want;
  } mm[] = {{0, -1000}, {16383, 0},    {16384, 0}, {32767, 0},   {49150, 0},
            {49151, 0}, {65535, 1000}, {24575, 0}, {8192, -500}, {57343, 500}};
  for (const Case& k : mm) EXPECT_EQ(input::scale_axis(k.pos, 0, 65535), k.want) << k.pos;
  // Our pads' full range.
  EXPECT_EQ(input::pad_axis(-32768), -1000);
  EXPECT_EQ(input::pad_axis(32767), 1000);
  EXPECT_EQ(input::pad_axis(0), 0);
  EXPECT_EQ(input::pad_axis(16000), 0);
  EXPECT_EQ(input::pad_axis(-16384), 0);
  EXPECT_EQ(input::pad_axis(-24576), -500);
  // A device of no range does not divide by zero.
  EXPECT_EQ(input::scale_axis(5, 5, 5), 0);
}

TEST_F(InputTest, PadsAreNumberedInArrivalOrderAndReuseFreeNumbers) {
  send(EventKind::PadAdded, 10);
  send(EventKind::PadAdded, 11);
  send(EventKind::PadAxis, 11, 0, 32767);
  send(EventKind::PadAxis, 11, 1, -32768);
  send(EventKind::PadButton, 11, 0, 1);
  send(EventKind::PadButton, 11, 31, 1);
  ASSERT_EQ(call(bi::getjoy, {1, buf}), 1);
  EXPECT_EQ(word(0), 1000);
  EXPECT_EQ(word(1), -1000);
  EXPECT_EQ(static_cast<uint32_t>(word(2)), 0x80000001u);
  ASSERT_EQ(call(bi::getjoy, {0, buf}), 1);
  EXPECT_EQ(word(0) | word(1) | word(2), 0);

  // Pad 0 unplugged mid-game: its number reads 0 until a new pad takes it.
  send(EventKind::PadRemoved, 10);
  fill_buf(0xCC);
  EXPECT_EQ(call(bi::getjoy, {0, buf}), 0);
  EXPECT_EQ(word(0) | word(1) | word(2), 0);
  ASSERT_EQ(call(bi::getjoy, {1, buf}), 1) << "the other pad keeps its number";
  send(EventKind::PadAdded, 12);
  send(EventKind::PadButton, 12, 33, 1);  // the direction pad, down
  send(EventKind::PadButton, 12, 34, 1);  // and left
  ASSERT_EQ(call(bi::getjoy, {0, buf}), 1);
  EXPECT_EQ(word(0), -1000);
  EXPECT_EQ(word(1), 1000);
  EXPECT_EQ(word(2), 0);
  send(EventKind::PadButton, 12, 34, 0);
  ASSERT_EQ(call(bi::getjoy, {0, buf}), 1);
  EXPECT_EQ(word(0), 0);

  // Events of pads we never numbered and numbers out of range.
  send(EventKind::PadAdded, 13);
  send(EventKind::PadAdded, 14);
  send(EventKind::PadAdded, 15);  // a fifth pad gets no number
  send(EventKind::PadButton, 15, 1, 1);
  send(EventKind::PadAxis, 99, 0, 100);
  for (int32_t n : {-1, 4, 100}) {
    fill_buf(0xCC);
    EXPECT_EQ(call(bi::getjoy, {static_cast<uint32_t>(n), buf}), 0) << n;
    EXPECT_EQ(word(0) | word(1) | word(2), 0) << n;
  }
  EXPECT_EQ(call(bi::getjoy, {3, buf}), 1);
  EXPECT_EQ(word(2), 0);
}

// ---- the cursor ----

struct CursorLog {
  static inline std::string log;
};
const input::CursorOps kLogOps{
    [](int32_t n) { CursorLog::log += "set " + std::to_string(n) + ";"; },
    [](bool on, int32_t l, int32_t t, int32_t r, int32_t b) {
      CursorLog::log += on ? "clip " + std::to_string(l) + " " + std::to_string(t) + " " +
                                 std::to_string(r) + " " + std::to_string(b) + ";"
                           : std::string("free;");
    },
    [](int32_t x, int32_t y) {
      CursorLog::log += "move " + std::to_string(x) + " " + std::to_string(y) + ";";
    }};

TEST_F(InputTest, CursorBuiltinsAskTheWindow) {
  CursorLog::log.clear();
  input::set_cursor_ops(&kLogOps);
  EXPECT_EQ(call(bi::cur_set, {0}), 1);
  EXPECT_EQ(call(bi::cur_set, {2}), 0);
  EXPECT_EQ(call(bi::cur_set, {static_cast<uint32_t>(-1)}), 0);
  EXPECT_EQ(input::current_cursor(), 0) << "cur_set(2) leaves the cursor as it was";
  int32_t r[4] = {10, 20, 110, 220};
  std::memcpy(arena::host(buf), r, sizeof r);
  EXPECT_EQ(call(bi::cur_clip, {buf}), 1);
  EXPECT_EQ(call(bi::cur_clip, {0}), 1);
  EXPECT_EQ(call(bi::cur_setpos, {33, 44}), 1);
  EXPECT_EQ(CursorLog::log, "set 0;clip 10 20 110 220;free;move 33 44;");
  input::set_cursor_ops(nullptr);
}

}  // namespace
}  // namespace zav::test
