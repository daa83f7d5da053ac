"""GD pictures through gdk-pixbuf, GIO and the thumbnailer, as GTK programs and
file managers meet them. Run by desktop/test.sh with a private loader cache
(GDK_PIXBUF_MODULE_FILE) and MIME database (XDG_DATA_DIRS); VESK_BUILD is the
native build folder, VESK_WORK a scratch folder holding gdconv's PNGs in png/.
"""
import configparser
import ctypes
import os
import shutil
import subprocess
import sys
import unittest

import gi

gi.require_version("GdkPixbuf", "2.0")
gi.require_version("Gio", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
BUILD = os.path.abspath(os.environ["VESK_BUILD"])
WORK = os.path.abspath(os.environ["VESK_WORK"])
SAMPLES = os.path.join(ROOT, "samples")

PICTURE = "image/x-gd-picture"
PALETTE = "image/x-gd-hhp"
GODOT = "application/x-gdscript"
DCL = "text/x-dcl"

GODOT_SCRIPT = b'extends Node2D\n\n@export var speed := 200\n\nfunc _ready():\n\tprint("ready")\n'
HELP_PROJECT = b"[OPTIONS]\r\nCompiled file=help.chm\r\nDefault topic=index.htm\r\n"
DCL_SCRIPT = b'// settings dialog\nsettings : dialog {\n  label = "Settings";\n  ok_cancel;\n}\n'

# The core's texts, from the library itself, so that messages are checked
# against what the core says rather than a copy of it.
CORE = ctypes.CDLL(os.path.join(BUILD, "libvesk.so"))
CORE.vesk_refusal_text.restype = ctypes.c_char_p
VESK_REFUSAL_NO_LETTER = 4
VESK_REFUSAL_NO_STREAM = 6


def sample_names():
    return sorted(n for n in os.listdir(SAMPLES) if n.lower().endswith((".gd", ".dcl", ".hhp")))


def sample_copies():
    """Every sample under its own name and under an upper-case one."""
    upper = os.path.join(WORK, "upper")
    os.makedirs(upper, exist_ok=True)
    for name in sample_names():
        original = os.path.join(SAMPLES, name)
        copy = os.path.join(upper, name.upper())
        if not os.path.exists(copy):
            shutil.copyfile(original, copy)
        yield name, original
        yield name, copy


def rows(pixbuf):
    """The pixbuf's pixel rows without their padding, as one bytes object."""
    data = pixbuf.get_pixels()
    stride, width = pixbuf.get_rowstride(), pixbuf.get_width() * pixbuf.get_n_channels()
    return b"".join(data[y * stride:y * stride + width] for y in range(pixbuf.get_height()))


def mean_difference(a, b):
    pa, pb = rows(a), rows(b)
    return sum(abs(x - y) for x, y in zip(pa[::7], pb[::7])) / max(1, len(pa[::7]))


def write(name, data):
    path = os.path.join(WORK, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def read(path, n=None):
    with open(path, "rb") as f:
        return f.read() if n is None else f.read(n)


def expected(name):
    """gdconv's decoding of a sample, read back through gdk-pixbuf's PNG loader."""
    png = os.path.join(WORK, "png", os.path.splitext(name)[0] + ".png")
    return GdkPixbuf.Pixbuf.new_from_file(png)


class Loading(unittest.TestCase):
    def test_every_sample_gives_the_native_decoders_pixels(self):
        checked = 0
        for name, path in sample_copies():
            with self.subTest(path=path):
                pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
                want = expected(name)
                self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), (want.get_width(), want.get_height()))
                self.assertEqual((pixbuf.get_n_channels(), pixbuf.get_has_alpha()), (3, False))
                self.assertTrue(rows(pixbuf) == rows(want), "pixels differ from gdconv's")
                self.assertIsNone(pixbuf.get_option("vesk-truncated"))
                checked += 1
        self.assertEqual(checked, 2 * len(sample_names()))
        self.assertGreaterEqual(checked, 34)

    def test_the_test_card_is_the_right_way_up(self):
        # Red top left, yellow bottom right (samples/README.md).
        pixbuf = GdkPixbuf.Pixbuf.new_from_file(os.path.join(SAMPLES, "testcard-gd2-raw.gd"))
        data, stride = pixbuf.get_pixels(), pixbuf.get_rowstride()
        w, h = pixbuf.get_width(), pixbuf.get_height()

        def at(x, y):
            return tuple(data[y * stride + 3 * x:y * stride + 3 * x + 3])

        self.assertEqual(at(8, 8), (255, 0, 0))
        self.assertEqual(at(w - 9, h - 9), (255, 255, 0))

    def test_scaled_loading(self):
        cases = [  # (sample, asked width, height, keep aspect, expected size)
            ("testcard-gd2-lz.gd", 160, 160, True, (160, 120)),
            ("testcard-gd3-raw.gd", 200, 200, True, (200, 150)),
            ("testcard.hhp", 128, 128, True, (128, 80)),
            ("shapes-headerless-chain.dcl", 100, 300, False, (100, 300)),
        ]
        for name, w, h, keep, size in cases:
            with self.subTest(name=name):
                path = os.path.join(SAMPLES, name)
                small = GdkPixbuf.Pixbuf.new_from_file_at_scale(path, w, h, keep)
                self.assertEqual((small.get_width(), small.get_height()), size)
                full = GdkPixbuf.Pixbuf.new_from_file(path)
                scaled = full.scale_simple(size[0], size[1], GdkPixbuf.InterpType.BILINEAR)
                self.assertLess(mean_difference(small, scaled), 2.0)
        small = GdkPixbuf.Pixbuf.new_from_file_at_size(os.path.join(SAMPLES, "gradients-gd3-chain.gd"), 400, -1)
        self.assertEqual((small.get_width(), small.get_height()), (400, 300))

    def test_incremental_loading_in_chunks(self):
        for name, how in [("testcard-gd2-chain.gd", "gd"), ("gradients-headerless-lz-lower.dcl", "image/x-gd-picture"),
                          ("shapes.hhp", "gd-hhp"), ("testcard.hhp", PALETTE)]:
            with self.subTest(name=name, how=how):
                if "/" in how:
                    loader = GdkPixbuf.PixbufLoader.new_with_mime_type(how)
                else:
                    loader = GdkPixbuf.PixbufLoader.new_with_type(how)
                data = read(os.path.join(SAMPLES, name))
                for at in range(0, len(data), 777):
                    self.assertTrue(loader.write(data[at:at + 777]))
                self.assertTrue(loader.close())
                self.assertTrue(rows(loader.get_pixbuf()) == rows(expected(name)))
                self.assertEqual(loader.get_format().get_name(), "gd-hhp" if name.endswith(".hhp") else "gd")

    def test_size_prepared_callback_scales(self):
        loader = GdkPixbuf.PixbufLoader.new_with_type("gd")
        told = []

        def on_size(loader, width, height):
            told.append((width, height))
            loader.set_size(width // 4, height // 4)

        loader.connect("size-prepared", on_size)
        loader.write(read(os.path.join(SAMPLES, "testcard-gd3-lz.gd")))
        loader.close()
        self.assertEqual(told, [(800, 600)])
        pixbuf = loader.get_pixbuf()
        self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), (200, 150))

    def test_file_info(self):
        for name, size in [("testcard-gd3-chain-lower.gd", (800, 600)), ("shapes-headerless-lz.dcl", (640, 480)),
                           ("shapes.hhp", (640, 400))]:
            with self.subTest(name=name):
                fmt, w, h = GdkPixbuf.Pixbuf.get_file_info(os.path.join(SAMPLES, name))
                self.assertIsNotNone(fmt)
                self.assertEqual((w, h), size)
                self.assertIn(fmt.get_name(), ("gd", "gd-hhp"))

    def test_cut_short_pictures_load_as_far_as_they_go(self):
        for name, keep in [("testcard-gd2-lz.gd", 0.4), ("testcard-gd2-raw.gd", 0.5),
                           ("gradients-gd3-chain.gd", 0.3), ("shapes-headerless-chain.dcl", 0.5),
                           ("testcard.hhp", 0.5)]:
            with self.subTest(name=name):
                data = read(os.path.join(SAMPLES, name))
                path = write("cut-" + name, data[:int(len(data) * keep)])
                pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
                self.assertEqual(pixbuf.get_option("vesk-truncated"), "true")
                whole = expected(name)
                self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), (whole.get_width(), whole.get_height()))
                # Rows are stored bottom first: the bottom rows came before the cut.
                bottom = whole.get_width() * 3 * 8
                self.assertTrue(rows(pixbuf)[-bottom:] == rows(whole)[-bottom:])
                self.assertFalse(rows(pixbuf) == rows(whole))

    def test_bad_input_gives_an_error(self):
        header_no_letter = b"GD2" + bytes(9000)
        header_no_stream = b"GD2" + bytes(9025) + b"L\0"
        cases = [  # (file name, content, text the error must hold)
            ("empty.gd", b"", None),
            ("empty.hhp", b"", None),
            ("player.gd", GODOT_SCRIPT, None),
            ("settings.dcl", DCL_SCRIPT, None),
            ("project.hhp", HELP_PROJECT, "text"),
            ("noise.gd", b"GD4" + bytes(range(256)) * 8, None),
            ("header.gd", header_no_letter, CORE.vesk_refusal_text(VESK_REFUSAL_NO_LETTER).decode()),
            ("nostream.gd", header_no_stream, CORE.vesk_refusal_text(VESK_REFUSAL_NO_STREAM).decode()),
        ]
        for name, data, text in cases:
            with self.subTest(name=name):
                path = write(name, data)
                with self.assertRaises(GLib.Error) as caught:
                    GdkPixbuf.Pixbuf.new_from_file(path)
                self.assertTrue(caught.exception.message)
                if text:
                    self.assertIn(text, caught.exception.message)

    def test_bad_input_through_our_loaders_directly(self):
        for how, data in [("gd", b""), ("gd", DCL_SCRIPT), ("gd", b"GD3" + bytes(5000)), ("gd-hhp", b""),
                          ("gd-hhp", HELP_PROJECT), ("gd", b"GD2")]:
            with self.subTest(how=how, data=data[:8]):
                loader = GdkPixbuf.PixbufLoader.new_with_type(how)
                if data:
                    loader.write(data)
                with self.assertRaises(GLib.Error) as caught:
                    loader.close()
                self.assertTrue(caught.exception.message)
                self.assertIsNone(loader.get_pixbuf())

    def test_other_formats_keep_their_loaders(self):
        png = os.path.join(WORK, "png", "shapes.png")
        self.assertEqual(GdkPixbuf.Pixbuf.get_file_info(png)[0].get_name(), "png")
        bmp = os.path.join(WORK, "shapes.bmp")
        GdkPixbuf.Pixbuf.new_from_file(png).savev(bmp, "bmp", [], [])
        self.assertEqual(GdkPixbuf.Pixbuf.get_file_info(bmp)[0].get_name(), "bmp")


class ContentTypes(unittest.TestCase):
    # A headerless picture with no mode letter carries nothing to tell it by:
    # its ".dcl" name is shared with DCL scripts and stays theirs.
    BARE = "gradients-headerless-chain-bare.dcl"

    def expected_type(self, name):
        if name.lower().endswith(".hhp"):
            return PALETTE
        return DCL if name == self.BARE else PICTURE

    def test_samples_by_name_and_content(self):
        for name, path in sample_copies():
            with self.subTest(path=path):
                head = read(path, 4096)
                self.assertEqual(Gio.content_type_guess(os.path.basename(path), head)[0], self.expected_type(name))
                # What a file manager asks.
                info = Gio.File.new_for_path(path).query_info("standard::content-type", Gio.FileQueryInfoFlags.NONE)
                self.assertEqual(info.get_content_type(), self.expected_type(name))

    def test_samples_by_content_alone(self):
        for name in sample_names():
            with self.subTest(name=name):
                guess = Gio.content_type_guess(None, read(os.path.join(SAMPLES, name), 4096))[0]
                if name.endswith(".hhp") or name == self.BARE:
                    self.assertEqual(guess, "application/octet-stream")  # nothing to tell them by
                else:
                    self.assertEqual(guess, PICTURE)

    def test_scripts_stay_scripts(self):
        cases = [  # (file name, content or None for the name alone, type)
            ("player.gd", GODOT_SCRIPT, GODOT),
            ("player.gd", None, GODOT),
            ("PLAYER.GD", None, GODOT),
            ("settings.dcl", DCL_SCRIPT, DCL),
            ("settings.dcl", None, DCL),
            ("SETTINGS.DCL", DCL_SCRIPT, DCL),
            ("labels.dcl", b"Labels : dialog { }\n", DCL),  # begins with a mode letter, but text
            ("paths.dcl", b"pick : dialog { }\n", DCL),
            ("notes.gd", b"GD2 notes: text that begins like a header\n", GODOT),
            ("picture.hhp", None, PALETTE),
        ]
        for name, data, want in cases:
            with self.subTest(name=name, content=data is not None):
                self.assertEqual(Gio.content_type_guess(name, data)[0], want)
                if data is not None:
                    path = write(name, data)
                    info = Gio.File.new_for_path(path).query_info("standard::content-type",
                                                                  Gio.FileQueryInfoFlags.NONE)
                    self.assertEqual(info.get_content_type(), want)

    def test_our_types_are_images(self):
        for t in (PICTURE, PALETTE):
            self.assertTrue(Gio.content_type_is_a(t, "image/*") or t.startswith("image/"))
            self.assertNotEqual(Gio.content_type_get_description(t), t)


class Thumbnails(unittest.TestCase):
    def test_thumbnailer_entry(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(os.path.join(BUILD, "thumbnailers", "vesk.thumbnailer"))
        section = entry["Thumbnailer Entry"]
        self.assertTrue(os.access(section["TryExec"], os.X_OK))
        self.assertEqual(set(filter(None, section["MimeType"].split(";"))), {PICTURE, PALETTE})
        self.assertIn("%o", section["Exec"])

    def test_every_sample_gets_a_png_thumbnail(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(os.path.join(BUILD, "thumbnailers", "vesk.thumbnailer"))
        command = entry["Thumbnailer Entry"]["Exec"].split()
        out_dir = os.path.join(WORK, "thumbnails")
        os.makedirs(out_dir, exist_ok=True)
        for name, path in sample_copies():
            with self.subTest(path=path):
                out = os.path.join(out_dir, os.path.basename(path) + ".png")
                uri = Gio.File.new_for_path(path).get_uri()
                args = [{"%s": "128", "%u": uri, "%i": path, "%o": out}.get(a, a) for a in command]
                subprocess.run(args, check=True, timeout=None)
                self.assertEqual(read(out, 8), b"\x89PNG\r\n\x1a\n")
                thumb = GdkPixbuf.Pixbuf.new_from_file(out)
                self.assertEqual(max(thumb.get_width(), thumb.get_height()), 128)
                want = expected(name).scale_simple(thumb.get_width(), thumb.get_height(), GdkPixbuf.InterpType.BILINEAR)
                self.assertLess(mean_difference(thumb, want), 6.0)


if __name__ == "__main__":
    result = unittest.main(verbosity=1, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
