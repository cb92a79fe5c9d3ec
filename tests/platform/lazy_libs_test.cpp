// The Debian package named when a library loaded on first use is missing:
// the names Debian gives the libraries zav loads (dpkg -S on the files).
#include "platform/lazy_libs.h"

#include <gtest/gtest.h>

namespace zav::platform {
namespace {

TEST(LazyLibsTest, AMissingLibraryNamesItsDebianPackage) {
  struct Case {
    const char* soname;
    const char* package;
  } cases[] = {
      {"libavformat.so.59", "libavformat59"},
      {"libswresample.so.4", "libswresample4"},
      {"libfluidsynth.so.3", "libfluidsynth3"},
      {"libvorbisfile.so.3", "libvorbisfile3"},
      {"libfreetype.so.6", "libfreetype6"},
      {"libfontconfig.so.1", "libfontconfig1"},
      {"libSDL2-2.0.so.0", "libsdl2-2.0-0"},
      {"libgcc_s.so.1", "libgcc-s1"},
      {"libpng16.so.16", "libpng16-16"},
      {"libffi.so.8", "libffi8"},
      // a virtual package, which libjpeg62-turbo provides
      {"libjpeg.so.62", "libjpeg62"},
  };
  for (const Case& k : cases) EXPECT_EQ(debian_package(k.soname), k.package) << k.soname;
}

}  // namespace
}  // namespace zav::platform
