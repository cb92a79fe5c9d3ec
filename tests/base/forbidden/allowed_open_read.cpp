/*
 * Opens a file read-only, non-blocking and close-on-exec, returning its descriptor.
 */
#include <fcntl.h>
int f() { return open("a", O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
