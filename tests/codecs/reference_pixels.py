#!/usr/bin/python3
"""Expected pixels of the sample pictures the libraries ship, from decoders
that are not ours (Pillow, and for 16-bit PNG samples a few lines below).

    reference_pixels.py SOURCE_ROOT OUTPUT_DIR

Writes OUTPUT_DIR/manifest.txt, one picture a line:

    format|path|expect|width|height|bits|tolerance|dpi|pixels

format is png, jpeg, tiff or bmp (the loader to call); path is relative to
SOURCE_ROOT; expect is "pixels" (loads, and must match), "fail" (must be
refused) or "any" (must only come back cleanly: nothing independent says what
it holds); bits is 24 or 32; tolerance is the largest difference allowed per
byte; dpi is the resolution the loader must report, or "-"; pixels names a
zlib-compressed file of width x height B, G, R, A bytes, top row first.

The expectations follow what the loaders promise: PNG colours gamma-corrected
for a 2.2 screen where libpng corrects them, 16-bit samples cut to 8 bits,
tRNS as alpha; TIFF upright, as Pillow turns it by its Orientation, with the colours the
file holds (16-bit samples rounded, colours straight, divided by alpha where
the file holds them multiplied by it, an opaque picture at 24 bits); JPEG as
decoded by libjpeg.
"""
import math
import os
import struct
import sys
import zlib

from PIL import Image

PNG_DIRS = [
    ".cache/src/libpng1.6-1.6.39/contrib/pngsuite",
    ".cache/src/libpng1.6-1.6.39/contrib/pngsuite/interlaced",
    ".cache/src/libpng1.6-1.6.39/contrib/testpngs",
]
PNG_CRASHERS = ".cache/src/libpng1.6-1.6.39/contrib/testpngs/crashers"
TIFF_DIRS = [
    ".cache/src/tiff-4.5.0/test/images",
    "tests/codecs/tiff_files",  # other programs' files, tiff_make_files.py
]
JPEG_DIR = ".cache/src/libjpeg-turbo-2.1.5/testimages"

# Files the loaders must refuse, and why.
REFUSED = {
    "testorig12.jpg": "12-bit samples; the library is built for 8",
    "ojpeg_chewey_subsamp21_multi_strip.tiff": "old-style JPEG is not built into libtiff",
    "ojpeg_single_strip_no_rowsperstrip.tiff": "old-style JPEG is not built into libtiff",
    "ojpeg_zackthecat_subsamp22_single_strip.tiff": "old-style JPEG is not built into libtiff",
    "logluv-3c-16b.tiff": "LogLuv is not built into libtiff",
    "test_float64_predictor2_be_lzw.tif": "floating-point samples: the RGBA reader refuses them",
    "test_float64_predictor2_le_lzw.tif": "floating-point samples: the RGBA reader refuses them",
    "pillow-webp.tif": "WebP is not built into libtiff",
    "pillow-lzma.tif": "LZMA is not built into libtiff",
    "pillow-zstd.tif": "ZSTD is not built into libtiff",
    "damaged-deflate-two-strips.tif": "2 of 100 strips do not decode: more than 1 in 100",
}
# Files no independent decoder here reads: they must only load or fail cleanly.
UNCHECKED = {
    "minisblack-2c-8b-alpha.tiff": "Pillow does not read grey with alpha TIFF",
    # Pillow cannot tell what these hold; tiff_strips_test.cpp holds each
    # against the intact file it was made from.
    "damaged-first-strip-empty.tif": "the first strip has no bytes",
    "damaged-first-tile-empty.tif": "the first tile has no bytes",
    "damaged-deflate-strip.tif": "one strip does not decode",
    "damaged-deflate-first-strip.tif": "the first strip does not decode",
}


def png_chunks(data):
    pos = 8
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        yield kind.decode("latin-1"), data[pos + 8:pos + 8 + length]
        pos += 12 + length


def png_samples16(data, width, height, channels):
    """The 16-bit samples of a non-interlaced PNG, rows of ints (Pillow keeps
    only their high bytes for colour types other than grey)."""
    raw = zlib.decompress(b"".join(body for kind, body in png_chunks(data) if kind == "IDAT"))
    bpp = channels * 2
    stride = width * bpp
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([line[i] << 8 | line[i + 1] for i in range(0, stride, 2)])
        previous = line
    return rows


def png_expected(path):
    data = open(path, "rb").read()
    chunks = list(png_chunks(data))
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1][:13])
    info = {kind: body for kind, body in chunks}
    alpha_channel = colour in (4, 6)
    trns = info.get("tRNS")
    bits = 32 if alpha_channel or trns is not None else 24

    # libpng corrects the colours for a 2.2 screen unless the file's gamma
    # (sRGB counts as 1/2.2, no chunk as 0.45455) makes that a no-op.
    file_gamma = 45455
    if "sRGB" in info:
        file_gamma = 45455
    elif "gAMA" in info:
        file_gamma = struct.unpack(">I", info["gAMA"][:4])[0]
    correct = abs(file_gamma * 220000 // 100000 - 100000) > 5000
    exponent = math.floor(1e15 / file_gamma / 220000 + 0.5) * 1e-5

    def gamma8(v):
        if not correct or v in (0, 255):
            return v
        return int(math.floor(255 * math.pow(v / 255.0, exponent) + 0.5))

    def gamma16(v):
        # libpng corrects a 16-bit sample through a table of its top 11 bits.
        if not correct:
            return v >> 8
        x = (v >> 5) * 65535.0 / 2047
        return int(math.floor(255 * math.pow(x / 65535.0, exponent) + 0.5))

    im = Image.open(path)
    im.load()
    out = bytearray(width * height * 4)
    tolerance = 0
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour, 1)
    if depth == 16:
        if not interlace:
            rows = png_samples16(data, width, height, channels)
        elif correct or (trns is not None and colour == 2):
            return None  # Pillow's 8-bit colours would not tell; see main()
        else:
            # Interlaced: Pillow's samples; only their high bytes count here.
            wide = im.mode.startswith("I")
            src = im if wide else im.convert("RGBA")
            rows = []
            for y in range(height):
                row = []
                for x in range(width):
                    p = src.getpixel((x, y))
                    if wide:
                        row.append(p)
                    elif colour == 0:
                        row.append(p[0] << 8)
                    elif colour == 4:
                        row += [p[0] << 8, p[3] << 8]
                    else:
                        row += [c << 8 for c in p[:channels]]
                rows.append(row)
        key = struct.unpack(">" + "H" * (len(trns) // 2), trns) if trns and colour in (0, 2) else None
        # Where that table's steps are steepest (the darkest values) its
        # choices lie up to 2 from the model above.
        tolerance = 2 if correct else 0
        for y, row in enumerate(rows):
            for x in range(width):
                s = row[x * channels:(x + 1) * channels]
                grey = colour in (0, 4)
                r, g, b = (s[0], s[0], s[0]) if grey else (s[0], s[1], s[2])
                a = s[-1] >> 8 if alpha_channel else 255
                if key is not None and tuple(s) == tuple(key):
                    a = 0
                o = (y * width + x) * 4
                out[o:o + 4] = bytes((gamma16(b), gamma16(g), gamma16(r), a))
    elif colour == 3:
        palette = im.getpalette()
        alphas = trns or b""
        for y in range(height):
            for x in range(width):
                i = im.getpixel((x, y))
                r, g, b = palette[i * 3:i * 3 + 3]
                a = alphas[i] if i < len(alphas) else 255
                o = (y * width + x) * 4
                out[o:o + 4] = bytes((gamma8(b), gamma8(g), gamma8(r), a))
    else:
        rgba = im.convert("RGBA") if colour in (4, 6) else im.convert("RGB")
        key = None
        if trns is not None and colour == 0:
            key = struct.unpack(">H", trns[:2])[0]
        elif trns is not None and colour == 2:
            key = struct.unpack(">HHH", trns[:6])
        grey = im.convert("L") if colour == 0 else None
        scale = (1 << depth) - 1
        for y in range(height):
            for x in range(width):
                p = rgba.getpixel((x, y))
                r, g, b = p[:3]
                a = p[3] if alpha_channel else 255
                if colour == 0 and key is not None and grey.getpixel((x, y)) * scale // 255 == key:
                    a = 0
                if colour == 2 and key is not None and (r, g, b) == key:
                    a = 0
                o = (y * width + x) * 4
                out[o:o + 4] = bytes((gamma8(b), gamma8(g), gamma8(r), a))

    dpi = 0.0
    phys = info.get("pHYs")
    if phys is not None and phys[8] == 1:
        dpi = struct.unpack(">I", phys[:4])[0] * 2.54 * 0.01
    return width, height, bits, tolerance, dpi, out


def tiff_expected(path):
    im = Image.open(path)
    im.seek(0)
    im.load()
    tags = im.tag_v2
    width, height = im.size
    tolerance = 0
    if tags.get(259) in (7,):
        tolerance = 1  # JPEG inside TIFF: two JPEG decoders may differ a little (here they agree)
    bits_per_sample = tags.get(258, (1,))
    if isinstance(bits_per_sample, tuple):
        bits_per_sample = bits_per_sample[0]
    rgba = im.convert("RGBA")
    if im.mode in ("I;16B", "I;16", "I"):
        # 16-bit grey: libtiff keeps the high byte.
        high = im.tobytes("raw", "I;16B")[0::2]
        rgba = Image.merge("RGBA", [Image.frombytes("L", im.size, high)] * 3 +
                           [Image.new("L", im.size, 255)])
    elif bits_per_sample == 16:
        tolerance = max(tolerance, 1)  # libtiff rounds, Pillow keeps the high byte
    r, g, b, a = rgba.split()
    out = Image.merge("RGBA", (b, g, r, a)).tobytes()
    opaque = a.getextrema()[0] == 255
    dpi = 0.0
    if 282 in tags:
        dpi = float(tags[282])
        if tags.get(296, 2) == 3:
            dpi *= 2.54
    return width, height, 24 if opaque else 32, tolerance, dpi, out


def jpeg_expected(path):
    im = Image.open(path)
    im.load()
    if im.mode not in ("L", "RGB"):
        return None
    width, height = im.size
    r, g, b = im.convert("RGB").split()
    out = Image.merge("RGBA", (b, g, r, Image.new("L", im.size, 255))).tobytes()
    unit = im.info.get("jfif_unit", 0)
    density = im.info.get("jfif_density", (1, 1))[0]
    dpi = float(density) if unit == 1 else density * 2.54 if unit == 2 else 0.0
    return width, height, 24, 1, dpi, out  # two JPEG decoders may differ a little (here they agree)


BMP_DIR = "tests/codecs/bmp16"


def bmp_expected(path):
    """A 16-bit BMP that ImageMagick wrote: Pillow's colours where Pillow
    reads the file, within 1 (Pillow widens a 5 or 6-bit field v as
    v * 255 / 31 or 63 rounded down, the loader repeats its bits), else the
    source's; alpha from the source when the file has an alpha mask. A file
    without one loads as 16 bits."""
    with open(path, "rb") as f:
        data = f.read()
    header_size = struct.unpack("<I", data[14:18])[0]
    alpha_mask = struct.unpack("<I", data[66:70])[0] if header_size >= 56 else 0
    source = Image.open(path[:-len(".bmp")] + "-source.png").convert("RGBA")
    try:
        decoded = Image.open(path)
        decoded.load()
        colours, tolerance = decoded.convert("RGB"), 1
    except Exception:  # Pillow reads no ARGB4444
        colours, tolerance = source.convert("RGB"), 0
    r, g, b = colours.split()
    a = source.split()[3] if alpha_mask else Image.new("L", source.size, 255)
    out = Image.merge("RGBA", (b, g, r, a)).tobytes()
    x_pels = struct.unpack("<i", data[38:42])[0]
    width, height = source.size
    return width, height, 32 if alpha_mask else 16, tolerance, x_pels * 2.54 * 0.01, out


def float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def main():
    root, out_dir = sys.argv[1], sys.argv[2]
    for d in PNG_DIRS + [PNG_CRASHERS] + TIFF_DIRS + [JPEG_DIR]:
        if not os.path.isdir(os.path.join(root, d)):
            sys.exit("reference_pixels: missing %s (run scripts/bootstrap)" % d)
    os.makedirs(out_dir, exist_ok=True)
    entries = []

    def add(fmt, rel, expect, result=None):
        if result is None:
            entries.append("%s|%s|%s|0|0|0|0|-|-" % (fmt, rel, expect))
            return
        width, height, bits, tolerance, dpi, pixels = result
        name = "%s_%s.bgra.z" % (fmt, os.path.basename(rel))
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(zlib.compress(bytes(pixels), 6))
        entries.append("%s|%s|pixels|%d|%d|%d|%d|%.9g|%s" % (
            fmt, rel, width, height, bits, tolerance, float32(dpi), name))

    for d in PNG_DIRS:
        for name in sorted(os.listdir(os.path.join(root, d))):
            if name.endswith(".png"):
                rel = d + "/" + name
                result = png_expected(os.path.join(root, rel))
                if result is None:
                    sys.exit("reference_pixels: no independent pixels for %s" % rel)
                add("png", rel, "pixels", result)
    for name in sorted(os.listdir(os.path.join(root, PNG_CRASHERS))):
        add("png", PNG_CRASHERS + "/" + name, "any")

    for d in TIFF_DIRS:
        for name in sorted(os.listdir(os.path.join(root, d))):
            rel = d + "/" + name
            if name in REFUSED or not name.endswith((".tif", ".tiff")):
                add("tiff", rel, "fail")  # refused, or not a TIFF at all
            elif name in UNCHECKED:
                add("tiff", rel, "any")
            else:
                add("tiff", rel, "pixels", tiff_expected(os.path.join(root, rel)))

    for name in sorted(os.listdir(os.path.join(root, JPEG_DIR))):
        rel = JPEG_DIR + "/" + name
        if name in REFUSED or not name.endswith(".jpg"):
            add("jpeg", rel, "fail")  # refused, or not a JPEG at all
        else:
            result = jpeg_expected(os.path.join(root, rel))
            add("jpeg", rel, "pixels" if result else "fail", result)

    for name in sorted(os.listdir(os.path.join(root, BMP_DIR))):
        if name.endswith(".bmp"):
            rel = BMP_DIR + "/" + name
            add("bmp", rel, "pixels", bmp_expected(os.path.join(root, rel)))

    with open(os.path.join(out_dir, "manifest.txt"), "w") as f:
        f.write("\n".join(entries) + "\n")


if __name__ == "__main__":
    main()
