#!/usr/bin/env bash
# Remakes the 16-bit BMP files in this folder: Pillow draws each source
# picture, then ImageMagick writes the BMP from it. The tests hold the BMPs
# against Pillow's decode of them, and where Pillow reads no alpha or no
# file (ARGB1555's alpha, ARGB4444) against the source, whose values the
# layout holds exactly: 4-bit fields as multiples of 17, 1-bit alpha as 0 or
# 255 (tests/codecs/reference_pixels.py). ImageMagick does not keep 5 and
# 6-bit colours exactly, so those sources are only where the files came from.
# Not run by the tests; run it by hand with python3-pil and imagemagick.
set -euo pipefail
cd "$(dirname "$0")"
/usr/bin/python3 - <<'PY'
from PIL import Image

def widen(value, bits):
    # The 8-bit value whose top bits are value, its bits repeated below.
    wide, have = value << (8 - bits), bits
    while have < 8:
        wide |= wide >> have
        have *= 2
    return wide & 0xFF

WIDTH, HEIGHT = 9, 6  # rows of 18 bytes, padded to 20

def draw(name, red, green, blue, alpha):
    im = Image.new("RGBA", (WIDTH, HEIGHT))
    im.putdata([(red(x, y), green(x, y), blue(x, y), alpha(x, y))
                for y in range(HEIGHT) for x in range(WIDTH)])
    im.save(name)

opaque = lambda x, y: 255
draw("rgb565-source.png", lambda x, y: widen((x * 4 + y) % 32, 5),
     lambda x, y: widen((x * 7 + y * 11) % 64, 6), lambda x, y: widen((31 - x * 3 - y) % 32, 5), opaque)
draw("rgb555-source.png", lambda x, y: widen((x * 4 + y) % 32, 5),
     lambda x, y: widen((x * 5 + y * 3) % 32, 5), lambda x, y: widen((31 - x * 3 - y) % 32, 5), opaque)
draw("argb1555-source.png", lambda x, y: widen((x * 4 + y) % 32, 5),
     lambda x, y: widen((x * 5 + y * 3) % 32, 5), lambda x, y: widen((31 - x * 3 - y) % 32, 5),
     lambda x, y: 255 if (x + y) % 3 else 0)
draw("argb4444-source.png", lambda x, y: 17 * ((x + y * 2) % 16), lambda x, y: 17 * ((x * 3 + y) % 16),
     lambda x, y: 17 * ((15 - x - y) % 16), lambda x, y: 17 * ((x * 2 + y * 5) % 16))
PY
for layout in rgb565 rgb555 argb1555 argb4444; do
    subtype=$(tr a-z A-Z <<<"$layout")
    options=()
    case $layout in rgb*) options=(-alpha off) ;; esac
    convert "$layout-source.png" "${options[@]}" -define bmp:subtype="$subtype" "$layout.bmp"
done
