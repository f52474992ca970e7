#!/usr/bin/env bash
# Renders the application icon set in icons/ from the master artwork
# icons/tessmaren.svg. Run it after changing the artwork and commit the results;
# the build only reads the generated files.
#
# Writes: 32x32.png, 128x128.png, 128x128@2x.png (256 px), icon.icns, icon.ico.
#   PNGs: 8-bit RGBA, no metadata chunks, so the output is byte-for-byte repeatable.
#   ICO:  32, 16, 24, 48, 64, 256 px in that order; 32-bit BGRA bitmaps, the
#         256 px entry PNG-compressed.
#   ICNS: 16, 32, 48, 128, 256 px.
#
# Needs (Debian): librsvg2-bin (rsvg-convert), imagemagick (convert),
# icnsutils (png2icns), python3 (checks the result).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
icons="$repo/icons"
svg="$icons/tessmaren.svg"

need() {
  command -v "$1" >/dev/null 2>&1 || {
    echo "make-icons: '$1' not found; install the Debian package $2" >&2
    exit 1
  }
}
need rsvg-convert librsvg2-bin
need convert imagemagick
need png2icns icnsutils
need python3 python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Renders the artwork at SIZE x SIZE straight from the vector source (no
# downscaling of a larger raster) and stores it as 8-bit RGBA without
# timestamps, text chunks or colour profile.
render() {
  local size=$1 out=$2
  rsvg-convert --width "$size" --height "$size" --format png "$svg" \
    --output "$work/raw-$size.png"
  convert "$work/raw-$size.png" -strip +set date:create +set date:modify \
    -define png:exclude-chunks=date,time,tEXt,zTXt,iTXt \
    -define png:bit-depth=8 -define png:color-type=6 "PNG32:$out"
}

for size in 16 24 32 48 64 128 256; do
  render "$size" "$work/$size.png"
done

cp "$work/32.png" "$icons/32x32.png"
cp "$work/128.png" "$icons/128x128.png"
cp "$work/256.png" "$icons/128x128@2x.png"

# The icon group order is fixed: 32 first (the size shown most often), then
# ascending. ImageMagick writes entries below 256 px as 32-bit bitmaps with an
# alpha channel and the 256 px entry as PNG.
convert "$work/32.png" "$work/16.png" "$work/24.png" "$work/48.png" \
  "$work/64.png" "$work/256.png" \
  -strip +set date:create +set date:modify \
  -define png:exclude-chunks=date,time,tEXt,zTXt,iTXt \
  "ICO:$work/icon.ico"
cp "$work/icon.ico" "$icons/icon.ico"

png2icns "$work/icon.icns" "$work/16.png" "$work/32.png" "$work/48.png" \
  "$work/128.png" "$work/256.png" >/dev/null
cp "$work/icon.icns" "$icons/icon.icns"

# Reads the written files back and fails loudly when one is not what the
# packaging and the Windows resources expect.
python3 - "$icons" <<'PY'
import struct
import sys

icons = sys.argv[1]
PNG_SIG = b"\x89PNG\r\n\x1a\n"
errors = []


def png_header(data):
    """(width, height, bit depth, colour type) of a PNG, or None."""
    if data[:8] != PNG_SIG or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">IIBB", data[16:26])


def png_chunks(data):
    pos, names = 8, []
    while pos < len(data):
        length, name = struct.unpack_from(">I4s", data, pos)
        names.append(name.decode("ascii"))
        pos += 12 + length
    return names


for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)):
    data = open(f"{icons}/{name}", "rb").read()
    if png_header(data) != (size, size, 8, 6):
        errors.append(f"{name}: header {png_header(data)}, want {size}x{size} 8-bit RGBA")
    stray = set(png_chunks(data)) - {"IHDR", "IDAT", "IEND"}
    if stray:
        errors.append(f"{name}: unexpected chunks {sorted(stray)}")

ico = open(f"{icons}/icon.ico", "rb").read()
reserved, kind, count = struct.unpack_from("<HHH", ico, 0)
want = [32, 16, 24, 48, 64, 256]
if (reserved, kind, count) != (0, 1, len(want)):
    errors.append(f"icon.ico: header {(reserved, kind, count)}")
for i, size in enumerate(want[:count]):
    w, h, colours, _, planes, bpp, length, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
    w, h = w or 256, h or 256
    body = ico[offset:offset + length]
    entry = f"icon.ico entry {i}"
    if (w, h, colours, planes, bpp) != (size, size, 0, 1, 32):
        errors.append(f"{entry}: {w}x{h} colours={colours} planes={planes} bpp={bpp}, want {size}x{size} 32-bit")
    if body[:8] == PNG_SIG:
        if size != 256 or png_header(body) != (256, 256, 8, 6):
            errors.append(f"{entry}: PNG entry {png_header(body)} where a bitmap is wanted")
    else:
        hsize, bw, bh, bplanes, bbpp, compression = struct.unpack_from("<IiiHHI", body, 0)
        if (hsize, bw, bh, bplanes, bbpp, compression) != (40, size, 2 * size, 1, 32, 0):
            errors.append(f"{entry}: bitmap header {(hsize, bw, bh, bplanes, bbpp, compression)}")

icns = open(f"{icons}/icon.icns", "rb").read()
if icns[:4] != b"icns" or struct.unpack_from(">I", icns, 4)[0] != len(icns):
    errors.append("icon.icns: bad header")

for e in errors:
    print("make-icons:", e, file=sys.stderr)
sys.exit(1 if errors else 0)
PY

echo "make-icons: wrote 32x32.png 128x128.png 128x128@2x.png icon.ico icon.icns in $icons"
