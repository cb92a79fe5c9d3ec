/*
 * Initialises a FreeType library handle through the pointer the caller passes.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
int f(FT_Library* l) { return FT_Init_FreeType(l); }
