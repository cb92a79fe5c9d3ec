/*
 * Writes one line, with its added newline, to standard output via puts.
 */
#include <cstdio>
int f() { return std::puts("x"); }
