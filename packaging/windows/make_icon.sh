#!/usr/bin/env bash
# make_icon.sh: packaging/windows/accesscfg.ico from packaging/accesscfg.svg, the one icon of the
# project. Needs rsvg-convert (Debian's librsvg2-bin) and python3; run it again after changing the
# SVG and commit the .ico, so that the Windows build needs neither.
# Each size is drawn from the SVG itself and stored as PNG, which Windows Vista and later read
# inside an .ico.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sizes=(16 20 24 32 40 48 64 256)
for size in "${sizes[@]}"; do
    rsvg-convert -w "$size" -h "$size" -o "$work/$size.png" "$HERE/../accesscfg.svg"
done
python3 - "$HERE/accesscfg.ico" "${sizes[@]/#/$work/}" <<'PY'
import struct, sys
out, images = sys.argv[1], [open(name + ".png", "rb").read() for name in sys.argv[2:]]
sizes = [int(name.rsplit("/", 1)[1]) for name in sys.argv[2:]]
# ICONDIR: reserved 0, type 1 (icon), count; then one 16-byte ICONDIRENTRY per image:
# width, height (0 means 256), colours 0, reserved 0, planes 1, bits 32, bytes, offset.
data = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
for size, image in zip(sizes, images):
    data += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
    offset += len(image)
open(out, "wb").write(data + b"".join(images))
PY
echo "$HERE/accesscfg.ico"
