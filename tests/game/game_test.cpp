// The example game, played headless by the real executable from recorded
// input: a whole game to its end, the name entered into the high-score
// table, the table in scores.dat, and the next start showing it. The game
// runs from a copy of its built folder (sources, configuration, data.bin)
// with its pieces fixed to O blocks, so where each one lands follows from
// the recording alone.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "png_file.h"
#include "zav_process.h"

namespace zav::test {
namespace {

namespace fs = std::filesystem;

// Scancodes and pad buttons of the recording format.
constexpr int kEnter = 40, kEscape = 41, kSpace = 44, kRight = 79, kLeft = 80;
constexpr int kPadY = 3, kPadLeft = 34, kPadRight = 35;

// A recording put together event by event. Sideways presses are held
// 180 ms, shorter than the game's wait before a held key repeats (16 steps,
// 267 ms); turns and drops, which do not repeat, 250 ms. A press shorter
// than a stall of the machine would go unseen, as on a real keyboard.
struct Recording {
  std::ostringstream text;
  int t = 0;
  Recording() { text << "zav-input 1 us\n"; }
  void at(int ms) { t = ms; }
  void key(int code, int hold = 250) {
    text << t << " keydown " << code << "\n" << t + hold << " keyup " << code << "\n";
    t += hold + 100;
  }
  void pad(int button, int hold = 250) {
    text << t << " pad-button 0 " << button << " 1\n"
         << t + hold << " pad-button 0 " << button << " 0\n";
    t += hold + 100;
  }
  void type(const std::string& s) {
    for (char c : s) {
      text << t << " char " << int(c) << "\n";
      t += 100;
    }
  }
  // Slides the piece `shift` cells (negative: left) and drops it, from the
  // keyboard or the pad.
  void drop(int shift, bool use_pad) {
    for (int i = 0; i < std::abs(shift); ++i) {
      if (use_pad)
        pad(shift < 0 ? kPadLeft : kPadRight, 180);
      else
        key(shift < 0 ? kLeft : kRight, 180);
    }
    if (use_pad)
      pad(kPadY);
    else
      key(kSpace);
  }
};

// The game's folder and the header where its sources look for it.
struct Game {
  ScratchDir root, io;
  fs::path dir;
  Game() {
    dir = root.path / "examples" / "game";
    fs::create_directories(dir);
    for (const fs::directory_entry& e : fs::directory_iterator(ZAV_GAME_DIR))
      if (e.path().extension() == ".c" || e.path().extension() == ".cfg" ||
          e.path().filename() == "data.bin")
        fs::copy_file(e.path(), dir / e.path().filename());
    fs::create_directories(root.path / "include" / "zav");
    fs::copy_file(ZAV_HEADER, root.path / "include" / "zav" / "zav.h");
    // The game's configuration with the pieces fixed.
    std::ifstream in(dir / "game.cfg", std::ios::binary);
    std::string cfg((std::istreambuf_iterator<char>(in)), {});
    root.write("replay.cfg", cfg + "Pieces=O\n");
  }
  Outcome play(const std::string& recording, const std::string& shot = "",
               const std::vector<std::string>& options = {}) {
    std::string rec = io.write("input.txt", recording);
    std::vector<std::string> args = {
        ZAV_EXE, "--headless", "--log-stdout", "--config", root / "replay.cfg", "--replay", rec};
    if (!shot.empty()) args.insert(args.end(), {"--screenshot", shot});
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir.string());
    Outcome r;
    pid_t pid = spawn(io, args);
    if (pid < 0) return r;
    r.code = wait_exit(pid, 120000);
    r.out = io.read("stdout");
    r.err = io.read("stderr");
    return r;
  }
  std::string table() const {
    std::ifstream in(dir / "scores.dat", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// scores.dat: an 8-byte tag, five 12-byte names, five scores, five row counts.
struct Entry {
  std::string name;
  int32_t score, rows;
};
std::vector<Entry> entries(const std::string& file) {
  std::vector<Entry> out;
  if (file.size() != 108 || file.compare(0, 8, std::string("ZAVBLK1\0", 8)) != 0) return out;
  for (int i = 0; i < 5; ++i) {
    Entry e;
    e.name = std::string(file.c_str() + 8 + i * 12);
    std::memcpy(&e.score, file.data() + 68 + i * 4, 4);
    std::memcpy(&e.rows, file.data() + 88 + i * 4, 4);
    out.push_back(e);
  }
  return out;
}

bool has_line(const std::string& log, const std::string& line) {
  return log.find(line + "\n") != std::string::npos;
}

TEST(GameTest, ARecordedGameEndsInTheTableAndTheNextStartShowsIt) {
  Game game;
  Recording rec;
  rec.text << "0 pad-added 0\n";
  rec.at(800);
  rec.key(kEnter);  // the title: start
  // Pieces appear with their left half in column 4. Five rounds of five O
  // blocks fill two rows each time: 5 x 300 points at level 1, ten rows,
  // which make level 2. Rounds 2 and 4 are played on the pad.
  for (bool use_pad : {false, true, false, true, false})
    for (int shift : {-4, -2, 0, 2, 4}) rec.drop(shift, use_pad);
  // Ten more in the middle stack up to the top; the eleventh has no room.
  for (int i = 0; i < 10; ++i) rec.drop(0, false);
  // "Game over" stays 2.5 s, then the name is typed and entered.
  rec.t += 3500;
  rec.type("Ace#1");  // '#' is not taken
  rec.t += 300;
  rec.key(kEnter);
  rec.t += 1000;
  rec.key(kEscape);  // from the title: the game ends

  Outcome first = game.play(rec.text.str());
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_TRUE(has_line(first.out, "game over: score 1500, lines 10, level 2")) << first.out;
  EXPECT_TRUE(has_line(first.out, "entered Ace1 with 1500 at 1")) << first.out;
  EXPECT_TRUE(has_line(first.out, "bye")) << first.out;

  std::vector<Entry> saved = entries(game.table());
  ASSERT_EQ(saved.size(), 5u) << "scores.dat is not a table";
  const Entry want[5] = {
      {"Ace1", 1500, 10}, {"ZAV", 500, 0}, {"ZAV", 400, 0}, {"ZAV", 300, 0}, {"ZAV", 200, 0}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(saved[i].name, want[i].name) << i;
    EXPECT_EQ(saved[i].score, want[i].score) << i;
    EXPECT_EQ(saved[i].rows, want[i].rows) << i;
  }

  // The next start reads the table back and shows it on the title; leaving
  // at once writes it unchanged.
  std::string before = game.table();
  Outcome second = game.play("zav-input 1 us\n1000 keydown 41\n1100 keyup 41\n");
  ASSERT_EQ(second.code, 0) << second.out << second.err;
  EXPECT_TRUE(has_line(second.out, "high score 1: Ace1 1500")) << second.out;
  EXPECT_TRUE(has_line(second.out, "high score 2: ZAV 500")) << second.out;
  EXPECT_EQ(game.table(), before);
}

TEST(GameTest, AScoreBelowTheTableAsksForNoName) {
  Game game;
  Recording rec;
  rec.at(800);
  rec.key(kEnter);
  for (int i = 0; i < 10; ++i) rec.drop(0, false);  // no row is ever full
  rec.t += 4000;
  rec.key(kEscape);
  Outcome r = game.play(rec.text.str());
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has_line(r.out, "game over: score 0, lines 0, level 1")) << r.out;
  EXPECT_EQ(r.out.find("entered"), std::string::npos) << r.out;
  // Back on the title, which shows the table of a first start.
  size_t over = r.out.find("game over");
  EXPECT_NE(r.out.find("high score 5: ZAV 100", over), std::string::npos) << r.out;
  std::vector<Entry> saved = entries(game.table());
  ASSERT_EQ(saved.size(), 5u);
  EXPECT_EQ(saved[0].score, 500);
  EXPECT_EQ(saved[4].score, 100);
}

// Escape leaves from any screen, and what was scored is kept: a score that
// makes the table is in it from the moment the game ends, under the name
// typed so far or "ZAV".
TEST(GameTest, EscapeLeavesFromAnyScreenKeepingTheScore) {
  enum Stage { kPlaying, kGameOver, kNaming };
  struct Case {
    const char* name;
    Stage stage;
    const char* entered;  // the log line, or null
    Entry fourth;         // the table's fourth entry afterwards
  } cases[] = {
      {"while playing", kPlaying, nullptr, {"ZAV", 200, 0}},
      {"while game over shows", kGameOver, "entered ZAV with 300 at 4", {"ZAV", 300, 2}},
      {"while typing the name", kNaming, "entered Al with 300 at 4", {"Al", 300, 2}},
  };
  for (const Case& c : cases) {
    Game game;
    Recording rec;
    rec.at(800);
    rec.key(kEnter);
    for (int shift : {-4, -2, 0, 2, 4}) rec.drop(shift, false);  // 300 points
    if (c.stage != kPlaying)
      for (int i = 0; i < 10; ++i) rec.drop(0, false);
    if (c.stage == kNaming) {
      rec.t += 3500;
      rec.type("Al");
    }
    rec.t += 500;
    rec.key(kEscape);
    Outcome r = game.play(rec.text.str());
    ASSERT_EQ(r.code, 0) << c.name << "\n" << r.out << r.err;
    EXPECT_TRUE(has_line(r.out, "bye")) << c.name << "\n" << r.out;
    EXPECT_EQ(r.out.find("game over") != std::string::npos, c.stage != kPlaying) << c.name;
    if (c.entered) {
      EXPECT_TRUE(has_line(r.out, c.entered)) << c.name << "\n" << r.out;
    }
    std::vector<Entry> saved = entries(game.table());
    ASSERT_EQ(saved.size(), 5u) << c.name;
    EXPECT_EQ(saved[3].name, c.fourth.name) << c.name;
    EXPECT_EQ(saved[3].score, c.fourth.score) << c.name;
    EXPECT_EQ(saved[3].rows, c.fourth.rows) << c.name;
  }
}

// The title screen, with its music playing, has nothing that moves, so its
// picture is the same on every run. After an intended change of the title, regenerate the image
// with
//   ZAV_UPDATE_GOLDEN=1 build/tests/game/game_tests --gtest_filter=*Title*
TEST(GameTest, TheTitleScreen) {
  Game game;
  std::string shot = game.io / "title.png";
  // Escape stays down until the game quits: a slow machine (or an emulated
  // one) may not poll the keys within a short press, and would never quit.
  Outcome r = game.play("zav-input 1 us\n1000 keydown 41\n", shot);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  // The title tune comes from data.bin (tools/install-deps.sh installs the soundfont).
  EXPECT_EQ(r.out.find("no title music"), std::string::npos) << r.out;
  std::string golden = std::string(ZAV_GAME_GOLDEN) + "/title.png";
  if (std::getenv("ZAV_UPDATE_GOLDEN")) {
    fs::copy_file(shot, golden, fs::copy_options::overwrite_existing);
    return;
  }
  Picture want, got;
  ASSERT_TRUE(read_png(golden, want)) << golden << " is missing";
  ASSERT_TRUE(read_png(shot, got));
  ASSERT_EQ(got.width, 640);
  ASSERT_EQ(got.height, 480);
  ASSERT_EQ(want.pixels.size(), got.pixels.size());
  int differ = 0;
  for (size_t i = 0; i < got.pixels.size(); ++i) differ += got.pixels[i] != want.pixels[i];
  if (differ) {
    fs::copy_file(shot, "/tmp/zav-game-title.png", fs::copy_options::overwrite_existing);
    ADD_FAILURE() << differ << " pixels differ; this run's image is /tmp/zav-game-title.png";
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t le32(const std::string& s, size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

// With --fixed-clock the game's time is what it waits for, so a replay
// gives the same picture and sound, byte for byte, however fast it runs:
// translated, and on the interpreter (ZAV_JIT=0, several times slower).
// tools/test-arm64.sh compares the same run of the ARM64 build with this
// machine's.
TEST(GameTest, AFixedClockReplayGivesTheSameFilesAtAnySpeed) {
  const std::string recording = read_file(ZAV_SHORT_GAME);
  ASSERT_FALSE(recording.empty()) << ZAV_SHORT_GAME;
  struct Run {
    const char* name;
    const char* jit;  // ZAV_JIT, or null
    std::string png, wav;
  } runs[] = {{"translated", nullptr, {}, {}}, {"interpreted", "0", {}, {}}};
  for (Run& run : runs) {
    Game game;
    std::string shot = game.io / "last.png", wav = game.io / "sound.wav";
    if (run.jit) setenv("ZAV_JIT", run.jit, 1);
    Outcome r = game.play(recording, shot, {"--fixed-clock", "--audio-out", wav});
    unsetenv("ZAV_JIT");
    ASSERT_EQ(r.code, 0) << run.name << "\n" << r.out << r.err;
    EXPECT_TRUE(has_line(r.out, "bye")) << run.name << "\n" << r.out;
    run.png = read_file(shot);
    run.wav = read_file(wav);
    Picture picture;
    ASSERT_TRUE(read_png(shot, picture)) << run.name;
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 480);
    // 48 kHz stereo 16-bit, as long as the script time that passed: Escape
    // goes down at 3450 ms, a 60 Hz step sees it, and the game quits.
    ASSERT_GE(run.wav.size(), 44u) << run.name;
    EXPECT_EQ(run.wav.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(le32(run.wav, 24), 48000u);
    EXPECT_EQ(le32(run.wav, 22) & 0xFFFF, 2u);
    EXPECT_EQ(le32(run.wav, 40), run.wav.size() - 44) << run.name;
    const size_t frames = (run.wav.size() - 44) / 4;
    EXPECT_GE(frames, 3450u * 48) << run.name;
    EXPECT_LE(frames, 3467u * 48) << run.name;
    // The pieces locking and the rows clearing are heard after the title.
    bool heard = false;
    for (size_t f = 48 * 1200; f < frames && !heard; ++f) heard = le32(run.wav, 44 + 4 * f) != 0;
    EXPECT_TRUE(heard) << run.name;
  }
  EXPECT_TRUE(runs[0].png == runs[1].png) << "the last frames differ";
  EXPECT_TRUE(runs[0].wav == runs[1].wav) << "the sounds differ";
}

}  // namespace
}  // namespace zav::test
