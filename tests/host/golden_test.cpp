// Scenes drawn headless by the real executable and compared pixel for pixel
// with the PNG files of tests/golden: each script there runs on a 160 x 120
// page and its --screenshot must equal <name>.png. After a change that is
// meant to alter what a scene shows, regenerate the images with
//   ZAV_UPDATE_GOLDEN=1 build/tests/host/host_golden_tests
// and look at them before committing.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/text.h"
#include "png_file.h"
#include "zav_process.h"

namespace zav::test {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `args` (the game already named in them) writing the screenshot to
// `shot`; compares it with the golden image `name`.png.
void check_scene(const std::string& name, std::vector<std::string> args, const ScratchDir& io) {
  std::string shot = io / "shot.png";
  args.insert(args.begin(), {"--headless", "--screenshot", shot});
  Outcome r = run_zav(args);
  ASSERT_EQ(r.code, 0) << name << "\n" << r.err;
  EXPECT_EQ(r.err, "") << name;
  fs::path golden = fs::path(ZAV_GOLDEN) / (name + ".png");
  if (std::getenv("ZAV_UPDATE_GOLDEN")) {
    fs::copy_file(shot, golden, fs::copy_options::overwrite_existing);
    return;
  }
  Picture want, got;
  ASSERT_TRUE(read_png(golden.string(), want)) << golden << " is missing";
  ASSERT_TRUE(read_png(shot, got));
  ASSERT_EQ(got.width, want.width) << name;
  ASSERT_EQ(got.height, want.height) << name;
  int differ = 0, first = -1;
  for (size_t i = 0; i < got.pixels.size(); ++i)
    if (got.pixels[i] != want.pixels[i] && differ++ == 0) first = int(i);
  if (differ) {
    std::string kept = "/tmp/zav-golden-" + name + ".png";
    fs::copy_file(shot, kept, fs::copy_options::overwrite_existing);
    ADD_FAILURE() << name << ": " << differ << " pixels differ, the first at (" << first % got.width
                  << ", " << first / got.width << "); this run's image is " << kept;
  }
}

TEST(GoldenTest, ScriptsDrawTheirScenes) {
  for (const char* name : {"sprites", "origin", "palette8", "dirty", "text"}) {
    ScratchDir game, io;
    std::string source = read_text(fs::path(ZAV_GOLDEN) / (std::string(name) + ".c"));
    game.write("main.c", utf8_to_cp932("#include \"" ZAV_HEADER "\"\n" + source));
    game.write("game.cfg", "[General]\nExecute=main.c\nWidth=160\nHeight=120\nError=2\n");
    check_scene(name, {game.path.string()}, io);
  }
}

TEST(GoldenTest, TheExampleScene) {
  ScratchDir io;
  std::string dir = std::string(ZAV_EXAMPLES) + "/scene";
  check_scene("scene", {"--config", dir + "/headless.ini", dir}, io);
}

TEST(GoldenTest, TheEffectsExample) {
  ScratchDir io;
  std::string dir = std::string(ZAV_EXAMPLES) + "/effects";
  check_scene("effects", {"--config", dir + "/headless.ini", dir}, io);
}

}  // namespace
}  // namespace zav::test
