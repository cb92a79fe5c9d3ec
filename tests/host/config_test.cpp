// The configuration file.
#include "host/config.h"

#include <gtest/gtest.h>

#include "host_fixture.h"

namespace zav::test {
namespace {

using host::Config;
using host::Policy;
using host::read_config;
using host::read_policy;

TEST(ConfigTest, NoFileGivesEveryDefault) {
  ScratchDir dir;
  Config c;
  ASSERT_TRUE(read_config(dir / "absent.cfg", true, c));
  EXPECT_EQ(c.width, 640);
  EXPECT_EQ(c.height, 480);
  EXPECT_EQ(c.title, "");
  EXPECT_EQ(c.menu, 0);
  EXPECT_EQ(c.stack_size, 64u * 1024);
  EXPECT_EQ(c.heap_size, 1024u * 1024);
  EXPECT_EQ(c.program_size, 0u);
  EXPECT_EQ(c.depth, 24);
  EXPECT_EQ(c.mmx, 1);
  EXPECT_EQ(c.auto_hide_menu, 0);  // forced off: neither Draw nor Menu
  EXPECT_EQ(c.global_focus, 1);
  EXPECT_EQ(c.global_sound, 1);
  EXPECT_EQ(c.confirmation, 1);
  EXPECT_EQ(c.full_screen, -1);
  EXPECT_EQ(c.execute, "");
  EXPECT_EQ(host::default_main_source("game"), "game\\game.c");
}

TEST(ConfigTest, EveryKeyIsRead) {
  ScratchDir dir;
  std::string path = dir.write(
      "g.cfg",
      "[General]\r\n"
      "DebugMode=1\r\nError=2\r\nTitle=My Game\r\nMenu=1\r\n"
      "AutoHideMenu=1\r\nResize=1\r\nWidth=800\r\nHeight=600\r\n"
      "Depth=16\r\nMMX=0\r\nDraw=1\r\nSound=1\r\nMusic=1\r\nInput=1\r\n"
      "MultipleRunning=1\r\nNet=1\r\nProgramSize=128\r\nStackSize=32\r\n"
      "HeapSize=2048\r\nCD=1\r\nCD-ROM=DISC1\r\nCD-DIR=data\r\n"
      "GlobalFocus=0\r\nGlobalSound=0\r\nConfirmation=0\r\n"
      "FullScreen=1\r\nExecute=src\\main.c\r\nCD-ROM-Path=/media/disc\r\nScaling=nearest\r\n"
      "SoundFont=gm.sf2\r\nSandbox=1\r\n");
  Config c;
  ASSERT_TRUE(read_config(path, true, c));
  EXPECT_EQ(c.debug_mode, 1);
  EXPECT_EQ(c.error, 2);
  EXPECT_EQ(c.title, "My Game");
  EXPECT_EQ(c.menu, 1);
  EXPECT_EQ(c.auto_hide_menu, 1);
  EXPECT_EQ(c.resize, 1);
  EXPECT_EQ(c.width, 800);
  EXPECT_EQ(c.height, 600);
  EXPECT_EQ(c.depth, 16);
  EXPECT_EQ(c.mmx, 0);
  EXPECT_EQ(c.draw, 1);
  EXPECT_EQ(c.sound, 1);
  EXPECT_EQ(c.music, 1);
  EXPECT_EQ(c.input, 1);
  EXPECT_EQ(c.multiple_running, 1);
  EXPECT_EQ(c.net, 1);
  EXPECT_EQ(c.program_size, 128u * 1024);
  EXPECT_EQ(c.stack_size, 32u * 1024);
  EXPECT_EQ(c.heap_size, 2048u * 1024);
  EXPECT_EQ(c.cd, 1);
  EXPECT_EQ(c.cd_rom, "DISC1");
  EXPECT_EQ(c.cd_dir, "data\\");
  EXPECT_EQ(c.global_focus, 0);
  EXPECT_EQ(c.global_sound, 0);
  EXPECT_EQ(c.confirmation, 0);
  EXPECT_EQ(c.full_screen, 1);
  EXPECT_EQ(c.execute, "src\\main.c");
  EXPECT_EQ(c.cd_rom_path, "/media/disc");
  EXPECT_EQ(c.scaling, "nearest");
  EXPECT_EQ(c.sound_font, "gm.sf2");
  EXPECT_EQ(c.sandbox, 1);
}

// The sandbox's policy is the user's file alone; a game's own file that
// names the same keys changes nothing of it (the host never reads it so).
TEST(ConfigTest, ThePolicyComesFromTheUsersFile) {
  ScratchDir dir;
  struct Case {
    const char* text;
    bool sandbox, network;
  } cases[] = {
      {"", false, false},
      {"[General]\nSandbox=1\n", true, false},
      {"[General]\nSandbox=1\nSandboxNetwork=1\n", true, true},
      {"[general]\nsandboxnetwork=1\n", false, true},
      {"[Other]\nSandbox=1\n", false, false},
  };
  for (const Case& k : cases) {
    Policy p = read_policy(dir.write("zav.cfg", k.text));
    EXPECT_EQ(p.sandbox, k.sandbox) << k.text;
    EXPECT_EQ(p.network, k.network) << k.text;
  }
  Policy missing = read_policy(dir / "none.cfg");
  EXPECT_FALSE(missing.sandbox || missing.network);
}

TEST(ConfigTest, EveryKeyOfTheTableChangesTheConfiguration) {
  // A key added to the table but stored nowhere (or under another name)
  // reads like a missing key. Draw and Menu are set around the others so
  // that AutoHideMenu is not forced off.
  ScratchDir dir;
  for (const std::string& key : host::config_key_names()) {
    bool own = key == "Draw" || key == "Menu";
    std::string base = own ? "[General]\n" : "[General]\nDraw=1\nMenu=1\n";
    Config without, with;
    ASSERT_TRUE(read_config(dir.write("base.cfg", base), true, without));
    ASSERT_TRUE(read_config(dir.write("key.cfg", base + key + "=7\n"), true, with));
    EXPECT_NE(with, without) << key;
  }
}

TEST(ConfigTest, Rules) {
  ScratchDir dir;
  Config c;
  // MMX only counts when the processor has it.
  ASSERT_TRUE(read_config(dir.write("a.cfg", "[General]\nMMX=1\n"), false, c));
  EXPECT_EQ(c.mmx, 0);
  // AutoHideMenu needs both Draw and Menu.
  ASSERT_TRUE(read_config(dir.write("b.cfg", "[General]\nAutoHideMenu=1\nMenu=1\n"), true, c));
  EXPECT_EQ(c.auto_hide_menu, 0);
  ASSERT_TRUE(read_config(dir.write("c.cfg", "[General]\nDraw=1\nMenu=1\n"), true, c));
  EXPECT_EQ(c.auto_hide_menu, 1);
  // CD-DIR keeps a separator it already has.
  ASSERT_TRUE(read_config(dir.write("d.cfg", "[General]\nCD-DIR=data/\n"), true, c));
  EXPECT_EQ(c.cd_dir, "data/");
  // Keys outside "General" do not count; names ignore case.
  ASSERT_TRUE(
      read_config(dir.write("e.cfg", "[Other]\nWidth=1\n[general]\nHEIGHT=300\n"), true, c));
  EXPECT_EQ(c.width, 640);
  EXPECT_EQ(c.height, 300);
}

TEST(ConfigTest, UnsoundValuesFallBack) {
  ScratchDir dir;
  Config c;
  ASSERT_TRUE(read_config(dir.write("a.cfg",
                                    "[General]\nWidth=0\nHeight=-5\nStackSize=0\n"
                                    "HeapSize=-1\nProgramSize=99999999\n"),
                          true, c));
  EXPECT_EQ(c.width, 640);
  EXPECT_EQ(c.height, 480);
  EXPECT_EQ(c.stack_size, 64u * 1024);
  EXPECT_EQ(c.heap_size, 0u);
  EXPECT_EQ(c.program_size, 1024u * 1024 * 1024);  // capped, never wrapped
}

TEST(ConfigTest, StringKeysKeepTheirByteLimits) {
  ScratchDir dir;
  std::string long_title(300, 'T');
  // 254 bytes then a double-byte character that would cross the limit.
  std::string execute = std::string(258, 'e') + "\x82\xa0";
  Config c;
  ASSERT_TRUE(read_config(
      dir.write("a.cfg", "[General]\nTitle=" + long_title + "\nExecute=" + execute + "\n"), true,
      c));
  EXPECT_EQ(c.title, std::string(255, 'T'));
  EXPECT_EQ(c.execute, std::string(258, 'e'));  // the character is not split
}

}  // namespace
}  // namespace zav::test
