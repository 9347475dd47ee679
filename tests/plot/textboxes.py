#!/usr/bin/python3
"""Checks the texts of a plot picture against the boxes the graph placed
them in: every box lies inside the picture and meets no other box, and
every dark pixel outside the graph's frames lies in a box (so the boxes
hold all the text drawn, and texts in disjoint boxes do not overlap).

usage: textboxes.py PNG BOXES
BOXES: lines "frame x0 y0 x1 y1" and "text x0 y0 x1 y1 words...", in
pixels of the picture, y downwards. Prints what fails; exit 1 then.
"""
import sys
from PIL import Image


def main():
    im = Image.open(sys.argv[1]).convert("L")
    w, h = im.size
    px = im.load()
    frames, boxes = [], []
    for line in open(sys.argv[2]):
        f = line.split()
        if not f:
            continue
        r = [float(v) for v in f[1:5]]
        (frames if f[0] == "frame" else boxes).append((r, " ".join(f[5:])))
    bad = []
    for r, t in boxes:
        if r[0] < 0 or r[1] < 0 or r[2] > w or r[3] > h:
            bad.append("outside the picture: %s %s" % (t, r))
    for i in range(len(boxes)):
        for j in range(i + 1, len(boxes)):
            a, b = boxes[i][0], boxes[j][0]
            if a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]:
                bad.append("overlap: %s %s / %s %s" % (boxes[i][1], a, boxes[j][1], b))
    def within(x, y, r, m):
        return r[0] - m <= x + 0.5 <= r[2] + m and r[1] - m <= y + 0.5 <= r[3] + m
    stray = []
    for y in range(h):
        for x in range(w):
            if px[x, y] >= 150:
                continue
            if any(within(x, y, r, 2.5) for r, _ in frames):
                continue
            if not any(within(x, y, r, 1.0) for r, _ in boxes):
                stray.append((x, y))
    if stray:
        xs = [p[0] for p in stray]
        ys = [p[1] for p in stray]
        bad.append("%d dark pixels outside every box, within %d %d %d %d" %
                   (len(stray), min(xs), min(ys), max(xs), max(ys)))
    for b in bad:
        print(b)
    sys.exit(1 if bad else 0)


main()
