#!/usr/bin/python3
"""Makes the fuzzer's seed pictures: small valid files of every variant the
readers take, written by PIL, ImageMagick and by hand, plus pictures from
the codecs' own test suites. The seeds are committed; run this only to
make them anew:  make_seeds.py CODEC-SOURCE-DIR OUT-DIR
(CODEC-SOURCE-DIR is build/codecs/src)."""
import glob
import io
import os
import shutil
import struct
import subprocess
import sys

from PIL import Image

# The real ImageMagick, not a stand-in earlier on the PATH.
CONVERT = "/usr/bin/convert"


def pattern(w, h, mode="RGB"):
    im = Image.new("RGB", (w, h))
    im.putdata([((x * 37 + y * 11) & 255, (x * 5 + y * 67) & 255, (x * y * 13 + 90) & 255)
                for y in range(h) for x in range(w)])
    if mode == "RGBA":
        im = im.convert("RGBA")
        im.putalpha(Image.linear_gradient("L").resize((w, h)))
    elif mode != "RGB":
        im = im.convert(mode)
    return im


def save(out, name, im, **kw):
    im.save(os.path.join(out, name), **kw)


def tga(out, name, width, height, depth, kind, pixels, colour_map=b"", map_bits=0, map_first=0,
        descriptor=0, image_id=b""):
    """An uncompressed TGA written byte by byte: the variants PIL does not write."""
    map_length = len(colour_map) // max(1, (map_bits + 7) // 8)
    head = struct.pack("<BBBHHBHHHHBB", len(image_id), 1 if colour_map else 0, kind, map_first, map_length,
                       map_bits, 0, 0, width, height, depth, descriptor)
    with open(os.path.join(out, name), "wb") as f:
        f.write(head + image_id + colour_map + pixels)


def main():
    codecs, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)

    # BMP: every bit count the reader holds, and the header versions.
    save(out, "pil_rgb_13x7.bmp", pattern(13, 7))
    save(out, "pil_pal_9x5.bmp", pattern(9, 5).convert("P", palette=Image.ADAPTIVE, colors=16))
    save(out, "pil_grey_5x3.bmp", pattern(5, 3, "L"))
    save(out, "pil_mono_17x3.bmp", pattern(17, 3, "1"))
    save(out, "pil_rgba_6x4.bmp", pattern(6, 4, "RGBA"))
    rgb = os.path.join(out, "pil_rgb_13x7.bmp")
    for fmt, name in (("BMP2", "im_v2_7x3.bmp"), ("BMP3", "im_v3_7x3.bmp"), ("BMP", "im_v5_7x3.bmp")):
        subprocess.run([CONVERT, rgb, "-resize", "7x3!", fmt + ":" + os.path.join(out, name)], check=True)
    subprocess.run([CONVERT, rgb, "-resize", "7x3!", "-type", "Palette", "-colors", "4",
                    "BMP3:" + os.path.join(out, "im_pal4_7x3.bmp")], check=True)

    # TGA: colour-mapped with 15-, 16-, 24- and 32-bit maps, true colour of
    # 24 and 32 bits in every row and column order, with an image ID.
    w, h = 5, 3
    indices = bytes((x * 3 + y * 7) & 255 for y in range(h) for x in range(w))
    for bits, entry in ((15, 2), (16, 2), (24, 3), (32, 4)):
        cmap = bytes((i * (k + 3)) & 255 for i in range(256) for k in range(entry))
        tga(out, "map%d_5x3.tga" % bits, w, h, 8, 1, indices, cmap, bits)
    tga(out, "map24_short_first4_5x3.tga", w, h, 8, 1, indices, bytes(range(48)), 24, map_first=4)
    for depth in (24, 32):
        px = bytes((i * 29) & 255 for i in range(w * h * depth // 8))
        for desc, tag in ((0, ""), (0x20, "_topdown"), (0x10, "_rtl")):
            tga(out, "true%d%s_5x3.tga" % (depth, tag), w, h, depth, 2, px, descriptor=desc | (8 if depth == 32 else 0))
    tga(out, "true24_id_5x3.tga", w, h, 24, 2, bytes(range(w * h * 3)), image_id=b"seed picture")
    tga(out, "true24_unused_map_5x3.tga", w, h, 24, 2, bytes(range(w * h * 3)), bytes(range(12)), 24)
    save(out, "pil_rgb_11x6.tga", pattern(11, 6))
    save(out, "pil_pal_11x6.tga", pattern(11, 6).convert("P", palette=Image.ADAPTIVE, colors=256))

    # PNG: every colour type and depth, interlaced, with gamma and tRNS.
    suite = os.path.join(glob.glob(os.path.join(codecs, "libpng1.6-*"))[0], "contrib", "pngsuite")
    for name in ("basn0g01", "basn0g02", "basn0g04", "basn0g08", "basn0g16", "basn2c08", "basn2c16",
                 "basn3p01", "basn3p02", "basn3p04", "basn3p08", "basn4a08", "basn6a08", "basn6a16",
                 "ibasn0g08", "ibasn3p08", "ibasn6a16", "ftbrn2c08", "ftp1n3p08"):
        shutil.copy(os.path.join(suite, name + ".png"), out)
    save(out, "pil_rgb_7x5.png", pattern(7, 5))
    save(out, "pil_rgba_7x5.png", pattern(7, 5, "RGBA"))
    save(out, "pil_pal3_3x2.png", pattern(3, 2).convert("P", palette=Image.ADAPTIVE, colors=3))
    save(out, "pil_grey_1x1.png", pattern(1, 1, "L"))
    subprocess.run([CONVERT, rgb, "-resize", "6x4!", "-gamma", "1.0", "-define", "png:include-chunk=gAMA",
                    os.path.join(out, "im_gamma_6x4.png")], check=True)

    # JPEG (JFIF only): sampling factors, grey, progressive, restarts,
    # optimised tables, and the codec's own test pictures (arithmetic coded,
    # 12-bit among them).
    save(out, "pil_420_3x2.jpg", pattern(3, 2), quality=90)
    save(out, "pil_444_17x9.jpg", pattern(17, 9), quality=75, subsampling=0)
    save(out, "pil_422_16x8.jpg", pattern(16, 8), quality=60, subsampling=1)
    save(out, "pil_grey_8x8.jpg", pattern(8, 8, "L"))
    save(out, "pil_progressive_19x11.jpg", pattern(19, 11), progressive=True)
    save(out, "pil_optimised_9x9.jpg", pattern(9, 9), optimize=True)
    subprocess.run([CONVERT, rgb, "-resize", "24x16!", "-define", "jpeg:restart-interval=1",
                    os.path.join(out, "im_restart_24x16.jpg")], check=True)
    testimages = os.path.join(glob.glob(os.path.join(codecs, "libjpeg-turbo-*"))[0], "testimages")
    for name in ("testorig.jpg", "testimgari.jpg", "testimgint.jpg", "testorig12.jpg"):
        shutil.copy(os.path.join(testimages, name), out)

    for name in sorted(os.listdir(out)):
        with open(os.path.join(out, name), "rb") as f:
            head = f.read(11)
        if name.endswith(".jpg") and not (head[:4] == b"\xff\xd8\xff\xe0" and head[6:11] == b"JFIF\0"):
            sys.exit("%s is no JFIF file" % name)


if __name__ == "__main__":
    main()
