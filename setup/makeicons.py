#!/usr/bin/env python3
"""Draws the installer's two icons, 16 and 32 pixels, 32-bit with alpha:
setup_main.ico (a download arrow into a tray, on blue) and setup_remove.ico
(a cross, on red)."""
import struct
import sys


def main_icon(u, v):
    shaft = abs(u - 0.5) < 0.09 and 0.16 < v < 0.52
    head = 0.46 <= v < 0.72 and abs(u - 0.5) < (0.72 - v) * 1.1
    tray = 0.76 < v < 0.86 and abs(u - 0.5) < 0.3
    return (255, 255, 255) if shaft or head or tray else (0xC8, 0x62, 0x1E)


def remove_icon(u, v):
    x, y = u - 0.5, v - 0.5
    cross = max(abs(x), abs(y)) < 0.27 and (abs(x - y) < 0.12 or abs(x + y) < 0.12)
    return (255, 255, 255) if cross else (0x2A, 0x2A, 0xC8)


def image(draw, size):
    """BITMAPINFOHEADER, BGRA rows bottom-up, then the AND mask."""
    pixels, mask = bytearray(), bytearray()
    stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):
        row = bytearray(stride)
        for x in range(size):
            u, v = (x + 0.5) / size, (y + 0.5) / size
            # a rounded square; outside it is transparent
            dx = max(abs(u - 0.5) - 0.3, 0.0)
            dy = max(abs(v - 0.5) - 0.3, 0.0)
            inside = dx * dx + dy * dy < 0.16 * 0.16
            if inside:
                pixels += bytes(draw(u, v)) + b'\xff'
            else:
                pixels += b'\0\0\0\0'
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def write_icon(path, draw):
    images = [image(draw, size) for size in (32, 16)]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip((32, 16), images):
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, 'wb') as f:
        f.write(out + b''.join(images))


if __name__ == '__main__':
    outdir = sys.argv[1]
    write_icon(outdir + '/setup_main.ico', main_icon)
    write_icon(outdir + '/setup_remove.ico', remove_icon)
