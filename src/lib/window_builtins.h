// mbox and caption: a message box with the style bits scripts know, and the
// main window's title. The window belongs to the host, which installs the
// services below; without them (no host) mbox answers its default button
// and caption fails.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"
#include "vm/arena.h"

namespace zav {

// The button codes scripts compare with.
enum BoxCode : int32_t {
  kBoxOk = 1,
  kBoxCancel = 2,
  kBoxAbort = 3,
  kBoxRetry = 4,
  kBoxIgnore = 5,
  kBoxYes = 6,
  kBoxNo = 7,
  kBoxTryAgain = 10,
  kBoxContinue = 11,
};

// The buttons, icon and default button of a style word: type in bits 0-3,
// icon in bits 4-7, default button in bits 8-9. Texts are left empty.
platform::ScriptBox box_for_style(uint32_t style);

struct WindowServices {
  // The code of the button pressed (texts UTF-8). Any thread.
  int32_t (*message_box)(const platform::ScriptBox& box);
  // Non-zero when the title was set.
  int32_t (*set_title)(const std::string& utf8);
};
void set_window_services(const WindowServices* services);

namespace bi {
int32_t mbox(Addr args);     // style, p caption, p text -> the button's code
int32_t caption(Addr args);  // p text -> non-zero when set
}  // namespace bi

}  // namespace zav
