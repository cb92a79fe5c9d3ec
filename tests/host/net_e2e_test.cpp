// Two zav processes on loopback, a server script and a client script, and
// a Python client against the zav server: both sides stream megabyte blocks
// at each other at once and report a checksum of what they sent and of
// what they got. ZAV_NET_TEST_MB sets the size each way (100 by default;
// sanitizer runs take a smaller one).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <regex>

#include "zav_process.h"

namespace zav::test {
namespace {

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

int megabytes() {
  const char* v = std::getenv("ZAV_NET_TEST_MB");
  int mb = v ? std::atoi(v) : 100;
  return mb > 0 ? mb : 100;
}

// Both ends run this. Each side sends `MB` blocks of 1 MB in random pieces
// while it reads the peer's blocks in random pieces; the CRC of every block
// is kept, and the CRC of those CRCs is reported for each direction, so the
// two ends can be compared whatever the pieces were. A block changes in a
// few hundred random places before it is sent again.
//
// Closing ends a connection at once, bytes still in the rings included, so
// the ends agree first: the server sends one byte more when it has got
// everything, the client leaves only after that byte, and the server waits
// for the client to leave.
const char* kScript = R"(
int main() {
  int port = ini_geti("Test", "Port", 0), mb = ini_geti("Test", "MB", 0);
  int server = ini_geti("Test", "Server", 0), block = 1048576;
  char *out = malloc(block), *in = malloc(block), ack[4];
  int *sums = (int *)malloc(8 * mb);
  int sent = 0, sent_off = 0, got = 0, got_off = 0, n, piece, i, moved, idle = 0, spins = 0;
  if (server) {
    if (!net_open(0, port)) { log_out("no server"); return 1; }
  } else {
    // Until the server listens.
    for (i = 0; i < 100 && net_state() != 1; i++) {
      if (!net_open("127.0.0.1", port)) return 1;
      while (net_state() == 2) sleep(1);
      if (net_state() != 1) sleep(50);
    }
    if (net_state() != 1) { log_out("not connected"); return 1; }
  }
  for (i = 0; i < block; i++) out[i] = rand();
  while ((sent < mb || got < mb) && idle < 20000) {
    moved = 0;
    if (sent < mb) {
      piece = 1 + rand() % 12000;
      if (piece > block - sent_off) piece = block - sent_off;
      n = net_send(0, out + sent_off, piece);
      if (n > 0) {
        moved = 1;
        sent_off += n;
        if (sent_off == block) {
          sums[sent++] = crc32(out, block);
          sent_off = 0;
          for (i = 0; i < 256; i++) out[rand() % block] = rand();
        }
      }
    }
    if (got < mb) {
      piece = 1 + rand() % 12000;
      if (piece > block - got_off) piece = block - got_off;
      n = net_recv(0, in + got_off, piece);
      if (n > 0) {
        moved = 1;
        got_off += n;
        if (got_off == block) { sums[mb + got++] = crc32(in, block); got_off = 0; }
      }
    }
    // The peer's thread refills a ring within microseconds: look again a
    // few times before sleeping a millisecond.
    if (moved) { idle = 0; spins = 0; }
    else if (++spins > 50) { sleep(1); idle++; spins = 0; }
  }
  log_out("sent %d crc %08x", sent, crc32(sums, 4 * sent));
  log_out("got %d crc %08x", got, crc32(sums + mb, 4 * got));
  idle = 0;
  if (server) {
    while (net_send(0, ack, 1) == 0 && idle < 10000) { sleep(1); idle++; }
    while (net_recv(0, ack, 1) != -1 && idle < 20000) { sleep(1); idle++; }
  } else {
    while (net_recv(0, ack, 1) == 0 && idle < 10000) { sleep(1); idle++; }
  }
  net_close();
  return 0;
}
)";

std::string config(int port, int mb, bool server) {
  return std::string("[General]\nNet=1\nError=2\nExecute=net.c\n[Test]\nPort=") +
         std::to_string(port) + "\nMB=" + std::to_string(mb) + "\nServer=" + (server ? "1" : "0") +
         "\n";
}

// One end's report: blocks and checksum of what it sent and of what it got.
struct Report {
  int sent = -1, got = -1;
  std::string sent_crc, got_crc;
};

Report parse_report(const std::string& text) {
  static const std::regex line("sent (\\d+) crc ([0-9a-f]{8})\ngot (\\d+) crc ([0-9a-f]{8})\n");
  std::smatch m;
  Report r;
  if (std::regex_search(text, m, line)) {
    r.sent = std::stoi(m[1]);
    r.sent_crc = m[2];
    r.got = std::stoi(m[3]);
    r.got_crc = m[4];
  }
  return r;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Enough for 100 MB each way on a slow, loaded machine.
constexpr int kWaitMs = 180000;

TEST(NetworkTest, AZavClientAndAZavServerStreamBothWaysAtOnce) {
  const std::string header = std::string("#include \"") + ZAV_HEADER + "\"\n";
  int port = free_port(), mb = megabytes();
  ScratchDir server, client, server_io, client_io;
  server.write("net.cfg", config(port, mb, true));
  server.write("net.c", header + kScript);
  client.write("net.cfg", config(port, mb, false));
  client.write("net.c", header + kScript);
  pid_t server_pid =
      spawn(server_io, {ZAV_EXE, "--headless", "--log-stdout", server.path.string()});
  ASSERT_GT(server_pid, 0);
  auto t0 = std::chrono::steady_clock::now();
  pid_t client_pid =
      spawn(client_io, {ZAV_EXE, "--headless", "--log-stdout", client.path.string()});
  ASSERT_GT(client_pid, 0);
  int client_code = wait_exit(client_pid, kWaitMs);
  double secs = seconds_since(t0);
  int server_code = wait_exit(server_pid, 30000);
  EXPECT_EQ(client_code, 0) << client_io.read("stderr");
  EXPECT_EQ(server_code, 0) << server_io.read("stderr");
  Report s = parse_report(server_io.read("stdout")), c = parse_report(client_io.read("stdout"));
  EXPECT_EQ(s.sent, mb) << server_io.read("stdout");
  EXPECT_EQ(s.got, mb) << server_io.read("stdout");
  EXPECT_EQ(c.sent, mb) << client_io.read("stdout");
  EXPECT_EQ(c.got, mb) << client_io.read("stdout");
  EXPECT_EQ(s.got_crc, c.sent_crc);
  EXPECT_EQ(c.got_crc, s.sent_crc);
  EXPECT_NE(s.sent_crc, c.sent_crc);  // the two ends' streams differ
  std::printf("%d MB each way in %.2f s: %.1f MB/s each way\n", mb, secs, mb / secs);
}

// The Python end computes the same checksum (CRC-32 most significant bit
// first, through zlib's reflected CRC-32 on bit-reversed bytes).
const char* kPythonClient = R"(import os, socket, sys, threading, time, zlib
port, mb, size = int(sys.argv[1]), int(sys.argv[2]), 1 << 20
rev = bytes(int('{:08b}'.format(i)[::-1], 2) for i in range(256))
def crc(data):
    return int('{:032b}'.format(zlib.crc32(data.translate(rev)))[::-1], 2)
def fold(sums):
    return crc(b''.join(v.to_bytes(4, 'little') for v in sums))
for _ in range(100):
    try:
        s = socket.create_connection(('127.0.0.1', port))
        break
    except OSError:
        time.sleep(0.05)
sent = []
def send():
    block = bytearray(os.urandom(size))
    for _ in range(mb):
        s.sendall(block)
        sent.append(crc(bytes(block)))
        for at in os.urandom(64):
            block[at * 4099 % size] ^= 0xA5
sender = threading.Thread(target=send)
sender.start()
got, buf = [], bytearray()
while len(got) < mb or not buf:  # the blocks, then the server's one byte
    chunk = s.recv(1 << 16)
    if not chunk:
        break
    buf += chunk
    while len(buf) >= size and len(got) < mb:
        got.append(crc(bytes(buf[:size])))
        del buf[:size]
sender.join()
print('sent %d crc %08x' % (len(sent), fold(sent)))
print('got %d crc %08x' % (len(got), fold(got)))
s.close()
)";

TEST(NetworkTest, APythonClientAndAZavServerStreamBothWaysAtOnce) {
  const std::string header = std::string("#include \"") + ZAV_HEADER + "\"\n";
  int port = free_port(), mb = megabytes();
  ScratchDir server, server_io, py_io;
  server.write("net.cfg", config(port, mb, true));
  server.write("net.c", header + kScript);
  server.write("client.py", kPythonClient);
  pid_t server_pid =
      spawn(server_io, {ZAV_EXE, "--headless", "--log-stdout", server.path.string()});
  ASSERT_GT(server_pid, 0);
  pid_t py_pid = spawn(
      py_io, {"/usr/bin/python3", server / "client.py", std::to_string(port), std::to_string(mb)});
  ASSERT_GT(py_pid, 0);
  EXPECT_EQ(wait_exit(py_pid, kWaitMs), 0) << py_io.read("stderr");
  EXPECT_EQ(wait_exit(server_pid, 30000), 0) << server_io.read("stderr");
  Report s = parse_report(server_io.read("stdout")), p = parse_report(py_io.read("stdout"));
  EXPECT_EQ(s.sent, mb) << server_io.read("stdout");
  EXPECT_EQ(s.got, mb) << server_io.read("stdout");
  EXPECT_EQ(p.sent, mb) << py_io.read("stdout") << py_io.read("stderr");
  EXPECT_EQ(p.got, mb) << py_io.read("stdout") << py_io.read("stderr");
  EXPECT_EQ(s.got_crc, p.sent_crc);
  EXPECT_EQ(p.got_crc, s.sent_crc);
}

}  // namespace
}  // namespace zav::test
