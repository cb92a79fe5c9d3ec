#!/usr/bin/env bash
# The Debian package cpack makes: each dependency once, the libraries zav
# loads only when a game needs them recommended rather than required, and
# the documentation where Debian keeps it.
set -euo pipefail
build=$1
command -v cpack >/dev/null && command -v dpkg-deb >/dev/null ||
  { echo "cpack or dpkg-deb missing: package test skipped"; exit 0; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/zav_*.deb)

field() { dpkg-deb -f "$deb" "$1"; }
# Package names of a field, one a line (alternatives split, versions cut).
names() { field "$1" | tr ',|' '\n\n' | sed 's/(.*//; s/ //g' | grep .; }

dupes=$(names Depends | sort | uniq -d)
[ -z "$dupes" ] || { echo "Depends lists twice: $dupes"; field Depends; exit 1; }
for pkg in fonts-ipafont-gothic 'libvorbisfile[0-9]' 'libsdl2-2.0-0' 'libfreetype6' 'libfontconfig1'; do
  names Depends | grep -qx "$pkg" || { echo "Depends lacks $pkg: $(field Depends)"; exit 1; }
done
for pkg in 'libavformat[0-9]*' 'libavcodec[0-9]*' 'libfluidsynth[0-9]*' timgm6mb-soundfont; do
  names Recommends | grep -qx "$pkg" || { echo "Recommends lacks $pkg: $(field Recommends)"; exit 1; }
  ! names Depends | grep -qx "$pkg" || { echo "Depends requires $pkg: $(field Depends)"; exit 1; }
done

files=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/share/doc/zav/copyright ./usr/share/doc/zav/changelog.gz \
         ./usr/share/doc/zav/guide/README.md ./usr/share/man/man1/zav.1 \
         ./usr/share/mime/packages/zav.xml ./usr/share/applications/zav.desktop; do
  grep -qx -- "$f" <<<"$files" || { echo "not in the package: $f"; exit 1; }
done
echo "the package's fields and files are as they should be"
