#!/usr/bin/python3
"""Colour profiles through ondulor-cli: the pictures it reads them from,
made natively with Pillow and ImageMagick, and the check of what it wrote.

    profile_pil.py make FOLDER
    profile_pil.py check FOLDER [CONVERT]

make writes into FOLDER:
  profile.icc         the profile every picture below carries: Pillow's sRGB
                      profile, padded to 70000 bytes so that a JPEG needs two
                      APP2 segments for it
  has.png, has.jpg, has.tif, has.bmp
                      a 40 x 20 picture with that profile (Pillow; the BMP a
                      BITMAPV5HEADER with the profile after the pixels)
  magick.png, magick.jpg, magick.tif
                      the same written by ImageMagick's -profile
  plain.png, plain.jpg, plain.tif, plain.bmp
                      the picture without a profile
  damaged-*.*         pictures whose profile must be dropped while the
                      picture still opens (the names say what is wrong)

check reads the files ondulor-cli wrote: every picture in FOLDER/kept must
hold exactly profile.icc as Pillow reads it (BMP through ImageMagick, named
by CONVERT, as Pillow reads no BMP profile), and every one in FOLDER/none
must hold no profile at all.
"""
import glob
import os
import shutil
import struct
import subprocess
import sys
import zlib

from PIL import Image, ImageCms

PROFILE_SIZE = 70000


def make_profile():
    data = bytearray(ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())
    data += bytes(PROFILE_SIZE - len(data))
    data[0:4] = struct.pack(">I", len(data))
    return bytes(data)


def picture():
    image = Image.new("RGB", (40, 20))
    image.putdata([(x * 6, y * 12, (x + y) * 4) for y in range(20) for x in range(40)])
    return image


def bmp_v5(image, profile, offset_delta=0, size_delta=0):
    """A 24-bit bottom-up BMP with a BITMAPV5HEADER and, when profile is
    given, the profile right after the pixels (its offset counted from the
    header's start, as bV5ProfileData is)."""
    width, height = image.size
    stride = (width * 3 + 3) & ~3
    rows = b""
    for y in range(height - 1, -1, -1):
        row = b"".join(bytes((b, g, r)) for r, g, b in (image.getpixel((x, y)) for x in range(width)))
        rows += row + bytes(stride - len(row))
    header_size = 124
    pixels_at = 14 + header_size
    profile = profile or b""
    profile_at = header_size + len(rows)
    cs_type = 0x4D424544 if profile else 0x73524742  # 'MBED' or 'sRGB'
    v5 = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    v5 += struct.pack("<IIIII", 0, 0, 0, 0, cs_type)
    v5 += bytes(36) + struct.pack("<III", 0, 0, 0)
    v5 += struct.pack("<IIII", 4, profile_at + offset_delta if profile else 0,
                      len(profile) + size_delta if profile else 0, 0)
    assert len(v5) == header_size
    body = v5 + rows + profile
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, pixels_at) + body


def jpeg_segments(data):
    """The JPEG's bytes as (marker, segment bytes with marker and length)
    up to the start of scan, then the rest."""
    at, out = 2, []
    while True:
        marker = data[at + 1]
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        out.append((marker, data[at:at + 2 + length]))
        at += 2 + length
        if marker == 0xDA:
            return data[:2], out, data[at:]


def join_jpeg(start, segments, rest):
    return start + b"".join(s for _, s in segments) + rest


def is_icc(segment):
    return segment[0] == 0xE2 and segment[1][4:16] == b"ICC_PROFILE\0"


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png_with_iccp(plain_png, iccp_body):
    """plain_png with an iCCP chunk of this body right after IHDR."""
    ihdr_end = 8 + 25
    return plain_png[:ihdr_end] + png_chunk(b"iCCP", iccp_body) + plain_png[ihdr_end:]


def save(image, path, **options):
    image.save(path, **options)


def make(folder):
    os.makedirs(folder, exist_ok=True)
    for kind in ("kept", "none"):
        shutil.rmtree(os.path.join(folder, kind), ignore_errors=True)
    profile = make_profile()
    with open(os.path.join(folder, "profile.icc"), "wb") as f:
        f.write(profile)
    image = picture()
    at = lambda name: os.path.join(folder, name)

    # With the profile, and without.
    save(image, at("has.png"), icc_profile=profile)
    save(image, at("has.jpg"), icc_profile=profile, quality=95)
    save(image, at("has.tif"), icc_profile=profile)
    with open(at("has.bmp"), "wb") as f:
        f.write(bmp_v5(image, profile))
    for ext in ("png", "tif"):
        save(image, at("plain." + ext))
    save(image, at("plain.jpg"), quality=95)
    with open(at("plain.bmp"), "wb") as f:
        f.write(bmp_v5(image, None))
    if len(sys.argv) > 3:
        for ext in ("png", "jpg", "tif"):
            subprocess.run([sys.argv[3], at("plain.png"), "-profile", at("profile.icc"), at("magick." + ext)],
                           check=True)

    # JPEG: the two APP2 pieces, one of them missing or doubled, and a
    # profile whose own size says more than its one segment holds.
    start, segments, rest = jpeg_segments(open(at("has.jpg"), "rb").read())
    pieces = [i for i, s in enumerate(segments) if is_icc(s)]
    assert len(pieces) == 2, "the profile should take two APP2 segments"
    missing = [s for i, s in enumerate(segments) if i != pieces[1]]
    with open(at("damaged-jpeg-piece-missing.jpg"), "wb") as f:
        f.write(join_jpeg(start, missing, rest))
    doubled = list(segments)
    second = bytearray(doubled[pieces[1]][1])
    second[16] = 1  # the sequence number of the first piece
    doubled[pieces[1]] = (0xE2, bytes(second))
    with open(at("damaged-jpeg-piece-doubled.jpg"), "wb") as f:
        f.write(join_jpeg(start, doubled, rest))
    small = bytearray(ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())
    small[0:4] = struct.pack(">I", len(small) + 1000)
    save(image, at("damaged-jpeg-size-past-segment.jpg"), icc_profile=bytes(small))
    # A profile of more than 4 MB, in 65 APP2 pieces.
    huge = bytearray(profile) + bytes((4 << 20) + 4 - len(profile))
    huge[0:4] = struct.pack(">I", len(huge))
    save(image, at("damaged-jpeg-over-4-mb.jpg"), icc_profile=bytes(huge))

    # PNG: an iCCP whose data does not inflate, and one whose profile's own
    # size is more than inflates.
    plain_png = open(at("plain.png"), "rb").read()
    with open(at("damaged-png-not-deflated.png"), "wb") as f:
        f.write(png_with_iccp(plain_png, b"ICC Profile\0\0" + b"this is not zlib data at all"))
    longer = bytearray(profile)
    longer[0:4] = struct.pack(">I", len(profile) + 4)
    with open(at("damaged-png-size-past-data.png"), "wb") as f:
        f.write(png_with_iccp(plain_png, b"ICC Profile\0\0" + zlib.compress(bytes(longer))))
    wrong = bytearray(profile)
    wrong[0:4] = struct.pack(">I", len(profile) - 4)

    # TIFF: a profile whose own size disagrees, and a grey profile on an RGB
    # picture.
    save(image, at("damaged-tiff-size-disagrees.tif"), icc_profile=bytes(wrong))
    grey = bytearray(profile)
    grey[16:20] = b"GRAY"
    save(image, at("damaged-tiff-grey-profile.tif"), icc_profile=bytes(grey))

    # BMP: the profile's offset past the end of the file, and its size.
    with open(at("damaged-bmp-offset-past-end.bmp"), "wb") as f:
        f.write(bmp_v5(image, profile, offset_delta=PROFILE_SIZE * 2))
    with open(at("damaged-bmp-size-past-end.bmp"), "wb") as f:
        f.write(bmp_v5(image, profile, size_delta=1))
    print("made the pictures in %s" % folder)
    return 0


def profile_of(path, convert):
    if path.lower().endswith(".bmp"):
        run = subprocess.run([convert, path, "icc:-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return run.stdout if run.returncode == 0 and run.stdout else None
    with Image.open(path) as image:
        image.load()
        return image.info.get("icc_profile") or None


def check(folder, convert):
    want = open(os.path.join(folder, "profile.icc"), "rb").read()
    failed = checked = 0
    for kind in ("kept", "none"):
        for path in sorted(glob.glob(os.path.join(folder, kind, "*"))):
            checked += 1
            name = kind + "/" + os.path.basename(path)
            try:
                got = profile_of(path, convert)
            except Exception as error:
                print("FAIL %s: cannot be read: %s" % (name, error))
                failed += 1
                continue
            if kind == "kept" and got != want:
                print("FAIL %s: %s" % (name, "no profile" if got is None else
                                       "a profile of %d bytes, not the %d written" % (len(got), len(want))))
                failed += 1
            elif kind == "none" and got is not None:
                print("FAIL %s: a profile of %d bytes" % (name, len(got)))
                failed += 1
            else:
                print("ok %s" % name)
    if not checked:
        print("nothing to check in %s" % folder)
        return 1
    print("%d of %d pictures as expected" % (checked - failed, checked))
    return 1 if failed else 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "make":
        return make(argv[2])
    if len(argv) >= 3 and argv[1] == "check":
        return check(argv[2], argv[3] if len(argv) > 3 else "convert")
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
