/*
 * Formats one integer into a four-byte buffer; declares a printf-style function.
 */
#include <cstdio>
int f(char* b) { return std::snprintf(b, 4, "%d", 1); }
void g(const char*, ...) __attribute__((format(printf, 1, 2)));
