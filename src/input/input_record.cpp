/*
 * Writes the input events that reach the state to a text file and feeds such a file back later.
 * record_start opens the file and writes its header; apply then passes each event through
 * record_event, which stamps it with recording_time and formats it by the kKinds table.
 * parse_recording reads that format back with the same table. replay_start loads a whole file into
 * g_replay, and the pumps hand its events to apply in order, one activation at a time, with
 * g_replay_next marking the first event not yet applied.
 */
#include "input_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sstream>

#include "input_state.h"
#include "vm/clock.h"

namespace zav::input {
namespace {

using platform::EventKind;

// One row per recordable kind: its word in a recording and how many of the fields a, b, c, d, in
// that order, follow it.
struct Kind {
  EventKind kind;
  const char* name;
  int args;
};
// Argument order: a b c d of the event, except `move`: a b c d as well.
constexpr Kind kKinds[] = {
    {EventKind::KeyDown, "keydown", 1},    {EventKind::KeyUp, "keyup", 1},
    {EventKind::Char, "char", 1},          {EventKind::MouseMove, "move", 4},
    {EventKind::MouseDelta, "motion", 2},  {EventKind::MouseDown, "down", 2},
    {EventKind::MouseUp, "up", 1},         {EventKind::Wheel, "wheel", 1},
    {EventKind::Locks, "locks", 1},        {EventKind::Activate, "activate", 1},
    {EventKind::PadAdded, "pad-added", 1}, {EventKind::PadRemoved, "pad-removed", 1},
    {EventKind::PadAxis, "pad-axis", 3},   {EventKind::PadButton, "pad-button", 3},
};

// Linear search; a kind without a row gives nullptr, which format_event turns into an empty line
// that record_event skips.
const Kind* kind_of(EventKind k) {
  for (const Kind& d : kKinds)
    if (d.kind == k) return &d;
  return nullptr;
}

// Subtracted in unsigned arithmetic by recording_time, so the difference stays right even when the
// clock wraps past the base.
std::atomic<uint32_t> g_clock_base{0};

std::mutex g_record_lock;
int g_record_fd = -1;

std::mutex g_replay_lock;
std::vector<TimedEvent> g_replay;
size_t g_replay_next = 0;
// Read without the lock as a quick check only; the pumps recheck g_replay's size under
// g_replay_lock, so a replay stopped meanwhile finds nothing to apply.
std::atomic<bool> g_replaying{false};
std::atomic<ActivationHook> g_activation_hook{nullptr};

// True only when reading reached end of file (n == 0). The errno of a failed read is kept across
// close so the caller's strerror names it.
bool read_file(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  int err = errno;
  ::close(fd);
  errno = err;
  return n == 0;
}

// Accepts only a whole base-10 word within [lo, hi]: an empty word, trailing characters ("12x"
// leaves *end on 'x') and overflow reported through errno all fail.
bool parse_int(const std::string& word, int64_t lo, int64_t hi, int64_t& out) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(word.c_str(), &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

void start_recording_clock() { g_clock_base.store(script_clock()); }
uint32_t recording_time() { return script_clock() - g_clock_base.load(); }

std::string format_event(uint32_t time, const platform::Event& e) {
  const Kind* k = kind_of(e.kind);
  if (!k) return {};
  std::string line = std::to_string(time) + " " + k->name;
  const int32_t v[4] = {e.a, e.b, e.c, e.d};
  for (int i = 0; i < k->args; ++i) line += " " + std::to_string(v[i]);
  return line;
}

// Opens and truncates the file, then writes a header such as "zav-input 1 jp\n". A recording
// already running is replaced only after both steps succeed, so a failure leaves it as it was.
bool record_start(const std::string& path, Layout layout, std::string& error) {
  std::lock_guard lock(g_record_lock);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot write the input recording " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string head =
      std::string("zav-input 1 ") + (layout == Layout::Japanese ? "jp" : "us") + "\n";
  if (::write(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size())) {
    error = "cannot write the input recording " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (g_record_fd >= 0) ::close(g_record_fd);
  g_record_fd = fd;
  return true;
}

void record_stop() {
  std::lock_guard lock(g_record_lock);
  if (g_record_fd >= 0) ::close(g_record_fd);
  g_record_fd = -1;
}

// apply calls this before it changes the state, so replayed events are written too when a
// recording runs.
void record_event(const platform::Event& e) {
  std::lock_guard lock(g_record_lock);
  if (g_record_fd < 0) return;
  std::string line = format_event(recording_time(), e);
  if (line.empty()) return;
  line += '\n';
  // A line is small; a short write of a full disk loses the rest of it.
  if (::write(g_record_fd, line.data(), line.size()) < 0) {
    ::close(g_record_fd);
    // A failed write ends this recording; later events stop at the check above until record_start
    // opens a new file.
    g_record_fd = -1;
  }
}

// Line numbers count blank and comment lines too, so the number in `error` matches the file. Any
// failure empties `out`.
bool parse_recording(const std::string& text, std::vector<TimedEvent>& out, Layout& layout,
                     std::string& error) {
  out.clear();
  std::istringstream in(text);
  std::string line;
  int number = 0;
  bool header = false;
  uint32_t last = 0;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(number) + ": " + what;
    out.clear();
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    // w[0] is never empty, because >> yields only non-empty words.
    if (w.empty() || w[0][0] == '#') continue;
    if (!header) {
      if (w.size() != 3 || w[0] != "zav-input" || w[1] != "1" || (w[2] != "us" && w[2] != "jp"))
        return fail("expected the header \"zav-input 1 us\" or \"zav-input 1 jp\"");
      layout = w[2] == "jp" ? Layout::Japanese : Layout::Us;
      header = true;
      continue;
    }
    int64_t time = 0;
    if (!parse_int(w[0], 0, UINT32_MAX, time)) return fail("bad time \"" + w[0] + "\"");
    // Equal times pass, so several events may share one millisecond.
    if (time < last) return fail("time " + w[0] + " goes back");
    last = static_cast<uint32_t>(time);
    if (w.size() < 2) return fail("no event after the time");
    const Kind* k = nullptr;
    for (const Kind& d : kKinds)
      if (w[1] == d.name) k = &d;
    if (!k) return fail("unknown event \"" + w[1] + "\"");
    // The count must match exactly: "1400 move 10 20" fails, because move takes 4 numbers.
    if (static_cast<int>(w.size()) != 2 + k->args)
      return fail("\"" + w[1] + "\" takes " + std::to_string(k->args) + " number" +
                  (k->args == 1 ? "" : "s"));
    // Fields past the kind's count stay 0: "1250 keyup 4" gives a = 4 and b, c, d = 0.
    int32_t v[4] = {0, 0, 0, 0};
    for (int i = 0; i < k->args; ++i) {
      int64_t x = 0;
      if (!parse_int(w[2 + i], INT32_MIN, INT32_MAX, x))
        return fail("bad number \"" + w[2 + i] + "\"");
      v[i] = static_cast<int32_t>(x);
    }
    TimedEvent t;
    t.time = last;
    t.event.kind = k->kind;
    t.event.a = v[0];
    t.event.b = v[1];
    t.event.c = v[2];
    t.event.d = v[3];
    out.push_back(t);
  }
  if (!header) return fail("the recording is empty: expected the header \"zav-input 1 us\"");
  return true;
}

// The file is read and parsed before the lock is taken, so a missing or malformed file leaves a
// loaded replay untouched.
bool replay_start(const std::string& path, std::string& error) {
  std::string text;
  if (!read_file(path, text)) {
    error = "cannot read the input recording " + path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<TimedEvent> events;
  Layout layout = Layout::Us;
  std::string why;
  if (!parse_recording(text, events, layout, why)) {
    error = path + ": " + why;
    return false;
  }
  std::lock_guard lock(g_replay_lock);
  g_replay = std::move(events);
  g_replay_next = 0;
  // Keeps the configured device mode but takes the recording's keyboard layout.
  configure(device_mode() ? 1 : 0, layout);
  g_replaying.store(true);
  return true;
}

bool replaying() { return g_replaying.load(); }

// Applies due events up to the next activation, then applies that activation, releases the lock to
// call the hook, and starts over. It returns once the next event lies after `now` or none is left.
// Example: with events 100 keydown, 100 activate 0 and 150 keyup, and now = 120, it applies the
// key and the activation, calls hook(false), and stops before the keyup.
void replay_pump(uint32_t now) {
  if (!g_replaying.load()) return;
  for (;;) {
    bool active;
    {
      std::lock_guard lock(g_replay_lock);
      while (g_replay_next < g_replay.size() && g_replay[g_replay_next].time <= now &&
             g_replay[g_replay_next].event.kind != platform::EventKind::Activate)
        apply(g_replay[g_replay_next++].event);
      if (g_replay_next >= g_replay.size() || g_replay[g_replay_next].time > now) return;
      const platform::Event& e = g_replay[g_replay_next++].event;
      apply(e);
      active = e.a != 0;
    }
    // Outside the lock: the hook waits for the host thread, which pumps too.
    if (ActivationHook hook = g_activation_hook.load()) hook(active);
  }
}

// Pumps up to the time of the next activation, so a pause's events apply whatever their recorded
// time. With no activation left, `until` is UINT32_MAX and every remaining event is applied.
void replay_pump_paused() {
  if (!g_replaying.load()) return;
  uint32_t until = 0;
  {
    std::lock_guard lock(g_replay_lock);
    size_t i = g_replay_next;
    while (i < g_replay.size() && g_replay[i].event.kind != platform::EventKind::Activate) ++i;
    until = i < g_replay.size() ? g_replay[i].time : UINT32_MAX;
  }
  replay_pump(until);
  if (until != UINT32_MAX) return;
  // The recording ended inactive: nothing would ever resume the program.
  apply({platform::EventKind::Activate, 1, 0, {}});
  if (ActivationHook hook = g_activation_hook.load()) hook(true);
}

void set_replay_activation_hook(ActivationHook hook) { g_activation_hook.store(hook); }

void replay_pump() {
  if (g_replaying.load()) replay_pump(recording_time());
}

// Clears the events under the lock, so a pump that holds it finishes its batch first.
void replay_stop() {
  std::lock_guard lock(g_replay_lock);
  g_replaying.store(false);
  g_replay.clear();
  g_replay_next = 0;
}

}  // namespace zav::input
