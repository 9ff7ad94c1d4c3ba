#!/usr/bin/python3
"""Compares what the library read from each picture of the codecs' test
suites (the .result files unit_loadsuite writes) with PIL's decode of the
same file, turned into what the library's readers promise:

- PNG: grey and palette pictures are opaque (a tRNS chunk makes no alpha),
  RGB with alpha keeps it, 16-bit samples keep their high byte, grey with
  alpha is refused ("PNG Bit Error"); a file gamma (gAMA, or sRGB's) is
  corrected for a screen gamma of 2.2 with libpng's tables. Exact.
- JPEG: only JFIF files are taken; a file the codec cannot give as RGB
  fails with "JPEG Abort".
- A file PIL cannot decode must fail in the library too.
"""
import os
import struct
import sys
import zlib

from PIL import Image

SCREEN_GAMMA = 2.2
# libpng leaves a gamma product this close to 1 alone.
GAMMA_THRESHOLD = 0.05

# Where PIL and libpng differ on purpose: the outcome the library must give.
OVERRIDES = {
    # libpng refuses a critical chunk whose CRC is wrong; PIL does not look.
    "badcrc.png": ("fail", "PNG Abort"),
    # An IDAT longer than the picture can need is refused by libpng.
    "huge_IDAT.png": ("fail", "PNG Abort"),
    # Empty ancillary chunks are only warnings to libpng.
    "empty_ancillary_chunks.png": ("ok", None),
}


def png_chunks(data):
    pos, out = 8, []
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        out.append((kind.decode("latin-1"), data[pos + 8:pos + 8 + length]))
        pos += 12 + length
    return out


def png_facts(data):
    facts = {"gamma": None, "color_type": None, "bit_depth": None, "sig_bits": 0}
    srgb = False
    for kind, body in png_chunks(data):
        if kind == "IHDR" and len(body) == 13:
            facts["bit_depth"], facts["color_type"] = body[8], body[9]
        elif kind == "gAMA" and len(body) == 4 and facts["gamma"] is None:
            value = struct.unpack(">I", body)[0]
            if value:
                facts["gamma"] = value / 100000.0
        elif kind == "sBIT" and body:
            facts["sig_bits"] = max(body[:3]) if facts["color_type"] in (2, 3, 6) else body[0]
        elif kind == "sRGB":
            srgb = True
    if facts["gamma"] is None and srgb:
        facts["gamma"] = 0.45455
    return facts


def unfilter(rows_data, width, height, bpp, row_bytes):
    out, prev, pos = [], bytearray(row_bytes), 0
    for _ in range(height):
        ftype, line = rows_data[pos], bytearray(rows_data[pos + 1:pos + 1 + row_bytes])
        pos += 1 + row_bytes
        for i in range(row_bytes):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], (prev[i - bpp] if i >= bpp else 0)
            if ftype == 1:
                line[i] = (line[i] + a) & 255
            elif ftype == 2:
                line[i] = (line[i] + b) & 255
            elif ftype == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out.append(line)
        prev = line
    return out, pos


def samples16(data):
    """The 16-bit samples of a 16-bit PNG, row by row, as stored."""
    ihdr, idat = None, b""
    for kind, body in png_chunks(data):
        if kind == "IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == "IDAT":
            idat += body
    w, h, depth, ctype, _, _, interlace = ihdr
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[ctype]
    raw = zlib.decompress(idat)
    bpp = 2 * channels
    grid = [[None] * (w * channels) for _ in range(h)]
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    if not interlace:
        passes = [(0, 0, 1, 1)]
    pos = 0
    for x0, y0, dx, dy in passes:
        pw, ph = (w - x0 + dx - 1) // dx, (h - y0 + dy - 1) // dy
        if pw <= 0 or ph <= 0:
            continue
        lines, used = unfilter(raw[pos:], pw, ph, bpp, pw * bpp)
        pos += used
        for j, line in enumerate(lines):
            for i in range(pw):
                for c in range(channels):
                    k = (i * channels + c) * 2
                    grid[y0 + j * dy][(x0 + i * dx) * channels + c] = line[k] << 8 | line[k + 1]
    return grid, channels


def table16to8(facts):
    """libpng's correction of 16-bit samples kept as 8 bits: it indexes by
    the sample's top bits and gives the smallest 8-bit output whose input
    boundary lies above it."""
    sig = facts["sig_bits"]
    shift = 16 - sig if 0 < sig < 16 else 0
    shift = min(max(shift, 16 - 11), 8)
    top = (1 << (16 - shift)) - 1
    product = int(round(facts["gamma"] * 100000)) * 220000 / 1e10
    bounds = []
    for i in range(255):
        bound = int(65535 * ((i * 257 + 128) / 65535.0) ** product + 0.5)
        bounds.append((bound * top + 32768) // 65535 + 1)

    def correct(v):
        t = v >> shift
        for i, b in enumerate(bounds):
            if t < b:
                return i
        return 255
    return correct


def gamma_exponent(file_gamma):
    if file_gamma is None or abs(file_gamma * SCREEN_GAMMA - 1) <= GAMMA_THRESHOLD:
        return None
    return 1 / (file_gamma * SCREEN_GAMMA)


def expected_png(data, im, facts):
    """RGBA bytes and a tolerance, or a failure kind."""
    if facts["color_type"] == 4:
        return "fail", "PNG Bit Error"
    w, h = im.size
    alpha = facts["color_type"] == 6
    gamma = gamma_exponent(facts["gamma"])
    if facts["bit_depth"] == 16:
        # libpng corrects the 16-bit samples and then keeps the nearest
        # 8-bit value; without a correction it keeps the high byte.
        grid, channels = samples16(data)
        correct16 = table16to8(facts) if gamma else None
        rgba = bytearray()
        for row in grid:
            for x in range(w):
                px = row[x * channels:(x + 1) * channels]
                colour = px[:3] if channels >= 3 else px[:1] * 3
                if gamma:
                    colour = [correct16(v) for v in colour]
                else:
                    colour = [v >> 8 for v in colour]
                rgba += bytes(colour) + bytes((px[3] >> 8 if alpha else 255,))
        return "ok", (w, h, bytes(rgba), 0)
    rgba = bytearray(im.convert("RGBA").tobytes())
    if not alpha:
        rgba[3::4] = b"\xff" * (w * h)
    if gamma:
        table = [int(255 * (i / 255.0) ** gamma + 0.5) for i in range(256)]
        for c in range(3):
            rgba[c::4] = bytes(table[v] for v in rgba[c::4])
    return "ok", (w, h, bytes(rgba), 0)


def expected(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        im = Image.open(path)
        im.load()
    except Exception as e:  # PIL refuses it: the library must too
        return "fail", None
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        return expected_png(data, im, png_facts(data))
    if data[:2] == b"\xff\xd8":
        if data[2:4] != b"\xff\xe0" or data[6:11] != b"JFIF\0":
            return "fail", "Picture Format Error"
        if im.mode not in ("RGB", "L"):
            return "fail", "JPEG Abort"
        w, h = im.size
        # Measured exact against PIL's libjpeg; 2 allows another build's IDCT.
        return "ok", (w, h, im.convert("RGB").convert("RGBA").tobytes(), 2)
    w, h = im.size
    return "ok", (w, h, im.convert("RGB").convert("RGBA").tobytes(), 0)


def compare(result):
    with open(result, "rb") as f:
        src_line, rest = f.read().split(b"\n", 1)
    src = src_line.decode()[4:]
    status_line, pixels = rest.split(b"\n", 1)
    status = status_line.decode().split(" ", 1)
    name = os.path.basename(src)
    want = OVERRIDES.get(name) or expected(src)
    if want[0] == "fail":
        if status[0] != "fail":
            return "loaded, but %s" % ("should fail" if want[1] is None else "should fail with " + want[1])
        if want[1] is not None and status[1] != want[1]:
            return "failed with %s, expected %s" % (status[1], want[1])
        return None
    if status[0] != "ok":
        return "failed with %s, expected to load" % status[1]
    if want[1] is None:
        return None
    w, h, rgba, tolerance = want[1]
    gw, gh = (int(v) for v in status[1].split()[:2])
    if (gw, gh) != (w, h):
        return "size %dx%d, expected %dx%d" % (gw, gh, w, h)
    if len(pixels) != len(rgba):
        return "%d pixel bytes, expected %d" % (len(pixels), len(rgba))
    for i in range(len(rgba)):
        if abs(pixels[i] - rgba[i]) > tolerance:
            p = i // 4
            return "pixel %d,%d %s: got %d, expected %d (tolerance %d)" % (
                p % w, p // w, "RGBA"[i % 4], pixels[i], rgba[i], tolerance)
    return None


def main(folder):
    results = sorted(n for n in os.listdir(folder) if n.endswith(".result"))
    passed = failed = 0
    for n in results:
        error = compare(os.path.join(folder, n))
        if error:
            failed += 1
            print("FAIL %s: %s" % (n[:-len(".result")], error))
        else:
            passed += 1
    if not results:
        print("no results in %s" % folder)
        failed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
