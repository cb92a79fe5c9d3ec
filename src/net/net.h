// TCP for scripts: a server that accepts up to five clients, or a client of
// one server. One background thread does every socket call; the built-ins
// only copy bytes into and out of 8192-byte rings under one lock, so they
// never block on the network. Byte streams, no framing.
//
// The thread sleeps in poll() on its sockets and a wake-up descriptor that
// the built-ins signal when they fill a send ring or make room in a receive
// ring, with a 5 ms timeout: it never spins, and data moves as fast as the
// scripts move it.
#pragma once

#include <cstdint>

namespace zav::net {

constexpr int kRingSize = 8192;  // holds at most 8191 bytes
constexpr int kMaxConnections = 5;

enum Mode : int32_t { kNone = 0, kServer = 1, kClient = 2 };

// `Net` of the configuration: off, net_open fails. On by default so that
// tests need not switch it on.
void set_enabled(bool on);
// True once a run while the network is off: the debug log should hear of it.
bool off_note_due();
// The sandbox: a server listens on the loopback address only, and a client
// connects only to loopback addresses (others are refused with WSAEACCES).
void set_loopback_only(bool on);

// Ends any open network, then a server on `port` (host nullptr) or a client
// of host:port (cp932; a dotted or IPv6 address, or a name). A server's
// socket is listening when this returns 1; a client connects on the thread.
bool open(const char* host, int port);
// Stops the thread, closes every socket. Always 1.
int32_t close();
// Bytes taken into the send ring / copied out of the receive ring, or -1
// (no network of that mode, connection out of 0-4 or inactive, client not
// connected).
int32_t send(int32_t connection, const uint8_t* data, int32_t len);
int32_t recv(int32_t connection, uint8_t* buf, int32_t len);
// Server: 1 while its thread runs; client: 1 connected, 2 connecting; else 0.
int32_t state();
Mode mode();

// The WSA code of the last socket failure reported (0 none), for tests.
int32_t last_error();
// errno (or a getaddrinfo EAI_ code, negative) as its WSA code, and the
// report text of a WSA code.
int32_t wsa_code(int err);
const char* wsa_message(int32_t code);

}  // namespace zav::net
