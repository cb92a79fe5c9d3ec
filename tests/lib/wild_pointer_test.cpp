#include "lib_fixture.h"
