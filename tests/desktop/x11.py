#!/usr/bin/env python3
"""Small X11 helpers for the desktop tests (no window manager runs under Xvfb).

  x11.py visible NAME     print the ids of viewable top-level windows titled NAME
  x11.py close ID         ask window ID to close, as a window manager would (WM_DELETE_WINDOW)
  x11.py clipboard        print the text of the CLIPBOARD selection (as UTF-8; nothing when no one holds it)
  x11.py windows          print the viewable top-level windows, one a line: id, the id it is transient for (0: none), title
  x11.py frames NAME S    wait up to 20 s for a viewable window titled NAME, then grab it as fast as it can for S seconds;
                          one JSON line a frame: {"ms": since the first, "light": share of light pixels, "colour": the
                          commonest "#rrggbb"}
  x11.py shot FILE        write the whole screen to FILE as a PNG
"""
import collections
import ctypes
import ctypes.util
import json
import struct
import sys
import time
import zlib

x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XFree.argtypes = [ctypes.c_void_p]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XSelectionEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("xselection", XSelectionEvent), ("pad", ctypes.c_long * 24)]


x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x.XConvertSelection.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
x.XPending.argtypes = [ctypes.c_void_p]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
                                 ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]


def clipboard_text(dpy):
    """Asks the CLIPBOARD owner for UTF8_STRING into a window of our own; answers the text, or None."""
    win = x.XCreateSimpleWindow(dpy, x.XDefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0)
    prop = x.XInternAtom(dpy, b"VANTORIA_TEST_CLIPBOARD", 0)
    x.XConvertSelection(dpy, x.XInternAtom(dpy, b"CLIPBOARD", 0), x.XInternAtom(dpy, b"UTF8_STRING", 0), prop, win, 0)
    x.XFlush(dpy)
    ev = XEvent()
    for _ in range(500):  # up to 5 s
        while x.XPending(dpy):
            x.XNextEvent(dpy, ctypes.byref(ev))
            if ev.xselection.type == 31 and ev.xselection.requestor == win:  # SelectionNotify
                if ev.xselection.property == 0:
                    return None
                actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
                nitems, after = ctypes.c_ulong(), ctypes.c_ulong()
                data = ctypes.POINTER(ctypes.c_ubyte)()
                x.XGetWindowProperty(dpy, win, prop, 0, 1 << 20, 1, 0, ctypes.byref(actual_type), ctypes.byref(actual_format),
                                     ctypes.byref(nitems), ctypes.byref(after), ctypes.byref(data))
                text = bytes(data[:nitems.value]).decode("utf-8", "replace") if data else ""
                if data:
                    x.XFree(data)
                return text
        time.sleep(0.01)
    return None


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


x.XGetImage.restype = ctypes.POINTER(XImage)
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
x.XGetTransientForHint.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
# A window may go (or not be drawable yet) between looking and grabbing: X errors are not fatal here.
_ignore_errors = ERROR_HANDLER(lambda dpy, event: 0)
x.XSetErrorHandler.argtypes = [ERROR_HANDLER]
x.XSetErrorHandler(_ignore_errors)


def grab(dpy, win):
    """The window's pixels as they are on the screen: (width, height, rows of BGRX bytes), or None."""
    attrs = XWindowAttributes()
    if not x.XGetWindowAttributes(dpy, win, ctypes.byref(attrs)) or attrs.map_state != 2:
        return None
    image = x.XGetImage(dpy, win, 0, 0, attrs.width, attrs.height, 0xFFFFFFFF, 2)  # ZPixmap
    if not image:
        return None
    img = image.contents
    try:
        if img.bits_per_pixel != 32:
            return None
        data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
        rows = [data[y * img.bytes_per_line:y * img.bytes_per_line + img.width * 4] for y in range(img.height)]
        return img.width, img.height, rows
    finally:
        x.XFree(img.data)
        x.XFree(image)


def frame_summary(rows, step=8):
    """Share of light pixels (each channel above 200) and the commonest colour, over every step-th pixel."""
    counts = collections.Counter()
    light = total = 0
    for row in rows[::step]:
        for b, g, r in zip(row[0::4 * step], row[1::4 * step], row[2::4 * step]):
            counts[(r, g, b)] += 1
            total += 1
            if r > 200 and g > 200 and b > 200:
                light += 1
    (r, g, b), _ = counts.most_common(1)[0] if counts else ((0, 0, 0), 0)
    return {"light": round(light / total, 4) if total else 0, "colour": "#%02x%02x%02x" % (r, g, b)}


def write_png(path, width, height, rows):
    def rgb(row):
        out = bytearray(1 + width * 3)  # filter byte 0, then red, green, blue from blue, green, red, unused
        out[1::3], out[2::3], out[3::3] = row[2::4], row[1::4], row[0::4]
        return bytes(out)

    raw = b"".join(rgb(row) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def title_of(dpy, w):
    name = ctypes.c_char_p()
    if x.XFetchName(dpy, w, ctypes.byref(name)) and name.value is not None:
        return name.value.decode("utf-8", "replace")
    return None


def viewable(dpy, w):
    attrs = XWindowAttributes()
    return x.XGetWindowAttributes(dpy, w, ctypes.byref(attrs)) and attrs.map_state == 2


def top_windows(dpy):
    root = x.XDefaultRootWindow(dpy)
    r, p, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_uint()
    children = ctypes.POINTER(ctypes.c_ulong)()
    x.XQueryTree(dpy, root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(children), ctypes.byref(n))
    ids = [children[i] for i in range(n.value)]
    if children:
        x.XFree(children)
    return ids


def main():
    dpy = x.XOpenDisplay(None)
    if not dpy:
        sys.exit("no display")
    cmd = sys.argv[1]
    if cmd == "visible":
        for w in top_windows(dpy):
            name = ctypes.c_char_p()
            if x.XFetchName(dpy, w, ctypes.byref(name)) and name.value is not None:
                title = name.value.decode("utf-8", "replace")
                attrs = XWindowAttributes()
                x.XGetWindowAttributes(dpy, w, ctypes.byref(attrs))
                if title == sys.argv[2] and attrs.map_state == 2:  # IsViewable
                    print(w)
    elif cmd == "close":
        w = int(sys.argv[2])
        ev = XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = w
        ev.xclient.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        ev.xclient.data[1] = 0
        x.XSendEvent(dpy, w, 0, 0, ctypes.byref(ev))
        x.XFlush(dpy)
    elif cmd == "windows":
        for w in top_windows(dpy):
            title = title_of(dpy, w)
            if title is not None and viewable(dpy, w):
                parent = ctypes.c_ulong(0)
                x.XGetTransientForHint(dpy, w, ctypes.byref(parent))
                print(f"{w}\t{parent.value}\t{title}")
    elif cmd == "frames":
        end = time.monotonic() + 20
        win = None
        while win is None and time.monotonic() < end:
            win = next((w for w in top_windows(dpy) if title_of(dpy, w) == sys.argv[2] and viewable(dpy, w)), None)
            if win is None:
                time.sleep(0.002)
        if win is None:
            sys.exit("no window titled " + sys.argv[2])
        start = time.monotonic()
        while time.monotonic() - start < float(sys.argv[3]):
            shot = grab(dpy, win)
            if shot:
                print(json.dumps({"ms": round((time.monotonic() - start) * 1000), **frame_summary(shot[2])}), flush=True)
    elif cmd == "shot":
        root = x.XDefaultRootWindow(dpy)
        shot = grab(dpy, root)
        if not shot:
            sys.exit("could not grab the screen")
        write_png(sys.argv[2], *shot)
    elif cmd == "clipboard":
        text = clipboard_text(dpy)
        if text is not None:
            sys.stdout.write(text)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
