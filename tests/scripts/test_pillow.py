"""The Python package and its Pillow plugin against the native decoder
(gdconv): every sample's pixels, size without decoding, bytes with a form,
the errors Pillow users expect, and no leak over thousands of opens."""

import io
import os
import shutil
import tempfile
import unittest

from common import SAMPLES, assert_same_pixels, gdconv_info, reference_rgb

import vesk
from PIL import Image, ImageFile, UnidentifiedImageError


def sample(name):
    return next(p for p in SAMPLES if os.path.basename(p) == name)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def explicit_form(path):
    """The form a caller with the bytes alone would name."""
    return "hhp" if path.endswith(".hhp") else "gd"


class Samples(unittest.TestCase):
    def test_there_are_samples_of_every_form(self):
        forms = {gdconv_info(p)["form"] for p in SAMPLES}
        self.assertEqual(forms, {"gd2", "gd3", "headerless", "hhp"})

    def test_image_open_gives_the_native_pixels(self):
        for path in SAMPLES:
            with self.subTest(os.path.basename(path)):
                size, rgb = reference_rgb(path)
                with Image.open(path) as im:
                    self.assertEqual(im.format, "GD")
                    self.assertEqual(im.mode, "RGB")
                    assert_same_pixels(self, (im.size, im.tobytes()), (size, rgb))

    def test_open_from_a_named_file_object(self):
        for path in SAMPLES:
            with self.subTest(os.path.basename(path)), open(path, "rb") as f, Image.open(f) as im:
                assert_same_pixels(self, (im.size, im.tobytes()), reference_rgb(path))

    def test_identify_and_decode_agree_with_gdconv(self):
        for path in SAMPLES:
            with self.subTest(os.path.basename(path)):
                ref = gdconv_info(path)
                info = vesk.identify(path)
                got = (info.variant, info.form, info.coding, info.mode_letter, info.width, info.height,
                       info.stream_offset)
                want = (ref["variant"], ref["form"], ref["coding"], ref["letter"], ref["width"], ref["height"],
                        ref["stream_offset"])
                self.assertEqual(got, want)
                picture = vesk.decode(path)
                self.assertEqual((picture.status, picture.truncated), ("ok", False))
                assert_same_pixels(self, (picture.size, picture.rgb), reference_rgb(path))
                self.assertEqual(picture.form, ref["form"])


class SizeWithoutDecoding(unittest.TestCase):
    def test_open_reads_the_size_and_leaves_the_pixels(self):
        for path in SAMPLES:
            with self.subTest(os.path.basename(path)), Image.open(path) as im:
                ref = gdconv_info(path)
                self.assertEqual(im.size, (ref["width"], ref["height"]))
                self.assertEqual(im.info["gd_form"], ref["form"])
                self.assertIsNone(im.im, "pixels decoded before load()")
                self.assertTrue(im.tile)

    def test_a_damaged_stream_opens_and_fails_on_load(self):
        # Opening must not decode: a picture cut short shows its size.
        data = read(sample("testcard-gd3-lz.gd"))
        with tempfile.TemporaryDirectory() as tmp:
            cut = os.path.join(tmp, "CUT.GD")
            with open(cut, "wb") as f:
                f.write(data[:len(data) // 2])
            with Image.open(cut) as im:
                self.assertEqual(im.size, (800, 600))
                with self.assertRaises(OSError):
                    im.load()


class BytesWithAForm(unittest.TestCase):
    def test_vesk_open_with_a_form(self):
        for path in SAMPLES:
            with self.subTest(os.path.basename(path)):
                with vesk.open(read(path), form=explicit_form(path)) as im:
                    assert_same_pixels(self, (im.size, im.tobytes()), reference_rgb(path))

    def test_decode_bytes_with_a_form_or_a_name(self):
        for path in SAMPLES:
            with self.subTest(os.path.basename(path)):
                data = read(path)
                by_form = vesk.decode(data, form=explicit_form(path))
                by_name = vesk.decode(data, name="PICTURE" + os.path.splitext(path)[1].upper())
                assert_same_pixels(self, (by_form.size, by_form.rgb), reference_rgb(path))
                assert_same_pixels(self, (by_name.size, by_name.rgb), reference_rgb(path))

    def test_exact_forms(self):
        for path in SAMPLES:
            form = gdconv_info(path)["form"]
            with self.subTest(os.path.basename(path)):
                self.assertEqual(vesk.identify(read(path), form=form).form, form)
                other = "gd3" if form == "gd2" else "gd2"
                with self.assertRaises(vesk.NotGDError) as caught:
                    vesk.identify(read(path), form=other)
                self.assertEqual(caught.exception.refusal, "form")

    def test_nameless_bytes_through_image_open(self):
        # A header tells the picture without a name; the palette form has none.
        with Image.open(io.BytesIO(read(sample("testcard-gd2-lz.gd")))) as im:
            assert_same_pixels(self, (im.size, im.tobytes()), reference_rgb(sample("testcard-gd2-lz.gd")))
        for name in ("shapes.hhp", "shapes-headerless-lz.dcl"):
            with self.subTest(name), self.assertRaises(UnidentifiedImageError):
                Image.open(io.BytesIO(read(sample(name))))

    def test_a_nameless_file_with_a_form(self):
        with tempfile.TemporaryDirectory() as tmp:
            nameless = os.path.join(tmp, "magick-temporary")
            shutil.copy(sample("testcard.hhp"), nameless)
            with self.assertRaises(UnidentifiedImageError):
                Image.open(nameless)
            with vesk.open(nameless, form="hhp") as im:
                assert_same_pixels(self, (im.size, im.tobytes()), reference_rgb(sample("testcard.hhp")))

    def test_unknown_form_is_refused(self):
        with self.assertRaises(ValueError):
            vesk.open(b"GD2", form="png")


class Errors(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.tmp)
        ImageFile.LOAD_TRUNCATED_IMAGES = False

    def write(self, name, data):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_not_gd_pictures(self):
        cases = [  # (name, bytes, the refusal vesk.identify gives)
            ("notes.txt", b"nothing to see here\n" * 100, "name"),
            ("BAD.GD", b"GD9" + bytes(20000), "digit"),
            ("LETTER.GD", b"GD2" + bytes(9025) + b"Z" + bytes(5000), "letter"),
            ("TWO.GD", b"GD", "short"),
            ("EMPTY.GD", b"", "short"),
            ("EMPTY.HHP", b"", None),
        ]
        for name, data, refusal in cases:
            with self.subTest(name):
                path = self.write(name, data)
                with self.assertRaises(UnidentifiedImageError):
                    Image.open(path)
                with self.assertRaises(UnidentifiedImageError):
                    vesk.open(path)
                with self.assertRaises(vesk.NotGDError) as caught:
                    vesk.identify(path)
                if refusal:
                    self.assertEqual(caught.exception.refusal, refusal)

    def test_cut_before_the_pixels(self):
        gd3 = read(sample("testcard-gd3-lz.gd"))
        cases = [("HEAD.GD", gd3[:9000], "no_letter"), ("LETTER.GD", gd3[:14165], "no_stream")]
        for name, data, refusal in cases:
            with self.subTest(name):
                path = self.write(name, data)
                with self.assertRaises(OSError) as caught:
                    Image.open(path)
                self.assertNotIsInstance(caught.exception, UnidentifiedImageError)
                with self.assertRaises(vesk.NotGDError) as refused:
                    vesk.identify(path)
                self.assertEqual(refused.exception.refusal, refusal)

    def test_cut_short_pictures(self):
        for name in ("testcard-gd2-raw.gd", "testcard-gd2-lz.gd", "testcard-gd3-chain-lower.gd", "testcard.hhp"):
            with self.subTest(name):
                data = read(sample(name))
                start = vesk.identify(sample(name)).stream_offset
                path = self.write(name.upper(), data[:start + (len(data) - start) * 3 // 5])
                full = reference_rgb(sample(name))[1]
                ImageFile.LOAD_TRUNCATED_IMAGES = False
                with Image.open(path) as im:
                    with self.assertRaises(OSError) as caught:
                        im.load()
                    self.assertNotIsInstance(caught.exception, UnidentifiedImageError)
                    self.assertIn("truncated", str(caught.exception))
                picture = vesk.decode(path)
                self.assertEqual(picture.status, "truncated")
                ImageFile.LOAD_TRUNCATED_IMAGES = True
                with Image.open(path) as im:
                    got = im.tobytes()
                assert_same_pixels(self, (im.size, got), (picture.size, picture.rgb))
                # As far as it goes: many whole rows as in the full picture, not all.
                row = 3 * im.size[0]
                same = sum(got[y:y + row] == full[y:y + row] for y in range(0, len(full), row))
                self.assertGreater(same, im.size[1] // 4)
                self.assertNotEqual(got, full)


def open_fds():
    return len(os.listdir("/proc/self/fd"))


def rss_kib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


class NoLeak(unittest.TestCase):
    def churn(self, paths, rounds, load):
        for i in range(rounds):
            with Image.open(paths[i % len(paths)]) as im:
                if load:
                    im.load()

    def test_thousands_of_opens(self):
        small = [sample("shapes-headerless-chain.dcl"), sample("shapes.hhp"), sample("testcard-gd2-chain.gd")]
        for load, rounds in ((False, 3000), (True, 1500)):
            with self.subTest(load=load):
                self.churn(small, 100, load)  # warm up: allocator pools, Pillow's caches
                fds, rss = open_fds(), rss_kib()
                self.churn(small, rounds, load)
                self.assertEqual(open_fds(), fds)
                # A picture left behind each time would be over a gigabyte.
                self.assertLess(rss_kib() - rss, 16 * 1024)


if __name__ == "__main__":
    unittest.main()
