#!/usr/bin/python3
"""CMYK and YCCK JPEGs as an independent decoder (Pillow) shows them.

  jpeg_cmyk_pil.py check DIR
      For every DIR/NAME.jpg with a DIR/NAME.rgb beside it, converts Pillow's
      picture to RGB and compares it with NAME.rgb, which holds the width and
      height as little-endian 32-bit numbers, then R, G, B bytes, top row
      first. Fails on any difference, or when there is nothing to compare.

Pillow takes the inks of every such file as inverted, as Photoshop writes
them, whether the file has an Adobe marker or not.
"""
import glob
import os
import struct
import sys

from PIL import Image


def check(folder):
    failed = compared = 0
    for rgb in sorted(glob.glob(os.path.join(folder, "*.rgb"))):
        jpeg = rgb[:-4] + ".jpg"
        name = os.path.basename(jpeg)
        with open(rgb, "rb") as f:
            data = f.read()
        width, height = struct.unpack("<II", data[:8])
        want = data[8:]
        with Image.open(jpeg) as im:
            if im.mode != "CMYK":
                print("FAIL %s: Pillow reads it as %s" % (name, im.mode))
                failed += 1
                continue
            got = im.convert("RGB").tobytes()
            size = im.size
        compared += 1
        if size != (width, height) or len(got) != len(want):
            print("FAIL %s: %s, expected %d x %d" % (name, size, width, height))
            failed += 1
            continue
        bad = [i for i in range(len(want)) if want[i] != got[i]]
        if bad:
            i = bad[0] // 3
            print("FAIL %s: %d samples differ; first at (%d, %d): %s, expected %s"
                  % (name, len(bad), i % width, i // width, got[3 * i:3 * i + 3].hex(),
                     want[3 * i:3 * i + 3].hex()))
            failed += 1
        else:
            print("ok %s (%d x %d)" % (name, width, height))
    if compared == 0:
        print("nothing to compare in %s" % folder)
        return 1
    return 1 if failed else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "check":
        return check(argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
