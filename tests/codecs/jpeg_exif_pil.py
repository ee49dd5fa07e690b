#!/usr/bin/python3
"""JPEGs with an EXIF orientation, written by Pillow, and how Pillow shows them.

  jpeg_exif_pil.py write DIR
      Writes DIR/NAME.jpg for every case below and beside it DIR/NAME.rgb:
      the picture after Pillow's ImageOps.exif_transpose, as R, G, B bytes,
      top row first, after its width and height as little-endian 32-bit
      numbers. The JPEG loader must open each NAME.jpg as NAME.rgb.

The cases: each of the eight orientations on a small picture of odd size,
in Pillow's usual form (a big-endian EXIF block, the orientation after other
entries, 4:2:0 sampling); a little-endian EXIF block; the turning ones on a
picture of several million pixels, which the loader decodes in several bands;
progressive, greyscale and CMYK files.
"""
import os
import struct
import sys

from PIL import Image, ImageChops, ImageOps

MAKE, MODEL, ORIENTATION = 0x010F, 0x0110, 0x0112


def picture(mode, width, height):
    """A picture no turn or mirror leaves the same: gradients across and
    down, and a grid of cells of another colour."""
    across = Image.linear_gradient("L").rotate(90).resize((width, height))
    down = Image.linear_gradient("L").resize((width, height))
    cells = Image.new("L", (width, height), 40)
    for y in range(0, height, 24):
        for x in range(0, width, 40):
            cells.paste(220 if (x // 40 + y // 24) % 2 else 90, (x, y, x + 20, y + 12))
    if mode == "L":
        return ImageChops.add(ImageChops.multiply(across, down), cells, scale=2)
    rgb = Image.merge("RGB", (across, down, cells))
    return rgb.convert("CMYK") if mode == "CMYK" else rgb


def exif_of(orientation):
    exif = Image.Exif()
    exif[MAKE] = "Ondulor"
    exif[MODEL] = "test"
    exif[ORIENTATION] = orientation
    return exif


def little_endian_exif(orientation):
    """An EXIF block in Intel order, as cameras write it: one directory of
    Make (its text after the directory) and Orientation."""
    make = b"Ondulor\0"
    entries = 2
    text_at = 8 + 2 + entries * 12 + 4
    ifd = struct.pack("<H", entries)
    ifd += struct.pack("<HHII", MAKE, 2, len(make), text_at)
    ifd += struct.pack("<HHIHH", ORIENTATION, 3, 1, orientation, 0)
    ifd += struct.pack("<I", 0)
    return b"Exif\0\0" + b"II\x2a\0" + struct.pack("<I", 8) + ifd + make


def cases():
    small = (45, 29)
    for n in range(1, 9):
        yield "orientation-%d" % n, picture("RGB", *small), {"exif": exif_of(n)}
    yield "little-endian-6", picture("RGB", *small), {"exif": little_endian_exif(6)}
    large = (1500, 2100)  # 9.45 MB of B, G, R: three bands of 4 MB
    for n in (3, 6, 7, 8):
        yield "large-%d" % n, picture("RGB", *large), {"exif": exif_of(n)}
    yield "progressive-5", picture("RGB", 123, 77), {
        "exif": exif_of(5), "progressive": True, "subsampling": 0}
    yield "grey-8", picture("L", 61, 40), {"exif": exif_of(8)}
    yield "cmyk-6", picture("CMYK", 52, 33), {"exif": exif_of(6)}
    yield "cmyk-large-7", picture("CMYK", 1100, 1000), {"exif": exif_of(7)}


def write(folder):
    os.makedirs(folder, exist_ok=True)
    for name, im, options in cases():
        exif = options["exif"]
        if isinstance(exif, Image.Exif):
            options = dict(options, exif=exif.tobytes())
        path = os.path.join(folder, name + ".jpg")
        im.save(path, quality=90, **options)
        with Image.open(path) as written:
            upright = ImageOps.exif_transpose(written).convert("RGB")
        with open(os.path.join(folder, name + ".rgb"), "wb") as f:
            f.write(struct.pack("<II", *upright.size) + upright.tobytes())
        print("wrote %s: %d x %d upright" % (name, upright.width, upright.height))
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "write":
        return write(argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
