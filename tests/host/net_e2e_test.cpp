// Two zav processes on loopback, a server script and a client script, and
// a Python client against the zav server: every byte sent comes back.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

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

constexpr int kSize = 1 << 20;

// Receives `Size` bytes on connection 0, then sends them back and waits for
// the client to leave.
const char* kServer = R"(
int main() {
  int port = ini_geti("Test", "Port", 0), size = ini_geti("Test", "Size", 0);
  char *data = malloc(size);
  int got = 0, sent = 0, n, t = 0;
  if (!net_open(0, port)) { log_out("no server"); return 1; }
  while (got < size && t < 20000) {
    n = net_recv(0, data + got, size - got);
    if (n > 0) got += n; else { sleep(1); t++; }
  }
  log_out("server got %d crc %08x", got, crc32(data, got));
  while (sent < got) {
    n = net_send(0, data + sent, got - sent);
    if (n > 0) sent += n; else sleep(1);
  }
  t = 0;
  while (net_recv(0, data, 1) != -1 && t < 10000) { sleep(1); t++; }
  net_close();
  return 0;
}
)";

// Sends `Size` bytes in random pieces while reading the echo; compares.
const char* kClient = R"(
int main() {
  int port = ini_geti("Test", "Port", 0), size = ini_geti("Test", "Size", 0);
  char *data = malloc(size), *back = malloc(size);
  int i, sent = 0, got = 0, n, piece, t = 0;
  for (i = 0; i < size; i++) data[i] = (i * 7 + (i >> 9)) & 255;
  if (!net_open("127.0.0.1", port)) return 1;
  while (net_state() == 2 && t < 5000) { sleep(1); t++; }
  if (net_state() != 1) { log_out("not connected"); return 1; }
  t = 0;
  while (got < size && t < 20000) {
    if (sent < size) {
      piece = 1 + rand() % 5000;
      if (piece > size - sent) piece = size - sent;
      n = net_send(0, data + sent, piece);
      if (n > 0) sent += n;
    }
    n = net_recv(0, back + got, 1 + rand() % 9000);
    if (n > 0) got += n; else { sleep(1); t++; }
  }
  log_out("client got %d crc %08x same %d", got, crc32(back, got), memcmp(data, back, size) == 0);
  net_close();
  return 0;
}
)";

std::string config(int port, const std::string& execute) {
  return "[General]\nNet=1\nError=2\nExecute=" + execute +
         "\n[Test]\nPort=" + std::to_string(port) + "\nSize=" + std::to_string(kSize) + "\n";
}

std::string expected_crc() {
  // The client's pattern, through the same checksum.
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int b = 0; b < 8; ++b) r = r & 0x80000000u ? (r << 1) ^ 0x04C11DB7u : r << 1;
    table[i] = r;
  }
  uint32_t r = 0xFFFFFFFF;
  for (int i = 0; i < kSize; ++i) {
    uint8_t byte = static_cast<uint8_t>((i * 7 + (i >> 9)) & 255);
    r = (r << 8) ^ table[(r >> 24) ^ byte];
  }
  char text[16];
  std::snprintf(text, sizeof text, "%08x", ~r);
  return text;
}

TEST(NetworkTest, AZavClientAndAZavServerExchangeAMegabyte) {
  const std::string header = std::string("#include \"") + ZAV_HEADER + "\"\n";
  int port = free_port();
  ScratchDir server, client, io;
  server.write("server.cfg", config(port, "server.c"));
  server.write("server.c", header + kServer);
  client.write("client.cfg", config(port, "client.c"));
  client.write("client.c", header + kClient);
  pid_t pid = spawn(io, {ZAV_EXE, "--headless", "--log-stdout", server.path.string()});
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // listening by then
  Outcome c = run_zav({"--headless", "--log-stdout", client.path.string()});
  int server_code = wait_exit(pid, 30000);
  std::string crc = expected_crc();
  EXPECT_EQ(c.code, 0) << c.err;
  EXPECT_EQ(c.out, "client got 1048576 crc " + crc + " same 1\n") << c.err;
  EXPECT_EQ(server_code, 0) << io.read("stderr");
  EXPECT_EQ(io.read("stdout"), "server got 1048576 crc " + crc + "\n");
}

TEST(NetworkTest, APythonClientGetsItsBytesBackFromAZavServer) {
  const std::string header = std::string("#include \"") + ZAV_HEADER + "\"\n";
  int port = free_port();
  ScratchDir server, io;
  server.write("server.cfg", config(port, "server.c"));
  server.write("server.c", header + kServer);
  server.write("client.py",
               "import random, socket, sys, time, zlib\n"
               "size = " +
                   std::to_string(kSize) +
                   "\n"
                   "data = bytes(random.getrandbits(8) for _ in range(size))\n"
                   "for _ in range(100):\n"
                   "    try:\n"
                   "        s = socket.create_connection(('127.0.0.1', " +
                   std::to_string(port) +
                   "))\n"
                   "        break\n"
                   "    except OSError:\n"
                   "        time.sleep(0.05)\n"
                   "s.sendall(data)\n"
                   "back = b''\n"
                   "while len(back) < size:\n"
                   "    chunk = s.recv(65536)\n"
                   "    if not chunk: break\n"
                   "    back += chunk\n"
                   "s.close()\n"
                   "print('same' if back == data else 'differ %d' % len(back))\n");
  pid_t pid = spawn(io, {ZAV_EXE, "--headless", server.path.string()});
  ASSERT_GT(pid, 0);
  std::string cmd = "python3 " + (server / "client.py") + " > " + (server / "py.out") + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << server.read("py.out");
  EXPECT_EQ(server.read("py.out"), "same\n");
  EXPECT_EQ(wait_exit(pid, 30000), 0) << io.read("stderr");
}

}  // namespace
}  // namespace zav::test
