#!/usr/bin/python3
"""Makes the picture fixtures of the loader tests.

Real files come from PIL and ImageMagick; a few variants neither writes are
derived from them byte by byte (the change is named beside each). Beside
every picture the loader takes, NAME.ref holds what PIL decodes from it:
width and height (32-bit little-endian), then the pixels top-down as
32-bit 0xAARRGGBB. Pictures without an alpha channel get alpha 0xFF, as the
loader gives them. The files under bad/ are malformed on purpose; the
fuzzer's saved inputs sit beside them, made by no script.

Run from anywhere with Debian's python3-pil and imagemagick:
    /usr/bin/python3 tests/data/make_pictures.py
"""
import io
import os
import struct
import subprocess
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
BAD = os.path.join(HERE, "bad")
W, H = 7, 5


def source():
    """35 distinct colours; alpha runs through 0, 0x7F, 0x80 and 0xFF."""
    im = Image.new("RGBA", (W, H))
    alphas = [0, 0x7F, 0x80, 0xFF, 0x10, 0xC3, 0x01]
    for y in range(H):
        for x in range(W):
            im.putpixel((x, y), ((x * 37 + y * 11) % 256, (y * 53 + x * 5) % 256,
                                 (200 - x * 13 - y * 29) % 256, alphas[(x + 2 * y) % 7]))
    return im


def pil_bytes(im, fmt, **kw):
    out = io.BytesIO()
    im.save(out, fmt, **kw)
    return out.getvalue()


def magick(im, fmt, *options):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src.png")
        dst = os.path.join(tmp, "out")
        im.save(src)
        subprocess.run(["convert", src, *options, fmt + ":" + dst], check=True)
        with open(dst, "rb") as f:
            return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def write_ref(name, data, alpha_from=None):
    """alpha_from: an RGBA image whose alpha the loader keeps (32-bit BMPs,
    whose fourth byte PIL does not read as alpha)."""
    im = Image.open(io.BytesIO(data))
    has_alpha = im.mode in ("RGBA", "LA") or (im.mode == "P" and "transparency" in im.info)
    rgba = im.convert("RGBA")
    out = [struct.pack("<ii", im.width, im.height)]
    for y in range(im.height):
        for x in range(im.width):
            r, g, b, a = rgba.getpixel((x, y))
            if alpha_from is not None:
                a = alpha_from.getpixel((x, y))[3]
            elif not has_alpha:
                a = 0xFF
            out.append(struct.pack("<I", a << 24 | r << 16 | g << 8 | b))
    write(os.path.join(HERE, name + ".ref"), b"".join(out))


def le16(v):
    return struct.pack("<H", v & 0xFFFF)


def le32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def patch(data, offset, value):
    return data[:offset] + value + data[offset + len(value):]


def bmp_flip_rows(data):
    """The same BMP stored top-down: negative height, rows reversed."""
    off = struct.unpack_from("<I", data, 10)[0]
    w, h = struct.unpack_from("<ii", data, 18)
    bpp = struct.unpack_from("<H", data, 28)[0]
    stride = (w * bpp + 31) // 32 * 4
    rows = [data[off + i * stride:off + (i + 1) * stride] for i in range(h)]
    return patch(data[:off], 22, struct.pack("<i", -h)) + b"".join(reversed(rows))


def bmp_short_table(data, n):
    """The same 8-bit BMP with a colour table of its first n entries only."""
    off = struct.unpack_from("<I", data, 10)[0]
    head = patch(patch(data[:54], 10, le32(54 + 4 * n)), 46, le32(n))
    head = patch(head, 2, le32(54 + 4 * n + len(data) - off))
    return head + data[54:54 + 4 * n] + data[off:]


def tga_mirror(data, depth):
    """The same true-colour TGA with its pixels stored right to left."""
    w, h = struct.unpack_from("<HH", data, 12)
    n = depth // 8
    body = bytearray()
    for y in range(h):
        row = data[18 + y * w * n:18 + (y + 1) * w * n]
        for x in reversed(range(w)):
            body += row[x * n:(x + 1) * n]
    head = bytearray(data[:18])
    head[17] |= 0x10
    return bytes(head) + bytes(body)


def tga_map32(im):
    """An 8-bit colour-mapped TGA whose 256 map entries are 32-bit BGRA."""
    colours = sorted(set(im.getdata()))
    index = {c: i for i, c in enumerate(colours)}
    head = bytes([0, 1, 1]) + le16(0) + le16(256) + bytes([32]) + le16(0) + le16(0) + \
        le16(im.width) + le16(im.height) + bytes([8, 8])
    cmap = b"".join(bytes([b, g, r, a]) for r, g, b, a in colours) + bytes(4 * (256 - len(colours)))
    rows = b"".join(bytes(index[im.getpixel((x, y))] for x in range(im.width))
                    for y in reversed(range(im.height)))
    return head + cmap + rows


def bmp16_rgb(im):
    """A 16-bit BI_RGB (5-5-5) BMP; the writers here only make bit fields."""
    w, h = im.size
    stride = (w * 16 + 31) // 32 * 4
    rows = b""
    for y in reversed(range(h)):
        row = b"".join(le16((r >> 3) << 10 | (g >> 3) << 5 | b >> 3)
                       for r, g, b, _ in (im.getpixel((x, y)) for x in range(w)))
        rows += row + bytes(stride - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 16, 0, len(rows), 0, 0, 0, 0)
    return b"BM" + le32(54 + len(rows)) + le32(0) + le32(54) + info + rows


def main():
    im = source()
    rgb = im.convert("RGB")
    pal = rgb.quantize(256)

    # Taken by the loader: name -> (bytes, alpha source or None)
    good = {
        "bmp24": (pil_bytes(rgb, "BMP"), None),
        "bmp8": (pil_bytes(pal, "BMP"), None),
        "bmp32": (pil_bytes(im, "BMP"), im),
        # ImageMagick: 124-byte info headers
        "bmp8_v5": (magick(rgb, "BMP", "-type", "Palette", "-compress", "None"), None),
        "bmp24_v5": (magick(rgb, "BMP", "-type", "TrueColor"), None),
        "tga24": (pil_bytes(rgb, "TGA"), None),
        "tga24_topleft": (pil_bytes(rgb, "TGA", orientation=1), None),
        "tga32": (pil_bytes(im, "TGA"), None),
        "tga32_topleft": (pil_bytes(im, "TGA", orientation=1), None),
        "tga8": (pil_bytes(pal, "TGA"), None),
        # ImageMagick: a colour map of only 4 entries
        "tga8_4colours": (magick(rgb.quantize(4).convert("RGB"), "TGA", "-type", "Palette"), None),
    }
    # Derived, and read by PIL: 35 colours need no more table than that.
    good["bmp8_short_table"] = (bmp_short_table(good["bmp8"][0], 35), None)
    for name, (data, alpha) in good.items():
        write(os.path.join(HERE, name + (".bmp" if name.startswith("bmp") else ".tga")), data)
        write_ref(name, data, alpha)

    # Derived: PIL reads neither form, so the reference is the source's.
    derived = {
        "tga24_righttoleft.tga": tga_mirror(good["tga24"][0], 24),
        "tga32_righttoleft.tga": tga_mirror(good["tga32"][0], 32),
        "tga8_map32.tga": tga_map32(im),
    }
    for name, data in derived.items():
        write(os.path.join(HERE, name), data)

    # Read, but refused by the loader or the buffer.
    refused = {
        "bmp8_rle.bmp": magick(rgb, "BMP3", "-type", "Palette", "-compress", "RLE"),
        "bmp24_topdown.bmp": bmp_flip_rows(good["bmp24"][0]),
        "bmp32_bitfields.bmp": magick(im, "BMP"),
        "bmp16_565.bmp": magick(rgb, "BMP", "-define", "bmp:subtype=RGB565"),
        "bmp16_555.bmp": bmp16_rgb(im),
        "bmp4.bmp": magick(rgb.quantize(16).convert("RGB"), "BMP3", "-type", "Palette"),
        "bmp1.bmp": pil_bytes(rgb.convert("1"), "BMP"),
        "tga24_rle.tga": pil_bytes(rgb, "TGA", compression="tga_rle"),
        "tga8_rle.tga": pil_bytes(pal, "TGA", compression="tga_rle"),
        "tga_grey.tga": pil_bytes(rgb.convert("L"), "TGA"),
        "tga16.tga": magick(rgb, "TGA", "-depth", "5"),
    }
    rle = refused["bmp8_rle.bmp"]
    refused["bmp8_rle_topdown.bmp"] = patch(rle, 22, struct.pack("<i", -H))
    for name, data in refused.items():
        write(os.path.join(HERE, name), data)

    # Malformed: each derived from a good file by the change its name says.
    b24, b8, t8, t24 = good["bmp24"][0], good["bmp8"][0], good["tga8"][0], good["tga24"][0]
    bad = {
        "bmp_header_cut.bmp": b24[:30],
        "bmp_huge_size.bmp": patch(patch(b24, 18, le32(100000)), 22, le32(100000)),
        "bmp_wide_row.bmp": patch(patch(b24, 18, le32(0x7FFFFFFF)), 22, le32(1)),
        "bmp_negative_width.bmp": patch(b24, 18, struct.pack("<i", -7)),
        "bmp_zero_height.bmp": patch(b24, 22, le32(0)),
        "bmp_size_below_offbits.bmp": patch(b24, 2, le32(53)),
        "bmp_offbits_past_end.bmp": patch(patch(b24, 10, le32(0xFFFFFFF0)), 2, le32(0xFFFFFFFF)),
        "bmp_offbits_in_header.bmp": patch(b24, 10, le32(20)),
        "bmp_bisize_huge.bmp": patch(b8, 14, le32(0xFFFFFFFF)),
        "bmp_bitcount_huge.bmp": patch(patch(patch(b24, 18, le32(2)), 22, le32(2)), 28, le16(0xFFFF)),
        "bmp_bitcount_zero.bmp": patch(b24, 28, le16(0)),
        "bmp8_palette_cut.bmp": b8[:54 + 100],
        "bmp24_pixels_cut.bmp": b24[:54 + 30],
        "tga_zero_width.tga": patch(t24, 12, le16(0)),
        "tga_zero_height.tga": patch(t24, 14, le16(0)),
        "tga_huge_size.tga": patch(patch(t24, 12, le16(0xFFFF)), 14, le16(0xFFFF)),
        "tga8_map_cut.tga": t8[:18 + 300],
        "tga24_pixels_cut.tga": t24[:18 + 40],
        "tga_id_past_end.tga": patch(t24, 0, bytes([255]))[:18 + 10],
        "tga8_map_first_250.tga": patch(patch(t8, 3, le16(250)), 5, le16(6)),
        "tga8_map_huge.tga": patch(patch(t8, 5, le16(0xFFFF)), 7, bytes([32])),
        "tga8_map_entry8.tga": patch(t8, 7, bytes([8])),
        "tga8_no_map.tga": patch(t8, 1, bytes([0])),
        "tga24_colourmapped.tga": patch(t24, 2, bytes([1])),
        "text.txt": b"This is plain text, not a picture.\r\n" * 4,
    }
    for name, data in bad.items():
        write(os.path.join(BAD, name), data)


if __name__ == "__main__":
    main()
