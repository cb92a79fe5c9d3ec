// The network on loopback: a zav server against plain sockets as clients,
// and a zav client against a plain socket server. The test thread plays the
// script, calling net::send / net::recv as the built-ins do.
#include "net/net.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net_msg.h"
#include "vm_fixture.h"

// Every name the code under test asks the resolver for in a way that may
// send a query (without AI_NUMERICHOST), recorded on the way to the C library.
namespace {
std::mutex g_lookups_lock;
std::vector<std::string> g_lookups;
}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** res) noexcept {
  using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (node && !(hints && (hints->ai_flags & AI_NUMERICHOST))) {
    std::lock_guard g(g_lookups_lock);
    g_lookups.push_back(node);
  }
  return real(node, service, hints, res);
}

namespace zav::test {
namespace {

using namespace std::chrono_literals;

// Waits up to 10 s for `cond`.
template <typename F>
bool eventually(F cond) {
  for (int i = 0; i < 2000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return cond();
}

// A listening socket on an ephemeral loopback port (family AF_INET or AF_INET6).
int listener(int& port, int family = AF_INET) {
  int fd = ::socket(family, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage ss{};
  socklen_t len;
  if (family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *a;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                  : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  return fd;
}

// A port nothing listens on (bound, then given back).
int free_port() {
  int port = 0;
  int fd = listener(port);
  ::close(fd);
  return port;
}

int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, const uint8_t* p, size_t n) {
  while (n) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// The byte at stream offset i: a pattern no piece boundary can fake.
uint8_t pattern(uint64_t i, uint32_t seed) {
  uint64_t x = (i + seed) * 0x9E3779B97F4A7C15ull;
  return static_cast<uint8_t>(x >> 56);
}

class NetTest : public ::testing::Test {
 protected:
  CaptureSink sink;
  void SetUp() override {
    set_report_sink(&sink);
    set_report_threshold(2);
    net::set_enabled(true);
    net::set_loopback_only(false);
  }
  void TearDown() override {
    net::close();
    net::set_loopback_only(false);
    set_report_sink(nullptr);
    set_report_threshold(0);
  }
  bool reported(const char* text) {
    std::lock_guard g(sink.lock);
    for (const CapturedReport& r : sink.reports)
      if (r.text == text) return true;
    return false;
  }
  // The active server slot that delivers a byte first, reading it.
  int32_t recv_byte(int32_t conn) {
    uint8_t b = 0;
    return net::recv(conn, &b, 1) == 1 ? b : -1;
  }

  // The script's side of an exchange each way on `conn`: random piece
  // sizes, both directions interleaved, every byte checked.
  void exchange(int32_t conn, int peer_fd, uint64_t total) {
    std::atomic<bool> peer_ok{true};
    std::atomic<uint64_t> peer_got{0};
    std::thread writer([&] {
      std::vector<uint8_t> buf(65536);
      std::mt19937 rng(1);
      for (uint64_t off = 0; off < total && peer_ok;) {
        size_t n = std::min<uint64_t>(1 + rng() % buf.size(), total - off);
        for (size_t i = 0; i < n; ++i) buf[i] = pattern(off + i, 7);
        if (!send_all(peer_fd, buf.data(), n)) peer_ok = false;
        off += n;
      }
    });
    std::thread reader([&] {
      std::vector<uint8_t> buf(65536);
      uint64_t off = 0;
      while (off < total && peer_ok) {
        ssize_t k = ::recv(peer_fd, buf.data(), buf.size(), 0);
        if (k <= 0) break;
        for (ssize_t i = 0; i < k; ++i)
          if (buf[i] != pattern(off + i, 3)) peer_ok = false;
        off += static_cast<uint64_t>(k);
      }
      peer_got = off;
    });
    std::mt19937 rng(2);
    std::vector<uint8_t> piece(20000);
    uint64_t sent = 0, got = 0;
    bool ok = true;
    auto deadline = std::chrono::steady_clock::now() + 120s;
    while ((sent < total || got < total) && ok && std::chrono::steady_clock::now() < deadline) {
      bool moved = false;
      if (sent < total) {
        size_t n = std::min<uint64_t>(1 + rng() % piece.size(), total - sent);
        for (size_t i = 0; i < n; ++i) piece[i] = pattern(sent + i, 3);
        int32_t k = net::send(conn, piece.data(), static_cast<int32_t>(n));
        ASSERT_GE(k, 0);
        sent += static_cast<uint64_t>(k);
        moved |= k > 0;
      }
      size_t want = 1 + rng() % piece.size();
      int32_t k = net::recv(conn, piece.data(), static_cast<int32_t>(want));
      ASSERT_GE(k, 0);
      for (int32_t i = 0; i < k; ++i)
        if (piece[i] != pattern(got + i, 7)) ok = false;
      got += static_cast<uint64_t>(k);
      moved |= k > 0;
      if (!moved) std::this_thread::yield();
    }
    writer.join();
    reader.join();
    EXPECT_TRUE(ok) << "bytes the script read differ";
    EXPECT_EQ(got, total);
    EXPECT_EQ(sent, total);
    EXPECT_TRUE(peer_ok) << "bytes the peer read differ";
    EXPECT_EQ(peer_got.load(), total);
  }
};

// 100 MB each way; ZAV_NET_TEST_MB sets another size (the sanitizer runs
// take a smaller one).
uint64_t transfer_size() {
  const char* v = std::getenv("ZAV_NET_TEST_MB");
  int mb = v ? std::atoi(v) : 0;
  return uint64_t(mb > 0 ? mb : 100) << 20;
}

TEST_F(NetTest, ServerMovesTheTransferSizeEachWay) {
  int port = free_port();
  ASSERT_TRUE(net::open(nullptr, port));
  int fd = connect_to(port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(eventually([] {
    uint8_t b;
    return net::recv(0, &b, 0) == 0;
  }));
  exchange(0, fd, transfer_size());
  ::close(fd);
}

TEST_F(NetTest, ClientMovesTheTransferSizeEachWay) {
  int port = 0;
  int lfd = listener(port);
  ASSERT_GE(lfd, 0);
  ASSERT_TRUE(net::open("127.0.0.1", port));
  int fd = ::accept(lfd, nullptr, nullptr);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(eventually([] { return net::state() == 1; }));
  exchange(3, fd, transfer_size());  // a client ignores the connection number
  ::close(fd);
  ::close(lfd);
}

TEST_F(NetTest, FiveClientsAreServedAndASixthIsTurnedAway) {
  int port = free_port();
  ASSERT_TRUE(net::open(nullptr, port));
  EXPECT_EQ(net::state(), 1);
  int fds[6];
  for (int i = 0; i < 5; ++i) {
    fds[i] = connect_to(port);
    ASSERT_GE(fds[i], 0);
    uint8_t b = static_cast<uint8_t>('a' + i);
    ASSERT_TRUE(send_all(fds[i], &b, 1));
    // The lowest free slot: client i lands in slot i.
    ASSERT_TRUE(eventually([&] { return recv_byte(i) == 'a' + i; })) << i;
  }
  fds[5] = connect_to(port);
  ASSERT_GE(fds[5], 0);  // the system accepts it; the server then drops it
  char c;
  EXPECT_LE(::recv(fds[5], &c, 1, 0), 0);
  EXPECT_TRUE(eventually([&] { return reported(net_msg::kTooManyClients); }));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(net::send(i, reinterpret_cast<const uint8_t*>("x"), 1), 1);
  for (int i = 0; i < 6; ++i) ::close(fds[i]);
  // Each gone client's slot is freed once its bytes are read (none here).
  EXPECT_TRUE(eventually([] {
    uint8_t b;
    for (int i = 0; i < 5; ++i)
      if (net::recv(i, &b, 1) != -1) return false;
    return true;
  }));
}

// Connections reset at once, in a loop: the repeated lines they cause are
// counted, not written one per connection.
TEST_F(NetTest, APeerThatResetsInALoopWritesFewLines) {
  int port = free_port();
  ASSERT_TRUE(net::open(nullptr, port));
  auto churn = [&](int times) {
    for (int i = 0; i < times; ++i) {
      int fd = connect_to(port);
      ASSERT_GE(fd, 0);
      linger lg{1, 0};  // close sends a reset
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
      ::close(fd);
    }
  };
  auto lines = [&] {
    std::lock_guard g(sink.lock);
    return sink.reports.size();
  };
  auto start = std::chrono::steady_clock::now();
  churn(200);
  ASSERT_TRUE(eventually([&] { return lines() > 0; }));
  std::this_thread::sleep_for(300ms);
  // Each of the few distinct lines (reset, refusal) at most once a second,
  // with its count: far fewer than the connections on a loaded machine too.
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
          .count();
  EXPECT_LE(lines(), size_t(3 * 2 * (seconds + 1)));
  EXPECT_LT(lines(), 150u);  // one or more per connection before
  // After a second the line shows again, with the count of those held back.
  std::this_thread::sleep_for(1s);
  size_t before = lines();
  churn(10);
  ASSERT_TRUE(eventually([&] { return lines() > before; }));
  std::lock_guard g(sink.lock);
  const std::string head(net_msg::kRepeated, std::strchr(net_msg::kRepeated, '%'));
  bool counted = false;
  for (const CapturedReport& r : sink.reports) counted |= r.text.rfind(head, 0) == 0;
  EXPECT_TRUE(counted);
}

TEST_F(NetTest, AGoneClientsBytesAreKeptUntilRead) {
  int port = free_port();
  ASSERT_TRUE(net::open(nullptr, port));
  int fd = connect_to(port);
  ASSERT_TRUE(send_all(fd, reinterpret_cast<const uint8_t*>("hello"), 5));
  ::close(fd);
  std::this_thread::sleep_for(50ms);
  uint8_t buf[8] = {};
  ASSERT_TRUE(eventually([&] { return net::recv(0, buf, 2) == 2; }));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "he");
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(net::recv(0, buf, 8), 3);  // still there after the peer left
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "llo");
  EXPECT_TRUE(eventually([&] { return net::recv(0, buf, 8) == -1; }));  // then freed
}

TEST_F(NetTest, AReopenedServerKeepsNothingOfTheLastOne) {
  // The next run of a game opens its server again: the last run's client is
  // let go and its unread bytes do not reach the new one.
  int port = free_port();
  ASSERT_TRUE(net::open(nullptr, port));
  int old_fd = connect_to(port);
  ASSERT_TRUE(send_all(old_fd, reinterpret_cast<const uint8_t*>("stale"), 5));
  uint8_t buf[8] = {};
  ASSERT_TRUE(eventually([&] { return net::recv(0, buf, 1) == 1; }));
  ASSERT_TRUE(net::open(nullptr, port));
  EXPECT_EQ(net::recv(0, buf, 8), -1);
  pollfd p{old_fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  EXPECT_LE(::recv(old_fd, buf, sizeof buf, 0), 0) << "the old client was let go";
  int fd = connect_to(port);
  ASSERT_TRUE(send_all(fd, reinterpret_cast<const uint8_t*>("new"), 3));
  std::string got;
  ASSERT_TRUE(eventually([&] {
    int32_t n = net::recv(0, buf, 8);
    if (n > 0) got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    return got.size() >= 3;
  }));
  EXPECT_EQ(got, "new");
  ::close(fd);
  ::close(old_fd);
}

TEST_F(NetTest, AFloodIntoAnUnreadRingFillsItAndNothingElse) {
  int port = free_port();
  ASSERT_TRUE(net::open(nullptr, port));
  int fd = connect_to(port);
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  std::vector<uint8_t> mb(1 << 20, 0x5A);
  size_t pushed = 0;
  for (int i = 0; i < 40; ++i) {  // as much as the system takes in 200 ms
    ssize_t k = ::send(fd, mb.data(), mb.size(), MSG_NOSIGNAL);
    if (k > 0) pushed += static_cast<size_t>(k);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GT(pushed, size_t(net::kRingSize));
  std::vector<uint8_t> buf(3 * net::kRingSize);
  EXPECT_EQ(net::recv(0, buf.data(), static_cast<int32_t>(buf.size())), net::kRingSize - 1);
  ::close(fd);
}

TEST_F(NetTest, RingsTakeAtMost8191Bytes) {
  int port = 0;
  int lfd = listener(port);
  ASSERT_TRUE(net::open("127.0.0.1", port));
  int fd = ::accept(lfd, nullptr, nullptr);
  ASSERT_TRUE(eventually([] { return net::state() == 1; }));
  std::vector<uint8_t> big(10000, 1);
  EXPECT_EQ(net::send(0, big.data(), 10000), 8191);
  EXPECT_EQ(net::send(0, big.data(), 0), 0);
  ::close(fd);
  ::close(lfd);
}

TEST_F(NetTest, ResultsWithoutAMatchingConnection) {
  uint8_t b[4];
  EXPECT_EQ(net::state(), 0);
  EXPECT_EQ(net::send(0, b, 4), -1);  // nothing open
  EXPECT_EQ(net::recv(0, b, 4), -1);
  int port = free_port();
  ASSERT_TRUE(net::open(nullptr, port));
  EXPECT_EQ(net::recv(5, b, 4), -1);
  EXPECT_EQ(net::recv(-1, b, 4), -1);
  EXPECT_EQ(net::recv(0, b, 4), -1);  // inactive
  EXPECT_EQ(net::close(), 1);
  EXPECT_EQ(net::state(), 0);
  EXPECT_EQ(net::mode(), net::kNone);
}

TEST_F(NetTest, ClientStatesFromConnectingToEnded) {
  int port = 0;
  int lfd = listener(port);
  ASSERT_TRUE(net::open("localhost", port));
  int s = net::state();
  EXPECT_TRUE(s == 2 || s == 1) << s;  // connecting, or already connected
  int fd = ::accept(lfd, nullptr, nullptr);
  EXPECT_TRUE(eventually([] { return net::state() == 1; }));
  ::close(fd);  // the server goes: the client ends, staying in client mode
  EXPECT_TRUE(eventually([] { return net::state() == 0; }));
  EXPECT_EQ(net::mode(), net::kClient);
  uint8_t b;
  EXPECT_EQ(net::send(0, &b, 1), -1);
  ::close(lfd);
}

TEST_F(NetTest, FailuresAreReportedWithTheirCodes) {
  // Nothing listens: refused.
  ASSERT_TRUE(net::open("127.0.0.1", free_port()));
  EXPECT_TRUE(eventually([] { return net::state() == 0; }));
  EXPECT_EQ(net::last_error(), 10061);
  EXPECT_TRUE(reported(net::wsa_message(10061)));
  EXPECT_STREQ(net::wsa_message(10061), net_msg::kWSAECONNREFUSED);

  // A name that does not resolve.
  ASSERT_TRUE(net::open("no-such-host.invalid", 80));
  EXPECT_TRUE(eventually([] { return net::state() == 0; }));
  EXPECT_TRUE(reported(net_msg::kCannotConnect));

  // A port in use.
  int port = 0;
  int lfd = listener(port);
  EXPECT_FALSE(net::open(nullptr, port));
  EXPECT_EQ(net::last_error(), 10048);
  EXPECT_EQ(net::mode(), net::kNone);
  ::close(lfd);
}

TEST_F(NetTest, ErrnoMapsToTheWsaTable) {
  struct Case {
    int err;
    int32_t code;
  } cases[] = {{ECONNREFUSED, 10061}, {EADDRINUSE, 10048}, {ECONNRESET, 10054}, {ETIMEDOUT, 10060},
               {EAGAIN, 10035},       {EAI_NONAME, 11001}, {EAI_AGAIN, 11002},  {ENOENT, 0}};
  for (const Case& c : cases) EXPECT_EQ(net::wsa_code(c.err), c.code) << c.err;
  EXPECT_STREQ(net::wsa_message(0), net_msg::kUndefined);
  EXPECT_STREQ(net::wsa_message(11004), net_msg::kWSANO_DATA);
}

TEST_F(NetTest, OffWhenTheConfigurationSaysSo) {
  net::set_enabled(false);
  EXPECT_FALSE(net::open(nullptr, free_port()));
  EXPECT_EQ(net::state(), 0);
}

TEST_F(NetTest, TheSandboxKeepsToLoopback) {
  net::set_loopback_only(true);
  ASSERT_TRUE(net::open("192.0.2.1", 80));  // a documentation address
  EXPECT_TRUE(eventually([] { return net::state() == 0; }));
  EXPECT_EQ(net::last_error(), 10013);
  int port = 0;
  int lfd = listener(port);
  ASSERT_TRUE(net::open("127.0.0.1", port));
  EXPECT_TRUE(eventually([] { return net::state() == 1; }));
  ::close(lfd);
}

// In the sandbox a name is refused before it is looked up: a query would
// carry what the name spells to a name server. `localhost` still connects.
TEST_F(NetTest, TheSandboxLooksUpNoName) {
  net::set_loopback_only(true);
  {
    std::lock_guard g(g_lookups_lock);
    g_lookups.clear();
  }
  ASSERT_TRUE(net::open("secret-data.zav-test.invalid", 80));
  EXPECT_TRUE(eventually([] { return net::last_error() == 10013; }));
  net::close();
  int port = 0;
  int lfd = listener(port);
  ASSERT_TRUE(net::open("LocalHost", port));
  EXPECT_TRUE(eventually([] { return net::state() == 1; }));
  ::close(lfd);
  std::lock_guard g(g_lookups_lock);
  EXPECT_TRUE(g_lookups.empty()) << g_lookups.front();
}

TEST_F(NetTest, AnIpv6OnlyHostConnects) {
  int port = 0;
  int lfd = listener(port, AF_INET6);
  if (lfd < 0) GTEST_SKIP() << "no IPv6 loopback here";
  ASSERT_TRUE(net::open("::1", port));
  int fd = ::accept(lfd, nullptr, nullptr);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(eventually([] { return net::state() == 1; }));
  EXPECT_EQ(net::send(0, reinterpret_cast<const uint8_t*>("v6"), 2), 2);
  char buf[2];
  EXPECT_EQ(::recv(fd, buf, 2, MSG_WAITALL), 2);
  ::close(fd);
  ::close(lfd);
}

}  // namespace
}  // namespace zav::test
