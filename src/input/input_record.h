// Recording and replay of what scripts observe of input. A recording is
// text, one event per line with its script-clock time in milliseconds:
//
// Times count from the start of the main program and stand still while the
// program is paused, as the script clock does.
//
//   zav-input 1 us            header: format version, keyboard layout (us|jp)
//   # a comment
//   1200 keydown 4            key code (SDL scancode numbering)
//   1250 keyup 4
//   1300 char 97              one typed byte (cp932)
//   1400 move 10 20 5 10      client x y, page x y
//   1400 motion 3 -2          relative motion
//   1500 down 1 0             button bit, 1 for a double-click
//   1550 up 1
//   1600 wheel -120
//   1700 locks 2              lock keys on: 1 Caps, 2 Num, 4 Scroll
//   1800 activate 0
//   1900 pad-added 0          pad id
//   1900 pad-axis 0 0 -32768  pad id, axis (0 X, 1 Y), value
//   1900 pad-button 0 3 1     pad id, button, 1 down / 0 up
//   2000 pad-removed 0
//
// A replay feeds the events back at the same script-clock times: each input
// built-in first takes every event whose time has come, so a script that
// reads input at the same script times sees the same input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "key_tables.h"
#include "platform/events.h"

namespace zav::input {

// Times in a recording count from here: the script clock when the main
// program starts (the host calls it then).
void start_recording_clock();
// The script clock's time since then.
uint32_t recording_time();

// Starts writing events to `path` (host path); false with a message.
bool record_start(const std::string& path, Layout layout, std::string& error);
void record_stop();
// Writes `e` with the script clock's time when a recording runs.
void record_event(const platform::Event& e);

struct TimedEvent {
  uint32_t time = 0;
  platform::Event event;
};
// Reads a recording; false with "line N: what is wrong" in `error`.
bool parse_recording(const std::string& text, std::vector<TimedEvent>& out, Layout& layout,
                     std::string& error);
// One event as a recording line (without the newline).
std::string format_event(uint32_t time, const platform::Event& e);

// Loads `path` for replay; false with a message (the file's name and the
// line) when it cannot be read or is malformed. While a replay is loaded,
// the host no longer applies the devices' own input events.
bool replay_start(const std::string& path, std::string& error);
bool replaying();
// Applies every replayed event whose time is at most `now`.
void replay_pump(uint32_t now);
// Applies the events whose time has come (recording_time()).
void replay_pump();
void replay_stop();

// While the program is paused the script clock stands still, so a real
// recording holds the events of a pause at the pause's time; the events up
// to the next activation are taken whatever their time, so that a recording
// made by hand cannot keep the program paused for ever; a recording that
// ends inactive ends with the application active again.
void replay_pump_paused();

// A replayed activation does to the program what the window's own does
// (pause and resume); the host installs what that is. Called from whichever
// thread pumps, after the event reached the input state.
using ActivationHook = void (*)(bool active);
void set_replay_activation_hook(ActivationHook hook);

}  // namespace zav::input
