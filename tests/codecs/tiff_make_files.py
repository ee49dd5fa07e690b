#!/usr/bin/python3
"""Writes the TIFF files of tests/codecs/tiff_files with the programs other
people use: Pillow (its default and each of its compressions, the eight
orientations), libtiff's tiffcp (strips, tiles, rows per strip, BigTIFF) and
ImageMagick's convert (its default, -compress none, associated alpha), and
from some of them the damaged files the loader must take in part or refuse.

    tiff_make_files.py FOLDER

Needs python3-pil, libtiff-tools and imagemagick. The files are committed;
run this again only to change them. The tests hold each file against
Pillow's decode (reference_pixels.py) and each damaged one against its
intact source (tiff_strips_test.cpp).
"""
import os
import struct
import subprocess
import sys

from PIL import Image, ImageCms

CONVERT = "/usr/bin/convert"


def picture(width, height, alpha):
    """A picture with smooth and sharp changes; with alpha, every kind of
    transparency, half-transparent (200, 100, 50, 128) first."""
    im = Image.new("RGBA" if alpha else "RGB", (width, height))
    for y in range(height):
        for x in range(width):
            r, g, b = (x * 255 // max(1, width - 1), y * 255 // max(1, height - 1), (x * 7 + y * 13) % 256)
            if (x // 8 + y // 8) % 2:
                r, b = b, r
            if alpha:
                a = (0, 128, 255, 64, 200, 1, 254)[(x + 2 * y) % 7]
                im.putpixel((x, y), (r, g, b, a))
            else:
                im.putpixel((x, y), (r, g, b))
    if alpha:
        im.putpixel((0, 0), (200, 100, 50, 128))
    return im


def run(*args):
    subprocess.run(args, check=True)


def ifd_entries(data):
    """The first directory of a little-endian classic TIFF: tag -> (type,
    count, where the value or its offset is)."""
    assert data[:4] == b"II*\0", "a little-endian classic TIFF"
    ifd = struct.unpack_from("<I", data, 4)[0]
    entries = {}
    for i in range(struct.unpack_from("<H", data, ifd)[0]):
        at = ifd + 2 + 12 * i
        tag, kind, count = struct.unpack_from("<HHI", data, at)
        entries[tag] = (kind, count, at + 8)
    return entries


def table(data, entries, tag):
    """Where each value of a SHORT or LONG table lies, and its size."""
    kind, count, field = entries[tag]
    size = 2 if kind == 3 else 4
    start = field if count * size <= 4 else struct.unpack_from("<I", data, field)[0]
    return [start + i * size for i in range(count)], size


def values(data, entries, tag):
    places, size = table(data, entries, tag)
    return [struct.unpack_from("<H" if size == 2 else "<I", data, p)[0] for p in places]


def drop_tag(source, target, tag):
    """A copy of source without the directory entry of tag, as older writers
    leave out a tag that holds its default."""
    data = bytearray(open(source, "rb").read())
    ifd = struct.unpack_from("<I", data, 4)[0]
    count = struct.unpack_from("<H", data, ifd)[0]
    at = next(ifd + 2 + 12 * i for i in range(count)
              if struct.unpack_from("<H", data, ifd + 2 + 12 * i)[0] == tag)
    end = ifd + 2 + 12 * count + 4  # the entries and the next directory's offset
    data[at:end] = data[at + 12:end] + bytes(12)
    struct.pack_into("<H", data, ifd, count - 1)
    open(target, "wb").write(data)


def empty_pieces(source, target, tag, pieces):
    """A copy of source whose byte counts (tag) of the given strips or tiles
    are 0."""
    data = bytearray(open(source, "rb").read())
    places, size = table(data, ifd_entries(data), tag)
    for i in pieces:
        struct.pack_into("<H" if size == 2 else "<I", data, places[i], 0)
    open(target, "wb").write(data)


def spoil_pieces(source, target, pieces):
    """A copy of source whose strips keep their place and length but whose
    compressed bytes after the first two are noise."""
    data = bytearray(open(source, "rb").read())
    entries = ifd_entries(data)
    offsets = values(data, entries, 273)
    counts = values(data, entries, 279)
    for i in pieces:
        for k in range(2, counts[i]):
            data[offsets[i] + k] = (k * 151 + 77) % 256
    open(target, "wb").write(data)


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    path = lambda name: os.path.join(out, name)
    rgb, rgba = picture(64, 48, False), picture(64, 48, True)
    rgb.save(path("source-rgb.png"))
    rgba.save(path("source-rgba.png"))

    # 1. Pillow: its default (one uncompressed strip), each compression it
    #    writes, an RGBA file (unassociated alpha), grey, palette and bilevel.
    rgb.save(path("pillow-default.tif"))
    rgba.save(path("pillow-rgba.tif"))
    rgba.save(path("pillow-rgba-lzw.tif"), compression="tiff_lzw")
    for compression in ("tiff_lzw", "tiff_adobe_deflate", "tiff_deflate", "packbits", "jpeg",
                        "webp", "lzma", "zstd"):
        rgb.save(path("pillow-%s.tif" % compression.replace("tiff_", "").replace("_", "-")),
                 compression=compression)
    rgb.convert("L").save(path("pillow-grey.tif"))
    rgb.convert("P").save(path("pillow-palette.tif"))
    bilevel = rgb.convert("1")
    for compression in ("tiff_ccitt", "group3", "group4"):
        bilevel.save(path("pillow-bilevel-%s.tif" % compression.replace("tiff_", "")), compression=compression)
    rgb.save(path("pillow-300dpi.tif"), dpi=(300, 300))
    rgb.save(path("pillow-72.5dpi.tif"), dpi=(72.5, 72.5))
    rgb.save(path("pillow-icc.tif"), icc_profile=ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())

    # 2. The eight orientations, on a picture wider than tall: 5 to 8 open
    #    turned a quarter.
    small = picture(30, 20, False)
    for orientation in range(1, 9):
        small.save(path("pillow-orientation-%d.tif" % orientation), tiffinfo={274: orientation})

    # 3. tiffcp, from Pillow's single strip: strips of 8 rows, one row each,
    #    tiles, BigTIFF, BigTIFF with one strip, and the RGBA file in LZW.
    source = path("pillow-default.tif")
    run("tiffcp", "-s", "-r", "8", source, path("tiffcp-strips.tif"))
    run("tiffcp", "-r", "1", source, path("tiffcp-rows-1.tif"))
    run("tiffcp", "-t", "-w", "16", "-l", "16", source, path("tiffcp-tiles.tif"))
    run("tiffcp", "-8", source, path("tiffcp-bigtiff.tif"))
    run("tiffcp", "-8", "-r", "48", source, path("tiffcp-bigtiff-one-strip.tif"))
    run("tiffcp", "-c", "lzw", path("pillow-rgba.tif"), path("tiffcp-rgba-lzw.tif"))
    #    Tiles in each orientation, the picture's edges inside the tiles.
    for orientation in range(1, 9):
        run("tiffcp", "-t", "-w", "16", "-l", "16", path("pillow-orientation-%d.tif" % orientation),
            path("tiffcp-tiles-orientation-%d.tif" % orientation))

    # 4. ImageMagick: its default and -compress none, with and without alpha.
    #    Its default keeps the compression of what it reads: Deflate from a
    #    PNG, none from a BMP.
    rgb.save(path("source-rgb.bmp"))
    run(CONVERT, path("source-rgb.png"), path("magick-default.tif"))
    run(CONVERT, path("source-rgb.bmp"), path("magick-default-from-bmp.tif"))
    run(CONVERT, path("source-rgb.png"), "-compress", "none", path("magick-none.tif"))
    run(CONVERT, path("source-rgba.png"), path("magick-rgba.tif"))
    run(CONVERT, path("source-rgba.png"), "-compress", "none", path("magick-rgba-none.tif"))
    #    Associated alpha (colours multiplied by it), in strips and in tiles.
    run(CONVERT, path("source-rgba.png"), "-define", "tiff:alpha=associated", "-compress", "none",
        path("magick-rgba-associated.tif"))
    run("tiffcp", "-t", "-w", "16", "-l", "16", path("magick-rgba-associated.tif"),
        path("tiffcp-tiles-rgba-associated.tif"))

    # 5. The RGBA file in one uncompressed strip of 12 KB without
    #    RowsPerStrip: its default makes the whole picture one strip, while
    #    libtiff reads a strip that large in pieces of its own.
    drop_tag(path("pillow-rgba.tif"), path("no-rows-per-strip-rgba.tif"), 278)

    # 6. Damaged files, from intact ones of 100 strips or tiles: the first
    #    strip or tile empty, one strip of Deflate data that does not
    #    decode (taken in, left blank), and two of them (refused: more than
    #    one in a hundred).
    tall = picture(40, 100, False)
    tall.save(path("pillow-tall.tif"))
    run("tiffcp", "-r", "1", path("pillow-tall.tif"), path("intact-rows-1.tif"))
    run("tiffcp", "-c", "zip", "-r", "1", path("pillow-tall.tif"), path("intact-rows-1-deflate.tif"))
    picture(160, 160, False).convert("L").save(path("pillow-square.tif"))
    run("tiffcp", "-c", "zip", "-t", "-w", "16", "-l", "16", path("pillow-square.tif"), path("intact-tiles.tif"))
    empty_pieces(path("intact-rows-1.tif"), path("damaged-first-strip-empty.tif"), 279, [0])
    empty_pieces(path("intact-tiles.tif"), path("damaged-first-tile-empty.tif"), 325, [0])
    spoil_pieces(path("intact-rows-1-deflate.tif"), path("damaged-deflate-strip.tif"), [10])
    spoil_pieces(path("intact-rows-1-deflate.tif"), path("damaged-deflate-two-strips.tif"), [10, 60])
    spoil_pieces(path("intact-rows-1-deflate.tif"), path("damaged-deflate-first-strip.tif"), [0])

    for name in ("source-rgb.png", "source-rgb.bmp", "source-rgba.png", "pillow-tall.tif", "pillow-square.tif"):
        os.remove(path(name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
