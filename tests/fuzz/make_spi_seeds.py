#!/usr/bin/python3
"""Makes the fuzzer's seeds of the plug-in host: the blocks a plug-in hands
back, as the blocks test plug-in reads them (.spb): "QSPB", the header
block's size (32-bit), the header block (BITMAPINFOHEADER, then masks or
palette), then the pixel block. Each is a valid pair of every bit count and
layout a plug-in may give. The seeds are committed; run this only to make
them anew:  make_spi_seeds.py OUT-DIR"""
import os
import struct
import sys

BI_RGB, BI_BITFIELDS = 0, 3


def header(width, height, bits, compression=BI_RGB, size_image=None, colours=0, size=40):
    stride = (width * bits + 31) // 32 * 4
    if size_image is None:
        size_image = stride * abs(height)
    head = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, size_image, 2835, 2835,
                       colours, 0)
    # A longer header's further fields (masks, colour space) as zeros.
    return head + bytes(size - 40)


def rows(width, height, bits, seed):
    """Rows of a pattern, each padded to 4 bytes with zeros, in stored order."""
    stride = (width * bits + 31) // 32 * 4
    used = (width * bits + 7) // 8
    out = bytearray()
    for y in range(abs(height)):
        row = bytes((x * 37 + y * 11 + seed) & 255 for x in range(used))
        out += row + bytes(stride - used)
    return bytes(out)


def palette(n):
    return b"".join(bytes(((i * 53) & 255, (i * 97 + 40) & 255, (i * 29 + 7) & 255, 0)) for i in range(n))


def write(out, name, info, bits):
    with open(os.path.join(out, name), "wb") as f:
        f.write(b"QSPB" + struct.pack("<I", len(info)) + info + bits)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    # Paletted: 1, 4 and 8 bits, full palettes and one of the colours used.
    for bits, w, h in ((1, 17, 3), (4, 9, 5), (8, 7, 4)):
        write(out, "pal%d_%dx%d.spb" % (bits, w, h), header(w, h, bits) + palette(1 << bits), rows(w, h, bits, bits))
    write(out, "pal8_used16_5x3.spb", header(5, 3, 8, colours=16) + palette(16),
          bytes(b & 15 for b in rows(5, 3, 8, 3)))
    write(out, "pal8_v5header_6x2.spb", header(6, 2, 8, size=124) + palette(256), rows(6, 2, 8, 5))
    # Direct colour: 16 bits as 5-5-5 and through masks as 5-6-5, 24 bits,
    # 32 bits plain and through masks.
    write(out, "rgb16_5x3.spb", header(5, 3, 16), rows(5, 3, 16, 1))
    write(out, "rgb16_565_5x3.spb", header(5, 3, 16, BI_BITFIELDS) + struct.pack("<III", 0xF800, 0x07E0, 0x001F),
          rows(5, 3, 16, 2))
    for w, h in ((5, 3), (1, 1), (13, 4)):
        write(out, "rgb24_%dx%d.spb" % (w, h), header(w, h, 24), rows(w, h, 24, w))
    write(out, "rgb24_nosizeimage_3x5.spb", header(3, 5, 24, size_image=0), rows(3, 5, 24, 9))
    write(out, "rgb32_6x4.spb", header(6, 4, 32), rows(6, 4, 32, 4))
    write(out, "rgb32_fields_4x3.spb",
          header(4, 3, 32, BI_BITFIELDS) + struct.pack("<III", 0xFF0000, 0x00FF00, 0x0000FF), rows(4, 3, 32, 6))
    # Top-down rows: a negative height.
    write(out, "topdown_rgb24_5x3.spb", header(5, -3, 24), rows(5, -3, 24, 7))
    write(out, "topdown_pal8_4x2.spb", header(4, -2, 8) + palette(256), rows(4, -2, 8, 8))
    write(out, "topdown_rgb32_3x3.spb", header(3, -3, 32), rows(3, -3, 32, 2))


if __name__ == "__main__":
    main()
