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
