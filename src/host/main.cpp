// zav: runs a game folder. The compiler installs its program loader and its
// source check here once it exists (set_program_loader, set_source_check).
#include "startup.h"

int main(int argc, char** argv) { return zav::host::run(argc, argv); }
