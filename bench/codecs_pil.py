#!/usr/bin/python3
"""Times PIL on the pictures bench_codecs wrote, in the same run.

usage: codecs_pil.py DIR [--smoke]
Loads DIR/bench-quimbrel.jpg and .png, and saves the PNG's pixels as JPEG at
quality 85 and as PNG with the library's compression settings, which are
libpng's defaults: zlib level 6 (Z_DEFAULT_COMPRESSION) with the Z_FILTERED
strategy for filtered rows. They are PIL's defaults for PNG too; they are
named here so that the two stay compared alike. Each writer picks its row
filters itself, libpng among all five.
Prints lines in the format of bench_codecs.
"""
import os
import sys
import time
import zlib

from PIL import Image

directory = sys.argv[1]
runs = 1 if "--smoke" in sys.argv[2:] else 5


def median_ms(run):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        run()
        times.append((time.perf_counter() - t0) * 1e3)
    return sorted(times)[len(times) // 2]


def load(path):
    with Image.open(path) as im:
        im.load()


picture = Image.open(os.path.join(directory, "bench-quimbrel.png"))
picture.load()
size = "%dx%d" % picture.size
savers = {
    "jpeg": lambda: picture.save(os.path.join(directory, "bench-pil.jpg"), quality=85),
    "png": lambda: picture.save(os.path.join(directory, "bench-pil.png"), compress_level=6,
                                compress_type=zlib.Z_FILTERED),
}
for fmt, ext in (("jpeg", "jpg"), ("png", "png")):
    print("%s\tsave\t%s\tpil\t%.1f" % (fmt, size, median_ms(savers[fmt])))
    path = os.path.join(directory, "bench-quimbrel." + ext)
    print("%s\tload\t%s\tpil\t%.1f" % (fmt, size, median_ms(lambda: load(path))))
    sys.stdout.flush()
