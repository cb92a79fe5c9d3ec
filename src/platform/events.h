// What the window side reports to the host, free of any toolkit's types, so
// the host's handling of them is tested with events made up in the tests.
#pragma once

#include <cstdint>
#include <string>

namespace zav::platform {

enum class EventKind {
  None,
  Wake,          // a script thread queued a request
  Close,         // the user asked to close the main window
  Activate,      // a = 1 when the application became active, 0 when it lost activation
  Resized,       // a, b = new client width and height
  Expose,        // the client area needs painting
  KeyDown,       // a = key code (SDL scancode numbering, input/key_tables.h), not repeated;
                 // b = 1: pressed in the debug window, for the host only
  KeyUp,         // a = key code
  SysKeyUp,      // a = key code of the full-screen chord (Alt+Enter), released; the host's only
  Locks,         // a = lock keys on: 1 Caps, 2 Num, 4 Scroll (on activation)
  Char,          // a = one typed byte (cp932); text input arrives byte by byte
  MouseDown,     // a = button bit (1 left, 2 right, 4 middle, 8 fourth), b = 1 for a double-click
  MouseUp,       // a = button bit
  MouseMove,     // a, b = client position; c, d = the same point on the page (may lie outside)
  MouseDelta,    // a, b = the device's relative motion
  Wheel,         // a = signed wheel delta, 120 per notch
  PadAdded,      // a = the pad's id (stays the same until it is removed), text = its name
  PadRemoved,    // a = pad id
  PadAxis,       // a = pad id, b = 0 for X, 1 for Y, c = -32768...32767
  PadButton,     // a = pad id, b = button 0-31 or 32-35 up, down, left, right; c = 1 down
  Command,       // a = menu command id
  DropBegin,     // files are being dropped
  DropFile,      // text = host path (UTF-8); a = 1 with Shift held, b = 1 with Ctrl held
  Screenshot,    // the user pressed the screenshot chord (kScreenshotChord)
  FrameOverlay,  // the frame overlay's chord: shown or hidden
  ScaleStep,     // the scale chord: the window at the next whole multiple of the page
  Reload,        // the reload key (debug mode), or the debug window asked for a reload
};

struct Event {
  EventKind kind = EventKind::None;
  int32_t a = 0;
  int32_t b = 0;
  std::string text;
  int32_t c = 0;
  int32_t d = 0;
};

// Key codes the host itself acts on (the full table is input/key_tables.h).
constexpr int32_t kKeyReturn = 40;
constexpr int32_t kKeyF5 = 62;
constexpr int32_t kKeyF8 = 65;
constexpr int32_t kKeyF10 = 67;  // the menu key
constexpr int32_t kKeyKeypadEnter = 88;

// The keys the host takes for itself. The chord's key never reaches the
// scripts (neither its state, nor its events, nor a typed character); the
// modifiers held with it do. Chords are ones games are unlikely to use; the
// reload key is taken only in debug mode.
enum class HostKey { None, FullScreen, Screenshot, FrameOverlay, Scale, Reload };
struct HostChord {
  HostKey key;
  int32_t code;  // key code
  bool ctrl, alt;
  const char* name;  // as the help and the guide name it
};
constexpr HostChord kHostChords[] = {
    {HostKey::FullScreen, kKeyReturn, false, true, "Alt+Enter"},
    {HostKey::FullScreen, kKeyKeypadEnter, false, true, "Alt+Enter"},
    {HostKey::Screenshot, 19, true, true, "Ctrl+Alt+P"},
    {HostKey::FrameOverlay, 9, true, true, "Ctrl+Alt+F"},
    {HostKey::Scale, 22, true, true, "Ctrl+Alt+S"},
    {HostKey::Reload, kKeyF5, false, false, "F5"},
};
constexpr const char* kScreenshotChord = "Ctrl+Alt+P";

// What key `code` pressed with these modifiers does for the host (None: it
// is the game's). Shift is left to the game either way.
constexpr HostKey host_key(int32_t code, bool ctrl, bool alt, bool reload_key) {
  for (const HostChord& c : kHostChords)
    if (c.code == code && c.ctrl == ctrl && c.alt == alt &&
        (c.key != HostKey::Reload || reload_key))
      return c.key;
  return HostKey::None;
}

}  // namespace zav::platform
