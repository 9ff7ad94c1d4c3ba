#!/usr/bin/env python3
"""Joins the lines of the benchmark programs into one table.

Each input line: operation, variant, size, implementation, ns per pixel.
"""
import sys

rows = {}
memcpy = {}
order = []
for path in sys.argv[1:]:
    with open(path) as f:
        for line in f:
            op, variant, size, impl, ns = line.rstrip("\n").split("\t")
            if op == "memcpy":
                memcpy[size] = float(ns)
                continue
            key = (op, variant, size)
            if key not in rows:
                rows[key] = {}
                order.append(key)
            rows[key][impl] = float(ns)


def cell(v, fmt="{:.3f}"):
    return fmt.format(v) if v is not None else "-"


def ratio(a, b):
    return a / b if a is not None and b else None


head = ["operation", "variant", "size", "portable", "MMX", "pixman", "memcpy",
        "port/MMX", "MMX/pixman", "MMX/memcpy"]
table = []
for key in sorted(order, key=lambda k: (k[2], order.index(k))):
    op, variant, size = key
    r = rows[key]
    p, m, x, c = r.get("portable"), r.get("mmx"), r.get("pixman"), memcpy.get(size)
    table.append([op, variant, size, cell(p), cell(m), cell(x), cell(c),
                  cell(ratio(p, m), "{:.2f}"), cell(ratio(m, x), "{:.2f}"), cell(ratio(m, c), "{:.2f}")])

widths = [max(len(str(row[i])) for row in [head] + table) for i in range(len(head))]
print("ns per destination pixel, best of several runs")
for row in [head] + table:
    print("  ".join(str(v).ljust(w) if i < 3 else str(v).rjust(w) for i, (v, w) in enumerate(zip(row, widths))))


def get(op, impl, size="1024x1024", variant="plain"):
    return rows.get((op, variant, size), {}).get(impl)


print()
print("targets at 1024x1024 (MMX class unless named):")
mc = memcpy.get("1024x1024")
checks = [("Blt <= 1.3 x memcpy (portable)", ratio(get("Blt", "portable"), mc), 1.3),
          ("Blt <= 1.3 x memcpy (MMX)", ratio(get("Blt", "mmx"), mc), 1.3)]
for op in ("AlphaChannelBlt", "AlphaChannelMaskBlt"):
    checks.append(("%s sprites <= 1.0 x pixman OVER" % op,
                   ratio(get(op, "mmx", variant="sprites"), get(op, "pixman", variant="sprites")), 1.0))
    checks.append(("%s noise <= 1.3 x pixman OVER" % op, ratio(get(op, "mmx"), get(op, "pixman")), 1.3))
for op in ("AlphaChannelAlphaBlendBlt", "AlphaChannelMaskAlphaBlendBlt"):
    checks.append(("%s sprites <= 1.0 x masked OVER" % op,
                   ratio(get(op, "mmx", variant="sprites"), get(op, "pixman", variant="sprites")), 1.0))
for op in ("AddBlendBlt", "SubBlendBlt"):
    checks.append(("%s <= 1.2 x pixman ADD" % op, ratio(get(op, "mmx"), get(op, "pixman")), 1.2))
checks.append(("AlphaBlendBlt <= 1.0 x masked OVER", ratio(get("AlphaBlendBlt", "mmx"), get("AlphaBlendBlt", "pixman")),
               1.0))
checks.append(("Blt stretch2x <= 1.2 x pixman nearest",
               ratio(get("Blt", "mmx", variant="stretch2x"), get("Blt", "pixman", variant="stretch2x")), 1.2))
for impl in ("portable", "mmx"):
    for op in dict.fromkeys(k[0] for k in order if k[1] == "mirrored" and k[2] == "1024x1024"):
        checks.append(("%s %s mirrored <= 1.1 x plain" % (impl, op),
                       ratio(get(op, impl, variant="mirrored"), get(op, impl)), 1.1))
blends = [k[0] for k in order if k[1] == "plain" and k[2] == "1024x1024" and
          ("Blend" in k[0] or k[0].startswith("AlphaChannel")) and not k[0].startswith(("Rotate", "Universal"))]
for op in dict.fromkeys(blends):
    for variant in ("plain", "sprites"):
        checks.append(("portable %s %s <= 1.5 x MMX" % (op, variant),
                       ratio(get(op, "portable", variant=variant), get(op, "mmx", variant=variant)), 1.5))
for name, value, limit in checks:
    state = "-" if value is None else ("met" if value <= limit else "MISSED")
    print("  {:<60} {:>6}  {}".format(name, cell(value, "{:.2f}"), state))
