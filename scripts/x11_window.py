#!/usr/bin/env python3
"""Drives a top-level X11 window found by its title: wait for it, type keys into it,
ask it to close (WM_DELETE_WINDOW) or save a PNG of the screen area it covers.

    x11_window.py wait TITLE [--timeout S]
    x11_window.py keys TITLE KEYSYM... [--timeout S]   (e.g. Tab space Return)
    x11_window.py close TITLE [--timeout S]
    x11_window.py screenshot TITLE OUT.png [--timeout S]

Exits 0 on success, 2 when no such window appeared in time. Needs python3-xlib.
"""
import argparse
import struct
import sys
import time
import zlib

from Xlib import X, XK, display, error
from Xlib.ext import xtest
from Xlib.protocol import event


def window_title(disp, window):
    utf8 = disp.intern_atom("UTF8_STRING")
    net_name = disp.intern_atom("_NET_WM_NAME")
    try:
        prop = window.get_full_property(net_name, utf8)
        if prop and prop.value:
            value = prop.value
            return value.decode("utf-8") if isinstance(value, bytes) else value
        name = window.get_wm_name()
        return name.decode("latin-1") if isinstance(name, bytes) else name
    except error.XError:
        return None


def find_window(disp, title):
    for child in disp.screen().root.query_tree().children:
        try:
            if child.get_attributes().map_state != X.IsViewable:
                continue
        except error.XError:
            continue
        if window_title(disp, child) == title:
            return child
    return None


def wait_for_window(disp, title, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        window = find_window(disp, title)
        if window is not None:
            return window
        time.sleep(0.05)
    return None


def send_keys(disp, window, keysyms):
    window.set_input_focus(X.RevertToParent, X.CurrentTime)
    disp.sync()
    time.sleep(0.2)
    for name in keysyms:
        keycode = disp.keysym_to_keycode(XK.string_to_keysym(name))
        if keycode == 0:
            raise SystemExit("unknown key " + name)
        xtest.fake_input(disp, X.KeyPress, keycode)
        xtest.fake_input(disp, X.KeyRelease, keycode)
        disp.sync()
        time.sleep(0.2)


def request_close(disp, window):
    protocols = disp.intern_atom("WM_PROTOCOLS")
    delete = disp.intern_atom("WM_DELETE_WINDOW")
    message = event.ClientMessage(window=window, client_type=protocols,
                                  data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
    disp.sync()


def png_bytes(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def save_screenshot(disp, window, path):
    root = disp.screen().root
    geometry = window.get_geometry()
    # Taken from the root window, so whatever stands over the window is in the picture too.
    origin = window.translate_coords(root, 0, 0)
    width, height = geometry.width, geometry.height
    image = root.get_image(-origin.x, -origin.y, width, height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    stride = len(data) // height
    rows = []
    for row in range(height):
        line = data[row * stride:row * stride + width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3] = line[2::4]
        rgb[1::3] = line[1::4]
        rgb[2::3] = line[0::4]
        rows.append(bytes(rgb))
    with open(path, "wb") as out:
        out.write(png_bytes(width, height, rows))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["wait", "keys", "close", "screenshot"])
    parser.add_argument("title")
    parser.add_argument("rest", nargs="*")
    parser.add_argument("--timeout", type=float, default=10.0)
    args = parser.parse_args()

    disp = display.Display()
    window = wait_for_window(disp, args.title, args.timeout)
    if window is None:
        print("no window titled " + repr(args.title), file=sys.stderr)
        return 2
    if args.command == "keys":
        send_keys(disp, window, args.rest)
    elif args.command == "close":
        request_close(disp, window)
    elif args.command == "screenshot":
        save_screenshot(disp, window, args.rest[0])
    print(window.id)
    return 0


if __name__ == "__main__":
    sys.exit(main())
