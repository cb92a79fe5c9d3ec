// Work that script threads ask the host thread to do. A built-in whose work
// must happen on the window's thread (presenting the page, full screen, the
// cursor, the menu bar, the title and shape of the window, debug lines)
// sends a numbered request and waits for its result; the host serves the
// queue from its loop, and keeps serving while it stops the scripts, so a
// sender never waits forever. Sound, music, CD tracks, media and input need
// no request: their families call their own code, which is safe on any thread.
#pragma once

#include <cstdint>

namespace zav::host {

// The numbered requests (name, first number, last number).
#define ZAV_HOST_REQUESTS(X)                                             \
  X(StartProgram, 1, 1)   /* load a source and start it on a thread */   \
  X(DebugLine, 2, 2)      /* add a line to the debug window */           \
  X(MediaEvent, 50, 50)   /* a media file's picture to show */           \
  X(Cursor, 183, 185)     /* cur_set, cur_clip, cur_setpos */            \
  X(FullScreen, 190, 190) /* wparam 1: full screen, 0: window */         \
  X(Menu, 191, 193)       /* menu_ built-ins: build, draw, item state */ \
  X(Present, 194, 194)    /* update: show a rectangle of the page */     \
  X(WindowUtil, 195, 197) /* caption, setrgn, setdrag */                 \
  X(Activation, 198, 198) /* a replayed activation: wparam 1 active */   \
  X(HostInfo, 200, 200)   /* the record native libraries ask for */

enum Request : int32_t {
#define X(name, first, last) kReq##name = first, kReq##name##Last = last,
  ZAV_HOST_REQUESTS(X)
#undef X
};

constexpr int32_t kRequestMax = 200;

// Runs on the host thread; its result is what the sender gets.
using RequestHandler = int64_t (*)(int32_t number, int64_t wparam, int64_t lparam);

// Installs (or with nullptr removes) the handler of one number. A number
// without a handler, or outside 1-200, gets the result 0.
void set_request_handler(int32_t number, RequestHandler handler);

// Any thread: queues the request, wakes the host and waits for the result.
// On the host thread itself the handler runs at once. After close_requests()
// every send returns 0 at once.
int64_t send_request(int32_t number, int64_t wparam = 0, int64_t lparam = 0);

// ---- host side ----

// The calling thread becomes the host thread; sends are accepted again.
// `wake` (may be nullptr) is called from the sending thread after queuing,
// so the host's event loop notices.
void open_requests(void (*wake)());
// Serves every queued request; returns how many. Host thread only.
int serve_requests();
// For a host loop with no window: waits until a request is queued or
// `timeout_ms` has passed; true when one is waiting.
bool wait_for_requests(int timeout_ms);
// Answers 0 to everything queued and to every later send.
void close_requests();

}  // namespace zav::host
