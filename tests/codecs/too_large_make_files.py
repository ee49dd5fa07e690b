#!/usr/bin/python3
"""Writes the files of tests/codecs/too_large: the headers of pictures larger
than the loaders open, sound in every other way, each a few hundred bytes.

    too_large_make_files.py FOLDER

Needs python3-pil (for the JPEG and GIF the headers are taken from). The
files are committed; run this again only to change them.
"""
import io
import os
import struct
import sys
import zlib

from PIL import Image


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height):
    """Signature, IHDR (8-bit RGB), the first row's IDAT, IEND."""
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) +
            png_chunk(b"IDAT", zlib.compress(bytes(1 + 3 * width))) + png_chunk(b"IEND", b""))


def jpeg(width, height):
    """A baseline JPEG of Pillow's up to its scan, the frame's size changed."""
    out = io.BytesIO()
    Image.new("RGB", (8, 8), (200, 100, 50)).save(out, "JPEG")
    data = bytearray(out.getvalue())
    at = data.index(b"\xff\xc0")
    struct.pack_into(">HH", data, at + 5, height, width)
    return bytes(data)


def gif(width, height):
    """Pillow's GIF of one pixel, its screen and its image this size."""
    out = io.BytesIO()
    Image.new("P", (1, 1), 0).save(out, "GIF")
    data = bytearray(out.getvalue())
    struct.pack_into("<HH", data, 6, width, height)
    at = 13 + (3 << ((data[10] & 7) + 1) if data[10] & 0x80 else 0)
    while data[at] == 0x21:  # extensions: label, then sub-blocks to an empty one
        at += 2
        while data[at]:
            at += 1 + data[at]
        at += 1
    assert data[at] == 0x2C, "the image descriptor"
    struct.pack_into("<HH", data, at + 5, width, height)
    return bytes(data)


def tiff(width, height):
    """The directory of a little-endian 8-bit RGB TIFF in one uncompressed
    strip, without the strip."""
    row = 3 * width
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 3, 0), (259, 3, 1, 1), (262, 3, 1, 2),
               (273, 4, 1, 0), (277, 3, 1, 3), (278, 4, 1, height), (279, 4, 1, row * height)]
    bits_at = 8 + 2 + 12 * len(entries) + 4
    strip_at = bits_at + 6
    out = bytearray(b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(entries)))
    for tag, kind, count, value in entries:
        value = bits_at if tag == 258 else strip_at if tag == 273 else value
        field = struct.pack("<HH", value, 0) if kind == 3 and count == 1 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, count) + field
    out += struct.pack("<I", 0) + struct.pack("<3H", 8, 8, 8)
    return bytes(out)


def bmp(width, height, bits, compression, stream=b""):
    """A file header and a 40-byte info header, the colour table of 8 bits,
    and the stream given; bfSize the size the whole file would have."""
    table = bytes(4 * 256) if bits == 8 else b""
    off = 14 + 40 + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(stream), 2835, 2835, 0, 0)
    pixels = len(stream) if stream else (width * bits + 31) // 32 * 4 * height
    header = b"BM" + struct.pack("<IHHI", min(off + pixels, 0xFFFFFFFF), 0, 0, off)
    return header + info + table + stream


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    files = {
        "png-30000x30000.png": png(30000, 30000),
        "jpeg-20000x20000.jpg": jpeg(20000, 20000),
        "gif-20000x20000.gif": gif(20000, 20000),
        "tiff-20000x20000.tif": tiff(20000, 20000),
        # More than one block of pixels at 24 bits a pixel.
        "bmp-50000x50000.bmp": bmp(50000, 50000, 24, 0),
        # RLE: held to the picture limit, its few bytes of stream whatever
        # they say. One row's end of line, then the end of the picture.
        "bmp-rle-20000x20000.bmp": bmp(20000, 20000, 8, 1, b"\x00\x00\x00\x01"),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
