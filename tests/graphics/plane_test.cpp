// Planes: allocation into slots, protection of the pages, clipping, links,
// the information record scripts address pixels with, and pixel reads.
#include "gfx_fixture.h"
#include "graphics/pages.h"
#include "graphics/plane_builtins.h"
#include "graphics_msg.h"

namespace zav::test {
namespace {

using namespace zav::gfx;

class PlaneTest : public GfxTest {};

TEST_F(PlaneTest, GallocFillsASlotAndReplacesItsPlane) {
  // 20 pixels at 3 bytes each give a pitch of 60, and the clip rectangle starts out as the whole
  // plane.
  EXPECT_EQ(call(bi::galloc, {3, 20, 10, 24}), 1);
  Plane* first = plane_at(3);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->pitch, 60);
  EXPECT_EQ(first->clip.right, 20);
  call(bi::gattach, {3, 7});
  // Reallocating an occupied slot swaps in a new plane with its own format, while the slot's link
  // stays set.
  EXPECT_EQ(call(bi::galloc, {3, 5, 5, 8}), 1);
  EXPECT_EQ(plane_at(3)->bpp, 8);
  EXPECT_EQ(g_planes[3].link, 7) << "galloc keeps the link";
}

TEST_F(PlaneTest, GallocThroughPointerPicksHighestFreeSlot) {
  // Here galloc receives the address of a script variable instead of a slot number, and it writes
  // the chosen slot back through it.
  Addr var = script_words({0});
  for (uint32_t s = 0; s < kPlaneSlots; ++s)
    if (s != 5 && s != 1023) call(bi::galloc, {s, 1, 1, 8});
  EXPECT_EQ(call(bi::galloc, {var, 4, 4, 32}), 1);
  EXPECT_EQ(peek32(var), 1023u);
  EXPECT_EQ(call(bi::galloc, {var, 4, 4, 32}), 1);
  EXPECT_EQ(peek32(var), 5u);
  EXPECT_EQ(call(bi::galloc, {var, 4, 4, 32}), 0);
  EXPECT_EQ(peek32(var), 0xFFFFFFFFu);
}

TEST_F(PlaneTest, GallocRefusesBadSizesWithItsMessage) {
  struct Case {
    int32_t w, h, bits;
  } cases[] = {{100000, 100000, 32}, {-1, 10, 8}, {10, -1, 8},
               {16, 16, 12},         {16, 16, 0}, {32768, 32768, 32}};
  for (const Case& c : cases) {
    sink.reports.clear();
    // Slot 9 is filled first, so the failed call must also empty an occupied slot.
    call(bi::galloc, {9, 4, 4, 8});
    EXPECT_EQ(call(bi::galloc, {9, u(c.w), u(c.h), u(c.bits)}), 0)
        << c.w << "x" << c.h << "x" << c.bits;
    EXPECT_EQ(plane_at(9), nullptr) << "a failed galloc leaves the slot empty";
    ASSERT_EQ(sink.reports.size(), 1u);
    // Each refusal reports exactly one message at level 1.
    EXPECT_EQ(sink.reports[0].level, 1);
    EXPECT_EQ(sink.reports[0].text, text(graphics_msg::kCreatePlaneFailed));
  }
  // A pointer target that is not script memory is refused quietly.
  EXPECT_EQ(call(bi::galloc, {0x7FFF0000u, 4, 4, 8}), 0);
}

TEST_F(PlaneTest, EveryFormatHasItsPitchAndDefaultTable) {
  struct Case {
    int bits, w;
    int32_t pitch;
    uint32_t colors, entry1, entry_last;
  } cases[] = {
      {1, 33, 8, 2, 0xFFFFFF, 0xFFFFFF},
      {4, 9, 8, 16, 0x000080, 0xFFFFFF},
      {8, 3, 4, 256, 0x000055, 0xFFFFFF},
      {16, 3, 8, 0, 0, 0},
      {24, 3, 12, 0, 0, 0},
      {32, 3, 12, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Plane* p = CreatePlane(c.w, 2, c.bits);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pitch, c.pitch) << c.bits;
    EXPECT_EQ(p->colors, c.colors) << c.bits;
    const uint8_t* h = arena::host(p->header);
    uint32_t image, used;
    // The 40-byte header follows the Windows BITMAPINFOHEADER layout, so offset 20 is the image
    // size, which is rows times pitch, and offset 32 is the number of colours used.
    std::memcpy(&image, h + 20, 4);
    std::memcpy(&used, h + 32, 4);
    EXPECT_EQ(image, uint32_t(2 * c.pitch));
    EXPECT_EQ(used, c.colors);
    if (c.colors) {
      EXPECT_EQ(color_table(*p)[0], 0u);
      EXPECT_EQ(color_table(*p)[1], c.entry1);
      EXPECT_EQ(color_table(*p)[c.colors - 1], c.entry_last);
    }
    destroy_plane(p);
  }
  // 3-3-2: entry 0b101'011'10 has red 5 * 255 / 7, green 3 * 255 / 7, blue 2 * 85.
  Plane* p = CreatePlane(1, 1, 8);
  EXPECT_EQ(color_table(*p)[0xAE], (182u << 16) | (109u << 8) | 170u);
  destroy_plane(p);
}

TEST_F(PlaneTest, GfreeAndGinitSpareTheViewAndActivePages) {
  // Slot 0 and the active page, slot 2, count as protected pages, while slot 4 does not.
  g_active_page = 2;
  for (uint32_t s : {0u, 2u, 4u}) {
    call(bi::galloc, {s, 4, 4, 8});
    call(bi::gattach, {s, 9});
  }
  // Freeing a protected page succeeds but only drops its link; the plane itself stays.
  EXPECT_EQ(call(bi::gfree, {0}), 1);
  EXPECT_NE(plane_at(0), nullptr);
  EXPECT_EQ(g_planes[0].link, -1);
  EXPECT_EQ(call(bi::gfree, {4}), 1);
  EXPECT_EQ(plane_at(4), nullptr);
  EXPECT_EQ(call(bi::gfree, {2000}), 0);
  EXPECT_EQ(call(bi::gfree, {u(-1)}), 0);
  call(bi::galloc, {4, 4, 4, 8});
  // ginit destroys every unprotected plane, including the reallocated slot 4, and clears the links
  // of the pages it keeps.
  EXPECT_EQ(call(bi::ginit), 1);
  EXPECT_NE(plane_at(0), nullptr);
  EXPECT_NE(plane_at(2), nullptr);
  EXPECT_EQ(plane_at(4), nullptr);
  EXPECT_EQ(g_planes[2].link, -1);
}

TEST_F(PlaneTest, GclipNormalisesAndClamps) {
  call(bi::galloc, {1, 640, 480, 24});
  struct Case {
    Rect in, out;
  } cases[] = {
      {{100, 50, 10, 10}, {10, 10, 100, 50}},
      {{-5, -5, 700, 500}, {0, 0, 640, 480}},
      {{700, 0, 800, 10}, {640, 0, 640, 10}},
      {{INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN}, {0, 0, 640, 480}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(bi::gclip, {1, script_bytes(&c.in, 16)}), 1);
    const Rect& r = plane_at(1)->clip;
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int>{c.out.left, c.out.top, c.out.right, c.out.bottom}));
  }
  // A null rectangle resets the clip to the full plane.
  EXPECT_EQ(call(bi::gclip, {1, 0}), 1);
  EXPECT_EQ(plane_at(1)->clip.right, 640);
  EXPECT_EQ(call(bi::gclip, {2, 0}), 0);
  EXPECT_EQ(call(bi::gclip, {1, 0x20}), 0) << "unmapped rectangle pointer";
}

TEST_F(PlaneTest, AttachedPlaneFollowsTheLinkedSlot) {
  // A link to an empty slot is accepted; attached_plane looks the target up on every call, so it
  // follows whatever occupies slot 2 at that moment.
  EXPECT_EQ(call(bi::gattach, {1, 2}), 1);
  EXPECT_EQ(attached_plane(1), nullptr);
  call(bi::galloc, {2, 4, 4, 8});
  EXPECT_EQ(attached_plane(1), plane_at(2));
  call(bi::gfree, {2});
  EXPECT_EQ(attached_plane(1), nullptr);
  EXPECT_EQ(g_planes[1].link, 2) << "destroying the target keeps the link";
  EXPECT_EQ(call(bi::gattach, {1, 1024}), 0);
  EXPECT_EQ(call(bi::gattach, {1024, 1}), 0);
  EXPECT_EQ(call(bi::gdetach, {1}), 1);
  EXPECT_EQ(g_planes[1].link, -1);
  EXPECT_EQ(call(bi::gdetach, {5000}), 0);
}

TEST_F(PlaneTest, GinfoGivesScriptUsableAddresses) {
  call(bi::galloc, {1, 640, 480, 24});
  // The record is first filled with 1s so that fields written as 0 can be seen.
  Addr info = script_words({1, 1, 1, 1, 1, 1});
  EXPECT_EQ(call(bi::ginfo, {1, info}), 1);
  const Plane* p = plane_at(1);
  int32_t f[6];
  std::memcpy(f, arena::host(info), 24);
  EXPECT_EQ(f[0], 640);
  EXPECT_EQ(f[1], 480);
  EXPECT_EQ(f[2], 24);
  // Rows are stored bottom-up: the top row starts 479 pitches of 1920 bytes into the bits, and
  // each step down a row is -1920 bytes.
  EXPECT_EQ(uint32_t(f[3]), p->bits + 479u * 1920u);
  EXPECT_EQ(f[4], -1920);
  // A 24-bit plane has no colour table, so that field is 0.
  EXPECT_EQ(f[5], 0);
  // A script stepping down a row from the top-left pixel reaches row 1.
  uint8_t* row1 = pixel_address(*p, 0, 1);
  EXPECT_EQ(arena::host(uint32_t(f[3] + f[4])), row1);

  call(bi::galloc, {2, 4, 4, 8});
  call(bi::ginfo, {2, info});
  std::memcpy(f, arena::host(info), 24);
  // An 8-bit plane's table follows the 40-byte header, and its last default entry is white.
  EXPECT_EQ(uint32_t(f[5]), plane_at(2)->header + 40);
  EXPECT_EQ(arena::host_as<uint32_t>(f[5])[255], 0xFFFFFFu);

  call(bi::galloc, {3, 0, 5, 32});
  call(bi::ginfo, {3, info});
  std::memcpy(f, arena::host(info), 24);
  EXPECT_EQ(f[0], 0);
  EXPECT_EQ(f[3], 0) << "no top-left pixel without width";

  // An empty slot still succeeds but zeroes all six fields; a null record pointer only returns 1.
  EXPECT_EQ(call(bi::ginfo, {77, info}), 1);
  std::memcpy(f, arena::host(info), 24);
  EXPECT_EQ((std::vector<int32_t>(f, f + 6)), std::vector<int32_t>(6, 0));
  EXPECT_EQ(call(bi::ginfo, {1, 0}), 1);
  EXPECT_EQ(call(bi::ginfo, {1, 0x30}), 0) << "unmapped record pointer";
}

TEST_F(PlaneTest, GetpixelReadsEveryFormat) {
  struct Case {
    int bits;
    std::vector<uint8_t> bytes;  // pixel (1, 0) and what follows
    uint32_t color;
  } cases[] = {
      {16, {0xFF, 0x7F}, 0xFFFFFF},
      {16, {0x1F, 0x80}, 0x0000FF},  // bit 15 is ignored
      {24, {0x11, 0x22, 0x33}, 0x332211},
      {32, {0x11, 0x22, 0x33, 0x44}, 0x332211},
      {8, {0xAE}, (182u << 16) | (109u << 8) | 170u},
  };
  for (const Case& c : cases) {
    // make_plane replaces slot 1 on every pass, so each case starts with a fresh plane.
    Plane* p = make_plane(1, 4, 2, c.bits);
    std::memcpy(pixel_address(*p, 1, 0), c.bytes.data(), c.bytes.size());
    EXPECT_EQ(uint32_t(call(bi::getpixel, {1, 1, 0})), c.color) << c.bits;
    // The bounds are exclusive: x equal to the width, x of -1 and y equal to the height all read
    // as 0.
    EXPECT_EQ(call(bi::getpixel, {1, 4, 0}), 0) << "x = width";
    EXPECT_EQ(call(bi::getpixel, {1, u(-1), 0}), 0);
    EXPECT_EQ(call(bi::getpixel, {1, 0, 2}), 0);
  }
  Plane* p = make_plane(1, 10, 1, 1);
  // 1-bit pixels go most significant bit first, so bit 0x40 of byte 1 is pixel 9 and pixel 8 stays
  // 0.
  row_ptr(*p, 0)[1] = 0x40;  // pixel 9
  EXPECT_EQ(uint32_t(call(bi::getpixel, {1, 9, 0})), 0xFFFFFFu);
  EXPECT_EQ(call(bi::getpixel, {1, 8, 0}), 0);
  p = make_plane(1, 4, 1, 4);
  row_ptr(*p, 0)[1] = 0x0F;  // pixel 3 (high nibble of byte 1 is pixel 2)
  EXPECT_EQ(uint32_t(call(bi::getpixel, {1, 3, 0})), 0xFFFFFFu);
  // An out-of-range slot reads as 0.
  EXPECT_EQ(call(bi::getpixel, {2000, 0, 0}), 0);
}

TEST_F(PlaneTest, ColourValuesBecomePixelsPerFormat) {
  Plane* p8 = make_plane(1, 1, 1, 8);
  Plane* p24 = make_plane(2, 1, 1, 24);
  g_display_palette[7] = 0x123456;
  // On an 8-bit plane an index colour becomes its low byte, so 0x107 gives index 7.
  EXPECT_EQ(color_to_pixel(*p8, kIndexBit | 0x107), 7u) << "index colours keep their low byte";
  // On a 24-bit plane an index colour is looked up in the display palette.
  EXPECT_EQ(color_to_pixel(*p24, kIndexBit | 7), 0x123456u);
  EXPECT_EQ(color_to_pixel(*p24, 0x02123456), 0x123456u) << "bits above the index bit are ignored";
  // A plain RGB colour on an 8-bit plane becomes the display palette entry that matches it
  // exactly.
  EXPECT_EQ(color_to_pixel(*p8, 0x123456), 7u) << "exact display palette match";
}

}  // namespace
}  // namespace zav::test
