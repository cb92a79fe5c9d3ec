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
  // Drawn over the client area (the menu bar), owned by the host; the
  // window grows by its top rows so the client keeps width x height.
  Overlay* overlay = nullptr;
};

enum class BoxButtons { Ok, OkCancel, RetryCancel };
enum class BoxAnswer { Ok, Cancel, Retry };

struct DebugWindowTexts {
  std::string title, clear, close;  // UTF-8; "&" marks the key of a button
};

}  // namespace zav::platform
