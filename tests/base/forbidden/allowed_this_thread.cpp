/*
 * Compares the current thread's id with a default id, which names no thread.
 */
#include <thread>
bool f() { return std::this_thread::get_id() == decltype(std::this_thread::get_id())(); }
