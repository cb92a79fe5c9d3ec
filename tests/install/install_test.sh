#!/usr/bin/env bash
# cmake --install into a fresh prefix: the programs, header, manual pages,
# desktop entry and examples land where they belong, and the installed zav
# runs the installed example scene and the example game headless from there,
# with their folders read-only as an installed game's are.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
home=$(mktemp -d)
trap 'chmod -R u+w "$prefix"; rm -rf "$prefix" "$home"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/zav bin/zav-pack include/zav/zav.h share/man/man1/zav.1 share/man/man1/zav-pack.1 \
         share/applications/zav.desktop share/icons/hicolor/scalable/apps/zav.svg \
         share/zav/examples/scene/scene.cfg share/zav/examples/game/data.bin \
         share/zav/examples/game/main.c share/doc/zav/README.md share/doc/zav/copyright \
         share/doc/zav/changelog.gz share/doc/zav/guide/README.md \
         share/doc/zav/guide/getting-started.md share/mime/packages/zav.xml; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/zav.desktop"
fi

# The changelog's newest entry is the version installed.
version=$("$prefix/bin/zav" --version | cut -d' ' -f2)
zcat "$prefix/share/doc/zav/changelog.gz" | head -1 | grep -q "^zav ($version)" ||
  { echo "changelog.gz does not begin with $version"; exit 1; }
# The desktop entry opens the launcher files the MIME package declares, and
# no folder: a file manager offers zav for games only.
entry="$prefix/share/applications/zav.desktop"
grep -qx 'MimeType=application/x-zav-game;' "$entry" || { echo "zav.desktop: $(grep MimeType "$entry")"; exit 1; }
grep -q 'type="application/x-zav-game"' "$prefix/share/mime/packages/zav.xml" &&
  grep -q '<glob pattern="\*.zav"/>' "$prefix/share/mime/packages/zav.xml" ||
  { echo "zav.xml does not declare *.zav"; exit 1; }
# The manual page's FILES names the guide where it is installed.
guide=$(sed -n '/^\.SH FILES/,/^\.SH /p' "$prefix/share/man/man1/zav.1" | grep -o '/usr/share/doc/zav/guide/[A-Za-z.-]*')
[ -n "$guide" ] && [ -e "$prefix/${guide#/usr/}" ] || { echo "zav.1 FILES names no installed guide: '$guide'"; exit 1; }

# Every option --help names is in the manual page.
page=$(sed 's/\\-/-/g' "$prefix/share/man/man1/zav.1")
for opt in $("$prefix/bin/zav" --help | grep -o -- '--[a-z][a-z-]*' | grep -vx -- --option | sort -u); do
  grep -q -- "$opt" <<<"$page" || { echo "zav.1 does not describe $opt"; exit 1; }
done

game="$prefix/share/zav/examples/scene"
chmod -R a-w "$prefix/share/zav"
shot="$home/shot.png"
HOME="$home" XDG_DATA_HOME="$home/data" "$prefix/bin/zav" --headless \
  --config "$game/headless.ini" --screenshot "$shot" "$game"
head -c 8 "$shot" | od -An -tx1 | grep -q "89 50 4e 47 0d 0a 1a 0a" || { echo "no PNG written"; exit 1; }
# The example game from its installed folder: data from its data.bin, the
# high-score table written to the user's data folder.
printf 'zav-input 1 us\n1000 keydown 41\n1100 keyup 41\n' >"$home/quit.txt"
HOME="$home" XDG_DATA_HOME="$home/data" "$prefix/bin/zav" --headless --log-stdout \
  --replay "$home/quit.txt" "$prefix/share/zav/examples/game" >"$home/game.log"
grep -q "high score 1: ZAV 500" "$home/game.log" || { echo "the game did not show its table"; cat "$home/game.log"; exit 1; }
# (root may write to the read-only folder, so its table lands there)
saved="$home/data/zav/game/scores.dat"
[ "$(id -u)" = 0 ] && saved="$prefix/share/zav/examples/game/scores.dat"
[ -s "$saved" ] || { echo "the game saved no table in $saved"; exit 1; }
# A windowed start finds the window backend where it was installed: with no
# X server there, it fails on the display, not on loading the backend.
err=$(DISPLAY=:9999 SDL_VIDEODRIVER=x11 ASAN_OPTIONS=detect_leaks=0 HOME="$home" \
  XDG_DATA_HOME="$home/data" "$prefix/bin/zav" --config "$game/headless.ini" "$game" 2>&1 || true)
grep -q "cannot open the display" <<<"$err" || { echo "windowed start: $err"; exit 1; }
"$prefix/bin/zav-pack" build "$game/data" "$home/data.bin" >/dev/null
"$prefix/bin/zav-pack" list "$home/data.bin" | grep -q .
echo "installed zav ran the example from $prefix"
