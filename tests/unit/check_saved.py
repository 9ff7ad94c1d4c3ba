#!/usr/bin/python3
"""Decodes the pictures unit_saveroundtrip wrote, with PIL, and compares each
with the pixels in its .expect file: header line "W H TOLERANCE ALPHA MODE
PROGRESSIVE", then top-down RGBA bytes."""
import os
import sys

from PIL import Image


def check(path, expect):
    with open(expect, "rb") as f:
        header, raw = f.read().split(b"\n", 1)
    w, h, tolerance, alpha, mode, progressive = header.decode().split()
    w, h, tolerance = int(w), int(h), int(tolerance)
    alpha, progressive = alpha == "1", progressive == "1"
    im = Image.open(path)
    im.load()
    if im.size != (w, h):
        return "size %s, expected %s" % (im.size, (w, h))
    if mode != "-" and im.mode != mode:
        return "mode %s, expected %s" % (im.mode, mode)
    if progressive != bool(im.info.get("progressive", 0)):
        return "progressive %s, expected %s" % (not progressive, progressive)
    got = im.convert("RGBA").tobytes()
    if len(raw) != len(got):
        return "%d pixel bytes, expected %d" % (len(got), len(raw))
    channels = 4 if alpha else 3
    worst, where = 0, None
    for i in range(0, len(raw), 4):
        for c in range(channels):
            d = abs(got[i + c] - raw[i + c])
            if d > worst:
                worst, where = d, (i // 4 % w, i // 4 // w, "RGBA"[c], raw[i + c], got[i + c])
    if worst > tolerance:
        x, y, ch, want, have = where
        return "pixel %d,%d %s: expected %d, got %d (tolerance %d)" % (x, y, ch, want, have, tolerance)
    return None


def main(dirs):
    passed = failed = 0
    for d in dirs:
        names = sorted(n[: -len(".expect")] for n in os.listdir(d) if n.endswith(".expect"))
        if not names:
            print("%s: no saved pictures" % d)
            failed += 1
        for name in names:
            error = check(os.path.join(d, name), os.path.join(d, name + ".expect"))
            if error:
                failed += 1
                print("FAIL %s/%s: %s" % (os.path.basename(d), name, error))
            else:
                passed += 1
                print("ok   %s/%s" % (os.path.basename(d), name))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
