// Script memory is checked here; the network copies only between the rings
// and memory these handlers vouch for. A bad address gives the failure
// value: 0 of net_open, -1 of net_send and net_recv.
#include "net_builtins.h"

#include "net.h"
#include "net_msg.h"
#include "vm/builtin.h"
#include "vm/log.h"

namespace zav {

void net_teardown() { net::close(); }

namespace bi {

int32_t net_open(Addr args) {
  Addr host = arg_u32(args, 0);
  int32_t port = arg_i32(args, 1);
  if (net::off_note_due()) debug_line(net_msg::kNetOffConfig);
  if (host == 0) return net::open(nullptr, port) ? 1 : 0;
  // The string rule: up to the terminator or the end of committed memory.
  ScriptString s;
  if (!script_string(host, s)) return 0;
  std::string name(reinterpret_cast<const char*>(s.p), s.len);
  return net::open(name.c_str(), port) ? 1 : 0;
}

int32_t net_close(Addr) { return net::close(); }

int32_t net_send(Addr args) {
  int32_t conn = arg_i32(args, 0);
  int32_t len = arg_i32(args, 2);
  const uint8_t* p = script_span(arg_u32(args, 1), len > 0 ? static_cast<uint32_t>(len) : 0);
  if (!p) return -1;
  return net::send(conn, p, len);
}

int32_t net_recv(Addr args) {
  int32_t conn = arg_i32(args, 0);
  int32_t len = arg_i32(args, 2);
  uint8_t* p = script_span_w(arg_u32(args, 1), len > 0 ? static_cast<uint32_t>(len) : 0);
  if (!p) return -1;
  return net::recv(conn, p, len);
}

int32_t net_state(Addr) { return net::state(); }

}  // namespace bi
}  // namespace zav
