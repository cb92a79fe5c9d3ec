// The author's tools apart from a window: which keys the host takes, the
// --scale option and the scale key's steps, the frame overlay's numbers and
// which built-ins count as drawing, and reloading in debug mode only.
#include "host/live_tools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "builtins/builtin_table.h"
#include "platform/events.h"

namespace zav::test {
namespace {

using platform::HostKey;

TEST(HostKeysTest, TheHostTakesItsChordsAndNothingElse) {
  // Key codes: Enter 40, keypad Enter 88, P 19, F 9, S 22, F5 62, A 4.
  struct Case {
    int32_t code;
    bool ctrl, alt, reload_key;
    HostKey want;
  } cases[] = {
      {40, false, true, false, HostKey::FullScreen}, {88, false, true, false, HostKey::FullScreen},
      {40, false, false, false, HostKey::None},  // Enter alone starts the game's game
      {40, true, true, false, HostKey::None},        {19, true, true, false, HostKey::Screenshot},
      {19, true, false, false, HostKey::None},  // Ctrl+P is the game's
      {19, false, true, false, HostKey::None},       {9, true, true, false, HostKey::FrameOverlay},
      {22, true, true, false, HostKey::Scale},       {62, false, false, true, HostKey::Reload},
      {62, false, false, false, HostKey::None},  // not in debug mode: the game's F5
      {62, true, false, true, HostKey::None},        {4, true, true, true, HostKey::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::host_key(c.code, c.ctrl, c.alt, c.reload_key), c.want)
        << "code " << c.code << " ctrl " << c.ctrl << " alt " << c.alt;
}

TEST(ScaleTest, TheOptionTakesAWholeMultipleOrFit) {
  struct Case {
    const char* text;
    bool ok;
    int scale;
  } cases[] = {
      {"1", true, 1},    {"2", true, 2},   {"16", true, 16},  {"fit", true, host::kScaleFit},
      {"0", false, 0},   {"17", false, 0}, {"", false, 0},    {"-2", false, 0},
      {"2.5", false, 0}, {"x2", false, 0}, {"Fit", false, 0}, {"002", false, 0},
  };
  for (const Case& c : cases) {
    int scale = -1;
    EXPECT_EQ(host::parse_scale(c.text, scale), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(scale, c.scale) << c.text;
    }
  }
}

TEST(ScaleTest, FitTakesTheLargestMultipleAndTheKeyWrapsPastIt) {
  struct Fit {
    int page_w, page_h, area_w, area_h, want;
  } fits[] = {
      {320, 240, 3840, 2100, 8},  // a 4K desktop less its panel: the height decides
      {320, 240, 1024, 768, 3},  {640, 480, 1920, 1050, 2},
      {640, 480, 640, 480, 1},   {640, 480, 600, 400, 1},  // nothing fits: the page's own size
      {16, 16, 3840, 2160, 16},                            // no further than the option allows
  };
  for (const Fit& f : fits)
    EXPECT_EQ(host::fit_scale(f.page_w, f.page_h, f.area_w, f.area_h), f.want)
        << f.page_w << "x" << f.page_h << " in " << f.area_w << "x" << f.area_h;
  EXPECT_EQ(host::next_scale(1, 3), 2);
  EXPECT_EQ(host::next_scale(2, 3), 3);
  EXPECT_EQ(host::next_scale(3, 3), 1);
  EXPECT_EQ(host::next_scale(5, 3), 1);  // opened larger than fits (--scale 5)
  EXPECT_EQ(host::next_scale(1, 1), 1);
}

TEST(FrameOverlayTest, NumbersArePerFrameAndScriptTimeLeavesDrawingOut) {
  frame_stats::Sample s;
  s.frames = 30;
  s.script_ns = 150'000'000;  // 5 ms a frame, of which 2 drawing
  s.drawing_ns = 60'000'000;
  s.sprites = 12;
  EXPECT_EQ(host::frame_overlay_text(s, 500'000'000),
            "60.0 fps\nscript 3.00 ms\ndrawing 2.00 ms\nsprites 12");
  // No frame presented: the interval's whole work, and 0 frames a second.
  frame_stats::Sample idle;
  idle.script_ns = 2'500'000;
  EXPECT_EQ(host::frame_overlay_text(idle, 500'000'000),
            "0.0 fps\nscript 2.50 ms\ndrawing 0.00 ms\nsprites 0");
  EXPECT_EQ(host::frame_overlay_text({}, 0), "0.0 fps\nscript 0.00 ms\ndrawing 0.00 ms\nsprites 0");
}

TEST(FrameOverlayTest, DrawingBuiltinsAreThePixelFamiliesOnly) {
  static constexpr const char* kNames[] = {
#define X(name, handler, ret, params, comment) #name,
      ZAV_BUILTINS(X)
#undef X
  };
  auto slot = [](const char* name) {
    for (size_t n = 0; n < std::size(kNames); ++n)
      if (std::strcmp(kNames[n], name) == 0) return static_cast<uint32_t>(n);
    ADD_FAILURE() << name << " is no built-in";
    return uint32_t(0);
  };
  struct Case {
    const char* name;
    bool drawing;
  } cases[] = {
      {"pal_map", true},   {"gfill", true},     {"getpixel", true},   {"sp_draw", true},
      {"update", true},    {"gtextf", true},    {"drt_copy", true},   {"freemap", true},
      {"ef_water", true},  {"menu_get", false}, {"midi_load", false}, {"setdrag", false},
      {"key_init", false}, {"sleep", false},    {"strcat", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(frame_stats::is_drawing_builtin(slot(c.name)), c.drawing) << c.name;
}

}  // namespace
}  // namespace zav::test
