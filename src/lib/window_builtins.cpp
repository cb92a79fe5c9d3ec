/*
 * Turns a script's style word into a platform message-box description and runs the two window
 * built-ins through callbacks the host installs. mbox reads the style and two cp932 texts from the
 * argument block, builds the buttons, icon and default with box_for_style, converts the texts to
 * UTF-8 and lets the host show the box. caption converts its text and asks the host to set the
 * title. Until set_window_services is called, mbox answers its default button and caption answers
 * 0.
 */
#include "window_builtins.h"

#include "base/text.h"
#include "text_arg.h"
#include "vm/builtin.h"

namespace zav {
namespace {

const WindowServices* g_services = nullptr;

}  // namespace

platform::ScriptBox box_for_style(uint32_t style) {
  using platform::BoxIcon;
  platform::ScriptBox box;
  // The order of the add calls is the order of box.buttons, and escape_index and default_index
  // count in that order.
  auto add = [&box](int32_t code, const char* label) { box.buttons[box.count++] = {code, label}; };
  switch (style & 0xF) {
    case 1:
      add(kBoxOk, "OK");
      add(kBoxCancel, "Cancel");
      box.escape_index = 1;
      break;
    case 2:  // Escape does not end it: one of the three must be chosen
      add(kBoxAbort, "Abort");
      add(kBoxRetry, "Retry");
      add(kBoxIgnore, "Ignore");
      break;
    case 3:
      add(kBoxYes, "Yes");
      add(kBoxNo, "No");
      add(kBoxCancel, "Cancel");
      box.escape_index = 2;
      break;
    case 4:
      add(kBoxYes, "Yes");
      add(kBoxNo, "No");
      break;
    case 5:
      add(kBoxRetry, "Retry");
      add(kBoxCancel, "Cancel");
      box.escape_index = 1;
      break;
    case 6:
      add(kBoxCancel, "Cancel");
      add(kBoxTryAgain, "Try Again");
      add(kBoxContinue, "Continue");
      box.escape_index = 0;
      break;
    default:  // 0, and types the platform never had
      add(kBoxOk, "OK");
      box.escape_index = 0;
      break;
  }
  switch (style & 0xF0) {
    case 0x10: box.icon = BoxIcon::Error; break;
    case 0x20: box.icon = BoxIcon::Question; break;
    case 0x30: box.icon = BoxIcon::Warning; break;
    case 0x40: box.icon = BoxIcon::Information; break;
    default: box.icon = BoxIcon::None; break;
  }
  // A default past the last button falls back to the first.
  int def = static_cast<int>((style >> 8) & 3);
  // Example: style 0x123 gives type 3 (Yes, No, Cancel), the Question icon and default (0x123 >>
  // 8) & 3 = 1, so No; style 0x304 gives two buttons and a default of 3, which falls back to 0, so
  // Yes.
  box.default_index = def < box.count ? def : 0;
  return box;
}

void set_window_services(const WindowServices* services) { g_services = services; }

namespace bi {

int32_t mbox(Addr args) {
  uint32_t style = arg_u32(args, 0);
  std::string caption, text;
  // A null caption or text counts as empty; an unreadable address ends the call with 0, which is
  // not a button code.
  if (!text_arg(arg_u32(args, 1), caption, true) || !text_arg(arg_u32(args, 2), text, true))
    return 0;
  platform::ScriptBox box = box_for_style(style);
  box.caption = cp932_to_utf8(caption);
  box.text = cp932_to_utf8(text);
  // With no host the default button counts as pressed, so style 0x101 answers kBoxCancel.
  if (!g_services) return box.buttons[box.default_index].code;
  return g_services->message_box(box);
}

int32_t caption(Addr args) {
  std::string text;
  // Unlike mbox, a null text fails here because null_ok is left false.
  if (!text_arg(arg_u32(args, 0), text)) return 0;
  return g_services ? g_services->set_title(cp932_to_utf8(text)) : 0;
}

}  // namespace bi
}  // namespace zav
