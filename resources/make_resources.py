#!/usr/bin/env python3
"""Regenerates depoly_3.gif (busy spinner) and patch.ico (window icon) in this folder.

Needs ImageMagick's `convert` (Debian: apt-get install -y imagemagick). Only this
script needs it; the build and the tests just use the committed results.
"""
import math
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BLUE = (58, 123, 213)  # calm blue shared by both files


def mix(level):
    """BLUE faded toward white: level 1 is full blue, 0 is white."""
    return "rgb(%d,%d,%d)" % tuple(round(255 + (c - 255) * level) for c in BLUE)


def spinner(path, width=133, height=157, dots=12, frames=24, ring=44):
    """A ring of dots whose brightest dot travels round, fading behind it."""
    cx, cy = width / 2, height / 2
    args = ["convert", "-delay", "5", "-loop", "0", "-dispose", "Background"]
    for f in range(frames):
        head = 360 * f / frames  # the head moves half a dot per frame, so fades are smooth
        frame = ["(", "-size", f"{width}x{height}", "xc:none"]
        for i in range(dots):
            angle = 360 * i / dots
            behind = (head - angle) % 360  # degrees this dot trails the head
            level = max(0.18, 1 - behind / 300)
            r = 5 + 4 * level  # the head is also a little larger
            x = cx + ring * math.sin(math.radians(angle))
            y = cy - ring * math.cos(math.radians(angle))
            frame += ["-fill", mix(level), "-draw", f"circle {x:.2f},{y:.2f} {x + r:.2f},{y:.2f}"]
        # GIF transparency is on/off: cut the soft edge at half so no halo shows on any background
        frame += ["-channel", "A", "-threshold", "50%", "+channel", ")"]
        args += frame
    subprocess.run(args + [path], check=True)


def icon(path, sizes=(16, 32, 48, 256)):
    """A blue rounded square with a white arrow down into a tray, drawn afresh at each size."""
    with tempfile.TemporaryDirectory() as tmp:
        pngs = []
        for s in sizes:
            k = s / 256  # the glyph is laid out on a 256 grid and scaled, not resampled
            png = os.path.join(tmp, f"{s}.png")
            subprocess.run([
                "convert", "-size", f"{s}x{s}", "xc:none",
                "-draw", f"scale {k},{k} fill {mix(1)} roundrectangle 12,12 244,244 52,52",
                "-draw", f"scale {k},{k} fill white rectangle 110,44 146,132"
                         " polygon 70,118 186,118 128,178",
                "-draw", f"scale {k},{k} fill none stroke white stroke-width 22 stroke-linejoin round"
                         " stroke-linecap round polyline 62,152 62,206 194,206 194,152",
                "PNG32:" + png], check=True)
            pngs.append(png)
        subprocess.run(["convert", *pngs, path], check=True)


if __name__ == "__main__":
    spinner(os.path.join(HERE, "depoly_3.gif"))
    icon(os.path.join(HERE, "patch.ico"))
