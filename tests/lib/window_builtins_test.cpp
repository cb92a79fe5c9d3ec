// mbox's style bits and caption's text, with the window's services faked.
#include "lib/window_builtins.h"

#include "lib_fixture.h"

namespace zav::test {
namespace {

// 0x223, for example: type 3 gives Yes/No/Cancel, 0x20 the question icon, and 0x200 default index
// 2. A style of 0x300 asks for a default past the buttons, and the first button is used instead.
TEST(BoxStyleTest, StyleBitsChooseButtonsIconAndDefault) {
  using platform::BoxIcon;
  struct Case {
    uint32_t style;
    std::vector<int32_t> codes;
    int default_index, escape_index;
    BoxIcon icon;
  } cases[] = {
      {0x00, {kBoxOk}, 0, 0, BoxIcon::None},
      {0x01, {kBoxOk, kBoxCancel}, 0, 1, BoxIcon::None},
      {0x12, {kBoxAbort, kBoxRetry, kBoxIgnore}, 0, -1, BoxIcon::Error},
      {0x223, {kBoxYes, kBoxNo, kBoxCancel}, 2, 2, BoxIcon::Question},
      {0x134, {kBoxYes, kBoxNo}, 1, -1, BoxIcon::Warning},
      {0x45, {kBoxRetry, kBoxCancel}, 0, 1, BoxIcon::Information},
      {0x206, {kBoxCancel, kBoxTryAgain, kBoxContinue}, 2, 0, BoxIcon::None},
      {0x300, {kBoxOk}, 0, 0, BoxIcon::None},  // a default past the buttons: the first
      {0x0F, {kBoxOk}, 0, 0, BoxIcon::None},   // an unknown type: OK
  };
  for (const Case& c : cases) {
    platform::ScriptBox box = box_for_style(c.style);
    std::vector<int32_t> codes;
    // Only the first box.count entries of buttons are read.
    for (int i = 0; i < box.count; ++i) codes.push_back(box.buttons[i].code);
    // The style is printed in hex to match how the table writes it.
    EXPECT_EQ(codes, c.codes) << std::hex << c.style;
    EXPECT_EQ(box.default_index, c.default_index) << std::hex << c.style;
    EXPECT_EQ(box.escape_index, c.escape_index) << std::hex << c.style;
    EXPECT_EQ(box.icon, c.icon) << std::hex << c.style;
  }
}

// These record the last box and title the fake received, so the test can check what reached the
// window.
platform::ScriptBox g_shown;
std::string g_title;
// The fake's box always answers kBoxNo, and its title setter always returns 1.
const WindowServices kFake{[](const platform::ScriptBox& box) {
                             g_shown = box;
                             return int32_t{kBoxNo};
                           },
                           [](const std::string& utf8) {
                             g_title = utf8;
                             return int32_t{1};
                           }};

// Window services are cleared after each test so later tests do not reach kFake.
class WindowBuiltinsTest : public LibTest {
 protected:
  void TearDown() override {
    set_window_services(nullptr);
    LibTest::TearDown();
  }
};

TEST_F(WindowBuiltinsTest, BoxesAndTitlesReachTheWindowInUtf8) {
  // Without a window the default button answers.
  EXPECT_EQ(call(bi::mbox, {0x104, str("c"), str("t")}), kBoxNo);
  // Before this point no window was set, and 0x104 (type 4, Yes/No, default index 1) answered No.
  // From here the fake is set, so every kBoxNo comes from the fake.
  set_window_services(&kFake);
  // The second argument is the caption and the third the text; the caption's bytes arrive in
  // UTF-8, as the expected string shows.
  EXPECT_EQ(call(bi::mbox, {0x04, str("\x83\x51\x81\x5b\x83\x80"), str("ok?")}), kBoxNo);
  EXPECT_EQ(g_shown.caption, "ゲーム");
  EXPECT_EQ(g_shown.text, "ok?");
  // Null pointers for both texts still show a box, with empty strings.
  EXPECT_EQ(call(bi::mbox, {0, 0, 0}), kBoxNo);  // null texts are empty
  EXPECT_EQ(g_shown.caption, "");
  EXPECT_EQ(call(bi::caption, {str("\x83\x51\x81\x5b\x83\x80 1")}), 1);
  EXPECT_EQ(g_title, "ゲーム 1");
  // A null title gives 0, not the fake's 1.
  EXPECT_EQ(call(bi::caption, {0}), 0);
  EXPECT_TRUE(clean());
}

}  // namespace
}  // namespace zav::test
