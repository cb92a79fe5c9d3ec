/* Defines HELPER as 77 and then includes this same header by name. */
#define HELPER 77
#include "control_helper.h"
