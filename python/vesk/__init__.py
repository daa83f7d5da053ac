"""GD pictures (".GD", ".DCL", ".HHP") in Python, through libvesk.so.

    import vesk
    info = vesk.identify("PICTURE.GD")          # size, variant, form, coding
    picture = vesk.decode("PICTURE.GD")         # ... and status, rgb
    picture = vesk.decode(data, form="hhp")     # bytes: the palette form has no signature

With Pillow present, importing vesk also lets PIL.Image.open read them, and
vesk.open(source, form=...) opens bytes or nameless files of any form.
The library is $VESK_LIBRARY, the build's build/native/libvesk.so, or the
installed one.
"""

from ._native import FORMS, Info, NotGDError, Picture, decode, identify, library

# Loaded now: a missing library is said once, here, not by every later
# Image.open of any picture.
try:
    library()
except OSError as e:
    raise ImportError(str(e)) from e

try:
    from PIL import Image as _Image  # noqa: F401
except ImportError:
    def open(source, form=None, name=None):
        raise ImportError("vesk.open needs Pillow (Debian: python3-pil)")
else:
    from . import pillow as _pillow
    from .pillow import GdImageFile, open

    _pillow.register()

__all__ = ["FORMS", "Info", "NotGDError", "Picture", "decode", "identify", "library", "open"]
