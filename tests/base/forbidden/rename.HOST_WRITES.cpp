/*
 * Renames a file on the host file system through the C library.
 */
#include <cstdio>
int f() { return std::rename("a", "b"); }
