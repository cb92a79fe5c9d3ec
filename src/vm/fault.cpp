#include "fault.h"

#include <signal.h>

#include <atomic>
#include <cstring>

namespace zav::fault {
namespace {

// Initial-exec TLS: safe to read inside a signal handler.
__attribute__((tls_model("initial-exec"))) thread_local FaultGuard* t_guard = nullptr;

struct sigaction g_previous_segv, g_previous_bus;
std::atomic<uintptr_t> g_code_lo{0}, g_code_size{0};

bool in_code_range(const void* p) {
  uintptr_t u = reinterpret_cast<uintptr_t>(p), lo = g_code_lo.load(std::memory_order_relaxed);
  return lo && u - lo < g_code_size.load(std::memory_order_relaxed);
}

void pass_on(int sig, siginfo_t* info, void* uc) {
  const struct sigaction& prev = sig == SIGBUS ? g_previous_bus : g_previous_segv;
  if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
    prev.sa_sigaction(sig, info, uc);
    return;
  }
  if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
    return;
  }
  // Default action: returning re-runs the faulting access, which now kills us.
  signal(sig, SIG_DFL);
}

void on_fault(int sig, siginfo_t* info, void* uc) {
  FaultGuard* g = t_guard;
  if (g && (arena::contains(info->si_addr) || in_code_range(info->si_addr))) {
    t_guard = g->prev;
    g->addr = arena::contains(info->si_addr) ? arena::to_addr(info->si_addr) : 0;
    // SA_NODEFER left the signal unblocked, so a plain jump is enough.
    _longjmp(g->env, 1);
  }
  pass_on(sig, info, uc);
}

}  // namespace

void install_handler() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_fault;
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, &g_previous_segv);
  sigaction(SIGBUS, &sa, &g_previous_bus);
}

void set_code_range(const void* lo, size_t size) {
  g_code_size.store(size);
  g_code_lo.store(reinterpret_cast<uintptr_t>(lo));
}

void enter(FaultGuard* guard) {
  guard->prev = t_guard;
  guard->addr = 0;
  t_guard = guard;
}

void leave(FaultGuard* guard) { t_guard = guard->prev; }

}  // namespace zav::fault
