#!/usr/bin/env python3
"""Joins the lines of bench_codecs and codecs_pil.py into one table with the
ratios and their targets.

Each input line: format, operation, size, implementation, milliseconds.
"""
import sys

rows = {}
order = []
for path in sys.argv[1:]:
    with open(path) as f:
        for line in f:
            fmt, op, size, impl, ms = line.rstrip("\n").split("\t")
            key = (fmt, op, size)
            if key not in rows:
                rows[key] = {}
                order.append(key)
            rows[key][impl] = float(ms)

targets = {("jpeg", "load"): 1.3, ("jpeg", "save"): 2.0, ("png", "load"): 1.3, ("png", "save"): 1.2}
head = ["format", "operation", "size", "library ms", "PIL ms", "ratio", "target", ""]
table = []
for key in order:
    fmt, op, size = key
    lib, pil = rows[key].get("quimbrel"), rows[key].get("pil")
    ratio = lib / pil if lib is not None and pil else None
    target = targets.get((fmt, op))
    verdict = "" if ratio is None or target is None else ("met" if ratio <= target else "missed")
    table.append([fmt, op, size, "%.1f" % lib if lib is not None else "-", "%.1f" % pil if pil is not None else "-",
                  "%.2f" % ratio if ratio is not None else "-", "<= %.1f" % target if target else "-", verdict])

widths = [max(len(str(row[i])) for row in [head] + table) for i in range(len(head))]
print("milliseconds, median of five; the library under Wine64, PIL native, same files, same run;"
      " PNG saved at zlib level 6 with Z_FILTERED by both")
for row in [head] + table:
    print("  ".join(str(v).ljust(w) if i < 3 else str(v).rjust(w) for i, (v, w) in enumerate(zip(row, widths))))
