"""What the script tests share: the repository's folders, the build's gdconv,
and the native decoder's pixels of a picture (gdconv's PNG read by Pillow's
own PNG reader)."""

import glob
import json
import os
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("VESK_BUILD", os.path.join(REPO, "build", "native"))
GDCONV = os.path.join(BUILD, "gdconv")
SAMPLES = sorted(glob.glob(os.path.join(REPO, "samples", "*.gd")) + glob.glob(os.path.join(REPO, "samples", "*.dcl")) +
                 glob.glob(os.path.join(REPO, "samples", "*.hhp")))

sys.path.insert(0, os.path.join(REPO, "python"))
os.environ.setdefault("VESK_LIBRARY", os.path.join(BUILD, "libvesk.so"))


def gdconv_info(path):
    """gdconv's view of a file: a dict of its JSON fields."""
    out = subprocess.run([GDCONV, "info", "--json", path], check=True, capture_output=True).stdout
    return json.loads(out)[0]


_reference = {}


def reference_rgb(path):
    """(size, RGB bytes) of the picture as gdconv decodes it."""
    if path not in _reference:
        from PIL import Image
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            png = os.path.join(tmp, "ref.png")
            subprocess.run([GDCONV, "convert", path, "-o", png, "--format", "png"], check=True, capture_output=True)
            with Image.open(png) as im:
                _reference[path] = (im.size, im.convert("RGB").tobytes())
    return _reference[path]


def assert_same_pixels(test, got, want):
    """got and want are (size, RGB bytes); a mismatch names the first pixel
    that differs rather than printing megabytes."""
    test.assertEqual(got[0], want[0], "sizes differ")
    if got[1] == want[1]:
        return
    width = want[0][0]
    if len(got[1]) != len(want[1]):
        test.fail("%d bytes of pixels, wanted %d" % (len(got[1]), len(want[1])))
    first = next(i for i in range(len(want[1])) if got[1][i] != want[1][i])
    differ = sum(a != b for a, b in zip(got[1], want[1]))
    pixel = first // 3
    test.fail("%d bytes differ; the first at pixel (%d, %d): %s, wanted %s" % (
        differ, pixel % width, pixel // width, tuple(got[1][pixel * 3:pixel * 3 + 3]),
        tuple(want[1][pixel * 3:pixel * 3 + 3])))
