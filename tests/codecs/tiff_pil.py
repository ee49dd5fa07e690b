#!/usr/bin/python3
"""TIFFs that SaveTiffFile wrote, read by Pillow and by ImageMagick, each
held against the pixels it is meant to hold, then written again by both for
the loader to read back (tiff_read_back_test.cpp).

    tiff_pil.py FOLDER CONVERT

FOLDER holds NAME.tif beside NAME.bgra, zlib-compressed: width and height
as 32-bit little-endian numbers, then B, G, R, A of every pixel from the top
row. CONVERT is ImageMagick's convert. Pillow's and ImageMagick's files go
to FOLDER/back/NAME.pillow.tif and NAME.magick.tif. A reader's warning about
the file fails it too.
"""
import glob
import os
import struct
import subprocess
import sys
import zlib

from PIL import Image


def expected(path):
    with open(path, "rb") as f:
        data = zlib.decompress(f.read())
    width, height = struct.unpack("<II", data[:8])
    rgba = bytearray(data[8:])
    rgba[0::4], rgba[2::4] = rgba[2::4], rgba[0::4]
    return width, height, bytes(rgba)


def first_difference(got, want, width):
    i = next(i for i in range(min(len(got), len(want))) if got[i] != want[i]) // 4
    return "first difference at (%d, %d): %s instead of %s" % (
        i % width, i // width, tuple(got[i * 4:i * 4 + 4]), tuple(want[i * 4:i * 4 + 4]))


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    folder, convert = argv[1], argv[2]
    back = os.path.join(folder, "back")
    os.makedirs(back, exist_ok=True)
    names = sorted(glob.glob(os.path.join(folder, "*.bgra")))
    if not names:
        print("FAIL: nothing in %s (run tiff_written_test first)" % folder)
        return 1
    failed = 0
    for bgra in names:
        tif = bgra[:-5] + ".tif"
        name = os.path.basename(bgra[:-5])
        width, height, want = expected(bgra)

        # 1. Pillow.
        try:
            with Image.open(tif) as image:
                image.load()
                size = image.size
                mode = "RGBA" if image.mode in ("RGBA", "LA", "RGBa") else "RGB"
                got = image.convert("RGBA").tobytes()
                image.convert(mode).save(os.path.join(back, name + ".pillow.tif"))
        except Exception as error:
            print("FAIL %s: Pillow cannot read it: %s" % (name, error))
            failed += 1
            continue
        if size != (width, height) or got != want:
            print("FAIL %s, Pillow: %s" % (name, "%d x %d" % size if size != (width, height)
                                          else first_difference(got, want, width)))
            failed += 1

        # 2. ImageMagick, its warnings included.
        run = subprocess.run([convert, tif, "-depth", "8", "rgba:-"], capture_output=True)
        if run.returncode != 0 or run.stderr:
            print("FAIL %s, ImageMagick: %s" % (name, run.stderr.decode(errors="replace").strip()))
            failed += 1
        elif run.stdout != want:
            print("FAIL %s, ImageMagick: %s" % (name, first_difference(run.stdout, want, width)))
            failed += 1
        run = subprocess.run([convert, tif, os.path.join(back, name + ".magick.tif")], capture_output=True)
        if run.returncode != 0:
            print("FAIL %s: ImageMagick cannot write it again: %s" % (name, run.stderr.decode(errors="replace")))
            failed += 1
    print("%d passed, %d failed" % (len(names) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
