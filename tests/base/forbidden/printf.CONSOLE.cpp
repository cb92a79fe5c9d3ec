/*
 * Writes one character to standard output through the C printf call.
 */
#include <cstdio>
int f() { return std::printf("x"); }
