/*
 * Opens a file for reading through C stdio, returning its stream.
 */
#include <cstdio>
std::FILE* f() { return std::fopen("a", "r"); }
