"""Screen reads straight from the X server through libX11 (ctypes): a region of the
root window in well under a millisecond, where spawning import or xwd costs tens."""
import ctypes
import ctypes.util

_x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")

ALL_PLANES = 0xFFFFFFFFFFFFFFFF
Z_PIXMAP = 2
IS_VIEWABLE = 2


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XDefaultRootWindow.restype = ctypes.c_ulong
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x.XGetImage.restype = ctypes.POINTER(XImage)
_x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                         ctypes.c_ulong, ctypes.c_int]
_x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
_x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                          ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                          ctypes.POINTER(ctypes.c_uint)]
_x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
_x.XFree.argtypes = [ctypes.c_void_p]
_x.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
_x.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                            ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
_x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]
# Errors such as a window that went away between listing and asking are expected
# while programs start and stop; the default handler would end this process.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
_x.XSetErrorHandler(_ERROR_HANDLER)


class Screen:
    def __init__(self, display):
        self.dpy = _x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)
        self.root = _x.XDefaultRootWindow(self.dpy)

    def close(self):
        _x.XCloseDisplay(self.dpy)

    def set_root_colour(self, rgb):
        """Paints the root window one colour, so that an unpainted window (whose
        content is what lay under it) stands out from a painted one."""
        _x.XSetWindowBackground(self.dpy, self.root, rgb)
        _x.XClearWindow(self.dpy, self.root)
        _x.XSync(self.dpy, 0)

    def park_pointer(self):
        """Moves the pointer to the top-left corner, away from any window's tooltips."""
        _x.XWarpPointer(self.dpy, 0, self.root, 0, 0, 0, 0, 0, 0)
        _x.XSync(self.dpy, 0)

    def grab(self, x, y, w, h):
        """The pixels of a screen rectangle, 4 bytes each (B, G, R, pad), row by row."""
        img = _x.XGetImage(self.dpy, self.root, x, y, w, h, ALL_PLANES, Z_PIXMAP)
        if not img:
            return None
        im = img.contents
        stride = im.bytes_per_line
        raw = ctypes.string_at(im.data, stride * h)
        _x.XDestroyImage(img)
        if stride != 4 * w:
            raw = b"".join(raw[r * stride:r * stride + 4 * w] for r in range(h))
        return raw

    def toplevels(self):
        """Viewable, managed top-level windows as (id, x, y, width, height)."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not _x.XQueryTree(self.dpy, self.root, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                             ctypes.byref(n)):
            return []
        ids = [children[i] for i in range(n.value)]
        if children:
            _x.XFree(children)
        found = []
        for wid in ids:
            a = XWindowAttributes()
            if not _x.XGetWindowAttributes(self.dpy, wid, ctypes.byref(a)):
                continue
            if a.map_state == IS_VIEWABLE and not a.override_redirect and a.width > 1 and a.height > 1:
                found.append((wid, a.x, a.y, a.width, a.height))
        return found


def pixel(raw, w, x, y):
    """(r, g, b) of one pixel of a grab w pixels wide."""
    i = 4 * (y * w + x)
    return raw[i + 2], raw[i + 1], raw[i]


def share_of(raw, colour):
    """Share of the pixels of a grab that have exactly the colour (r, g, b)."""
    r, g, b = colour
    pattern = bytes((b, g, r, 0))
    return raw.count(pattern) * 4 / max(1, len(raw))
