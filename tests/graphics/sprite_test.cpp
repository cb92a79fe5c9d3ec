// Sprites and hit regions through their built-ins: the pool and its spare
// record, redraw flags and the changed area, exposure after a move, parent
// trees, ordering, hit tests, and records a script has scribbled over.
#include "gfx_fixture.h"
#include "graphics/display.h"
#include "graphics/display_builtins.h"
#include "graphics/draw.h"
#include "graphics/draw_builtins.h"
#include "graphics/pages.h"
#include "graphics/plane_builtins.h"
#include "graphics/sprite_builtins.h"
#include "graphics/sprites.h"
#include "graphics_msg.h"

namespace zav::test {
namespace {

using namespace zav::gfx;

class SpriteTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    set_page_config(64, 48, 24);
    display_start();
    sprites_reset();
    // Slot 1: an 8 x 8 red image; slot 2: a 4 x 4 green one; slot 3 the background.
    make_plane(1, 8, 8, 24);
    call(bi::gfill, {1, 0, 0xFF0000});
    make_plane(2, 4, 4, 24);
    call(bi::gfill, {2, 0, 0x00FF00});
    make_plane(3, 64, 48, 24);
    call(bi::gfill, {3, 0, 0x000080});
  }
  void TearDown() override {
    sprites_teardown();
    display_shutdown();
    GfxTest::TearDown();
  }
  Addr rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    return script_words({u(l), u(t), u(r), u(b)});
  }
  Addr set(uint32_t layer, int32_t x, int32_t y, uint32_t plane = 1) {
    return Addr(call(bi::sp_set, {layer, 2, u(x), u(y), plane, 0, 0}));
  }
  Sprite& sp(Addr a) { return *arena::host_as<Sprite>(a); }
  // sp_draw over every layer; the changed area.
  Rect draw(uint32_t mask = 0xFFFFFFFF) {
    Addr out = rect(0, 0, 0, 0);
    EXPECT_EQ(call(bi::sp_draw, {mask, out}), 1);
    Rect r;
    std::memcpy(&r, arena::host(out), sizeof r);
    return r;
  }
  uint32_t px(int x, int y) { return uint32_t(call(bi::getpixel, {0, u(x), u(y)})); }
  int32_t count() { return sprite_count(); }
  static bool same(const Rect& a, int l, int t, int r, int b) {
    return a.left == l && a.top == t && a.right == r && a.bottom == b;
  }
};

TEST_F(SpriteTest, FailedSetsReturnTheSpareRecord) {
  Addr good = set(0, 0, 0);
  EXPECT_EQ(count(), 1);
  Addr bad[] = {set(32, 0, 0), set(0, 0, 0, 1024), set(0, 0, 0, 40)};  // layer, slot, empty slot
  for (Addr a : bad) {
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, good);
    EXPECT_EQ(a, bad[0]) << "always the same spare";
  }
  EXPECT_EQ(count(), 1) << "sp_count does not change";
  EXPECT_EQ(call(bi::sp_reset, {bad[0]}), 1) << "the spare can be reset harmlessly";
  // With a source rectangle an empty slot is fine (the plane may come later).
  EXPECT_NE(Addr(call(bi::sp_set, {0, 2, 0, 0, 40, rect(0, 0, 4, 4), 0})), bad[0]);
}

TEST_F(SpriteTest, NewSpritesTakeTheDefaultFlags) {
  Addr a = set(0, 10, 10);
  EXPECT_EQ(sp(a).flags, kSpriteAlways);
  EXPECT_EQ(sp(a).scale_x, 0x10000);
  EXPECT_TRUE(same(draw(), 10, 10, 18, 18));
  EXPECT_TRUE(same(draw(), 10, 10, 18, 18)) << "redrawn at every pass";
  EXPECT_EQ(call(bi::sp_flag, {0}), kSpriteAlways);
  Addr b = set(0, 30, 30);
  call(bi::sp_reset, {a});
  draw();
  EXPECT_TRUE(same(draw(), 0, 0, 0, 0)) << "flags 0: drawn once, then left alone";
  EXPECT_EQ(px(31, 31), 0xFF0000u);
  // Moving it by writing x and setting bit 0: old and new area.
  sp(b).x = 40;
  sp(b).flags |= kSpriteRedraw;
  EXPECT_TRUE(same(draw(), 30, 30, 48, 38));
}

TEST_F(SpriteTest, TheBackgroundReturnsWhereASpriteLeft) {
  call(bi::sp_flag, {0});
  EXPECT_EQ(call(bi::sp_setbg, {3}), -1);
  EXPECT_EQ(call(bi::sp_getbg, {}), 3);
  Addr a = set(0, 4, 4);
  draw();
  EXPECT_EQ(px(5, 5), 0xFF0000u);
  EXPECT_EQ(px(40, 40), 0x000080u) << "the first pass painted the whole background";
  sp(a).x = 20;
  sp(a).flags |= kSpriteRedraw;
  draw();
  EXPECT_EQ(px(5, 5), 0x000080u);
  EXPECT_EQ(px(21, 5), 0xFF0000u);
}

TEST_F(SpriteTest, AMoveRedrawsWhatItUncoveredOfAnother) {
  call(bi::sp_flag, {0});
  call(bi::sp_setbg, {3});
  Addr under = set(0, 10, 10);    // red, 10..18
  Addr over = set(1, 14, 14, 2);  // green, 14..18, over it
  draw();
  EXPECT_EQ(px(15, 15), 0x00FF00u);
  // Paint a marker on the page outside the uncovered area: a pass that
  // repaints `under` only where it was exposed leaves it.
  call(bi::gfill, {0, rect(10, 10, 11, 11), 0xFFFFFF});
  sp(over).x = 40;
  sp(over).flags |= kSpriteRedraw;
  Rect changed = draw();
  EXPECT_EQ(px(15, 15), 0xFF0000u) << "the uncovered part of the lower sprite";
  EXPECT_EQ(px(10, 10), 0xFFFFFFu) << "the rest of it was not redrawn";
  EXPECT_EQ(sp(under).flags & (kSpriteExposed | kSpriteRedraw), 0);
  EXPECT_TRUE(same(changed, 14, 14, 44, 18));
}

TEST_F(SpriteTest, TransformsPlaceTheTarget) {
  Addr a = set(0, 20, 20);
  Addr out = rect(0, 0, 0, 0);
  auto target = [&] {
    EXPECT_EQ(call(bi::sp_rect, {a, out}), 1);
    Rect r;
    std::memcpy(&r, arena::host(out), sizeof r);
    return r;
  };
  EXPECT_TRUE(same(target(), 20, 20, 28, 28));
  sp(a).hot_x = 4, sp(a).hot_y = 4;
  EXPECT_TRUE(same(target(), 16, 16, 24, 24)) << "the hot spot sits at (x, y)";
  sp(a).scale_x = 0x20000;
  EXPECT_TRUE(same(target(), 12, 16, 28, 24)) << "scaled about the hot spot";
  sp(a).shift = 4, sp(a).x = 20 << 4, sp(a).y = (20 << 4) + 15;
  EXPECT_TRUE(same(target(), 12, 16, 28, 24)) << "fixed-point positions";
  call(bi::sp_org, {1, 2, 3});
  EXPECT_TRUE(same(target(), 10, 13, 26, 21)) << "the layer origin";
  // A child is placed relative to its parent, through the parent's scale.
  Addr child = set(0, 5, 0);
  EXPECT_EQ(call(bi::sp_link, {a, child}), 1);
  EXPECT_EQ(call(bi::sp_rect, {child, out}), 1);
  EXPECT_EQ(sp(child).total_scale_x, 0x20000);
  Rect c;
  std::memcpy(&c, arena::host(out), sizeof c);
  EXPECT_EQ(c.left, 18 + 5 * 2) << "the parent's hot spot plus the offset, doubled";
  EXPECT_EQ(c.right, 28 + 16) << "the child drawn at the parent's scale";
}

TEST_F(SpriteTest, EveryTransformDrawsWithinItsBounds) {
  struct Case {
    const char* what;
    int32_t scale_x, scale_y;
    int16_t angle;
    uint8_t mirror_x, mirror_y;
  } cases[] = {{"plain", 0x10000, 0x10000, 0, 0, 0},
               {"scaled", 0x18000, 0x8000, 0, 0, 0},
               {"mirrored", 0x10000, 0x10000, 0, 1, 1},
               {"rotated", 0x10000, 0x10000, 256, 0, 0},
               {"all", 0x20000, 0x10000, 512, 1, 0}};
  for (const Case& k : cases) {
    call(bi::sp_init, {0xFFFFFFFF});
    call(bi::gfill, {0, 0, 0});
    Addr a = set(0, 30, 20);
    sp(a).scale_x = k.scale_x, sp(a).scale_y = k.scale_y, sp(a).angle = k.angle;
    sp(a).mirror_x = k.mirror_x, sp(a).mirror_y = k.mirror_y;
    Rect changed = draw();
    const ScriptRect& b = sp(a).bounds;
    EXPECT_TRUE(same(changed, b.left, b.top, b.right, b.bottom)) << k.what;
    int inside = 0, outside = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        if (px(x, y) != 0xFF0000u) continue;
        bool in = x >= b.left && x < b.right && y >= b.top && y < b.bottom;
        ++(in ? inside : outside);
      }
    EXPECT_GT(inside, 0) << k.what;
    EXPECT_EQ(outside, 0) << k.what;
  }
}

// A positive angle turns anticlockwise on the page: a child's offset turns
// with P.x += cos A dx + sin A dy, P.y += cos A dy - sin A dx, the angles
// adding up along the chain.
TEST_F(SpriteTest, ChildrenTurnWithTheirParentsAnticlockwise) {
  struct Case {
    const char* what;
    int16_t parent_angle, child_angle;
    int32_t dx, dy;          // the child's offset from the parent
    int32_t want_x, want_y;  // the grandchild's hot spot
  } cases[] = {
      {"quarter turn", 512, 0, 10, 4, 104, 40},    {"three quarters", 1536, 0, 10, 4, 96, 60},
      {"half turn", 1024, 0, 10, 4, 90, 46},       {"no turn", 0, 0, 10, 4, 110, 54},
      {"angles add up", 512, 512, 10, 0, 100, 40},
  };
  for (const Case& k : cases) {
    call(bi::sp_init, {0xFFFFFFFF});
    Addr parent = set(0, 100, 50);  // 8 x 8, hot spot at its centre
    sp(parent).hot_x = 4, sp(parent).hot_y = 4;
    sp(parent).angle = k.parent_angle;
    Addr child = set(0, k.dx, k.dy, 2);  // 4 x 4, hot spot at its centre
    sp(child).hot_x = 2, sp(child).hot_y = 2;
    sp(child).angle = k.child_angle;
    ASSERT_EQ(call(bi::sp_link, {parent, child}), 1);
    // A grandchild on the child's hot spot: its target is centred there.
    Addr grandchild = set(0, 0, 0, 2);
    sp(grandchild).hot_x = 2, sp(grandchild).hot_y = 2;
    ASSERT_EQ(call(bi::sp_link, {child, grandchild}), 1);
    Addr out = rect(0, 0, 0, 0);
    ASSERT_EQ(call(bi::sp_rect, {grandchild, out}), 1);
    Rect r;
    std::memcpy(&r, arena::host(out), sizeof r);
    EXPECT_TRUE(same(r, k.want_x - 2, k.want_y - 2, k.want_x + 2, k.want_y + 2))
        << k.what << ": " << r.left << "," << r.top << " " << r.right << "," << r.bottom;
    EXPECT_EQ(sp(grandchild).total_angle, (k.parent_angle + k.child_angle) & 2047) << k.what;
  }
  // The chain through a turned child: the grandchild's offset turns by both.
  call(bi::sp_init, {0xFFFFFFFF});
  Addr a = set(0, 100, 50), b = set(0, 10, 0), c = set(0, 10, 0);
  sp(a).angle = 512, sp(b).angle = 512;
  call(bi::sp_link, {a, b});
  call(bi::sp_link, {b, c});
  Addr out = rect(0, 0, 0, 0);
  call(bi::sp_rect, {c, out});
  Rect r;
  std::memcpy(&r, arena::host(out), sizeof r);
  // b at (100, 40); c a half turn from b's offset: (90, 40); its 8 x 8
  // image turned a half turn about its top-left corner.
  EXPECT_TRUE(same(r, 82, 32, 90, 40)) << r.left << "," << r.top;
}

// The image turns the way its children do, about its hot spot: an 8 x 4
// image with a green right end, hot spot at its top-left corner, a quarter
// turn: it stands above the hot spot, green on top.
TEST_F(SpriteTest, ATurnedImageTurnsAboutItsHotSpotAnticlockwise) {
  make_plane(4, 8, 4, 24);
  call(bi::gfill, {4, 0, 0xFF0000});
  call(bi::gfill, {4, rect(6, 0, 8, 4), 0x00FF00});
  call(bi::sp_setbg, {3});
  Addr a = set(0, 30, 20, 4);
  sp(a).angle = 512;
  draw();
  const ScriptRect& b = sp(a).bounds;
  EXPECT_TRUE(same(Rect{b.left, b.top, b.right, b.bottom}, 30, 12, 34, 20));
  std::string wrong;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      bool in = x >= 30 && x < 34 && y >= 12 && y < 20;
      uint32_t want = !in ? 0x000080u : y < 14 ? 0x00FF00u : 0xFF0000u;
      if (px(x, y) != want) wrong += std::to_string(x) + "," + std::to_string(y) + " ";
    }
  EXPECT_EQ(wrong, "");
}

TEST_F(SpriteTest, LinksRefuseCycles) {
  Addr a = set(0, 0, 0), b = set(0, 0, 0), c = set(1, 0, 0);
  EXPECT_EQ(call(bi::sp_link, {a, a}), 0);
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_EQ(sink.reports[0].text, text(graphics_msg::kSetChildSprite));
  EXPECT_EQ(call(bi::sp_link, {a, b}), 1);
  EXPECT_EQ(call(bi::sp_link, {b, c}), 1);
  EXPECT_EQ(call(bi::sp_link, {c, a}), 0) << "a grandchild cannot become the parent";
  EXPECT_EQ(sink.reports.size(), 2u);
  EXPECT_EQ(call(bi::sp_link, {0, a}), 0);
  EXPECT_EQ(sp(b).parent, a);
  EXPECT_EQ(sp(a).tree_next, b) << "pre-order: a, b, c";
  EXPECT_EQ(sp(b).tree_next, c);
}

TEST_F(SpriteTest, ResettingAParentRemovesItsTreeAndItsHits) {
  Addr parent = set(0, 10, 10), child = set(0, 5, 5), other = set(0, 40, 40);
  call(bi::sp_link, {parent, child});
  Addr hit = Addr(call(bi::hit_set, {0, 1, child, 0, 7}));
  Addr probe = Addr(call(bi::hit_set, {1, 1, 0, rect(0, 0, 64, 48), 0}));
  ASSERT_NE(hit, 0u);
  EXPECT_EQ(Addr(call(bi::hit_check, {probe})), hit);
  draw();
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(call(bi::sp_reset, {parent}), 1);
  EXPECT_EQ(Addr(call(bi::hit_check, {probe})), 0u) << "its hit regions stop matching at once";
  EXPECT_EQ(sp(child).flags & kSpriteRemoved, kSpriteRemoved);
  draw();
  EXPECT_EQ(count(), 1) << "the tree is freed by the pass";
  EXPECT_EQ(sp(other).kind, 2);
}

TEST_F(SpriteTest, SortKeepsEqualKeysInOrder) {
  Addr s[4];
  int32_t orders[4] = {3, 1, 3, 0};
  for (int i = 0; i < 4; ++i) {
    s[i] = set(2, 0, 40 - i);
    sp(s[i]).order = orders[i];
  }
  EXPECT_EQ(call(bi::sp_sort, {4, 2}), 1);
  Addr expected[] = {s[3], s[1], s[0], s[2]};
  Addr at = sp(s[3]).prev;  // the layer head
  for (Addr want : expected) {
    at = sp(at).next;
    EXPECT_EQ(at, want);
  }
  EXPECT_EQ(sp(s[2]).next, 0u);
  call(bi::sp_sort, {4, 1});  // by y: s[3] (37) first
  EXPECT_EQ(sp(sp(s[3]).prev).next, s[3]);
  EXPECT_EQ(sp(s[3]).next, s[2]);
}

TEST_F(SpriteTest, HitTests) {
  Addr a = Addr(call(bi::hit_set, {0, 2, 0, rect(10, 10, 20, 20), 1}));
  Addr b = Addr(call(bi::hit_set, {1, 1, 0, rect(15, 15, 25, 25), 2}));
  EXPECT_EQ(call(bi::hit_set, {32, 1, 0, 0, 0}), 0) << "group 32";
  EXPECT_EQ(Addr(call(bi::hit_check, {a})), b);
  EXPECT_EQ(Addr(call(bi::hit_check, {b})), a);
  EXPECT_EQ(Addr(call(bi::hit_point, {19, 19, 1})), a);
  EXPECT_EQ(Addr(call(bi::hit_point, {20, 12, 1})), 0u) << "the right edge does not match";
  EXPECT_EQ(Addr(call(bi::hit_rect, {rect(0, 0, 11, 11), 3})), a);
  EXPECT_EQ(Addr(call(bi::hit_rect, {rect(0, 0, 10, 10), 3})), 0u);
  // A region follows its sprite, offset by position less hot spot.
  Addr s = set(0, 30, 30);
  sp(s).hot_x = 2;
  Addr h = Addr(call(bi::hit_set, {2, 1, s, 0, 3}));
  EXPECT_EQ(Addr(call(bi::hit_point, {28, 30, 4})), h);
  EXPECT_EQ(Addr(call(bi::hit_point, {36, 30, 4})), 0u);
  sp(s).kind = 1;
  EXPECT_EQ(Addr(call(bi::hit_point, {28, 30, 4})), 0u) << "a hidden sprite's regions do not match";
  EXPECT_EQ(call(bi::hit_reset, {a}), 1);
  EXPECT_EQ(Addr(call(bi::hit_check, {b})), 0u);
  EXPECT_EQ(call(bi::hit_init, {2}), 1);
  EXPECT_EQ(Addr(call(bi::hit_point, {20, 20, 2})), 0u);
}

TEST_F(SpriteTest, TheNextRunFindsNoSpriteOrRegionOfTheLast) {
  call(bi::sp_flag, {0});
  Addr under = set(0, 10, 10);
  Addr over = set(1, 14, 14, 2);
  ASSERT_NE(call(bi::hit_set, {0, 2, 0, rect(10, 10, 20, 20), 1}), 0);
  ASSERT_NE(call(bi::hit_set, {31, 1, over, 0, 2}), 0);
  draw();
  sp(over).x = 40;  // uncovers part of `under`: an exposure
  sp(over).flags |= kSpriteRedraw;
  draw();
  ASSERT_NE(sp(under).exposed, 0u);
  ASSERT_NE(call(bi::hit_point, {15, 15, 1}), 0);
  ASSERT_NE(call(bi::hit_point, {42, 16, 0x80000000u}), 0);
  sprites_teardown();
  sprites_reset();
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(call(bi::hit_point, {15, 15, 1}), 0);
  EXPECT_EQ(call(bi::hit_point, {42, 16, 0x80000000u}), 0);
  EXPECT_TRUE(same(draw(), 0, 0, 0, 0)) << "nothing left to draw";
  Addr b = set(0, 0, 0);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(sp(b).exposed, 0u);
  int32_t h = call(bi::hit_set, {0, 2, 0, rect(0, 0, 5, 5), 3});
  ASSERT_NE(h, 0);
  EXPECT_EQ(call(bi::hit_point, {1, 1, 1}), h);
}

TEST_F(SpriteTest, WildHandlesAreRefusedWithAMessage) {
  Addr a = set(0, 0, 0);
  struct Case {
    BuiltinHandler fn;
    uint32_t arg;
  } cases[] = {
      {bi::sp_reset, a + 4}, {bi::sp_rect, 0x12345}, {bi::hit_reset, a}, {bi::hit_check, 0x10}};
  for (const Case& k : cases) {
    sink.reports.clear();
    EXPECT_EQ(call(k.fn, {k.arg, rect(0, 0, 0, 0)}), 0);
    EXPECT_EQ(sink.reports.size(), 1u);
  }
  EXPECT_EQ(call(bi::sp_reset, {0}), 0) << "null is refused silently";
  EXPECT_EQ(call(bi::hit_set, {0, 1, 0x999, 0, 0}), 0);
}

TEST_F(SpriteTest, ScribbledRecordsNeitherCrashNorLoop) {
  Addr s[3] = {set(0, 0, 0), set(0, 8, 8), set(0, 16, 16)};
  sp(s[0]).next = s[0];  // a cycle in the layer list
  sp(s[1]).parent = s[2];
  sp(s[2]).parent = s[1];  // a cycle in the tree
  sp(s[2]).tree_next = 0xDEADBEEF;
  sp(s[1]).hits = 0x40;
  draw();
  call(bi::sp_sort, {1, 3});
  call(bi::sp_reset, {s[2]});
  call(bi::sp_init, {1});
  draw();
  call(bi::sp_init, {0xFFFFFFFF});
  EXPECT_EQ(count(), 0);
}

TEST_F(SpriteTest, InitByMaskAndInitOfEverything) {
  set(0, 0, 0);
  Addr keep = set(1, 0, 0);
  call(bi::hit_set, {0, 1, 0, rect(0, 0, 5, 5), 0});
  call(bi::sp_org, {1, 5, 5});
  EXPECT_EQ(call(bi::sp_init, {1}), 1);
  draw(1);
  EXPECT_EQ(count(), 1) << "layer 0 emptied";
  EXPECT_EQ(sp(keep).kind, 2);
  dirty_add({0, 0, 1, 1});
  EXPECT_EQ(call(bi::sp_init, {0xFFFFFFFF}), 1);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(dirty_count(), 0);
  EXPECT_EQ(call(bi::hit_point, {1, 1, 1}), 0);
  Addr a = set(0, 0, 0);
  EXPECT_TRUE(same(place_sprite(&sp(a)), 0, 0, 8, 8)) << "the layer origin is back at 0";
}

// Many overlapping sprites, most of them the alpha mode at full strength
// (whose hidden parts the pass leaves out), mixed with ones that cannot hide
// others: the page must equal drawing each sprite in turn over the background.
TEST_F(SpriteTest, HiddenPartsLeftOutChangeNothing) {
  std::mt19937 rng(11);
  for (int page_bits : {24, 32}) {
    call(bi::sp_init, {0xFFFFFFFF});
    make_plane(6, 64, 48, page_bits);
    call(bi::apage, {6});
    make_plane(3, 64, 48, page_bits, rng);
    Plane* ball = make_plane(4, 12, 10, 32, rng);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) {
        int d = std::abs(x - 6) + std::abs(y - 5);
        pixel_address(*ball, x, y)[3] = uint8_t(d < 4 ? 255 : d < 6 ? 40 * d : d == 6 ? 0 : rng());
      }
    call(bi::sp_setbg, {3});
    struct Kind {
      BlitMode mode;
      int32_t scale;
    } kinds[] = {{{7, 0, 255, 0, 0, 0}, 0x10000},
                 {{7, 0, 255, 0, 0, 0}, 0x10000},
                 {{7, 0, 128, 0, 0, 0}, 0x10000},
                 {{0, 0, 0, 0, 0, 0}, 0x10000},
                 {{7, 0, 255, 0, 0, 0}, 0x18000}};
    std::vector<Addr> by_layer[3];
    for (int i = 0; i < 300; ++i) {
      const Kind& k = kinds[rng() % 5];
      uint32_t layer = rng() % 3;
      Addr mode = script_bytes(&k.mode, sizeof k.mode);
      Addr a = Addr(call(bi::sp_set,
                         {layer, 2, u(int(rng() % 80) - 10), u(int(rng() % 64) - 10), 4, 0, mode}));
      sp(a).scale_x = k.scale;
      by_layer[layer].push_back(a);
    }
    // After the first pass, and after a second that moves a third of the
    // sprites (vacated areas come back from the background, moved ones are
    // redrawn, the ones they uncover redrawn in part): the page equals the
    // same sprites drawn one after another over the background.
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1)
        for (const auto& layer : by_layer)
          for (Addr a : layer)
            if (rng() % 3 == 0) {
              sp(a).x = int(rng() % 80) - 10;
              sp(a).y = int(rng() % 64) - 10;
              sp(a).flags |= kSpriteRedraw;
            }
      draw();
      make_plane(7, 64, 48, page_bits);
      std::memcpy(arena::host(plane_at(7)->bits), arena::host(plane_at(3)->bits),
                  size_t(plane_at(3)->pitch) * 48);
      for (const auto& layer : by_layer)
        for (Addr a : layer) {
          const Sprite& s = sp(a);
          Rect src{s.source.left, s.source.top, s.source.right, s.source.bottom};
          Rect dst{s.target.left, s.target.top, s.target.right, s.target.bottom};
          if (s.total_scale_x == 0x10000)
            copy_planes(7, dst.left, dst.top, 4, &src, s.blit);
          else
            blit_planes(7, &dst, 4, &src, s.blit, 0);
        }
      const Plane* page = plane_at(6);
      const Plane* want = plane_at(7);
      size_t bytes = size_t(page->pitch) * 48;
      auto diff = std::mismatch(arena::host(want->bits), arena::host(want->bits) + bytes,
                                arena::host(page->bits));
      EXPECT_EQ(diff.first - arena::host(want->bits), ptrdiff_t(bytes))
          << page_bits << " bits, pass " << pass;
    }
    call(bi::apage, {0});
  }
}

}  // namespace
}  // namespace zav::test
