#!/usr/bin/python3
"""GIF pixels as an independent decoder (PIL) sees them.

  gif_pil.py reference SRCROOT OUTDIR
      For every GIF in giflib's sample pictures (SRCROOT/giflib-*/pic/*.gif)
      that PIL can read, copies the file to OUTDIR and writes NAME.rgba with
      the pixels of its first image; OUTDIR/index.txt lists the names.
      Fails when there are no such pictures.

  gif_pil.py check DIR
      Decodes every DIR/NAME.gif that has a DIR/NAME.rgba beside it and
      compares PIL's pixels with it. Fails on any difference, or when there is
      nothing to compare.

NAME.rgba: b"RGBA", width, height and the transparent colour (a COLORREF
0x00BBGGRR, or 0xFFFFFFFF for none) as little-endian 32-bit numbers, then the
pixels top row first, 4 bytes each: red, green, blue, alpha. A pixel with
alpha 0 is compared by its alpha only.
"""
import glob
import os
import shutil
import struct
import sys

from PIL import Image

NO_COLOUR = 0xFFFFFFFF


def first_image(path):
    """(width, height, RGBA bytes, COLORREF) of the first image of a GIF."""
    with Image.open(path) as im:
        im.seek(0)
        box = im.tile[0][1] if im.tile else (0, 0) + im.size
        transparent = NO_COLOUR
        index = im.info.get("transparency")
        palette = im.getpalette()
        if index is not None and palette is not None and 3 * index + 2 < len(palette):
            r, g, b = palette[3 * index:3 * index + 3]
            transparent = r | g << 8 | b << 16
        rgba = im.convert("RGBA").crop(box)
        return rgba.width, rgba.height, rgba.tobytes(), transparent


def write_rgba(path, width, height, pixels, transparent):
    with open(path, "wb") as f:
        f.write(b"RGBA" + struct.pack("<III", width, height, transparent))
        f.write(pixels)


def read_rgba(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RGBA":
        raise ValueError(path + ": not an RGBA file")
    width, height, transparent = struct.unpack("<III", data[4:16])
    return width, height, data[16:], transparent


def differences(want, got):
    """Indices of the pixels that differ; transparent ones by alpha only."""
    out = []
    for i in range(0, len(want), 4):
        if want[i + 3] == 0:
            if got[i + 3] != 0:
                out.append(i // 4)
        elif want[i:i + 4] != got[i:i + 4]:
            out.append(i // 4)
    return out


def reference(srcroot, outdir):
    pictures = sorted(glob.glob(os.path.join(srcroot, "giflib-*", "pic", "*.gif")))
    if not pictures:
        print("no giflib sample pictures under %s/giflib-*/pic: run scripts/bootstrap" % srcroot)
        return 1
    os.makedirs(outdir, exist_ok=True)
    names = []
    for picture in pictures:
        name = os.path.splitext(os.path.basename(picture))[0]
        try:
            width, height, pixels, transparent = first_image(picture)
        except Exception as error:  # PIL cannot read it: not a reference
            print("skipped %s: %s" % (picture, error))
            continue
        shutil.copyfile(picture, os.path.join(outdir, name + ".gif"))
        write_rgba(os.path.join(outdir, name + ".rgba"), width, height, pixels, transparent)
        names.append(name)
        print("%s: %d x %d" % (name, width, height))
    with open(os.path.join(outdir, "index.txt"), "w") as f:
        f.write("".join(n + "\n" for n in names))
    if not names:
        print("PIL read none of the sample pictures")
        return 1
    return 0


def check(folder):
    expected = sorted(glob.glob(os.path.join(folder, "*.rgba")))
    failed = 0
    compared = 0
    for rgba in expected:
        gif = rgba[:-5] + ".gif"
        name = os.path.basename(gif)
        want_w, want_h, want, want_t = read_rgba(rgba)
        try:
            got_w, got_h, got, got_t = first_image(gif)
        except Exception as error:
            print("FAIL %s: PIL cannot read it: %s" % (name, error))
            failed += 1
            continue
        compared += 1
        if (got_w, got_h) != (want_w, want_h):
            print("FAIL %s: %d x %d, expected %d x %d" % (name, got_w, got_h, want_w, want_h))
            failed += 1
            continue
        if want_t != NO_COLOUR and got_t != want_t:
            print("FAIL %s: transparent colour %06x, expected %06x" % (name, got_t, want_t))
            failed += 1
        bad = differences(want, got)
        if bad:
            i = bad[0]
            print("FAIL %s: %d pixels differ; first at (%d, %d): %s, expected %s"
                  % (name, len(bad), i % want_w, i // want_w,
                     got[4 * i:4 * i + 4].hex(), want[4 * i:4 * i + 4].hex()))
            failed += 1
        else:
            print("ok %s (%d x %d)" % (name, want_w, want_h))
    if compared == 0:
        print("nothing to compare in %s" % folder)
        return 1
    print("%d of %d pictures as expected" % (compared - min(failed, compared), compared))
    return 1 if failed else 0


def main(argv):
    if len(argv) == 4 and argv[1] == "reference":
        return reference(argv[2], argv[3])
    if len(argv) == 3 and argv[1] == "check":
        return check(argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
