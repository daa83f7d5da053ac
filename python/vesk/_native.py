"""ctypes binding of libvesk.so's C API (include/vesk.h)."""

import ctypes
import ctypes.util
import os
import sysconfig
import threading

# vesk_status
_OK, _TRUNCATED, _NOT_GD, _BAD_ARGUMENT = 0, 1, 2, 3
_LAYOUT_RGB = 1

FORMS = ("any", "gd2", "gd3", "headerless", "hhp")
CODINGS = ("raw", "lz", "chain", "palette")
REFUSALS = ("none", "name", "short", "digit", "no_letter", "letter", "no_stream", "form")

# Enough of a file to identify it: the GD3 mode letter is byte 14164 and its
# stream begins at 14166.
HEAD_BYTES = 16384


class _Info(ctypes.Structure):
    _fields_ = [
        ("variant", ctypes.c_int32),
        ("form", ctypes.c_int),
        ("coding", ctypes.c_int),
        ("mode_letter", ctypes.c_char),
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("stream_offset", ctypes.c_uint32),
        ("refusal", ctypes.c_int),
    ]


class NotGDError(ValueError):
    """The input is not a GD picture; .refusal says why ("name", "short", ...)."""

    def __init__(self, message, refusal):
        super().__init__(message)
        self.refusal = refusal


class Info:
    """What a GD picture is: its size, variant, form and coding."""

    __slots__ = ("variant", "form", "coding", "mode_letter", "width", "height", "stream_offset")

    def __init__(self, raw):
        self.variant = raw.variant
        self.form = FORMS[raw.form]
        self.coding = CODINGS[raw.coding]
        self.mode_letter = raw.mode_letter.decode("ascii") if raw.mode_letter != b"\0" else None
        self.width = raw.width
        self.height = raw.height
        self.stream_offset = raw.stream_offset

    @property
    def size(self):
        return (self.width, self.height)

    def __repr__(self):
        return "vesk.Info(variant=%d, form=%r, coding=%r, mode_letter=%r, size=%dx%d)" % (
            self.variant, self.form, self.coding, self.mode_letter, self.width, self.height)


class Picture(Info):
    """A decoded picture: Info's fields, status ("ok" or "truncated") and
    rgb, top-down rows of 3 bytes a pixel."""

    __slots__ = ("status", "rgb")

    def __init__(self, raw, status, rgb):
        super().__init__(raw)
        self.status = status
        self.rgb = rgb

    @property
    def truncated(self):
        return self.status == "truncated"

    def __repr__(self):
        return "vesk.Picture(variant=%d, form=%r, coding=%r, size=%dx%d, status=%r)" % (
            self.variant, self.form, self.coding, self.width, self.height, self.status)


def _candidates():
    """Where the library may be, in the order tried."""
    here = os.path.dirname(os.path.abspath(__file__))
    repo = os.path.dirname(os.path.dirname(here))  # python/vesk -> the repository
    paths = [os.path.join(repo, "build", "native", "libvesk.so")]
    multiarch = sysconfig.get_config_var("MULTIARCH")
    for lib in (["/usr/lib/" + multiarch] if multiarch else []) + ["/usr/lib", "/usr/local/lib"]:
        paths.append(os.path.join(lib, "libvesk.so"))
        paths.append(os.path.join(lib, "vesk", "libvesk.so"))
    found = ctypes.util.find_library("vesk")
    if found:
        paths.append(found)
    return paths


def _bind(lib):
    # Input as c_char_p: bytes are passed without a copy (NULs and all).
    data_p, out_p = ctypes.c_char_p, ctypes.POINTER(ctypes.c_uint8)
    info_p = ctypes.POINTER(_Info)
    lib.vesk_identify.argtypes = [data_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_int, info_p]
    lib.vesk_identify.restype = ctypes.c_int
    lib.vesk_buffer_size.argtypes = [info_p, ctypes.c_int, ctypes.c_size_t]
    lib.vesk_buffer_size.restype = ctypes.c_size_t
    lib.vesk_decode.argtypes = [data_p, ctypes.c_size_t, info_p, ctypes.c_int, out_p, ctypes.c_size_t, ctypes.c_size_t]
    lib.vesk_decode.restype = ctypes.c_int
    for text in ("vesk_status_text", "vesk_refusal_text"):
        getattr(lib, text).argtypes = [ctypes.c_int]
        getattr(lib, text).restype = ctypes.c_char_p
    return lib


_lib = None
_lib_lock = threading.Lock()


def library():
    """The loaded libvesk.so: $VESK_LIBRARY when set, else the first found
    of the build's and the installed ones."""
    global _lib
    with _lib_lock:
        if _lib is not None:
            return _lib
        chosen = os.environ.get("VESK_LIBRARY")
        paths = [chosen] if chosen else _candidates()
        problems = []
        for path in paths:
            if not chosen and not os.path.exists(path) and os.path.isabs(path):
                continue
            try:
                lib = ctypes.CDLL(path)
            except OSError as e:
                problems.append("%s: %s" % (path, e))
                continue
            if not hasattr(lib, "vesk_identify"):
                problems.append("%s: has no vesk_identify (a build from before the C API)" % path)
                continue
            _lib = _bind(lib)
            return _lib
        where = "; ".join(problems) if problems else "none of " + ", ".join(paths) + " exists"
        raise OSError("libvesk.so not found (%s); set VESK_LIBRARY to its path" % where)


def _form_code(form):
    if form is None or form == "gd":
        return 0
    try:
        return FORMS.index(form)
    except ValueError:
        raise ValueError("form is one of any, gd, gd2, gd3, headerless, hhp, not %r" % (form,)) from None


def _as_bytes(source, name, whole):
    """(bytes, name) of a path or a bytes-like source. A path gives its own
    name unless one is given; whole=False reads only the head."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source), name
    path = os.fspath(source)
    with open(path, "rb") as f:
        data = f.read() if whole else f.read(HEAD_BYTES)
    return data, name if name is not None else path


def _identify(data, name, form):
    """_Info of data (bytes), or NotGDError. An explicit form makes the name take no part."""
    code = _form_code(form)
    if form is not None and form != "any":
        name = None
    lib = library()
    raw = _Info()
    encoded = os.fsencode(name) if name is not None else None
    status = lib.vesk_identify(data, len(data), encoded, code, ctypes.byref(raw))
    if status == _OK:
        return raw
    if status == _NOT_GD:
        refusal = REFUSALS[raw.refusal] if 0 <= raw.refusal < len(REFUSALS) else str(raw.refusal)
        text = lib.vesk_refusal_text(raw.refusal).decode("utf-8", "replace")
        raise NotGDError("not a GD picture: " + text, refusal)
    raise ValueError(lib.vesk_status_text(status).decode("utf-8", "replace"))


def identify(source, name=None, form=None):
    """Info of a GD picture: source is a path (its name takes part, as a
    file's does) or bytes (name may be given). form: None or "any" (name and
    content decide), "gd" (content alone), "gd2", "gd3", "headerless" or
    "hhp" (the caller says). Raises NotGDError for what is not one."""
    data, name = _as_bytes(source, name, whole=False)
    raw = _identify(data, name, form)
    return Info(raw)


def decode(source, name=None, form=None):
    """Picture of a GD picture, arguments as for identify(). A picture cut
    short decodes as far as it goes, with status "truncated"."""
    data, name = _as_bytes(source, name, whole=True)
    raw = _identify(data, name, form)
    lib = library()
    size = lib.vesk_buffer_size(ctypes.byref(raw), _LAYOUT_RGB, 0)
    out = bytearray(size)
    target = (ctypes.c_uint8 * size).from_buffer(out)
    status = lib.vesk_decode(data, len(data), ctypes.byref(raw), _LAYOUT_RGB, target, 0, size)
    del target  # releases the export of out
    if status not in (_OK, _TRUNCATED):
        raise ValueError(lib.vesk_status_text(status).decode("utf-8", "replace"))
    return Picture(raw, "ok" if status == _OK else "truncated", bytes(out))
