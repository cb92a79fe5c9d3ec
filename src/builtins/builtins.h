// Installs the runtime's full built-in table and the families' reset and
// teardown hooks. Call once at start-up, before the first runtime_reset().
#pragma once

namespace zav {
void install_builtins();
}
