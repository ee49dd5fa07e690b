#!/usr/bin/python3
"""The pictures of the GIF colour benchmark, and the PSNR of a GIF against
the picture it was made from.

  gifcolours.py make FOLDER          writes photo.png, gradient.png, screenshot.png,
                                     lineart.png, testcard.png, haze.png (opaque, RGB)
  gifcolours.py psnr PICTURE GIF...  prints the PSNR in dB of each GIF's frames
                                     against PICTURE (one file a frame when the
                                     GIF has several: PICTURE may name them with
                                     {k} for the frame number); both are laid
                                     over white, as a GIF save lays its picture.

PSNR is over red, green and blue, 8 bits a channel: 10 log10(255^2 / MSE).
"""
import math
import os
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont, ImageSequence


def photo(w=640, h=480):
    # A smooth random field of several scales: skies, skin and foliage
    # rather than noise, with a few sharp edges.
    rnd = random.Random(11)
    img = Image.new("RGB", (w, h))
    layers = []
    for scale, weight in ((8, 1.0), (24, 0.5), (80, 0.25)):
        small = Image.new("RGB", (max(2, w // scale), max(2, h // scale)))
        small.putdata([tuple(rnd.randrange(256) for _ in range(3)) for _ in range(small.width * small.height)])
        layers.append((small.resize((w, h), Image.BICUBIC), weight))
    base = layers[0][0]
    for layer, weight in layers[1:]:
        base = Image.blend(base, layer, weight / (1.0 + weight))
    img = base.filter(ImageFilter.GaussianBlur(1.2))
    d = ImageDraw.Draw(img)
    d.ellipse((w * 0.6, h * 0.15, w * 0.8, h * 0.42), fill=(235, 220, 190))
    d.line((20, h - 60, w - 20, h - 140), fill=(30, 30, 30), width=3)
    d.rectangle((40, 40, 140, 110), fill=(20, 60, 160))
    return img


def gradient(w=256, h=256):
    # Every hue at every lightness: red across, green down, blue against both.
    img = Image.new("RGB", (w, h))
    img.putdata([(x * 255 // (w - 1), y * 255 // (h - 1), 255 - (x + y) * 255 // (w + h - 2))
                 for y in range(h) for x in range(w)])
    return img


def screenshot(w=640, h=400):
    img = Image.new("RGB", (w, h), (240, 240, 240))
    d = ImageDraw.Draw(img)
    d.rectangle((0, 0, w, 28), fill=(0, 84, 153))
    for x in range(w):  # a title bar that fades
        d.line((x, 0, x, 27), fill=(0, 84 + x * 60 // w, 153 + x * 80 // w))
    d.rectangle((0, 28, 160, h), fill=(225, 228, 232))
    d.rectangle((170, 40, w - 10, h - 10), fill=(255, 255, 255), outline=(160, 160, 160))
    font = ImageFont.load_default()
    rnd = random.Random(3)
    for row in range(22):
        y = 48 + row * 15
        text = " ".join("".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randrange(2, 9)))
                        for _ in range(6))
        d.text((180, y), text, fill=(20, 20, 20) if row % 5 else (0, 102, 204), font=font)
    for row in range(12):
        d.text((10, 40 + row * 20), "Item %d" % row, fill=(40, 40, 40), font=font)
        d.ellipse((130, 42 + row * 20, 142, 54 + row * 20), fill=(rnd.randrange(256), rnd.randrange(256), 60))
    # Smoothed text and icons, as a screen with font smoothing shows them.
    big = img.resize((w * 3, h * 3), Image.NEAREST).filter(ImageFilter.GaussianBlur(1.0))
    return big.resize((w, h), Image.LANCZOS)


def lineart(w=600, h=450):
    big = Image.new("RGB", (w * 4, h * 4), (255, 255, 255))
    d = ImageDraw.Draw(big)
    rnd = random.Random(5)
    inks = [(0, 0, 0), (200, 30, 30), (20, 60, 200), (20, 140, 60)]
    for k in range(60):
        x0, y0 = rnd.randrange(w * 4), rnd.randrange(h * 4)
        x1, y1 = rnd.randrange(w * 4), rnd.randrange(h * 4)
        d.line((x0, y0, x1, y1), fill=inks[k % 4], width=rnd.randrange(3, 12))
    for k in range(25):
        x, y, r = rnd.randrange(w * 4), rnd.randrange(h * 4), rnd.randrange(20, 200)
        d.ellipse((x - r, y - r, x + r, y + r), outline=inks[k % 4], width=6)
    return big.resize((w, h), Image.LANCZOS)


def testcard(w=640, h=480):
    img = Image.new("RGB", (w, h), (128, 128, 128))
    d = ImageDraw.Draw(img)
    bars = [(192, 192, 192), (192, 192, 0), (0, 192, 192), (0, 192, 0), (192, 0, 192), (192, 0, 0),
            (0, 0, 192)]
    for k, c in enumerate(bars):
        d.rectangle((k * w // 7, 0, (k + 1) * w // 7, h // 2), fill=c)
    for x in range(w):  # grey, red, green and blue ramps
        v = x * 255 // (w - 1)
        d.line((x, h // 2, x, h // 2 + 40), fill=(v, v, v))
        d.line((x, h // 2 + 40, x, h // 2 + 70), fill=(v, 0, 0))
        d.line((x, h // 2 + 70, x, h // 2 + 100), fill=(0, v, 0))
        d.line((x, h // 2 + 100, x, h // 2 + 130), fill=(0, 0, v))
    for x in range(w):  # a hue sweep
        hue = x / w * 6
        i, f = int(hue), hue - int(hue)
        r, g, b = [(1, f, 0), (1 - f, 1, 0), (0, 1, f), (0, 1 - f, 1), (f, 0, 1), (1, 0, 1 - f)][i % 6]
        d.line((x, h // 2 + 130, x, h - 40), fill=(int(r * 255), int(g * 255), int(b * 255)))
    d.ellipse((w // 2 - 90, h // 4 - 90, w // 2 + 90, h // 4 + 90), outline=(255, 255, 255), width=4)
    for k in range(12):  # frequency gratings
        x0 = k * w // 12
        for x in range(x0, x0 + w // 12):
            v = 255 if (x // (1 + k % 4)) % 2 else 0
            d.line((x, h - 40, x, h), fill=(v, v, v))
    return img


def haze(w=600, h=400):
    # A hazy sky: thousands of colours in a narrow range, only a few dozen
    # cells of 5 bits a channel, with a fine grain.
    rnd = random.Random(1)
    img = Image.new("RGB", (w, h))
    img.putdata([(100 + 40 * x // w + rnd.randrange(6), 120 + 30 * y // h + rnd.randrange(6), 140 + rnd.randrange(8))
                 for y in range(h) for x in range(w)])
    return img


def over_white(img):
    img = img.convert("RGBA")
    white = Image.new("RGBA", img.size, (255, 255, 255, 255))
    return Image.alpha_composite(white, img).convert("RGB")


def psnr(a, b):
    a, b = over_white(a), over_white(b)
    if a.size != b.size:
        raise SystemExit("sizes differ: %s and %s" % (a.size, b.size))
    histogram = ImageChops.difference(a, b).histogram()  # 256 bins a channel
    total = sum(count * (v % 256) ** 2 for v, count in enumerate(histogram))
    mse = total / (a.width * a.height * 3)
    return float("inf") if mse == 0 else 10 * math.log10(255 * 255 / mse)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "make":
        folder = sys.argv[2]
        os.makedirs(folder, exist_ok=True)
        for name, make in (("photo", photo), ("gradient", gradient), ("screenshot", screenshot),
                           ("lineart", lineart), ("testcard", testcard), ("haze", haze)):
            make().save(os.path.join(folder, name + ".png"))
        return
    if len(sys.argv) >= 4 and sys.argv[1] == "psnr":
        picture = sys.argv[2]
        for path in sys.argv[3:]:
            frames = [f.copy() for f in ImageSequence.Iterator(Image.open(path))]
            figures = []
            for k, frame in enumerate(frames):
                source = Image.open(picture.replace("{k}", str(k)))
                figures.append(psnr(source, frame))
            print(" ".join("%.2f" % f for f in figures))
        return
    raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
