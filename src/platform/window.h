// The window's own types, free of any toolkit: what the host asks of the
// window (backend.h) and what it gets back (events.h).
#pragma once

#include <cstdint>
#include <string>

#include "events.h"
#include "overlay.h"

namespace zav::platform {

struct WindowSpec {
  std::string title;  // UTF-8; empty: a borderless window
  int width = 640;    // client size
  int height = 480;
  bool resizable = false;
  bool accept_drops = false;
  bool reload_key = false;  // the reload key is the host's (debug mode)
  int scale = 1;            // the client is width x height times this
  // Drawn over the client area (the menu bar), owned by the host; the
  // window grows by its top rows so the client keeps width x height.
  Overlay* overlay = nullptr;
};

enum class BoxButtons { Ok, OkCancel, RetryCancel };
// Unshown: the desktop could not show the box at all (no dialog helper, no
// fonts for one), so nobody saw it.
enum class BoxAnswer { Ok, Cancel, Retry, Unshown };

// A script's message box: up to three buttons, each returning its code.
enum class BoxIcon { None, Error, Warning, Information, Question };
struct ScriptBoxButton {
  int32_t code = 0;
  const char* label = "";
};
struct ScriptBox {
  std::string caption, text;  // UTF-8
  BoxIcon icon = BoxIcon::None;
  ScriptBoxButton buttons[3];
  int count = 0;
  int default_index = 0;  // Enter
  int escape_index = -1;  // Escape and closing; -1: only a button ends it
};

// The window's shape: the union of one-row runs [x, x + w) at row y, in
// window coordinates. No runs: the whole window.
struct ShapeRun {
  int32_t x, y, w;
};

// Whether a press at client point (x, y) drags the window. Host thread.
using DragTest = bool (*)(int x, int y);

struct DebugWindowTexts {
  std::string title, reload, clear, close;  // UTF-8; "&" marks the key of a button
};

}  // namespace zav::platform
