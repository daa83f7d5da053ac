"""Pillow plugin: Image.open() reads GD pictures (".GD", ".DCL", ".HHP").

Image.open reads the head and tells the size; the pixels are decoded on
load(). The name decides as it does for a file (".HHP" alone makes the
palette form); input without a name (BytesIO) is taken only with a "GD2" or
"GD3" header, since the other forms have no signature. open(..., form=...)
says the form outright.
"""

import io

from PIL import Image, ImageFile, UnidentifiedImageError

from . import _native

FORMAT = "GD"


def _name_of(image):
    for name in (image._vesk_name, image.filename, getattr(image.fp, "name", None)):
        if isinstance(name, bytes):
            name = name.decode("utf-8", "surrogateescape")
        if isinstance(name, str) and name:
            return name
    return None


class GdImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "GD picture"

    def __init__(self, fp=None, filename=None, form=None, name=None):
        self._vesk_form = form
        self._vesk_name = name
        super().__init__(fp, filename)

    def _open(self):
        form = self._vesk_form
        name = _name_of(self) if form in (None, "any") else None
        head = self.fp.read(4)
        if not head:
            raise SyntaxError("empty file")
        if name is not None:
            # Other formats' files are refused by their name before more is read.
            try:
                _native._identify(head, name, form)
            except _native.NotGDError as e:
                if e.refusal == "name":
                    raise SyntaxError(str(e)) from None
        head += self.fp.read(_native.HEAD_BYTES - len(head))
        try:
            info = _native.Info(_native._identify(head, name, form))
        except _native.NotGDError as e:
            if e.refusal in ("no_letter", "no_stream"):
                raise OSError("GD picture cut short: " + str(e)) from None
            raise SyntaxError(str(e)) from None
        if name is None and form is None and info.form not in ("gd2", "gd3"):
            # By content alone nearly any bytes make a headerless picture.
            raise SyntaxError("no name and no GD2 or GD3 header; vesk.open(..., form=...) names the form")
        self._size = info.size
        _set_mode(self, "RGB")
        self.vesk_info = info
        self.info["gd_form"] = info.form
        self.info["gd_coding"] = info.coding
        self.tile = [("vesk", (0, 0) + info.size, 0, (name, form))]


def _set_mode(image, mode):
    # Pillow 10.1 made mode a read-only property over _mode.
    if isinstance(getattr(type(image), "mode", None), property):
        image._mode = mode
    else:
        image.mode = mode


class _GdDecoder(ImageFile.PyDecoder):
    _pulls_fd = True

    def decode(self, buffer):
        name, form = self.args
        data = self.fd.read()
        try:
            picture = _native.decode(data, name=name, form=form)
        except _native.NotGDError as e:
            raise OSError("the file changed since it was opened: " + str(e)) from None
        if picture.truncated and not ImageFile.LOAD_TRUNCATED_IMAGES:
            raise OSError("image file is truncated (the %s stream ends before the picture does)" % picture.coding)
        self.set_as_raw(picture.rgb)
        return -1, 0


def open(source, form=None, name=None):
    """Image.open for GD pictures: source is a path, bytes or a binary file
    object; form ("gd", "gd2", "gd3", "headerless", "hhp") says the form
    where no name can; name stands in for the source's own."""
    _native._form_code(form)
    if isinstance(source, (bytes, bytearray, memoryview)):
        source = io.BytesIO(bytes(source))
    try:
        return GdImageFile(source, form=form, name=name)
    except SyntaxError as e:
        shown = name or getattr(source, "name", None) or source
        raise UnidentifiedImageError("cannot identify image file %r: %s" % (shown, e)) from None


def register():
    Image.register_open(FORMAT, GdImageFile)
    Image.register_extensions(FORMAT, [".gd", ".dcl", ".hhp"])
    Image.register_decoder("vesk", _GdDecoder)
    # First in the list: these pictures are told by their name, and a
    # headerless one whose letter "P" is followed by a digit looks like PPM
    # to Pillow's own plugins. Others' files are refused by their name at once.
    if FORMAT in Image.ID:
        Image.ID.remove(FORMAT)
    Image.ID.insert(0, FORMAT)
