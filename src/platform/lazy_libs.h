// FFmpeg (media files, CD tracks), FluidSynth (MIDI music) and FreeType with
// fontconfig (script text) pull in over a hundred shared libraries, which
// would cost every start of zav, most of which never play a video or a song;
// libpng (with zlib), libjpeg and libffi cost every start a mapping and their
// relocations, for games that mostly never load such an image or call a native library. They are
// loaded the first time they are needed instead: the code that uses them calls its library's load
// function once before any of its calls (later loads return at once), and reports the error when it
// fails; the first failure of each library is also written to standard error, naming the package.
// Calling one of their functions before the load is a bug and stops the process with a message.
//
// Any thread.
#pragma once

#include <string>

namespace zav::platform {

// FFmpeg's libavformat, libavcodec, libswscale, libswresample and libavutil.
bool load_ffmpeg(std::string& error);
// libfluidsynth.
bool load_fluidsynth(std::string& error);
// libfreetype and libfontconfig.
bool load_fonts(std::string& error);
// libvorbisfile (Ogg Vorbis sounds).
bool load_vorbis(std::string& error);
// libpng (PNG images and screenshots).
bool load_png(std::string& error);
// libjpeg (the version 6 interface: JPEG images).
bool load_jpeg(std::string& error);
// libffi (calls into native libraries), and its ffi_type_uint32 (null until
// the load succeeded): a variable, which no jump can stand for.
bool load_ffi(std::string& error);
void* ffi_uint32_type();

// The Debian package that ships a library (libavformat.so.59: libavformat59,
// libSDL2-2.0.so.0: libsdl2-2.0-0), named in the error of a load that fails
// so that the user knows what to install.
std::string debian_package(const std::string& soname);

}  // namespace zav::platform
