#!/usr/bin/env bash
# Draws the application icon and writes every size the build and packaging use:
#   32x32.png 128x128.png 128x128@2x.png icon.png (512, the main window's icon)
#   icon.ico (32, 16, 24, 48, 64, 256 px, each an 8-bit RGBA PNG) and icon.icns.
# Needs ImageMagick and python3. The output is the same on every run.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Master picture at 1024 px: an opaque square with a diagonal gradient, a stylised letter K
# built from three strokes, and a small accent dot.
convert \
  -size 1024x1024 gradient:'#1b6f86-#2a2f7a' -distort SRT 45 \
  -fill '#ffffff' -stroke none \
  -draw 'polygon 330,250 450,250 450,774 330,774' \
  -draw 'polygon 450,540 664,250 800,250 540,600 450,660' \
  -draw 'polygon 520,560 600,470 810,774 670,774' \
  -fill '#f2b84b' -draw 'circle 744,700 744,650' \
  -define png:exclude-chunks=date,time -strip PNG32:"$tmp/master.png"

render() {  # size output
  convert "$tmp/master.png" -filter Lanczos -resize "$1x$1" \
    -define png:exclude-chunks=date,time -strip PNG32:"$2"
}
for s in 16 24 32 48 64 128 256 512 1024; do render "$s" "$tmp/$s.png"; done
cp "$tmp/32.png" 32x32.png
cp "$tmp/128.png" 128x128.png
cp "$tmp/256.png" 128x128@2x.png

python3 - "$tmp" <<'PY'
import struct, sys, zlib
tmp = sys.argv[1]

def chunks(data):
    pos = 8
    while pos < len(data):
        n, = struct.unpack(">I", data[pos:pos + 4])
        yield data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

def single_idat(data):
    """The same image as signature, IHDR, one IDAT and IEND only."""
    parts = list(chunks(data))
    ihdr = next(b for k, b in parts if k == b"IHDR")
    w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", ihdr)
    assert (depth, ctype, interlace) == (8, 6, 0), (depth, ctype, interlace)
    idat = b"".join(b for k, b in parts if k == b"IDAT")
    return data[:8] + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")

def png(size):
    return single_idat(open(f"{tmp}/{size}.png", "rb").read())

open("icon.png", "wb").write(png(512))
for name in ("32x32.png", "128x128.png", "128x128@2x.png"):
    src = {"32x32.png": 32, "128x128.png": 128, "128x128@2x.png": 256}[name]
    open(name, "wb").write(png(src))

# ICO: directory of PNG pictures, in this order.
sizes = [32, 16, 24, 48, 64, 256]
images = [png(s) for s in sizes]
out = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
for s, data in zip(sizes, images):
    d = 0 if s >= 256 else s
    out += struct.pack("<BBBBHHII", d, d, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
open("icon.ico", "wb").write(out + b"".join(images))

# ICNS: PNG entries by type code.
types = [(b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128), (b"ic08", 256),
         (b"ic09", 512), (b"ic10", 1024)]
body = b"".join(t + struct.pack(">I", 8 + len(png(s))) + png(s) for t, s in types)
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", 8 + len(body)) + body)
PY
