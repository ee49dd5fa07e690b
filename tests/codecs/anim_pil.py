#!/usr/bin/python3
"""Animated GIFs and PNGs that SaveWaveAnimation wrote, decoded frame by frame
by Pillow and compared with what each frame is meant to hold; pngcheck
checks the PNGs' chunks (their sequence numbers among them).

    anim_pil.py FOLDER
    anim_pil.py make FOLDER

FOLDER holds NAME.gif, NAME.png or NAME.apng beside NAME.frames: b"FRAMES",
then the frame count, width, height, delay in milliseconds and loop count
as 32-bit little-endian numbers, then every frame's pixels, top row first,
R, G, B, A each. A GIF pixel expected with alpha 0 is compared by its alpha
only.

With make, Pillow writes animations of its own into FOLDER: pillow.gif,
pillow.png (RGBA) and pillow-rgb.png, each beside NAME.first (pillow.gif.first
and so on): b"FIRST",
width and height as 32-bit little-endian numbers, then the pixels of the
first frame as Pillow decodes it, R, G, B, A from the top row.
"""
import glob
import os
import shutil
import struct
import subprocess
import sys

from PIL import Image


def read_frames(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:6] != b"FRAMES":
        raise ValueError(path + ": not a frames file")
    frames, width, height, delay, loop = struct.unpack("<5I", data[6:26])
    size = width * height * 4
    pixels = [data[26 + k * size:26 + (k + 1) * size] for k in range(frames)]
    if len(pixels[-1]) != size:
        raise ValueError(path + ": cut short")
    return frames, width, height, delay, loop, pixels


def first_difference(want, got, by_alpha):
    for i in range(0, len(want), 4):
        if by_alpha and want[i + 3] == 0:
            if got[i + 3] != 0:
                return i // 4
        elif want[i:i + 4] != got[i:i + 4]:
            return i // 4
    return None


def check(path, expected):
    """The problems Pillow finds with one animation, as texts."""
    frames, width, height, delay, loop, pixels = read_frames(expected)
    gif = path.endswith(".gif")
    problems = []
    with Image.open(path) as image:
        if image.format != ("GIF" if gif else "PNG"):
            problems.append("read as %s" % image.format)
        if getattr(image, "n_frames", 1) != frames:
            problems.append("%d frames, expected %d" % (getattr(image, "n_frames", 1), frames))
        # A GIF counts the plays after the first (none at all for one play),
        # an APNG every play.
        want = (None if loop == 1 else max(loop - 1, 0)) if gif else loop
        if image.info.get("loop") != want:
            problems.append("loop %r, expected %r" % (image.info.get("loop"), want))
        if image.size != (width, height):
            problems.append("%d x %d, expected %d x %d" % (image.size + (width, height)))
        for k in range(min(frames, getattr(image, "n_frames", 1))):
            image.seek(k)
            if image.info.get("duration") != delay:
                problems.append("frame %d shows %r ms, expected %d" % (k, image.info.get("duration"), delay))
            got = image.convert("RGBA").tobytes()
            i = first_difference(pixels[k], got, gif)
            if i is not None:
                problems.append("frame %d: first difference at (%d, %d): %s, expected %s"
                                % (k, i % width, i // width, got[4 * i:4 * i + 4].hex(),
                                   pixels[k][4 * i:4 * i + 4].hex()))
            if len(problems) > 5:
                break
    if not gif:
        pngcheck = shutil.which("pngcheck")
        if not pngcheck:
            problems.append("pngcheck is missing: run scripts/bootstrap")
        else:
            run = subprocess.run([pngcheck, "-v", path], capture_output=True, text=True)
            if run.returncode != 0 or "fdAT" not in run.stdout:
                problems.append("pngcheck: " + run.stdout.strip().splitlines()[-1] if run.stdout else "pngcheck failed")
    return frames, problems


def make(folder):
    os.makedirs(folder, exist_ok=True)
    width, height = 47, 31
    frames = []
    for k in range(5):
        frame = Image.new("RGBA", (width, height))
        frame.putdata([((x * 5 + k * 40) % 256, (y * 8) % 256, (x * y + k) % 256,
                        0 if (x + k) % 11 == 0 else 255 if y > 4 else 128)
                       for y in range(height) for x in range(width)])
        frames.append(frame)
    made = {
        "pillow.gif": lambda path: frames[0].save(path, save_all=True, append_images=frames[1:],
                                                   duration=70, loop=0, disposal=2),
        "pillow.png": lambda path: frames[0].save(path, save_all=True, append_images=frames[1:],
                                                   duration=70, loop=2),
        "pillow-rgb.png": lambda path: frames[0].convert("RGB").save(
            path, save_all=True, append_images=[f.convert("RGB") for f in frames[1:]], duration=[30, 40, 50, 60, 70]),
    }
    for name, save in sorted(made.items()):
        path = os.path.join(folder, name)
        save(path)
        with Image.open(path) as image:
            if getattr(image, "n_frames", 1) != len(frames):
                print("FAIL %s: Pillow wrote %d frames" % (name, getattr(image, "n_frames", 1)))
                return 1
            image.seek(0)
            first = image.convert("RGBA").tobytes()
        with open(path + ".first", "wb") as f:
            f.write(b"FIRST" + struct.pack("<II", width, height) + first)
        print("made %s" % name)
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "make":
        return make(argv[2])
    if len(argv) != 2:
        print(__doc__)
        return 2
    listed = sorted(glob.glob(os.path.join(argv[1], "*.frames")))
    failed = 0
    for expected in listed:
        stem = expected[:-len(".frames")]
        files = [stem + e for e in (".gif", ".png", ".apng") if os.path.exists(stem + e)]
        name = os.path.basename(stem)
        if len(files) != 1:
            print("FAIL %s: %d animations of that name" % (name, len(files)))
            failed += 1
            continue
        try:
            frames, problems = check(files[0], expected)
        except Exception as error:
            frames, problems = 0, ["Pillow cannot read it: %s" % error]
        if problems:
            failed += 1
            for problem in problems:
                print("FAIL %s: %s" % (os.path.basename(files[0]), problem))
        else:
            print("ok %s (%d frames)" % (os.path.basename(files[0]), frames))
    if not listed:
        print("nothing to compare in %s" % argv[1])
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
