#include "fault.h"

#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <cstring>
#include <type_traits>

#include "interp.h"

namespace zav::fault {
namespace {

// Initial-exec TLS: safe to read inside a signal handler.
__attribute__((tls_model("initial-exec"))) thread_local FaultGuard* t_guard = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local BuiltinNet* t_net = nullptr;

struct sigaction g_previous_segv, g_previous_bus;
std::atomic<uintptr_t> g_code_lo{0}, g_code_size{0};
std::atomic<uint64_t> g_net_catches{0};
std::atomic<uintptr_t (*)(uintptr_t, bool)> g_wrap_finder{nullptr};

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

// The page of the reservation `p` lies in (past 4 GiB too).
uint32_t page_of(const void* p) {
  return static_cast<uint32_t>((static_cast<const uint8_t*>(p) - arena::g_base) / arena::kPageSize);
}

constexpr uint32_t kCommittedRetries = 1000;

// Serves a fault at `page` inside the net; false when it cannot.
bool catch_in_net(BuiltinNet* n, uint32_t page) {
  if (n->count == BuiltinNet::kPages) {  // full: the oldest page goes back first
    arena::return_scratch_page(n->pages[n->first]);
    n->first = (n->first + 1) % BuiltinNet::kPages;
    --n->count;
  }
  switch (arena::lend_scratch_page(page)) {
    case arena::Lend::kLent: n->pages[(n->first + n->count++) % BuiltinNet::kPages] = page; break;
    case arena::Lend::kAlreadyLent:  // another thread's net lent it: the access now succeeds
      break;
    case arena::Lend::kCommitted:
      // Committed since the fault was raised: the access succeeds when run
      // again (a page freed and committed again meanwhile may fault once
      // more). A page that keeps faulting while committed is protected some
      // other way, which no scratch page can mend.
      if (n->committed_fault != page) {
        n->committed_fault = page;
        n->committed_retries = 0;
      }
      return ++n->committed_retries < kCommittedRetries;
    case arena::Lend::kFailed: return false;
  }
  n->committed_fault = ~0u;
  ++n->faults;
  g_net_catches.fetch_add(1, std::memory_order_relaxed);
  g_stop_flag.store(1, std::memory_order_relaxed);
  return true;
}

void on_fault(int sig, siginfo_t* info, void* uc) {
  FaultGuard* g = t_guard;
  BuiltinNet* n = t_net;
  if (n && g == n->outer) {  // inside a built-in handler: never jump out of it
    if (arena::contains(info->si_addr) && catch_in_net(n, page_of(info->si_addr))) return;
    pass_on(sig, info, uc);
    return;
  }
#if defined(__x86_64__) || defined(__aarch64__)
  // An access of translated code whose 64-bit address left the reservation:
  // the script's 32-bit sum wrapped. The translator keeps the way back to
  // the interpreter of each such access (see x64::Translator::wrapped_access),
  // which one that faults inside the arena takes too when it left stores
  // owed: the interpreter then faults there with memory whole.
  auto* find = g_wrap_finder.load(std::memory_order_relaxed);
  bool guard = arena::in_guard(info->si_addr);
  if (g && find && (guard || arena::contains(info->si_addr))) {
#if defined(__x86_64__)
    greg_t& pc = static_cast<ucontext_t*>(uc)->uc_mcontext.gregs[REG_RIP];
#else
    auto& pc = static_cast<ucontext_t*>(uc)->uc_mcontext.pc;
#endif
    auto at = static_cast<uintptr_t>(pc);
    if (uintptr_t resume = in_code_range(reinterpret_cast<const void*>(at)) ? find(at, guard) : 0) {
      pc = static_cast<std::remove_reference_t<decltype(pc)>>(resume);
      return;
    }
  }
#endif
  if (g && (arena::contains(info->si_addr) || in_code_range(info->si_addr))) {
    t_guard = g->prev;
    g->addr = arena::contains(info->si_addr) ? arena::to_addr(info->si_addr) : 0;
#if defined(__x86_64__)
    const greg_t* regs = static_cast<ucontext_t*>(uc)->uc_mcontext.gregs;
    g->host_pc = static_cast<uintptr_t>(regs[REG_RIP]);
    for (int i = 0; i < 8; ++i) g->host_r8[i] = static_cast<uint32_t>(regs[REG_R8 + i]);
#elif defined(__aarch64__)
    const mcontext_t& mc = static_cast<ucontext_t*>(uc)->uc_mcontext;
    g->host_pc = static_cast<uintptr_t>(mc.pc);
    for (int i = 0; i < 8; ++i) g->host_r8[i] = static_cast<uint32_t>(mc.regs[19 + i]);
#endif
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

void set_wrap_finder(uintptr_t (*find)(uintptr_t host_pc, bool in_guard)) {
  g_wrap_finder.store(find);
}

void enter(FaultGuard* guard) {
  guard->prev = t_guard;
  guard->addr = 0;
  guard->host_pc = 0;
  t_guard = guard;
}

void leave(FaultGuard* guard) { t_guard = guard->prev; }

void enter_net(BuiltinNet* net) {
  net->prev = t_net;
  net->outer = t_guard;
  net->first = net->count = 0;
  net->faults = 0;
  net->committed_fault = ~0u;
  net->committed_retries = 0;
  t_net = net;
}

uint64_t net_catches() { return g_net_catches.load(); }

uint32_t leave_net(BuiltinNet* net) {
  t_net = net->prev;
  for (int i = 0; i < net->count; ++i)
    arena::return_scratch_page(net->pages[(net->first + i) % BuiltinNet::kPages]);
  net->count = 0;
  return net->faults;
}

}  // namespace zav::fault
