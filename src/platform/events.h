// What the window side reports to the host, free of any toolkit's types, so
// the host's handling of them is tested with events made up in the tests.
#pragma once

#include <cstdint>
#include <string>

namespace zav::platform {

enum class EventKind {
  None,
  Wake,        // a script thread queued a request
  Close,       // the user asked to close the main window
  Activate,    // a = 1 when the application became active, 0 when it lost activation
  Resized,     // a, b = new client width and height
  Expose,      // the client area needs painting
  KeyDown,     // a = virtual-key code
  SysKeyUp,    // a = virtual-key code released with Alt held
  Char,        // a = one typed byte (cp932); text input arrives byte by byte
  MouseDown,   // a = button bit (1 left, 2 right, 4 middle), b = 1 for a double-click
  MouseUp,     // a = button bit
  MouseMove,   // a, b = client position
  Wheel,       // a = signed wheel delta, 120 per notch
  Command,     // a = menu command id
  DropBegin,   // files are being dropped
  DropFile,    // text = host path (UTF-8); a = 1 with Shift held, b = 1 with Ctrl held
  Screenshot,  // the user pressed the screenshot chord (kScreenshotChord)
};

struct Event {
  EventKind kind = EventKind::None;
  int32_t a = 0;
  int32_t b = 0;
  std::string text;
};

// Virtual-key codes the host itself acts on.
constexpr int32_t kVkReturn = 0x0D;
constexpr int32_t kVkF8 = 0x77;
constexpr int32_t kVkF10 = 0x79;  // the menu key

// The key chord that saves a screenshot of the page, as --help names it:
// one that games are unlikely to use.
constexpr const char* kScreenshotChord = "Ctrl+Alt+P";

}  // namespace zav::platform
