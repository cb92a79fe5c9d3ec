/*
 * Writes one character to standard error through the C fprintf call.
 */
#include <cstdio>
int f() { return std::fprintf(stderr, "x"); }
