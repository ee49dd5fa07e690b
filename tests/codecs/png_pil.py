#!/usr/bin/python3
"""PNGs that SavePngFile wrote, read by Pillow and compared with the pixels
they are meant to hold.

    png_pil.py FOLDER

FOLDER holds NAME.png beside NAME.bgra, zlib-compressed: width and height
as 32-bit little-endian numbers, then B, G, R, A of every pixel from the top
row.
"""
import glob
import os
import struct
import sys
import zlib

from PIL import Image


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    expected = sorted(glob.glob(os.path.join(argv[1], "*.bgra")))
    failed = 0
    for path in expected:
        png = path[:-5] + ".png"
        name = os.path.basename(png)
        with open(path, "rb") as f:
            data = zlib.decompress(f.read())
        width, height = struct.unpack("<II", data[:8])
        want = bytearray(data[8:])
        want[0::4], want[2::4] = want[2::4], want[0::4]  # to R, G, B, A
        try:
            with Image.open(png) as image:
                image.load()
                got_size = image.size
                got = image.convert("RGBA").tobytes()
        except Exception as error:
            print("FAIL %s: Pillow cannot read it: %s" % (name, error))
            failed += 1
            continue
        if got_size != (width, height):
            print("FAIL %s: %d x %d, expected %d x %d" % ((name,) + got_size + (width, height)))
            failed += 1
        elif got != bytes(want):
            i = next(i for i in range(len(got)) if got[i] != want[i]) // 4
            print("FAIL %s: first difference at (%d, %d)" % (name, i % width, i // width))
            failed += 1
        else:
            print("ok %s (%d x %d)" % (name, width, height))
    if not expected:
        print("nothing to compare in %s" % argv[1])
        return 1
    print("%d of %d pictures as expected" % (len(expected) - failed, len(expected)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
