// The menu bar as the window's overlay: drawn over the client area with the
// window's painter, and the first to see the mouse and Escape.
#pragma once

#include "menu.h"
#include "platform/overlay.h"

namespace zav::menu {

class MenuOverlay final : public platform::Overlay {
 public:
  explicit MenuOverlay(MenuBar& bar) : bar_(bar) {}
  void set_metrics(const platform::TextMetrics& metrics) override;
  int top_rows() const override { return menu_client_top(bar_); }
  bool visible() const override { return bar_.present && bar_.shown; }
  void paint(platform::Painter& painter, int window_w, int window_h) override;
  platform::OverlayResult input(const platform::OverlayInput& in, int window_w,
                                int window_h) override;

 private:
  MenuBar& bar_;
};

}  // namespace zav::menu
