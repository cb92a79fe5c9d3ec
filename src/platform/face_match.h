// The one fontconfig lookup of a Japanese face, shared by the scripts' text
// faces (text_face.cpp, through the lazily loaded libraries) and the SDL
// backend's own face (sdl/debug_font.cpp, linked to them in the window module).
#pragma once

#include <fontconfig/fontconfig.h>

#include <string>

namespace zav::platform {

// A pattern asking for Japanese coverage; the caller destroys it.
FcPattern* japanese_pattern();

// The file fontconfig matches for `family` with Japanese coverage preferred,
// and whether the match is that family itself; "" when nothing matches.
// fontconfig must be initialised (FcInit) first.
std::string match_face_file(const std::string& family, bool& exact);

}  // namespace zav::platform
