#!/usr/bin/python3
"""The README shows the demo's scene with a legend that names the call behind
each part. Checks that the demo still draws exactly that picture, with both
kernel classes, and that the legend names the demo's drawing calls on the
scene, each as often as the demo makes it.

usage: check_scene.py README PICTURE DEMO-SOURCE OUTPUT-DIR
PICTURE is the committed picture as the README links it (samples/scene.png),
OUTPUT-DIR where the demo wrote scene-X86.png and scene-PMMX.png."""
import collections
import os
import re
import sys

from PIL import Image

README, PICTURE, DEMO, OUT = sys.argv[1:5]
ROOT = os.path.dirname(os.path.abspath(README))
problems = []

# The picture in the README, and the table that follows it: its legend.
lines = open(README, encoding="utf-8").read().splitlines()
at = [i for i, line in enumerate(lines) if re.search(r"!\[[^]]*\]\(" + re.escape(PICTURE) + r"\)", line)]
if not at:
    sys.exit(f"the README does not show {PICTURE}")
table = []
for line in lines[at[0] + 1:]:
    if line.startswith("|"):
        table.append([cell.strip() for cell in line.strip("|").split("|")])
    elif table:
        break
if len(table) < 3 or "call" not in table[0]:
    sys.exit(f"no legend with a column 'call' follows {PICTURE} in the README")
column = table[0].index("call")
legend = collections.Counter()
for row in table[2:]:
    name = re.match(r"`(\w+)", row[column]) if column < len(row) else None
    if not name:
        problems.append(f"legend row without a call: {' | '.join(row)}")
    else:
        legend[name.group(1)] += 1

# The demo's drawing calls on the scene (the saves draw nothing).
source = open(DEMO, encoding="utf-8").read()
calls = collections.Counter(n for n in re.findall(r"\bscene->(\w+)\(", source) if not n.startswith("Save"))
for name in sorted(set(legend) | set(calls)):
    if legend[name] != calls[name]:
        problems.append(f"{name}: the demo calls it {calls[name]} time(s), the legend names it {legend[name]} time(s)")

# The pictures, pixel for pixel: the saved files hold no alpha, so both
# classes must give the committed picture.
expected = Image.open(os.path.join(ROOT, PICTURE)).convert("RGB")
for tag in ("X86", "PMMX"):
    path = os.path.join(OUT, f"scene-{tag}.png")
    made = Image.open(path).convert("RGB")
    if made.size != expected.size:
        problems.append(f"{path} is {made.size}, {PICTURE} {expected.size}")
        continue
    a, b = made.tobytes(), expected.tobytes()
    wrong = [i // 3 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3]]
    if wrong:
        w = made.size[0]
        xs, ys = [i % w for i in wrong], [i // w for i in wrong]
        first = wrong[0]
        problems.append(f"{path}: {len(wrong)} pixels differ from {PICTURE}, within x {min(xs)}..{max(xs)}, "
                        f"y {min(ys)}..{max(ys)}; the first, ({first % w}, {first // w}), is "
                        f"{made.getpixel((first % w, first // w))} instead of {expected.getpixel((first % w, first // w))}")

if problems:
    print("\n".join(problems))
    print(f"If the demo's scene is meant to change, copy scene-X86.png over {PICTURE} and bring the README's legend "
          "in step.")
    sys.exit(1)
print(f"the demo's scenes of both classes are {PICTURE} pixel for pixel, and the README's legend names its "
      f"{sum(calls.values())} drawing calls")
