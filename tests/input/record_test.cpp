// The recording format: what --record writes is what --replay reads, and a
// malformed recording is refused with its line.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "input_fixture.h"

namespace zav::test {
namespace {

using platform::EventKind;

// Reads the whole file through its stream buffer into one string, which the test then parses as a
// recording.
std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Adds the process id to the name, so each test process gets its own file in the system temp
// directory, for example "zav-input-record-4242".
std::string temp_path(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string(name) + "-" + std::to_string(getpid())))
      .string();
}

TEST(RecordingFormatTest, MalformedRecordingsNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "line 0: the recording is empty"},
      {"# only a comment\n", "line 1: the recording is empty"},
      {"zav-input 2 us\n", "line 1: expected the header"},
      {"zav-input 1 fr\n", "line 1: expected the header"},
      {"10 keydown 4\n", "line 1: expected the header"},
      {"zav-input 1 us\n\n10 keydown\n", "line 3: \"keydown\" takes 1 number"},
      {"zav-input 1 us\n10 move 1 2 3\n", "line 2: \"move\" takes 4 numbers"},
      {"zav-input 1 us\n10 keydwn 4\n", "line 2: unknown event \"keydwn\""},
      {"zav-input 1 us\nten keydown 4\n", "line 2: bad time \"ten\""},
      {"zav-input 1 us\n-5 keydown 4\n", "line 2: bad time \"-5\""},
      {"zav-input 1 us\n10 keydown 4x\n", "line 2: bad number \"4x\""},
      {"zav-input 1 us\n10 wheel 99999999999\n", "line 2: bad number"},
      {"zav-input 1 us\n20 keydown 4\n10 keyup 4\n", "line 3: time 10 goes back"},
      {"zav-input 1 us\n10\n", "line 2: no event after the time"},
  };
  for (const Case& k : cases) {
    std::vector<input::TimedEvent> events;
    input::Layout layout;
    std::string error;
    EXPECT_FALSE(input::parse_recording(k.text, events, layout, error)) << k.text;
    // rfind at position 0 is a prefix test, so the "bad number" case matches whatever the parser
    // adds after it.
    EXPECT_EQ(error.rfind(k.error, 0), 0u) << k.text << " gave: " << error;
    // A refused recording leaves no events, even when earlier lines were valid, as in the "goes
    // back" case.
    EXPECT_TRUE(events.empty());
  }
}

TEST(RecordingFormatTest, AFileThatIsNotThereIsRefused) {
  std::string error;
  EXPECT_FALSE(input::replay_start("/nonexistent/zav-input.txt", error));
  EXPECT_NE(error.find("/nonexistent/zav-input.txt"), std::string::npos);
  EXPECT_FALSE(input::replaying());
}

// The test records a mix of events, checks the file's text, then replays it from a fresh state and
// reads the built-ins.
TEST_F(InputTest, WhatIsRecordedReplaysTheSame) {
  std::string path = temp_path("zav-input-record");
  std::string error;
  ASSERT_TRUE(input::record_start(path, input::Layout::Japanese, error)) << error;
  send(EventKind::KeyDown, 0x2F);
  // The expected text below has no F8 line and no Expose line, so neither event reaches the
  // recording.
  send(EventKind::KeyDown, platform::kKeyF8, 1);  // the debug window's: not recorded
  send(EventKind::Char, 0x93);
  send(EventKind::MouseMove, 20, 40, 10, 20);
  send(EventKind::MouseDelta, -3, 4);
  send(EventKind::MouseDown, input::kButtonLeft, 1);
  send(EventKind::Wheel, -120);
  send(EventKind::PadAdded, 3);
  send(EventKind::PadAxis, 3, 1, -32768);
  send(EventKind::PadButton, 3, 2, 1);
  send(EventKind::Locks, 1);
  send(EventKind::Activate, 0);
  send(EventKind::Expose);  // the window's own business
  input::record_stop();

  std::string text = read_all(path);
  std::filesystem::remove(path);
  std::vector<input::TimedEvent> events;
  input::Layout layout = input::Layout::Us;
  ASSERT_TRUE(input::parse_recording(text, events, layout, error)) << error << "\n" << text;
  EXPECT_EQ(layout, input::Layout::Japanese);
  std::string shown;
  for (const input::TimedEvent& t : events) {
    std::string line = input::format_event(t.time, t.event);
    // format_event puts the time first, and the text after the first space drops it, so only the
    // event and its numbers are compared.
    shown += line.substr(line.find(' ') + 1) + "\n";
  }
  EXPECT_EQ(shown,
            "keydown 47\nchar 147\nmove 20 40 10 20\nmotion -3 4\ndown 1 1\nwheel -120\n"
            "pad-added 3\npad-axis 3 1 -32768\npad-button 3 2 1\nlocks 1\nactivate 0\n");

  // Fed back in a fresh state, the scripts see what they saw.
  input::reset_state();
  // With US set here, the Japanese layout checked after replay_start can only come from the
  // recording's header.
  input::configure(0, input::Layout::Us);
  std::string replay = temp_path("zav-input-replay");
  std::ofstream(replay) << text;
  ASSERT_TRUE(input::replay_start(replay, error)) << error;
  std::filesystem::remove(replay);
  EXPECT_EQ(input::layout(), input::Layout::Japanese);
  // Key 0x04 is A, and the check below expects its byte to stay 0.
  send(EventKind::KeyDown, 0x04);  // the real keyboard is not heard while replaying
  // A time this large pumps every recorded event, whatever its time.
  input::replay_pump(UINT32_MAX - 1);
  send(EventKind::Activate, 1);
  // The Activate sent just before is ignored while replaying, and the recording ends with
  // "activate 0".
  ASSERT_FALSE(input::active()) << "only the recording activates";
  input::replay_stop();
  send(EventKind::Activate, 1);
  EXPECT_EQ(call(bi::getkey, {buf}), 1);
  // Key 0x2F under the Japanese layout is VK 0xC0, released when the recording deactivated. Caps
  // Lock's bit comes from "locks 1".
  EXPECT_EQ(bytes()[0xC0], 0) << "released on deactivation";
  EXPECT_EQ(bytes()[input::kVkCapital], 1);
  EXPECT_EQ(bytes()['A'], 0);
  EXPECT_EQ(call(bi::key_get, {}), static_cast<int8_t>(0x93));
  EXPECT_EQ(call(bi::getjoy, {0, buf}), 1);
  EXPECT_EQ(word(1), -1000);
  // Pad button 2 shows as bit 2, giving 4.
  EXPECT_EQ(word(2), 4);
  EXPECT_EQ(call(bi::getpoint, {buf}), 1);
  // The page point is the third and fourth numbers of "move 20 40 10 20".
  EXPECT_EQ(word(0), 10);
  EXPECT_EQ(word(2), -120);
}

}  // namespace
}  // namespace zav::test
