// What the host draws over the window and lets handle input first: the menu
// bar. The window knows only this interface, not menus; the family that owns
// the menu implements it. Everything here runs on the host thread.
#pragma once

#include <cstdint>
#include <string>

namespace zav::platform {

// Drawing for an overlay, in window pixels. Painting happens in areas: an
// area starts filled with `face`, and fill and text coordinates are relative
// to it.
class Painter {
 public:
  virtual ~Painter() = default;
  virtual void begin_area(int x, int y, int w, int h, uint32_t face) = 0;
  virtual void end_area() = 0;
  virtual void fill(int x, int y, int w, int h, uint32_t rgb) = 0;
  virtual void text(int x, int y, const std::string& utf8, uint32_t rgb) = 0;
};

// The face overlays measure their text with.
struct TextMetrics {
  int line_height = 0;
  int (*text_width)(const std::string& utf8) = nullptr;
};

struct OverlayInput {
  enum Kind {
    MouseDown,
    MouseUp,
    MouseMove,
    Escape,
    OtherKey,
    // The keyboard's way into the menu: Alt alone or F10, then the arrows
    // and Enter.
    MenuKey,
    Left,
    Right,
    Up,
    Down,
    Enter
  } kind = OtherKey;
  int x = 0, y = 0;  // window pixels
};

struct OverlayResult {
  bool consumed = false;  // the window underneath does not see the event
  bool repaint = false;   // the overlay changed
  int32_t command = 0;    // a menu command was chosen
};

class Overlay {
 public:
  virtual ~Overlay() = default;
  // The window's face is ready (or gone: line_height 0).
  virtual void set_metrics(const TextMetrics& metrics) = 0;
  // Rows above the client area, in a window of the given size.
  virtual int top_rows() const = 0;
  // Whether anything is drawn at all.
  virtual bool visible() const = 0;
  virtual void paint(Painter& painter, int window_w, int window_h) = 0;
  virtual OverlayResult input(const OverlayInput& in, int window_w, int window_h) = 0;
};

}  // namespace zav::platform
