/*
 * Starts a thread running an empty function, then waits for it to end.
 */
#include <thread>
void g() {}
void f() {
  std::thread t(g);
  t.join();
}
