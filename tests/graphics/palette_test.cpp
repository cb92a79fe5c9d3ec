// Palettes: the script palette built-ins, plane colour tables, applying the
// script palette, nearest-entry search, the inverse map and HSV.
#include "graphics/palette.h"

#include "gfx_fixture.h"
#include "graphics/palette_builtins.h"

namespace zav::test {
namespace {

using namespace zav::gfx;

class PaletteTest : public GfxTest {};

TEST_F(PaletteTest, SetAndGetEntries) {
  // pal_set and pal_get report success with 1 and refusal with 0; here entry 3 of the script
  // palette is written and read back.
  EXPECT_EQ(call(bi::pal_set, {3, 0x123456}), 1);
  EXPECT_EQ(call(bi::pal_get, {3}), 0x123456);
  EXPECT_EQ(call(bi::pal_set, {256, 1}), 0);
  // u(-1) is the index 0xFFFFFFFF, and it is refused just like 256, the first index past the 256
  // entries.
  EXPECT_EQ(call(bi::pal_set, {u(-1), 1}), 0);
  EXPECT_EQ(call(bi::pal_get, {256}), 0);
  // The write only touched the script palette, so display entry 3 still holds its default.
  EXPECT_EQ(g_display_palette[3], default_palette_entry(3))
      << "the display changes only on pal_change";
}

TEST_F(PaletteTest, BlockCopiesClipAtTheEnd) {
  std::vector<uint32_t> src(10);
  // The source holds 0x010101 through 0x0A0A0A, which makes each entry's position visible in its
  // value.
  for (uint32_t i = 0; i < 10; ++i) src[i] = 0x010101 * (i + 1);
  Addr a = script_bytes(src.data(), 40);
  // Ten entries from 250 overrun the palette, so only six are copied and the call still succeeds;
  // entry 255 gets src[5], which is 0x060606.
  EXPECT_EQ(call(bi::pal_sets, {250, 10, a}), 1);
  EXPECT_EQ(g_script_palette[250], 0x010101u);
  EXPECT_EQ(g_script_palette[255], 0x060606u);
  EXPECT_EQ(call(bi::pal_sets, {256, 1, a}), 0);
  // Both a count of zero and a count of u(-3), which wraps to a huge unsigned value, are refused.
  EXPECT_EQ(call(bi::pal_sets, {0, 0, a}), 0);
  EXPECT_EQ(call(bi::pal_sets, {0, u(-3), a}), 0);
  EXPECT_EQ(call(bi::pal_sets, {0, 10, 0x40}), 0) << "unmapped source";

  // The output buffer holds 256 words that all start at zero, so any word the call does not write
  // reads as 0.
  Addr out = script_bytes(std::vector<uint8_t>(1024).data(), 1024);
  // Only entries 254 and 255 exist, so out[0] receives 0x050505, out[1] receives 0x060606, and
  // out[2] keeps its zero.
  EXPECT_EQ(call(bi::pal_gets, {254, 5, out}), 1);
  EXPECT_EQ(arena::host_as<uint32_t>(out)[1], 0x060606u);
  EXPECT_EQ(arena::host_as<uint32_t>(out)[2], 0u) << "nothing past entry 255";
  // The plane argument u(-1) makes ggetpal read the script palette, and the result is the number
  // of entries copied.
  EXPECT_EQ(call(bi::ggetpal, {u(-1), 0, 256, out}), 256);
  EXPECT_EQ(arena::host_as<uint32_t>(out)[255], 0x060606u);
  EXPECT_EQ(call(bi::ggetpal, {u(-1), 256, 1, out}), 0);
  EXPECT_EQ(call(bi::ggetpal, {u(-1), 0, 300, 0x50}), 0);
}

TEST_F(PaletteTest, PlaneColourTables) {
  // Plane 1 is 4-bit and so has a 16-entry colour table; plane 2 is 24-bit and has none.
  make_plane(1, 2, 2, 4);
  make_plane(2, 2, 2, 24);
  Addr a = script_words({0xAA0000, 0x00BB00, 0x0000CC});
  EXPECT_EQ(call(bi::gsetpal, {1, 14, 3, a}), 2) << "a 16-entry table ends at 15";
  EXPECT_EQ(color_table(*plane_at(1))[15], 0x00BB00u);
  EXPECT_EQ(call(bi::gsetpal, {2, 0, 3, a}), 0) << "no table";
  EXPECT_EQ(call(bi::gsetpal, {9, 0, 3, a}), 0) << "no plane";
  EXPECT_EQ(call(bi::gsetpal, {1, 16, 1, a}), 0);
  Addr out = script_words({0, 0, 0});
  // Reading three entries from 14 returns only entries 14 and 15, so the result is 2.
  EXPECT_EQ(call(bi::ggetpal, {1, 14, 3, out}), 2);
  EXPECT_EQ(arena::host_as<uint32_t>(out)[0], 0xAA0000u);

  // The arguments are plane 1, script entry 250, plane entry 14 and a count of 10; plane 1's table
  // runs out after entries 14 and 15, so they land in script entries 250 and 251.
  EXPECT_EQ(call(bi::pal_load, {1, 250, 14, 10}), 2);
  EXPECT_EQ(g_script_palette[251], 0x00BB00u);
  // This time the script palette is the limit: entries 254 and 255 take plane entries 0 and 1.
  EXPECT_EQ(call(bi::pal_load, {1, 254, 0, 10}), 2) << "stops at script entry 255";
  EXPECT_EQ(call(bi::pal_load, {1, 0, 16, 1}), 0);
  EXPECT_EQ(call(bi::pal_load, {2, 0, 0, 1}), 0);
  EXPECT_EQ(call(bi::pal_load, {1, 0, 0, 0}), 0);
}

// Counts the calls to the palette hook; it is global so that the hook lambda needs no capture.
int g_repaints = 0;

TEST_F(PaletteTest, ChangeAppliesTheScriptPaletteAndCallsTheHook) {
  g_repaints = 0;
  set_palette_changed_hook([] { ++g_repaints; });
  call(bi::pal_set, {0, 0x445566});
  EXPECT_EQ(call(bi::pal_change), 1);
  EXPECT_EQ(g_display_palette[0], 0x445566u);
  EXPECT_EQ(g_repaints, 1);
  // Clearing the hook keeps later tests from incrementing a counter they do not reset.
  set_palette_changed_hook(nullptr);
}

TEST_F(PaletteTest, NearestEntryWeighsChannelsAndPrefersTheFirst) {
  uint32_t pal[256];
  for (auto& e : pal) e = 0xFFFFFF;
  pal[10] = 0x000000;
  pal[20] = 0x400000;  // red 16 steps away: 900 * 256
  pal[30] = 0x001000;  // green 4 steps away: 3481 * 16
  EXPECT_EQ(nearest_entry_in(pal, 0x000000), 10);
  EXPECT_EQ(nearest_entry_in(pal, 0x400000), 20);
  // 0x20 is 8 six-bit steps from both red 0 and red 16, so the distances are equal and the lower
  // index 10 wins.
  EXPECT_EQ(nearest_entry_in(pal, 0x200000), 10) << "red 8 steps from both: the first wins";
  EXPECT_EQ(nearest_entry_in(pal, 0x001000), 30);
  // Green 0x08 is 2 steps from both 0x00 and 0x10, and blue 1 rounds to 0, so the tie again goes
  // to entry 10.
  EXPECT_EQ(nearest_entry_in(pal, 0x000801), 10) << "differences below 4 vanish on 6-bit channels";
  // With the default display palette laid out 3-3-2, full red is the index with the top three bits
  // set, which is 0xE0.
  EXPECT_EQ(nearest_entry(0xFF0000), 0xE0) << "3-3-2 red";
}

TEST_F(PaletteTest, InverseMapNeverYieldsIndexZero) {
  std::mt19937 rng(7);
  // These are 1024 zeroed bytes of script memory, which hold the 256 palette words refilled in
  // each round.
  Addr a = script_bytes(std::vector<uint8_t>(1024).data(), 1024);
  for (int round = 0; round < 3; ++round) {
    uint32_t* pal = arena::host_as<uint32_t>(a);
    for (int i = 0; i < 256; ++i) pal[i] = rng() & 0xFFFFFF;
    if (round == 1) pal[0] = 0x000000, pal[1] = 0xFFFFFF;  // index 0 is an exact match for black
    if (round == 2)
      for (int i = 2; i < 256; ++i) pal[i] = pal[1];  // one colour fills everything
    EXPECT_EQ(call(bi::pal_map, {a}), 1);
    int zeros = 0;
    for (uint8_t v : g_inverse_map) zeros += v == 0;
    EXPECT_EQ(zeros, 0) << "round " << round;
    // Seeds sit in the cell of their own colour.
    int cell = ((pal[1] >> 19 & 31) << 10) | ((pal[1] >> 11 & 31) << 5) | (pal[1] >> 3 & 31);
    // In round 1, pal[1] is 0xFFFFFF, so its cell is (31 << 10) | (31 << 5) | 31, which is 32767,
    // and that cell holds 1.
    EXPECT_EQ(g_inverse_map[cell], 1);
  }
  // A null palette address makes pal_map fail.
  EXPECT_EQ(call(bi::pal_map, {0}), 0);
}

TEST_F(PaletteTest, AResetForgetsTheInverseMapEachTime) {
  // A game run after one that built the map starts with it unbuilt, also
  // when the map was built again in between.
  uint32_t pal[256];
  // Entry i is 0x010203 * i, so entry 0 is black, and cell 0 still must not map to index 0.
  for (uint32_t i = 0; i < 256; ++i) pal[i] = 0x010203 * i;
  for (int round = 0; round < 2; ++round) {
    build_inverse_map(pal);
    EXPECT_NE(g_inverse_map[0], 0) << "round " << round;
    // The reset clears every cell; the second round checks that rebuilding after a reset works and
    // that the next reset clears it again.
    graphics_reset();
    int nonzero = 0;
    for (uint8_t v : g_inverse_map) nonzero += v != 0;
    EXPECT_EQ(nonzero, 0) << "round " << round;
  }
}

TEST_F(PaletteTest, InverseMapCellsTakeANearEntry) {
  // With a handful of far-apart entries every cell ends at its nearest one.
  uint32_t pal[256] = {};
  const uint32_t colors[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000};
  // Entries 1 to 5 are red, green, blue, white and black, and the rest repeat that cycle; entry 0
  // stays black but is never picked.
  for (int i = 1; i < 256; ++i) pal[i] = colors[(i - 1) % 5];
  build_inverse_map(pal);
  EXPECT_EQ(g_inverse_map[(31 << 10) | (2 << 5) | 1], 1);
  EXPECT_EQ(g_inverse_map[(1 << 10) | (30 << 5) | 3], 2);
  // 31 * 1057 is (31 << 10) | (31 << 5) | 31, the all-white cell, whose first match is entry 4.
  EXPECT_EQ(g_inverse_map[31 * 1057], 4);
  // Cell 1 is blue 1, nearly black, so it maps to entry 5, the first black entry after index 0.
  EXPECT_EQ(g_inverse_map[1], 5);
}

TEST_F(PaletteTest, HsvConversions) {
  struct Case {
    uint32_t rgb, hsv;
  } to_hsv[] = {{0x808080, 0x80},
                {0xFF0000, 0x0000FFFF},
                {0x00FF00, (682u << 16) | 0xFFFF},
                {0x0000FF, (1365u << 16) | 0xFFFF},
                {0x000000, 0},
                {0xFF00FF, (1708u << 16) | 0xFFFF}};
  // In the packed form the hue sits above bit 16 on a 2048 step circle, so green is 682 and blue
  // 1365; below that, saturation takes byte 1 and value byte 0, which makes grey 0x80.
  for (const Case& c : to_hsv)
    EXPECT_EQ(uint32_t(call(bi::rgbtohsv, {c.rgb})), c.hsv) << std::hex << c.rgb;
  struct Back {
    uint32_t hsv, rgb;
  } to_rgb[] = {{(512u << 16) | 0xFFFF, 0x7FFF00},
                {0x80, 0x808080},
                {0xFFFF, 0xFF0000},
                {(2048u + 512u) << 16 | 0xFFFF, 0x7FFF00}};
  // Hue 2560 gives the same colour as hue 512, so hues wrap modulo 2048; 512 is a quarter turn,
  // which is 0x7FFF00.
  for (const Back& c : to_rgb)
    EXPECT_EQ(uint32_t(call(bi::hsvtorgb, {c.hsv})), c.rgb) << std::hex << c.hsv;
}

}  // namespace
}  // namespace zav::test
