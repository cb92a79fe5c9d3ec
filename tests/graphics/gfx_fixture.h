// Shared pieces of the graphics tests: a fixture with a fresh graphics state,
// a way to call built-ins with their argument words in script memory, and
// helpers to make planes with known pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "base/report.h"
#include "graphics/graphics.h"
#include "graphics/palette.h"
#include "graphics/plane.h"
#include "vm/builtin.h"
#include "vm_fixture.h"

namespace zav::test {

class GfxTest : public ::testing::Test {
 protected:
  CaptureSink sink;
  std::vector<Addr> blocks;

  void SetUp() override {
    ASSERT_TRUE(arena::init());
    set_report_sink(&sink);
    set_report_threshold(2);
    gfx::graphics_reset();
  }
  void TearDown() override {
    gfx::graphics_teardown();
    for (Addr a : blocks) arena::free(a);
    set_report_sink(nullptr);
    set_report_threshold(0);
  }

  // Script memory holding `bytes`, freed after the test.
  Addr script_bytes(const void* bytes, uint32_t n) {
    Addr a = arena::alloc_zeroed(n ? n : 4);
    if (n) std::memcpy(arena::host(a), bytes, n);
    blocks.push_back(a);
    return a;
  }
  Addr script_words(std::initializer_list<uint32_t> words) {
    std::vector<uint32_t> v(words);
    return script_bytes(v.data(), static_cast<uint32_t>(4 * v.size()));
  }
  // Calls a built-in with its argument words laid out as a script would.
  int32_t call(BuiltinHandler h, std::initializer_list<uint32_t> words = {}) {
    return h(script_words(words));
  }
  static uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }
  static uint32_t peek32(Addr a) {
    uint32_t v;
    std::memcpy(&v, arena::host(a), 4);
    return v;
  }

  // A plane in `slot` filled with random bytes.
  gfx::Plane* make_plane(uint32_t slot, int w, int h, int bits, std::mt19937& rng) {
    gfx::Plane* p = gfx::CreatePlane(w, h, bits);
    EXPECT_NE(p, nullptr);
    gfx::set_slot_plane(slot, p);
    if (p->bits) {
      uint8_t* b = arena::host(p->bits);
      for (int64_t i = 0; i < int64_t(p->pitch) * h; ++i) b[i] = static_cast<uint8_t>(rng());
    }
    if (uint32_t* t = gfx::color_table(*p))
      for (uint32_t i = 0; i < p->colors; ++i) t[i] = rng() & 0xFFFFFF;
    return p;
  }
  gfx::Plane* make_plane(uint32_t slot, int w, int h, int bits) {
    gfx::Plane* p = gfx::CreatePlane(w, h, bits);
    EXPECT_NE(p, nullptr);
    gfx::set_slot_plane(slot, p);
    return p;
  }

  static std::string text(const char* cp932) { return cp932; }
};

}  // namespace zav::test
