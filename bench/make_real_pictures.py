#!/usr/bin/python3
"""Makes the benchmark's real pictures: photographs shipped with Debian's
python3-skimage, reduced the way old CG was (16 and 256 colours, error
diffusion and ordered dither, or kept whole as a scan), cut to the sizes of
the forms and encoded by our own gdconv in every coding and form.

    /usr/bin/python3 bench/make_real_pictures.py [--gdconv build/native/gdconv] [--out build/real]
    build/native/gdbench --samples samples --samples build/real

Needs python3-skimage (apt-get install python3-skimage) and Pillow. The
output is not committed; the same inputs give the same files.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image
from skimage import data

# Photographs of skimage's data: portrait, animal, still life, scene.
PHOTOS = ["astronaut", "chelsea", "coffee", "rocket"]

# Form, size, codings. gd2 and headerless hold 640 x 480, gd3 800 x 600,
# hhp 640 x 400 (palette only, 256 colours at most).
FORMS = [
    ("gd3", 800, 600, ["chain", "lz"]),
    ("gd2", 640, 480, ["chain", "lz"]),
    ("hhp", 640, 400, ["palette"]),
]
# Forms that decode the same way as gd2 and differ only in their header:
# one picture of each per photograph is enough.
EXTRA_FORMS = [
    ("gd2", 640, 480, ["raw"]),
    ("headerless", 640, 480, ["chain", "lz"]),
]

# The standard 8 x 8 ordered-dither matrix, values 0 to 63.
BAYER8 = np.array(
    [[0, 32, 8, 40, 2, 34, 10, 42], [48, 16, 56, 24, 50, 18, 58, 26],
     [12, 44, 4, 36, 14, 46, 6, 38], [60, 28, 52, 20, 62, 30, 54, 22],
     [3, 35, 11, 43, 1, 33, 9, 41], [51, 19, 59, 27, 49, 17, 57, 25],
     [15, 47, 7, 39, 13, 45, 5, 37], [63, 31, 55, 23, 61, 29, 53, 21]],
    dtype=np.float64)


def fit(image, width, height):
    """Scales to cover width x height and crops the middle."""
    scale = max(width / image.width, height / image.height)
    w, h = max(width, round(image.width * scale)), max(height, round(image.height * scale))
    image = image.resize((w, h), Image.LANCZOS)
    left, top = (w - width) // 2, (h - height) // 2
    return image.crop((left, top, left + width, top + height))


def error_diffusion(image, colours):
    """Floyd-Steinberg to an adaptive palette of `colours`."""
    palette = image.quantize(colors=colours, method=Image.MEDIANCUT, dither=Image.NONE)
    return image.quantize(palette=palette, dither=Image.FLOYDSTEINBERG).convert("RGB")


def ordered(image, colours):
    """Bayer dither to a fixed palette: 16 colours as 2 x 4 x 2 levels of
    red, green, blue, 256 as 8 x 8 x 4 (the machines' usual cubes)."""
    levels = (2, 4, 2) if colours == 16 else (8, 8, 4)
    a = np.asarray(image, dtype=np.float64) / 255.0
    h, w, _ = a.shape
    threshold = (BAYER8[np.arange(h)[:, None] % 8, np.arange(w)[None, :] % 8] + 0.5) / 64.0
    out = np.empty_like(a)
    for c, n in enumerate(levels):
        steps = n - 1
        v = a[:, :, c] * steps
        low = np.floor(v)
        out[:, :, c] = np.minimum(low + (v - low > threshold), steps) / steps
    return Image.fromarray((out * 255 + 0.5).astype(np.uint8), "RGB")


REDUCTIONS = [
    ("scan", None),
    ("256fs", lambda im: error_diffusion(im, 256)),
    ("256bayer", lambda im: ordered(im, 256)),
    ("16fs", lambda im: error_diffusion(im, 16)),
    ("16bayer", lambda im: ordered(im, 16)),
]


def no_white(image):
    """The chain coding cannot hold pure white: it becomes 254, 255, 255."""
    a = np.array(image)
    white = (a[:, :, 0] == 255) & (a[:, :, 1] == 255) & (a[:, :, 2] == 255)
    a[white, 0] = 254
    return Image.fromarray(a, "RGB")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--gdconv", default="build/native/gdconv")
    parser.add_argument("--out", default="build/real")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    made = 0
    with tempfile.TemporaryDirectory() as tmp:
        for photo in PHOTOS:
            source = Image.fromarray(getattr(data, photo)()).convert("RGB")
            for reduction, reduce in REDUCTIONS:
                forms = FORMS + (EXTRA_FORMS if reduction == "16fs" else [])
                for form, width, height, codings in forms:
                    picture = no_white(fit(source, width, height))
                    if reduce:
                        picture = no_white(reduce(picture))
                    png = os.path.join(tmp, "%s-%s-%dx%d.png" % (photo, reduction, width, height))
                    picture.save(png)
                    for coding in codings:
                        if coding == "palette" and reduce is None:
                            continue  # a scan has thousands of colours
                        ext = "hhp" if form == "hhp" else "dcl" if form == "headerless" else "gd"
                        name = "real-%s-%s-%s-%s.%s" % (photo, reduction, form, coding, ext)
                        subprocess.run([args.gdconv, "encode", png, "-o", os.path.join(args.out, name),
                                        "--coding", coding, "--form", form, "--force"],
                                       check=True, stdout=subprocess.DEVNULL)
                        made += 1
    print("%d pictures in %s" % (made, args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
