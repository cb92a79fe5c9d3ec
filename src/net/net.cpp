#include "net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "base/report.h"
#include "net_msg.h"

namespace zav::net {
namespace {

// ---- errors ----

struct WsaText {
  int32_t code;
  const char* text;
};
const WsaText kWsaTexts[] = {
    {10004, net_msg::kWSAEINTR},           {10009, net_msg::kWSAEBADF},
    {10013, net_msg::kWSAEACCES},          {10014, net_msg::kWSAEFAULT},
    {10022, net_msg::kWSAEINVAL},          {10024, net_msg::kWSAEMFILE},
    {10035, net_msg::kWSAEWOULDBLOCK},     {10036, net_msg::kWSAEINPROGRESS},
    {10037, net_msg::kWSAEALREADY},        {10038, net_msg::kWSAENOTSOCK},
    {10039, net_msg::kWSAEDESTADDRREQ},    {10040, net_msg::kWSAEMSGSIZE},
    {10041, net_msg::kWSAEPROTOTYPE},      {10042, net_msg::kWSAENOPROTOOPT},
    {10043, net_msg::kWSAEPROTONOSUPPORT}, {10044, net_msg::kWSAESOCKTNOSUPPORT},
    {10045, net_msg::kWSAEOPNOTSUPP},      {10046, net_msg::kWSAEPFNOSUPPORT},
    {10047, net_msg::kWSAEAFNOSUPPORT},    {10048, net_msg::kWSAEADDRINUSE},
    {10049, net_msg::kWSAEADDRNOTAVAIL},   {10050, net_msg::kWSAENETDOWN},
    {10051, net_msg::kWSAENETUNREACH},     {10052, net_msg::kWSAENETRESET},
    {10053, net_msg::kWSAECONNABORTED},    {10054, net_msg::kWSAECONNRESET},
    {10055, net_msg::kWSAENOBUFS},         {10056, net_msg::kWSAEISCONN},
    {10057, net_msg::kWSAENOTCONN},        {10058, net_msg::kWSAESHUTDOWN},
    {10059, net_msg::kWSAETOOMANYREFS},    {10060, net_msg::kWSAETIMEDOUT},
    {10061, net_msg::kWSAECONNREFUSED},    {10062, net_msg::kWSAELOOP},
    {10063, net_msg::kWSAENAMETOOLONG},    {10064, net_msg::kWSAEHOSTDOWN},
    {10065, net_msg::kWSAEHOSTUNREACH},    {10066, net_msg::kWSAENOTEMPTY},
    {10067, net_msg::kWSAEPROCLIM},        {10068, net_msg::kWSAEUSERS},
    {10069, net_msg::kWSAEDQUOT},          {10070, net_msg::kWSAESTALE},
    {10071, net_msg::kWSAEREMOTE},         {10091, net_msg::kWSASYSNOTREADY},
    {10092, net_msg::kWSAVERNOTSUPPORTED}, {10093, net_msg::kWSANOTINITIALISED},
    {11001, net_msg::kWSAHOST_NOT_FOUND},  {11002, net_msg::kWSATRY_AGAIN},
    {11003, net_msg::kWSANO_RECOVERY},     {11004, net_msg::kWSANO_DATA},
};

std::atomic<int32_t> g_last_error{0};

// A peer that connects and resets in a loop would write a line per
// connection: a line shown less than a second ago is counted instead, and
// its count is told when it is next shown. A few lines are tracked at once
// (a flood alternates a reset with a refusal).
struct Repeat {
  const char* text = nullptr;  // messages are constants: their address names them
  std::chrono::steady_clock::time_point shown{};
  uint32_t held = 0;
};
std::mutex g_repeat_lock;
Repeat g_repeats[8];

void report_limited(const char* text) {
  uint32_t held;
  {
    std::lock_guard<std::mutex> l(g_repeat_lock);
    auto now = std::chrono::steady_clock::now();
    Repeat* r = nullptr;
    for (Repeat& x : g_repeats)
      if (x.text == text) r = &x;
    if (r && now - r->shown < std::chrono::seconds(1)) {
      ++r->held;
      return;
    }
    if (!r) {  // the entry shown longest ago makes room
      r = &g_repeats[0];
      for (Repeat& x : g_repeats)
        if (x.shown < r->shown) r = &x;
      *r = {text, {}, 0};
    }
    held = r->held;
    r->shown = now, r->held = 0;
  }
  report(1, "%s", text);
  if (held) report(1, net_msg::kRepeated, held);
}

void reset_repeat_limit() {
  std::lock_guard<std::mutex> l(g_repeat_lock);
  for (Repeat& x : g_repeats) x = {};
}

void report_error(int err) {
  int32_t code = wsa_code(err);
  g_last_error.store(code);
  report_limited(wsa_message(code));
}

// ---- rings ----

constexpr uint32_t kMask = kRingSize - 1;

struct Ring {
  uint8_t bytes[kRingSize] = {};
  uint32_t read = 0, write = 0;
  uint32_t avail() const { return (write - read) & kMask; }
  uint32_t room() const { return (read - write - 1) & kMask; }
  void clear() { read = write = 0; }
};

// Copies min(len, room) bytes in; the count.
uint32_t ring_put(Ring& r, const uint8_t* p, uint32_t len) {
  uint32_t n = std::min(len, r.room());
  uint32_t first = std::min(n, kRingSize - r.write);
  std::memcpy(r.bytes + r.write, p, first);
  std::memcpy(r.bytes, p + first, n - first);
  r.write = (r.write + n) & kMask;
  return n;
}
uint32_t ring_get(Ring& r, uint8_t* p, uint32_t len) {
  uint32_t n = std::min(len, r.avail());
  uint32_t first = std::min(n, kRingSize - r.read);
  std::memcpy(p, r.bytes + r.read, first);
  std::memcpy(p + first, r.bytes, n - first);
  r.read = (r.read + n) & kMask;
  return n;
}

// ---- the network ----

// A closed connection is all zero bits, so the table of them starts in
// zero pages that stay untouched until a network is opened.
struct Conn {
  std::atomic<bool> active{false};
  int fd_plus_1 = 0;  // the socket + 1; 0 when none
  bool eof = false;   // the peer closed; kept until the script read the rest
  Ring out, in;
  char peer[64] = {};  // the peer's address, recorded

  int fd() const { return fd_plus_1 - 1; }
  void set_fd(int fd) { fd_plus_1 = fd + 1; }
};

struct Network {
  std::atomic<int32_t> mode{kNone};
  std::mutex lock;  // the rings' indices and bytes
  std::thread thread;
  std::atomic<bool> keep_running{false};
  std::atomic<bool> running{false};
  std::atomic<bool> connected{false};  // client
  int listen_fd = -1;
  int wake_fd = -1;
  std::string host;  // client
  int port = 0;
};

std::atomic<bool> g_enabled{true};
std::atomic<bool> g_off_said{false};  // the debug log heard that the network is off
std::atomic<bool> g_loopback_only{false};
Network g_net;
// The server's slots; the client uses g_conns[0]. Page-aligned, so that the
// small variables share pages with each other instead of with the
// connections, whose pages stay untouched until a network is opened.
alignas(4096) constinit Conn g_conns[kMaxConnections];

void wake_thread() {
  if (g_net.wake_fd < 0) return;
  uint64_t one = 1;
  (void)!::write(g_net.wake_fd, &one, sizeof one);
}

void close_conn(Conn& c) {
  if (c.fd() >= 0) ::close(c.fd());
  std::lock_guard<std::mutex> l(g_net.lock);
  c.set_fd(-1);
  c.eof = false;
  c.out.clear();
  c.in.clear();
  c.peer[0] = 0;
  c.active.store(false);
}

// Sends what waits in the send ring until the socket would block; false
// when the connection failed.
bool flush_out(Conn& c) {
  for (;;) {
    const uint8_t* p;
    uint32_t n;
    {
      std::lock_guard<std::mutex> l(g_net.lock);
      n = std::min(c.out.avail(), kRingSize - c.out.read);
      p = c.out.bytes + c.out.read;
    }
    if (n == 0) return true;
    // Only this thread moves the read index, and the script writes only
    // where the ring is free, so the bytes stay put outside the lock.
    ssize_t sent = ::send(c.fd(), p, n, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      report_error(errno);
      return false;
    }
    if (sent == 0) return false;
    std::lock_guard<std::mutex> l(g_net.lock);
    c.out.read = (c.out.read + static_cast<uint32_t>(sent)) & kMask;
  }
}

// Reads into the receive ring as far as it has room; false when the
// connection failed. A peer that closed sets eof.
bool fill_in(Conn& c) {
  for (;;) {
    uint8_t* p;
    uint32_t n;
    {
      std::lock_guard<std::mutex> l(g_net.lock);
      n = std::min(c.in.room(), kRingSize - c.in.write);
      p = c.in.bytes + c.in.write;
    }
    if (n == 0) return true;
    ssize_t got = ::recv(c.fd(), p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      report_error(errno);
      return false;
    }
    if (got == 0) {
      c.eof = true;
      return true;
    }
    std::lock_guard<std::mutex> l(g_net.lock);
    c.in.write = (c.in.write + static_cast<uint32_t>(got)) & kMask;
  }
}

// What to wait for on a connection: readable while its receive ring has
// room, writable while its send ring has bytes. 0 when neither.
short conn_events(Conn& c) {
  std::lock_guard<std::mutex> l(g_net.lock);
  short ev = 0;
  if (!c.eof && c.in.room()) ev |= POLLIN;
  if (c.out.avail()) ev |= POLLOUT;
  return ev;
}

bool conn_drained(Conn& c) {
  std::lock_guard<std::mutex> l(g_net.lock);
  return c.in.avail() == 0;
}

// One round of socket work on a connection after poll; false when it ended.
bool serve_conn(Conn& c, short revents) {
  if (revents & (POLLIN | POLLERR | POLLHUP))
    if (!fill_in(c)) return false;
  if (revents & (POLLOUT | POLLERR | POLLHUP))
    if (!flush_out(c)) return false;
  // A peer that has gone stays until its last bytes are read.
  if (c.eof && conn_drained(c)) return false;
  // Hung up with a full ring: stop polling it (poll reports a hang-up always).
  if (revents & POLLHUP) c.eof = true;
  return true;
}

void drain_wake() {
  uint64_t v;
  (void)!::read(g_net.wake_fd, &v, sizeof v);
}

constexpr int kPollMs = 5;

void set_linger_reset(int fd) {
  linger lg{1, 0};  // closing resets the connection
  if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0) report_error(errno);
}

void accept_clients() {
  for (;;) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int fd = ::accept4(g_net.listen_fd, reinterpret_cast<sockaddr*>(&addr), &len,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: no more waiting
    }
    set_linger_reset(fd);
    Conn* slot = nullptr;
    for (Conn& c : g_conns)
      if (!c.active.load()) {
        slot = &c;
        break;
      }
    if (!slot) {
      report_limited(net_msg::kTooManyClients);
      ::close(fd);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The numeric address: a reverse lookup would stall the thread.
    char name[64] = {};
    ::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, name, sizeof name, nullptr, 0,
                  NI_NUMERICHOST);
    std::lock_guard<std::mutex> l(g_net.lock);
    slot->set_fd(fd);
    slot->eof = false;
    slot->out.clear();
    slot->in.clear();
    std::memcpy(slot->peer, name, sizeof slot->peer);
    slot->active.store(true);
  }
}

void server_thread() {
  while (g_net.keep_running.load()) {
    pollfd fds[2 + kMaxConnections];
    int slot_of[2 + kMaxConnections];
    int n = 0;
    fds[n] = {g_net.wake_fd, POLLIN, 0};
    slot_of[n++] = -1;
    fds[n] = {g_net.listen_fd, POLLIN, 0};
    slot_of[n++] = -1;
    for (int i = 0; i < kMaxConnections; ++i) {
      Conn& c = g_conns[i];
      if (!c.active.load()) continue;
      short ev = conn_events(c);
      // A gone peer with nothing to send: only the script's reading matters.
      fds[n] = {ev || !c.eof ? c.fd() : -1, ev, 0};
      slot_of[n++] = i;
    }
    ::poll(fds, n, kPollMs);
    if (fds[0].revents) drain_wake();
    for (int k = 2; k < n; ++k) {
      Conn& c = g_conns[slot_of[k]];
      if (!serve_conn(c, fds[k].revents)) close_conn(c);
    }
    if (fds[1].revents & POLLIN) accept_clients();
  }
  for (Conn& c : g_conns)
    if (c.active.load()) close_conn(c);
  ::close(g_net.listen_fd);
  g_net.listen_fd = -1;
  g_net.running.store(false);
}

bool is_loopback(const sockaddr* a) {
  if (a->sa_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr) >> 24) == 127;
  if (a->sa_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

// Connects without blocking past a stop; the socket, or -1 after reporting.
int connect_to(const addrinfo* ai) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) {
    report_error(errno);
    return -1;
  }
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) {
    report_error(errno);
    ::close(fd);
    return -1;
  }
  while (g_net.keep_running.load()) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err == 0) return fd;
    report_error(err);
    break;
  }
  ::close(fd);
  return -1;
}

void client_thread() {
  Conn& c = g_conns[0];
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string port = std::to_string(g_net.port);
  std::string host = g_net.host;
  int fd = -1;
  // The sandbox decides before any name is looked up: a query would carry
  // whatever the name spells to a name server. Only literal addresses pass
  // (loopback ones, checked below), and `localhost` as the IPv4 loopback.
  const bool sandboxed = g_loopback_only.load();
  if (sandboxed) {
    hints.ai_flags = AI_NUMERICHOST;
    if (strcasecmp(host.c_str(), "localhost") == 0) host = "127.0.0.1";
  }
  int looked_up = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (sandboxed && looked_up == EAI_NONAME) {
    report_error(EACCES);
  } else if (looked_up != 0 || !list) {
    report_limited(net_msg::kCannotConnect);
  } else {
    // The first address that takes the connection; only the last failure is told.
    bool refused_by_sandbox = false;
    for (const addrinfo* ai = list; ai && fd < 0 && g_net.keep_running.load(); ai = ai->ai_next) {
      if (g_loopback_only.load() && !is_loopback(ai->ai_addr)) {
        refused_by_sandbox = true;
        continue;
      }
      fd = connect_to(ai);
    }
    if (fd < 0 && refused_by_sandbox) report_error(EACCES);
    ::freeaddrinfo(list);
  }
  if (fd >= 0) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
      std::lock_guard<std::mutex> l(g_net.lock);
      c.set_fd(fd);
      c.eof = false;
      c.active.store(true);
    }
    g_net.connected.store(true);
    while (g_net.keep_running.load()) {
      pollfd fds[2] = {{g_net.wake_fd, POLLIN, 0}, {c.fd(), conn_events(c), 0}};
      if (fds[1].events == 0 && c.eof) fds[1].fd = -1;
      ::poll(fds, 2, kPollMs);
      if (fds[0].revents) drain_wake();
      if (!serve_conn(c, fds[1].revents)) break;
    }
    g_net.connected.store(false);
    close_conn(c);
  }
  g_net.running.store(false);
}

// Listens on `port`: dual-stack where the system allows, else IPv4; the
// loopback address only in the sandbox. -1 after reporting.
int listen_on(int port) {
  bool loopback = g_loopback_only.load();
  int last_err = 0;
  for (int family : {AF_INET6, AF_INET}) {
    if (loopback && family == AF_INET6) continue;
    int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      last_err = errno;
      continue;
    }
    int one = 1, zero = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage addr{};
    socklen_t len;
    if (family == AF_INET6) {
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
      auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_any;
      a->sin6_port = htons(static_cast<uint16_t>(port));
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&addr);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_ANY);
      a->sin_port = htons(static_cast<uint16_t>(port));
      len = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd, 5) == 0) return fd;
    last_err = errno;
    ::close(fd);
    // A port in use is in use for both families.
    if (last_err == EADDRINUSE || last_err == EACCES) break;
  }
  report_error(last_err);
  return -1;
}

bool start_thread(void (*body)()) {
  g_net.wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (g_net.wake_fd < 0) {
    report_error(errno);
    return false;
  }
  g_net.keep_running.store(true);
  g_net.running.store(true);
  g_net.thread = std::thread(body);
  return true;
}

Conn* conn_for(int32_t connection) {
  switch (g_net.mode.load()) {
    case kServer:
      if (static_cast<uint32_t>(connection) >= kMaxConnections) return nullptr;
      return g_conns[connection].active.load() ? &g_conns[connection] : nullptr;
    case kClient: return g_net.connected.load() ? &g_conns[0] : nullptr;
    default: return nullptr;
  }
}

}  // namespace

int32_t wsa_code(int err) {
  switch (err) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN:
    case EPIPE: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    case EUSERS: return 10068;
    case EDQUOT: return 10069;
    case ESTALE: return 10070;
    case EREMOTE: return 10071;
    case EAI_NONAME: return 11001;
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;
#endif
    default: return 0;
  }
}

const char* wsa_message(int32_t code) {
  for (const WsaText& t : kWsaTexts)
    if (t.code == code) return t.text;
  return net_msg::kUndefined;
}

int32_t last_error() { return g_last_error.load(); }

void set_enabled(bool on) {
  g_enabled.store(on);
  g_off_said.store(false);
}

bool off_note_due() { return !g_enabled.load() && !g_off_said.exchange(true); }
void set_loopback_only(bool on) { g_loopback_only.store(on); }

bool open(const char* host, int port) {
  close();
  reset_repeat_limit();
  if (!g_enabled.load()) return false;
  for (Conn& c : g_conns) close_conn(c);
  if (!host) {
    g_net.listen_fd = listen_on(port);
    if (g_net.listen_fd < 0) return false;
    if (!start_thread(server_thread)) {
      ::close(g_net.listen_fd);
      g_net.listen_fd = -1;
      return false;
    }
    g_net.mode.store(kServer);
    return true;
  }
  g_net.host = host;
  g_net.port = port;
  g_net.connected.store(false);
  if (!start_thread(client_thread)) return false;
  g_net.mode.store(kClient);
  return true;
}

int32_t close() {
  if (g_net.thread.joinable()) {
    g_net.keep_running.store(false);
    wake_thread();
    g_net.thread.join();
  }
  if (g_net.wake_fd >= 0) ::close(g_net.wake_fd);
  g_net.wake_fd = -1;
  g_net.mode.store(kNone);
  g_net.connected.store(false);
  return 1;
}

int32_t send(int32_t connection, const uint8_t* data, int32_t len) {
  Conn* c = conn_for(connection);
  if (!c) return -1;
  if (len <= 0) return 0;
  uint32_t n;
  {
    std::lock_guard<std::mutex> l(g_net.lock);
    if (!c->active.load()) return -1;
    n = ring_put(c->out, data, static_cast<uint32_t>(len));
  }
  if (n) wake_thread();
  return static_cast<int32_t>(n);
}

int32_t recv(int32_t connection, uint8_t* buf, int32_t len) {
  Conn* c = conn_for(connection);
  if (!c) return -1;
  if (len <= 0) return 0;
  uint32_t n;
  {
    std::lock_guard<std::mutex> l(g_net.lock);
    if (!c->active.load()) return -1;
    n = ring_get(c->in, buf, static_cast<uint32_t>(len));
  }
  // Room again, or a gone peer's last bytes read: the thread has work.
  if (n) wake_thread();
  return static_cast<int32_t>(n);
}

int32_t state() {
  switch (g_net.mode.load()) {
    case kServer: return g_net.running.load() ? 1 : 0;
    case kClient: return g_net.connected.load() ? 1 : g_net.running.load() ? 2 : 0;
    default: return 0;
  }
}

Mode mode() { return static_cast<Mode>(g_net.mode.load()); }

}  // namespace zav::net
