"""ImageMagick (Debian's /usr/bin/convert and mogrify) reading GD pictures
through the delegates: the build's copy (build/native/imagemagick, gdconv by
its absolute path) and the shipped data/imagemagick/delegates.xml (gdconv on
PATH). Every sample's PNG must hold the native decoder's pixels."""

import os
import shutil
import subprocess
import tempfile
import unittest

from common import BUILD, REPO, SAMPLES, assert_same_pixels, reference_rgb

from PIL import Image

CONVERT = "/usr/bin/convert"
MOGRIFY = "/usr/bin/mogrify"
BUILD_DELEGATES = os.path.join(BUILD, "imagemagick")
SHIPPED_DELEGATES = os.path.join(REPO, "data", "imagemagick")


def magick(args, configure_path, cwd, path=None):
    env = dict(os.environ, MAGICK_CONFIGURE_PATH=configure_path)
    if path:
        env["PATH"] = path
    return subprocess.run(args, env=env, cwd=cwd, capture_output=True, text=True)


def png_rgb(path):
    with Image.open(path) as im:
        return im.size, im.convert("RGB").tobytes()


class ImageMagick(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def check_convert(self, paths, configure_path, env_path=None):
        for i, path in enumerate(paths):
            # Upper-case names as the pictures came on their disks; the
            # extension picks the entry either way.
            base, ext = os.path.splitext(os.path.basename(path))
            name = base + (ext.upper() if i % 2 == 0 else ext)
            with self.subTest(name):
                shutil.copy(path, os.path.join(self.tmp, name))
                run = magick([CONVERT, name, base + ".png"], configure_path, self.tmp, env_path)
                self.assertEqual(run.returncode, 0, run.stderr)
                assert_same_pixels(self, png_rgb(os.path.join(self.tmp, base + ".png")), reference_rgb(path))

    def test_convert_every_sample(self):
        self.check_convert(SAMPLES, BUILD_DELEGATES)

    def test_the_shipped_file_finds_gdconv_on_path(self):
        one_of_each = [p for p in SAMPLES if os.path.basename(p) in (
            "testcard-gd2-lz.gd", "testcard-gd3-chain-lower.gd", "shapes-headerless-chain.dcl", "testcard.hhp")]
        self.assertEqual(len(one_of_each), 4)
        self.check_convert(one_of_each, SHIPPED_DELEGATES, BUILD + os.pathsep + os.environ.get("PATH", ""))

    def test_the_build_copy_is_the_shipped_file(self):
        with open(os.path.join(SHIPPED_DELEGATES, "delegates.xml")) as f:
            shipped = f.read()
        with open(os.path.join(BUILD_DELEGATES, "delegates.xml")) as f:
            built = f.read()
        gdconv = os.path.realpath(os.path.join(BUILD, "gdconv"))
        self.assertEqual(built.replace(gdconv, "gdconv"), shipped)
        self.assertEqual(shipped.count("&quot;gdconv&quot; convert"), 3)

    def test_mogrify_palette_pictures(self):
        hhp = [p for p in SAMPLES if p.endswith(".hhp")]
        for path in hhp:
            shutil.copy(path, os.path.join(self.tmp, os.path.basename(path)[:-4].upper() + ".HHP"))
        names = sorted(n for n in os.listdir(self.tmp) if n.endswith(".HHP"))
        run = magick([MOGRIFY, "-format", "png"] + names, BUILD_DELEGATES, self.tmp)
        self.assertEqual(run.returncode, 0, run.stderr)
        for path in hhp:
            png = os.path.join(self.tmp, os.path.basename(path)[:-4].upper() + ".png")
            with self.subTest(os.path.basename(path)):
                assert_same_pixels(self, png_rgb(png), reference_rgb(path))

    def test_a_prefix_says_the_form_of_a_nameless_file(self):
        for form, name in (("hhp", "testcard.hhp"), ("gd", "testcard-gd3-lz.gd"), ("dcl", "shapes-headerless-lz.dcl")):
            with self.subTest(form):
                path = [p for p in SAMPLES if os.path.basename(p) == name][0]
                shutil.copy(path, os.path.join(self.tmp, "saved-" + form))
                run = magick([CONVERT, form + ":saved-" + form, form + ".png"], BUILD_DELEGATES, self.tmp)
                self.assertEqual(run.returncode, 0, run.stderr)
                assert_same_pixels(self, png_rgb(os.path.join(self.tmp, form + ".png")), reference_rgb(path))

    def test_a_cut_short_picture_fails(self):
        with open([p for p in SAMPLES if p.endswith("testcard-gd2-lz.gd")][0], "rb") as f:
            data = f.read()
        with open(os.path.join(self.tmp, "CUT.GD"), "wb") as f:
            f.write(data[:len(data) // 2])
        run = magick([CONVERT, "CUT.GD", "cut.png"], BUILD_DELEGATES, self.tmp)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("truncated", run.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "cut.png")))


if __name__ == "__main__":
    unittest.main()
