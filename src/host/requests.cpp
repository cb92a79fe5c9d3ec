/*
 * Lets other threads hand numbered work to one host thread and block until it answers. A sender
 * puts a `Pending` from its own stack on the queue, calls the wake hook and waits on `g_done`. The
 * host drains the queue in `serve_requests`, running each handler outside the lock and then
 * marking it done. `open_requests` must run on the host thread before any send is accepted.
 * `close_requests` answers 0 to everything queued.
 */
#include "requests.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zav::host {
namespace {

// The queue holds only a pointer to this record, which stays valid because its sender does not
// return until `done` is set.
struct Pending {
  int32_t number;
  int64_t wparam, lparam;
  int64_t result = 0;
  bool done = false;
};

std::atomic<RequestHandler> g_handlers[kRequestMax + 1];
std::mutex g_lock;
std::condition_variable g_done;    // senders wait here
std::condition_variable g_queued;  // a windowless host waits here
std::deque<Pending*> g_queue;
bool g_open = false;
decltype(std::this_thread::get_id()) g_host;
void (*g_wake)() = nullptr;

int64_t run_handler(int32_t number, int64_t wparam, int64_t lparam) {
  if (number < 1 || number > kRequestMax) return 0;
  RequestHandler h = g_handlers[number].load();
  return h ? h(number, wparam, lparam) : 0;
}

}  // namespace

void set_request_handler(int32_t number, RequestHandler handler) {
  if (number >= 1 && number <= kRequestMax) g_handlers[number].store(handler);
}

int64_t send_request(int32_t number, int64_t wparam, int64_t lparam) {
  Pending p{number, wparam, lparam};
  void (*wake)();
  {
    std::unique_lock lock(g_lock);
    if (!g_open) return 0;
    // On the host thread the handler runs at once, since a queued request would wait for the very
    // thread that serves it.
    if (std::this_thread::get_id() == g_host) {
      lock.unlock();
      return run_handler(number, wparam, lparam);
    }
    g_queue.push_back(&p);
    wake = g_wake;
  }
  g_queued.notify_one();
  if (wake) wake();
  std::unique_lock lock(g_lock);
  g_done.wait(lock, [&] { return p.done; });
  return p.result;
}

void open_requests(void (*wake)()) {
  std::lock_guard lock(g_lock);
  g_host = std::this_thread::get_id();
  g_wake = wake;
  g_open = true;
}

int serve_requests() {
  int served = 0;
  for (;;) {
    Pending* p;
    {
      std::lock_guard lock(g_lock);
      if (g_queue.empty()) break;
      p = g_queue.front();
      g_queue.pop_front();
    }
    // The lock is released here, so a handler may itself call `send_request` without deadlocking.
    int64_t result = run_handler(p->number, p->wparam, p->lparam);
    {
      std::lock_guard lock(g_lock);
      p->result = result;
      p->done = true;
    }
    // All waiters wake, because several senders share `g_done` and each checks only its own
    // `done`.
    g_done.notify_all();
    ++served;
  }
  return served;
}

bool wait_for_requests(int timeout_ms) {
  std::unique_lock lock(g_lock);
  return g_queued.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [] { return !g_queue.empty(); });
}

void close_requests() {
  {
    std::lock_guard lock(g_lock);
    g_open = false;
    g_wake = nullptr;
    // Every sender still waiting is released with the result 0.
    for (Pending* p : g_queue) {
      p->result = 0;
      p->done = true;
    }
    g_queue.clear();
  }
  g_done.notify_all();
}

}  // namespace zav::host
