#!/usr/bin/env bash
# Builds the Debian package from a finished build tree, unpacks it into a throw-away root and
# checks that everything a user gets is there and starts: every file, every library each binary
# needs, --help of the command-line programs, and the window for a moment on the offscreen platform.
set -euo pipefail
build="$1"

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT

(cd "$build" && cpack --config CPackConfig.cmake -G DEB >/dev/null)
deb="$(ls -t "$build"/package/accesscfg_*.deb | head -n 1)"
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes)"

depends="$(dpkg-deb -f "$deb" Depends)"
echo "depends: $depends"
grep -q 'libqt6widgets6' <<<"$depends" || { echo "FAIL: no dependency on Qt 6 Widgets"; exit 1; }
grep -q 'fonts-wqy-microhei' <<<"$depends" || { echo "FAIL: no dependency on a font with \"：\" and Chinese"; exit 1; }

dpkg-deb -x "$deb" "$root"
expected=(
    usr/bin/accesscfg
    usr/bin/accesscfg-sim
    usr/bin/accesscfg-cli
    usr/share/applications/accesscfg.desktop
    usr/share/icons/hicolor/scalable/apps/accesscfg.svg
    usr/share/man/man1/accesscfg-sim.1
    usr/share/man/man1/accesscfg-cli.1
)
for f in "${expected[@]}"; do
    [ -e "$root/$f" ] || { echo "FAIL: missing $f"; exit 1; }
done
grep -q '^Categories=Network;Settings;' "$root/usr/share/applications/accesscfg.desktop" ||
    { echo "FAIL: desktop entry lacks its categories"; exit 1; }

for program in accesscfg accesscfg-sim accesscfg-cli; do
    if ldd "$root/usr/bin/$program" | grep -q 'not found'; then
        ldd "$root/usr/bin/$program"
        echo "FAIL: $program misses a library"
        exit 1
    fi
done

version="$(dpkg-deb -f "$deb" Version)"
for program in accesscfg-sim accesscfg-cli; do
    "$root/usr/bin/$program" --help >/dev/null || { echo "FAIL: $program --help"; exit 1; }
    "$root/usr/bin/$program" --version | grep -q "$version" || { echo "FAIL: $program --version"; exit 1; }
done
QT_QPA_PLATFORM=offscreen timeout 20 "$root/usr/bin/accesscfg" --quit-when-shown ||
    { echo "FAIL: the window did not start and quit"; exit 1; }
echo "package ok: ${#expected[@]} files, 3 programs start"
