// The net_ built-ins over the network of net.h.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav {

// The runtime teardown: the open network closes.
void net_teardown();

namespace bi {
int32_t net_open(Addr args);   // p host (0: server), port -> 1 or 0
int32_t net_close(Addr args);  // -> 1
int32_t net_send(Addr args);   // connection, p data, length -> bytes taken, or -1
int32_t net_recv(Addr args);   // connection, p buffer, length -> bytes copied, or -1
int32_t net_state(Addr args);  // -> 0, 1 or 2
}  // namespace bi

}  // namespace zav
