// The main window's behaviour, driven by made-up events with real script
// threads behind it.
#include "host/window_proc.h"

#include <atomic>
#include <thread>

#include "host/menu_host.h"
#include "host/requests.h"
#include "host_fixture.h"
#include "input/input_record.h"
#include "input/input_state.h"
#include "lib/menu_builtins.h"
#include "runtime_fixture.h"
#include "vm/clock.h"

namespace zav::test {
namespace {

using host::HostState;
using platform::Event;
using platform::EventKind;

// Stands in for the window side of the host. confirm_close counts each time it is asked and
// returns `answer`, so a test can play Cancel or OK. has_debug_window reports `debug_window`.
// toggle_debug_window and menu_changed only count their calls, and paint does nothing.
struct FakeWindow final : host::WindowSide {
  bool answer = true;
  int asked = 0;
  bool debug_window = false;
  int toggles = 0;
  bool confirm_close() override {
    ++asked;
    return answer;
  }
  bool has_debug_window() override { return debug_window; }
  void toggle_debug_window() override { ++toggles; }
  void paint() override {}
  void menu_changed() override { ++menu_changes; }
  int menu_changes = 0;
};

// Handler for kReqStartProgram, registered in SetUp. The last argument carries the address of a
// NUL-terminated path. The result is 1 when start_program returned a thread (>= 0) and 0 when it
// returned -1.
int64_t start_program_request(int32_t, int64_t, int64_t path) {
  return host::start_program(reinterpret_cast<const char*>(path)) >= 0;
}

class WindowProcTest : public RuntimeTest {
 protected:
  FakeWindow side;
  HostState h;

  // Each test starts with confirmation and global focus on, scripts flagged as running, and an
  // open request queue. Mouse buttons, click counters, wheel and input state are zeroed.
  // take_menu_command is called once to discard any command an earlier test left behind, since it
  // is read-and-clear.
  void SetUp() override {
    RuntimeTest::SetUp();
    h.side = &side;
    h.main_source = "main.c";
    g_settings.confirmation.store(1);
    g_settings.global_focus.store(1);
    g_running_flag.store(1);
    host::open_requests(nullptr);
    host::set_request_handler(host::kReqStartProgram, start_program_request);
    input::g_mouse.buttons.store(0);
    for (int i = 0; i < 3; ++i) input::g_mouse.clicks[i] = input::g_mouse.double_clicks[i] = 0;
    input::g_mouse.wheel.store(0);
    input::reset_state();
    menu::take_menu_command();
  }
  void TearDown() override {
    // A pause is lifted before the scripts are stopped. After that, the queue is closed and every
    // hook a test may have installed is cleared, so the next test finds none of them.
    if (h.paused) host::resume_program();
    host::stop_scripts();
    host::close_requests();
    host::set_request_handler(host::kReqStartProgram, nullptr);
    host::set_full_screen_switch(nullptr);
    host::set_source_check(nullptr);
    RuntimeTest::TearDown();
  }
  void send(EventKind kind, int32_t a = 0, int32_t b = 0, std::string text = {}) {
    // Hands the event straight to window_proc on this thread, as the window's event loop would, so
    // each effect can be checked as soon as the call returns.
    host::window_proc(h, Event{kind, a, b, std::move(text)});
  }
  // Waits until {OUT} word k reaches `value`.
  bool wait_word(int k, uint32_t value, int ms = 5000) {
    // Polls about once a millisecond for up to `ms` tries, about 5 s by default. The >= test means
    // a counter that has run past `value` also counts as reached.
    for (int i = 0; i < ms && out_word(k) < value; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return out_word(k) >= value;
  }
};

// Counts its starts in {OUT}, then counts loop rounds in {OUT}+4 forever.
constexpr const char* kCounter = R"(
    enter 0
    movl r1, {OUT}
    add r1, $1
    movl {OUT}, r1
  again:
    movl r1, {OUT}+4
    add r1, $1
    movl {OUT}+4, r1
    jmp again
)";

TEST_F(WindowProcTest, CloseAsksWhenConfirmationIsOn) {
  // With `answer` false the close is cancelled. Nothing is set to quit or closing, and the window
  // stays active.
  side.answer = false;
  send(EventKind::Close);
  EXPECT_EQ(side.asked, 1);
  EXPECT_FALSE(h.quit);  // Cancel keeps running
  EXPECT_FALSE(h.closing);
  EXPECT_TRUE(h.active.load());
  side.answer = true;
  send(EventKind::Close);  // and a later close asks again
  EXPECT_EQ(side.asked, 2);
  EXPECT_TRUE(h.quit);
}

TEST_F(WindowProcTest, CloseWithoutConfirmationDoesNotAsk) {
  // With confirmation off, the close command quits without calling confirm_close. It is also
  // stored as the last menu command.
  g_settings.confirmation.store(0);
  send(EventKind::Command, host::kCmdClose);
  EXPECT_EQ(side.asked, 0);
  EXPECT_TRUE(h.quit);
  EXPECT_EQ(menu::take_menu_command(), host::kCmdClose);
  EXPECT_EQ(menu::take_menu_command(), 0);  // read and cleared
}

TEST_F(WindowProcTest, RestartStartsTheMainProgramAgain) {
  programs["main.c"] = kCounter;
  ASSERT_GE(host::start_program("main.c"), 0);
  ASSERT_TRUE(wait_word(0, 1));
  // Word 0 counts starts of kCounter, so reaching 2 proves the program was started again rather
  // than left running.
  send(EventKind::Command, host::kCmdRestart);
  ASSERT_TRUE(wait_word(0, 2));
  EXPECT_EQ(live_thread_count(), 1);  // the old thread is gone
  EXPECT_EQ(menu::take_menu_command(), host::kCmdRestart);
}

TEST_F(WindowProcTest, ReloadStartsTheProgramAfreshInDebugModeOnly) {
  programs["main.c"] = kCounter;
  ASSERT_GE(host::start_program("main.c"), 0);
  ASSERT_TRUE(wait_word(0, 1));
  g_settings.debug_mode.store(0);
  // With debug_mode 0, Reload does nothing. The loop counter in word 1 keeps climbing while the
  // start count in word 0 stays at 1.
  send(EventKind::Reload);
  const uint32_t rounds = out_word(1);
  EXPECT_TRUE(wait_word(1, rounds + 1000)) << "the program runs on";
  EXPECT_EQ(out_word(0), 1u) << "no reload without DebugMode";

  g_settings.debug_mode.store(1);
  send(EventKind::Reload);
  EXPECT_TRUE(wait_word(0, 2));
  EXPECT_EQ(live_thread_count(), 1);  // the old thread is gone
  // A program that no longer loads leaves nothing running; the next reload
  // tries again.
  programs.erase("main.c");
  // With main.c gone, reload returns false and kills the old thread without starting a new one.
  // Putting the source back lets the next reload start it, which takes the start count to 3.
  EXPECT_FALSE(host::reload(h));
  EXPECT_EQ(live_thread_count(), 0);
  programs["main.c"] = kCounter;
  EXPECT_TRUE(host::reload(h));
  EXPECT_TRUE(wait_word(0, 3));
  // SetUp here never sets debug_mode, so the test puts it back to 0 itself.
  g_settings.debug_mode.store(0);
}

TEST_F(WindowProcTest, MissingMainProgramLeavesNothingRunning) {
  // A missing file and an empty path both fail with -1 and start no thread.
  EXPECT_EQ(host::start_program("main.c"), -1);
  EXPECT_EQ(host::start_program(""), -1);
  EXPECT_EQ(live_thread_count(), 0);
}

TEST_F(WindowProcTest, DeactivationPausesScriptsAndClockWithoutGlobalFocus) {
  // Global focus off is what makes deactivation pause anything.
  g_settings.global_focus.store(0);
  programs["main.c"] = kCounter;
  ASSERT_GE(host::start_program("main.c"), 0);
  ASSERT_TRUE(wait_word(1, 1000));
  send(EventKind::Activate, 0);
  EXPECT_FALSE(h.active.load());
  EXPECT_TRUE(h.paused);
  EXPECT_EQ(g_running_flag.load(), 0);
  // The 20 ms lets a script slice that was already running finish. After that, 40 ms with no
  // change in either the loop counter or script_clock shows both scripts and clock are stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a slice in flight ends
  uint32_t rounds = out_word(1);
  uint32_t clock = script_clock();
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(out_word(1), rounds);
  EXPECT_EQ(script_clock(), clock);
  send(EventKind::Activate, 1);
  EXPECT_FALSE(h.paused);
  EXPECT_EQ(g_running_flag.load(), 1);
  EXPECT_TRUE(wait_word(1, rounds + 1000));
  // Gives the resumed clock time to move past the value it held while paused.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(script_clock(), clock);
}

TEST_F(WindowProcTest, GlobalFocusKeepsRunningWhileInactive) {
  // SetUp leaves global focus on, so losing activation only marks the window inactive. Nothing
  // pauses and the running flag stays 1.
  send(EventKind::Activate, 0);
  EXPECT_FALSE(h.active.load());
  EXPECT_FALSE(h.paused);
  EXPECT_EQ(g_running_flag.load(), 1);
}

// A replayed `activate` goes the way of the window's own: scripts, clock
// and input stop and start again.
class ReplayedActivationTest : public WindowProcTest {
 protected:
  ScratchDir dir;
  // Global focus is turned off so that replayed deactivations do pause. The replay's activation
  // events are routed to this HostState.
  void SetUp() override {
    WindowProcTest::SetUp();
    g_settings.global_focus.store(0);
    host::install_replay_activation(&h);
  }
  void TearDown() override {
    // Replay is stopped before its activation target is removed, and that happens before the base
    // TearDown resumes and stops the scripts.
    input::replay_stop();
    host::install_replay_activation(nullptr);
    WindowProcTest::TearDown();
  }
  void replay(const std::string& events) {
    std::string error;
    // Each event line begins with its time. replay_pump(t) takes the events whose time has come:
    // pumping to 15 takes the event at 10 but not the one at 20.
    ASSERT_TRUE(input::replay_start(dir.write("input.txt", "zav-input 1 us\n" + events), error))
        << error;
  }
  // The counter stands still: nothing runs.
  void expect_frozen() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a slice in flight ends
    uint32_t rounds = out_word(1), clock = script_clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(out_word(1), rounds);
    EXPECT_EQ(script_clock(), clock);
  }
};

TEST_F(ReplayedActivationTest, PumpedOnTheHostThreadPausesAndResumes) {
  replay("10 activate 0\n20 activate 1\n");
  programs["main.c"] = kCounter;
  ASSERT_GE(host::start_program("main.c"), 0);
  ASSERT_TRUE(wait_word(1, 1000));
  // Time 15 takes only `activate 0`. The host pauses and both the window and input go inactive.
  input::replay_pump(15);
  EXPECT_TRUE(h.paused);
  EXPECT_FALSE(h.active.load());
  EXPECT_FALSE(input::active());
  EXPECT_EQ(g_running_flag.load(), 0);
  expect_frozen();
  uint32_t rounds = out_word(1);
  // Time 25 takes `activate 1`, which undoes every part of the pause.
  input::replay_pump(25);
  EXPECT_FALSE(h.paused);
  EXPECT_TRUE(h.active.load());
  EXPECT_TRUE(input::active());
  EXPECT_EQ(g_running_flag.load(), 1);
  EXPECT_TRUE(wait_word(1, rounds + 1000));
}

TEST_F(ReplayedActivationTest, ARecordingThatEndsInactiveDoesNotPauseForEver) {
  replay("10 activate 0\n20 keydown 4\n");
  input::replay_pump(10);
  ASSERT_TRUE(h.paused);
  // The recording never reactivates. replay_pump_paused, called while paused, still ends the pause
  // and reactivates window and input.
  input::replay_pump_paused();
  EXPECT_FALSE(h.paused);
  EXPECT_TRUE(h.active.load());
  EXPECT_TRUE(input::active());
}

TEST_F(ReplayedActivationTest, TheWindowsOwnActivationGivesWayToTheRecording) {
  replay("10 activate 0\n");
  // While a replay is installed, the window's own deactivation changes nothing. Only the recorded
  // one at 10 pauses, and the window's later reactivation does not lift that pause.
  send(EventKind::Activate, 0);
  EXPECT_FALSE(h.paused);
  EXPECT_TRUE(h.active.load());
  input::replay_pump(10);
  EXPECT_TRUE(h.paused);
  send(EventKind::Activate, 1);
  EXPECT_TRUE(h.paused);
}

// Reads typed text (which pumps the replay) in a loop, counting rounds.
constexpr const char* kReader = R"(
    enter 0
  again:
    call key_get_
    movl r1, {OUT}+4
    add r1, $1
    movl {OUT}+4, r1
    jmp again
)";

TEST_F(ReplayedActivationTest, PumpedByAScriptThePauseIsDoneOnTheHostThread) {
  // Time 0 makes the first pump, done inside the script's key_get, take the deactivation.
  replay("0 activate 0\n");
  programs["main.c"] = kReader;
  ASSERT_GE(host::start_program("main.c"), 0);
  // The script's pump waits for the host thread: this one.
  for (int i = 0; i < 5000 && !h.paused; ++i) {
    host::serve_requests();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(h.paused);
  EXPECT_FALSE(h.active.load());
  expect_frozen();
}

TEST_F(ReplayedActivationTest, WhilePausedTheNextActivationIsTakenWhateverItsTime) {
  // Made by hand: the resume lies after the pause in script time, which
  // stands still while paused.
  replay("10 activate 0\n20 keydown 4\n5000 activate 1\n6000 keydown 5\n");
  // Time 10 pauses. replay_pump_paused then takes `activate 1` even though its time is 5000. The
  // keydown at 6000 stays queued until the clock is pumped that far.
  input::replay_pump(10);
  ASSERT_TRUE(h.paused);
  input::replay_pump_paused();
  EXPECT_FALSE(h.paused);
  EXPECT_TRUE(h.active.load());
  uint8_t keys[256];
  input::key_states(keys);
  EXPECT_EQ(keys[66], 0);  // B's time has not come
  input::replay_pump(6000);
  input::key_states(keys);
  // The key's state byte has its 0x80 bit set once the keydown at 6000 is taken.
  EXPECT_NE(keys[66] & 0x80, 0);
}

TEST_F(WindowProcTest, TypedTextKeepsTheLatest511Bytes) {
  // 600 bytes with values i & 0xFF go in, and only the newest 511 are kept. The first byte left is
  // the one sent at i = 89 (600 - 511), and the last is 599 & 0xFF = 87.
  for (int i = 0; i < 600; ++i) send(EventKind::Char, i & 0xFF);
  EXPECT_EQ(input::typed_count(), 511);
  uint8_t c;
  ASSERT_TRUE(input::typed_get(c));
  EXPECT_EQ(c, (600 - 511) & 0xFF);
  int n = 1;
  uint8_t last = c;
  while (input::typed_get(c)) {
    last = c;
    ++n;
  }
  EXPECT_EQ(n, 511);
  EXPECT_EQ(last, 599 & 0xFF);
}

TEST_F(WindowProcTest, MouseButtonsClicksAndWheel) {
  using input::g_mouse;
  // The second event argument marks a double-click. A press with it set counts as both a click and
  // a double-click. Left is pressed twice, once as a double, so clicks[0] is 2 and
  // double_clicks[0] is 1. The middle button's single double-press gives 1 and 1.
  send(EventKind::MouseDown, input::kButtonLeft, 0);
  send(EventKind::MouseUp, input::kButtonLeft);
  send(EventKind::MouseDown, input::kButtonLeft, 1);  // the double-click
  send(EventKind::MouseDown, input::kButtonRight, 0);
  EXPECT_EQ(g_mouse.buttons.load(), input::kButtonLeft | input::kButtonRight);
  send(EventKind::MouseUp, input::kButtonLeft);
  send(EventKind::MouseDown, input::kButtonMiddle, 1);
  EXPECT_EQ(g_mouse.buttons.load(), input::kButtonRight | input::kButtonMiddle);
  EXPECT_EQ(g_mouse.clicks[0].load(), 2);
  EXPECT_EQ(g_mouse.double_clicks[0].load(), 1);
  EXPECT_EQ(g_mouse.clicks[1].load(), 1);
  EXPECT_EQ(g_mouse.double_clicks[1].load(), 0);
  EXPECT_EQ(g_mouse.clicks[2].load(), 1);
  EXPECT_EQ(g_mouse.double_clicks[2].load(), 1);
  // Wheel deltas add up: 120 + (-360) = -240.
  send(EventKind::Wheel, 120);
  send(EventKind::Wheel, -360);
  EXPECT_EQ(g_mouse.wheel.load(), -240);
}

TEST_F(WindowProcTest, F8TogglesTheDebugWindowOnlyWhenItExists) {
  // With no debug window, F8 is ignored. Once one exists, F8 toggles it and an ordinary key (4)
  // does not.
  send(EventKind::KeyDown, platform::kKeyF8);
  EXPECT_EQ(side.toggles, 0);
  side.debug_window = true;
  send(EventKind::KeyDown, platform::kKeyF8);
  send(EventKind::KeyDown, 4);  // A
  EXPECT_EQ(side.toggles, 1);
}

// The switch hook is a lambda without captures, so it reports the running flag it saw through this
// global. It holds -1 until the hook runs.
std::atomic<int32_t> g_running_during_switch{-1};

TEST_F(WindowProcTest, FullScreenSwitchPausesAroundTheDisplay) {
  // No switch is installed yet, so the full-screen command leaves the mode as it was.
  send(EventKind::Command, host::kCmdFullScreen);  // no display yet: nothing changes
  EXPECT_FALSE(h.full_screen.load());
  host::set_full_screen_switch([](int32_t) -> int32_t {
    g_running_during_switch.store(g_running_flag.load());
    return 1;
  });
  // Alt+Enter arrives as a system key release of Return. The running flag is 0 inside the switch
  // and back at 1 afterwards, which shows scripts are paused around the display change.
  send(EventKind::SysKeyUp, platform::kKeyReturn);  // Alt+Enter
  EXPECT_TRUE(h.full_screen.load());
  EXPECT_EQ(g_running_during_switch.load(), 0);
  EXPECT_EQ(g_running_flag.load(), 1);
  send(EventKind::Command, host::kCmdFullScreen);  // already there
  EXPECT_TRUE(h.full_screen.load());
  send(EventKind::Command, host::kCmdWindowed);
  EXPECT_FALSE(h.full_screen.load());
}

// Each call to the source-check hook appends (path, listing, echo) here.
std::vector<std::tuple<std::string, bool, bool>> g_checked;

TEST_F(WindowProcTest, DroppedSourcesAreCheckedInDebugMode) {
  g_checked.clear();
  host::set_source_check([](const std::string& path, bool listing, bool echo) {
    g_checked.emplace_back(path, listing, echo);
    return 0;
  });
  // Outside debug mode a dropped file is not checked.
  send(EventKind::DropBegin);
  send(EventKind::DropFile, 0, 0, "/tmp/a.c");
  EXPECT_TRUE(g_checked.empty());  // only in debug mode
  g_settings.debug_mode.store(1);
  programs["main.c"] = kCounter;
  ASSERT_GE(host::start_program("main.c"), 0);
  send(EventKind::DropBegin);
  // The two event numbers become the listing and echo flags. Only .c files are checked, in either
  // letter case, so notes.txt is skipped. The drop also stopped the running program.
  send(EventKind::DropFile, 1, 1, "/tmp/a.C");
  send(EventKind::DropFile, 1, 0, "/tmp/notes.txt");
  send(EventKind::DropFile, 0, 1, "/tmp/b.c");
  EXPECT_EQ(live_thread_count(), 0);  // the drop stopped the scripts
  ASSERT_EQ(g_checked.size(), 2u);
  EXPECT_EQ(g_checked[0], std::make_tuple(std::string("/tmp/a.C"), true, true));
  EXPECT_EQ(g_checked[1], std::make_tuple(std::string("/tmp/b.c"), false, false));
}

// ---- the menu bar ----

menu::MenuItem menu_item(int32_t id, std::string text, menu::MenuItems children = {}) {
  // Builds a menu entry. The fields not set here keep whatever defaults MenuItem gives them.
  menu::MenuItem it;
  it.id = id;
  it.text = std::move(text);
  it.children = std::move(children);
  return it;
}

// "Game" [Quit 40001, Window 40003, Full screen 40004]; 6 pixels a byte, bar 18 high.
menu::MenuItems game_menu() {
  return {menu_item(1, "Game",
                    {menu_item(host::kCmdClose, "Quit"), menu_item(host::kCmdWindowed, "Window"),
                     menu_item(host::kCmdFullScreen, "Full screen")})};
}

// Measures text at 6 pixels per byte, so layout does not depend on a font. "Quit" measures 24.
int fixed_width(const std::string& s) { return static_cast<int>(s.size()) * 6; }

class MenuHostTest : public WindowProcTest {
 protected:
  void SetUp() override {
    // Menu on with auto-hide off. attach_menu puts the placeholder bar on h, and menu requests are
    // routed to h.
    WindowProcTest::SetUp();
    h.config.menu = 1;
    h.config.auto_hide_menu = 0;  // as the configuration leaves it without `Draw`
    host::attach_menu(h);
    h.menu.metrics = {12, fixed_width};
    host::install_menu_requests(&h);
  }
  void TearDown() override {
    // Menu requests are detached before the base TearDown closes the queue.
    host::install_menu_requests(nullptr);
    WindowProcTest::TearDown();
  }
  // Clicks the bar's first item and releases over row `row` of its pop-up,
  // as the window would, handing a chosen command to the window logic.
  int32_t choose(int row) {
    // Presses at (2, 2) on a 640×498 window to open the bar's first item, then releases over the
    // chosen pop-up row. A non-zero command is then sent as a Command event, as the window would.
    // The result is 0 when no pop-up opened or the row gives no command.
    menu::menu_mouse_down(h.menu, 640, 498, 2, 2);
    auto popups = menu::layout_menu_popups(h.menu, 640, 498);
    if (popups.empty()) return 0;
    menu::MenuRect r = popups[0].rows[row];
    menu::MenuResult res = menu::menu_mouse_up(h.menu, 640, 498, r.x + 2, r.y + 2);
    if (res.command) send(EventKind::Command, res.command);
    return res.command;
  }
  void build(menu::MenuItems items) {
    // Sends the address of `items`, a local of this frame. The request is sent from the host
    // thread, so the handler runs at once and the pointer is still valid while it does. The
    // handler answers 1.
    EXPECT_EQ(host::send_request(host::kReqMenuBuild, 0, reinterpret_cast<int64_t>(&items)), 1);
  }
};

TEST_F(MenuHostTest, PlaceholderBarUntilAScriptBuildsOne) {
  EXPECT_TRUE(h.menu.present);
  EXPECT_TRUE(h.menu.shown);
  ASSERT_EQ(h.menu.items.size(), 1u);
  EXPECT_EQ(h.menu.items[0].id, menu::kPlaceholderMenuId);

  build(game_menu());
  EXPECT_EQ(side.menu_changes, 1);  // resized and drawn again
  EXPECT_EQ(h.menu.items[0].text, "Game");
  EXPECT_EQ(host::send_request(host::kReqMenuDraw), 1);
  EXPECT_EQ(side.menu_changes, 2);

  // Each change goes by address and answers 1 on success. Enable clears `enabled` on Quit and
  // Check sets `checked` on Window. Radio checks Full screen and unchecks Window, the other entry
  // in the range its last two fields give.
  host::MenuItemChange off{host::MenuChangeKind::Enable, host::kCmdClose, 0};
  EXPECT_EQ(host::send_request(host::kReqMenuItem, 0, reinterpret_cast<int64_t>(&off)), 1);
  EXPECT_FALSE(menu::find_menu_item(h.menu.items, host::kCmdClose)->enabled);
  host::MenuItemChange check{host::MenuChangeKind::Check, host::kCmdWindowed, 1};
  EXPECT_EQ(host::send_request(host::kReqMenuItem, 0, reinterpret_cast<int64_t>(&check)), 1);
  EXPECT_TRUE(menu::find_menu_item(h.menu.items, host::kCmdWindowed)->checked);
  host::MenuItemChange radio{host::MenuChangeKind::Radio, host::kCmdFullScreen, 0,
                             host::kCmdWindowed, host::kCmdFullScreen};
  EXPECT_EQ(host::send_request(host::kReqMenuItem, 0, reinterpret_cast<int64_t>(&radio)), 1);
  EXPECT_FALSE(menu::find_menu_item(h.menu.items, host::kCmdWindowed)->checked);
  EXPECT_TRUE(menu::find_menu_item(h.menu.items, host::kCmdFullScreen)->checked);
  // An id that is in no menu answers 0.
  host::MenuItemChange missing{host::MenuChangeKind::Check, 99, 1};
  EXPECT_EQ(host::send_request(host::kReqMenuItem, 0, reinterpret_cast<int64_t>(&missing)), 0);
}

TEST_F(MenuHostTest, AWindowWithoutAMenuShowsNoBuiltMenu) {
  // With the menu off, attaching again leaves no bar. A build then stores no items, a draw answers
  // 0, and menu_changed is never called.
  h.config.menu = 0;
  host::attach_menu(h);
  build(game_menu());
  EXPECT_FALSE(h.menu.present);
  EXPECT_TRUE(h.menu.items.empty());
  EXPECT_EQ(host::send_request(host::kReqMenuDraw), 0);
  EXPECT_EQ(side.menu_changes, 0);
}

TEST_F(MenuHostTest, AChosenItemIsTheLastCommandAndActsOnTheWindow) {
  build(game_menu());
  host::set_full_screen_switch([](int32_t) -> int32_t { return 1; });
  // Row 2 is Full screen. Choosing it switches the display and records the command, which
  // take_menu_command returns only once.
  EXPECT_EQ(choose(2), host::kCmdFullScreen);
  EXPECT_TRUE(h.full_screen.load());
  EXPECT_EQ(menu::take_menu_command(), host::kCmdFullScreen);
  EXPECT_EQ(menu::take_menu_command(), 0);  // read once

  // Opening the menu again marks the mode in use.
  menu::menu_mouse_down(h.menu, 640, 498, 2, 2);
  EXPECT_TRUE(menu::find_menu_item(h.menu.items, host::kCmdFullScreen)->checked);
  EXPECT_FALSE(menu::find_menu_item(h.menu.items, host::kCmdWindowed)->checked);
  menu::menu_close(h.menu);

  // A disabled row fires nothing and leaves its pop-up open. After it is re-enabled and
  // confirmation is off, Quit ends the run at once.
  menu::set_menu_enabled(h.menu.items, host::kCmdClose, false);
  EXPECT_EQ(choose(0), 0);  // disabled: nothing fires and the menu stays open
  EXPECT_EQ(menu::take_menu_command(), 0);
  EXPECT_FALSE(h.menu.open.empty());
  menu::menu_close(h.menu);
  menu::set_menu_enabled(h.menu.items, host::kCmdClose, true);
  g_settings.confirmation.store(0);
  EXPECT_EQ(choose(0), host::kCmdClose);
  EXPECT_TRUE(h.quit);
  EXPECT_EQ(menu::take_menu_command(), host::kCmdClose);
}

TEST_F(MenuHostTest, FullScreenHidesTheMenuUntilTheCursorReachesTheTop) {
  h.config.auto_hide_menu = 1;
  build(game_menu());
  // With no switch installed, the switch fails and the windowed menu stays visible.
  send(EventKind::SysKeyUp, platform::kKeyReturn);  // no display: the switch fails
  EXPECT_TRUE(h.menu.shown);                        // and the window keeps its menu
  EXPECT_FALSE(h.menu.full_screen);

  host::set_full_screen_switch([](int32_t) -> int32_t { return 1; });
  send(EventKind::SysKeyUp, platform::kKeyReturn);
  EXPECT_TRUE(h.menu.full_screen);
  EXPECT_FALSE(h.menu.shown);
  int changes = side.menu_changes;
  // Once full screen hides the bar, only the top row (y = 0) brings it back. A y inside the bar
  // keeps it up, and a y further down hides it again. Each time it appears, menu_changed is called
  // once.
  send(EventKind::MouseMove, 100, 5);
  EXPECT_FALSE(h.menu.shown);
  send(EventKind::MouseMove, 100, 0);  // the top row
  EXPECT_TRUE(h.menu.shown);
  EXPECT_EQ(side.menu_changes, changes + 1);
  send(EventKind::MouseMove, 100, 10);  // over the bar
  EXPECT_TRUE(h.menu.shown);
  send(EventKind::MouseMove, 100, 200);
  EXPECT_FALSE(h.menu.shown);

  // A menu rebuilt while hidden stays hidden until F10 or the top row shows it. Going back to
  // windowed mode shows it, and moving the mouse there never hides it.
  build(game_menu());  // replaced while hidden: it waits
  EXPECT_FALSE(h.menu.shown);
  send(EventKind::KeyDown, platform::kKeyF10);  // the menu key shows it
  EXPECT_TRUE(h.menu.shown);
  send(EventKind::MouseMove, 100, 200);
  send(EventKind::SysKeyUp, platform::kKeyReturn);  // back in a window: the menu returns
  EXPECT_FALSE(h.menu.full_screen);
  EXPECT_TRUE(h.menu.shown);
  send(EventKind::MouseMove, 100, 200);  // a window never hides it
  EXPECT_TRUE(h.menu.shown);
}

TEST_F(MenuHostTest, WithoutAutoHideFullScreenKeepsTheMenu) {
  // With auto-hide off, full screen still records the mode, but the bar stays visible wherever the
  // mouse goes.
  h.config.auto_hide_menu = 0;
  host::set_full_screen_switch([](int32_t) -> int32_t { return 1; });
  send(EventKind::SysKeyUp, platform::kKeyReturn);
  EXPECT_TRUE(h.menu.full_screen);
  EXPECT_TRUE(h.menu.shown);
  send(EventKind::MouseMove, 100, 200);
  EXPECT_TRUE(h.menu.shown);
}

// The menu built-ins through the host's requests: the script's table
// becomes the window's bar, marks follow, and a chosen item reaches menu_get.
TEST_F(MenuHostTest, TheMenuBuiltinsBuildTheBarAndReadItsCommands) {
  std::vector<Addr> blocks;
  // Lays words out in a zeroed 64-byte arena block, the way a script passes arguments, so it holds
  // at most 16 words. Every block, text blocks included, is recorded and freed at the end.
  auto words = [&](std::vector<uint32_t> w) {
    Addr a = arena::alloc_zeroed(64);
    if (!w.empty()) std::memcpy(arena::host(a), w.data(), 4 * w.size());
    blocks.push_back(a);
    return a;
  };
  auto text = [&](const std::string& t) {
    Addr a = arena::alloc_zeroed(static_cast<uint32_t>(t.size()) + 1);
    std::memcpy(arena::host(a), t.c_str(), t.size() + 1);
    blocks.push_back(a);
    return a;
  };
  auto add = [&](int32_t parent, int32_t id, const std::string& t, int32_t group) {
    // Argument layout is parent, id, address of the text, group. Easy and Hard share group 1,
    // which makes them a radio pair.
    return bi::menu_add(words({uint32_t(parent), uint32_t(id), text(t), uint32_t(group)}));
  };
  bi::menu_init(words({}));
  EXPECT_EQ(add(0, 100, "Game", 0), 1);
  EXPECT_EQ(add(100, host::kCmdClose, "Quit", 0), 1);
  EXPECT_EQ(add(100, 5, "Easy", 1), 1);
  EXPECT_EQ(add(100, 6, "Hard", 1), 1);
  EXPECT_EQ(bi::menu_build(words({})), 1);
  ASSERT_EQ(h.menu.items.size(), 1u);
  ASSERT_EQ(h.menu.items[0].children.size(), 3u);
  EXPECT_EQ(h.menu.items[0].children[2].group, 1);
  EXPECT_EQ(side.menu_changes, 1);

  // Radio on 6 checks Hard and unchecks Easy. Disabling Quit uses the words (id, 0).
  EXPECT_EQ(bi::menu_radio(words({6})), 1);
  EXPECT_TRUE(menu::find_menu_item(h.menu.items, 6)->checked);
  EXPECT_FALSE(menu::find_menu_item(h.menu.items, 5)->checked);
  EXPECT_EQ(bi::menu_enable(words({uint32_t(host::kCmdClose), 0})), 1);
  EXPECT_FALSE(menu::find_menu_item(h.menu.items, host::kCmdClose)->enabled);
  EXPECT_EQ(bi::menu_draw(words({})), 1);

  // Row 0 is the greyed Quit, so nothing fires. Row 1 is Easy, whose id 5 menu_get returns once
  // and then reads as 0.
  EXPECT_EQ(choose(0), 0);  // Quit is greyed: its pop-up stays open
  menu::menu_close(h.menu);
  EXPECT_EQ(choose(1), 5);
  EXPECT_EQ(bi::menu_get(words({})), 5);
  EXPECT_EQ(bi::menu_get(words({})), 0);
  bi::menu_init(words({}));
  for (Addr a : blocks) arena::free(a);
}

}  // namespace
}  // namespace zav::test
