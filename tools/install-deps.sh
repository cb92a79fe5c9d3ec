#!/usr/bin/env bash
# Installs the Debian packages zav needs to build, test and benchmark.
# Does nothing when they are all present, so it is cheap to call before every build.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  lua5.4            # benchmark peer for the interpreter and compiled scripts
  luajit            # benchmark peer for translated scripts (run-bench.sh peers)
  python3           # runs the peers benchmark (bench/peers/peers.py)
  tcc               # benchmark peer for compile throughput
  libsdl2-dev       # benchmark peer for the blitter (SDL_BlitSurface)
  ncompress         # benchmark peer for compressed files (LZW compress/uncompress)
  libfreetype-dev   # text of the debug window (src/platform)
  libfontconfig-dev # finds the Japanese gothic face for it
  fonts-ipafont-gothic  # that face, and the scripts' default face
  fonts-ipafont-mincho  # the scripts' Mincho faces
  xvfb              # virtual X server for the window test
  xdotool           # presses keys in that window (the input test)
  libpng-dev        # screenshots (--screenshot) and PNG images for gload (src/graphics)
  libjpeg62-turbo-dev  # JPEG images for gload through the libjpeg 6 interface
  libogg-dev libvorbis-dev  # Ogg Vorbis sounds (libvorbisfile, src/audio)
  sox               # makes and decodes the MS-ADPCM fixtures of the sound tests
  vorbis-tools      # oggenc/oggdec: Ogg fixtures and their reference decode
  libsdl2-mixer-dev # benchmark peer for the mixer (bench/audio), never linked into zav
  libsdl2-ttf-dev   # benchmark peer for text (bench/graphics), never linked into zav
  libjpeg-turbo-progs  # djpeg: benchmark peer for JPEG loading; cjpeg makes test fixtures
  clang libclang-rt-14-dev  # libFuzzer for the fuzz targets (tests/fuzz)
  clang-format      # the formatting check of tools/check-format.sh
  libfluidsynth-dev timgm6mb-soundfont  # MIDI music and its General MIDI soundfont (src/audio)
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev  # CD tracks and media files (src/media)
  flac ffmpeg       # CD track and video fixtures of the music and media tests; ffmpeg is their peer
  libxext-dev       # setrgn: the window's shape on X11 (the shape extension)
  x11-utils         # xwininfo: reads that shape back in the window test (tests/lib)
  libffi-dev        # dll_call: calls into native libraries (src/platform/native.cpp)
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# --arm64: also the cross build for aarch64 and its emulated tests: the cross
# compiler, qemu-user, and the arm64 -dev packages of every library zav and
# its tests link, side by side with the host's (multiarch).
if [ "${1:-}" = "--arm64" ]; then
  dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
  packages+=(
    g++-aarch64-linux-gnu qemu-user
    libsdl2-dev:arm64 libfreetype-dev:arm64 libfontconfig-dev:arm64 libxext-dev:arm64
    libx11-dev:arm64 libffi-dev:arm64 libpng-dev:arm64 libjpeg62-turbo-dev:arm64
    libogg-dev:arm64 libvorbis-dev:arm64 libfluidsynth-dev:arm64
    libavformat-dev:arm64 libavcodec-dev:arm64 libswscale-dev:arm64 libswresample-dev:arm64
    libavutil-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
