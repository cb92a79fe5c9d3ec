#include "fault.h"

#include <signal.h>

#include <cstring>

namespace zav::fault {
namespace {

// Initial-exec TLS: safe to read inside a signal handler.
__attribute__((tls_model("initial-exec"))) thread_local FaultGuard* t_guard = nullptr;

struct sigaction g_previous_segv, g_previous_bus;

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
  if (g && arena::contains(info->si_addr)) {
    t_guard = g->prev;
    uint64_t offset = static_cast<uint8_t*>(info->si_addr) - arena::g_base;
    g->addr = static_cast<Addr>(offset);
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

void enter(FaultGuard* guard) {
  guard->prev = t_guard;
  guard->addr = 0;
  t_guard = guard;
}

void leave(FaultGuard* guard) { t_guard = guard->prev; }

}  // namespace zav::fault
