#!/usr/bin/python3
"""Pixel facts of a PNG for the plot tests, as a Tcl dict on one line.

usage: pngcheck.py FILE [SPLIT]
Keys: width height; for each colour class (red, blue, black, colour = any
saturated pixel, ink = any non-white pixel) its count, mean x and mean y,
and its bounding box (x0 y0 x1 y1); with SPLIT (a pixel column), the red
pixels left and right of it.
"""
import sys
from PIL import Image


def classes(r, g, b):
    out = []
    if r > 200 and g < 70 and b < 70:
        out.append("red")
    if b > 200 and r < 70 and g < 70:
        out.append("blue")
    if r < 60 and g < 60 and b < 60:
        out.append("black")
    if max(r, g, b) - min(r, g, b) > 80:
        out.append("colour")
    if min(r, g, b) < 235:
        out.append("ink")
    return out


def main():
    im = Image.open(sys.argv[1]).convert("RGB")
    split = int(sys.argv[2]) if len(sys.argv) > 2 else None
    w, h = im.size
    px = im.load()
    stats = {k: [0, 0, 0, w, h, -1, -1] for k in ("red", "blue", "black", "colour", "ink")}
    left = right = 0
    for y in range(h):
        for x in range(w):
            for c in classes(*px[x, y]):
                s = stats[c]
                s[0] += 1
                s[1] += x
                s[2] += y
                s[3] = min(s[3], x)
                s[4] = min(s[4], y)
                s[5] = max(s[5], x)
                s[6] = max(s[6], y)
                if c == "red" and split is not None:
                    if x < split:
                        left += 1
                    else:
                        right += 1
    words = ["width", str(w), "height", str(h)]
    for k, s in stats.items():
        n = s[0]
        mx = s[1] / n if n else -1
        my = s[2] / n if n else -1
        words += [k, "{count %d x %.2f y %.2f box {%d %d %d %d}}" % (n, mx, my, s[3], s[4], s[5], s[6])]
    if split is not None:
        words += ["redLeft", str(left), "redRight", str(right)]
    print(" ".join(words))


main()
