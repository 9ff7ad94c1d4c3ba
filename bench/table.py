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
print("targets at 1024x1024, plain:")
checks = [("Blt <= 1.3 x memcpy (portable)", ratio(get("Blt", "portable"), memcpy.get("1024x1024")), 1.3),
          ("Blt <= 1.3 x memcpy (MMX)", ratio(get("Blt", "mmx"), memcpy.get("1024x1024")), 1.3)]
for op in ("AlphaBlendBlt", "AlphaChannelBlt", "AddBlendBlt"):
    checks.append(("MMX %s <= 1.5 x pixman" % op, ratio(get(op, "mmx"), get(op, "pixman")), 1.5))
blends = [k[0] for k in order if k[1] == "plain" and k[2] == "1024x1024" and "Blend" in k[0] or
          k[0].startswith("AlphaChannel") and k[1] == "plain" and k[2] == "1024x1024"]
for op in dict.fromkeys(blends):
    checks.append(("portable %s <= 3 x MMX" % op, ratio(get(op, "portable"), get(op, "mmx")), 3.0))
for name, value, limit in checks:
    state = "-" if value is None else ("met" if value <= limit else "MISSED")
    print("  {:<52} {:>6}  {}".format(name, cell(value, "{:.2f}"), state))
