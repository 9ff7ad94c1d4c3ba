#!/usr/bin/python3
"""Makes the demo's pictures: a backdrop (JPEG), a sprite with alpha (PNG),
an arrow with alpha for the rotation (PNG, pointing right, so that a turn
shows), a rule picture for the transition (grey PNG) and a second scene
(BMP)."""
import math
import os
from PIL import Image, ImageDraw

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pictures")
W, H = 320, 240
os.makedirs(HERE, exist_ok=True)

sky = Image.new("RGB", (W, H))
px = sky.load()
for y in range(H):
    for x in range(W):
        t = y / H
        px[x, y] = (int(40 + 120 * t), int(90 + 100 * t), int(200 - 60 * t))
d = ImageDraw.Draw(sky)
d.polygon([(0, 190), (80, 120), (150, 175), (230, 100), (320, 170), (320, 240), (0, 240)], fill=(60, 110, 60))
d.ellipse((240, 20, 290, 70), fill=(250, 230, 120))
sky.save(os.path.join(HERE, "backdrop.jpg"), quality=90)

sprite = Image.new("RGBA", (64, 64), (0, 0, 0, 0))
sp = sprite.load()
for y in range(64):
    for x in range(64):
        r = math.hypot(x - 31.5, y - 31.5)
        if r < 30:
            a = int(255 * min(1.0, (30 - r) / 6))
            sp[x, y] = (230, int(80 + 4 * r), 60, a)
sprite.save(os.path.join(HERE, "sprite.png"))

# Tail light, head dark, and a fin on the upper side only: no turn or mirror
# of it looks like the arrow itself.
arrow = Image.new("RGBA", (64, 32), (0, 0, 0, 0))
d = ImageDraw.Draw(arrow)
for x in range(4, 44):
    d.line((x, 12, x, 19), fill=(255, 255 - 4 * x, 40, 255))
d.polygon([(42, 2), (62, 16), (42, 29)], fill=(200, 20, 40, 255))
d.polygon([(4, 12), (4, 2), (14, 12)], fill=(40, 90, 230, 255))
arrow.save(os.path.join(HERE, "arrow.png"))

rule = Image.new("L", (W, H))
rp = rule.load()
for y in range(H):
    for x in range(W):
        rp[x, y] = int(255 * (math.hypot(x - W / 2, y - H / 2) / math.hypot(W / 2, H / 2)))
rule.save(os.path.join(HERE, "rule.png"))

night = Image.new("RGB", (W, H), (10, 10, 40))
d = ImageDraw.Draw(night)
for i in range(60):
    x, y = (i * 97) % W, (i * 53) % (H - 60)
    d.point((x, y), fill=(255, 255, 255))
d.ellipse((40, 30, 80, 70), fill=(230, 230, 210))
d.polygon([(0, 200), (100, 150), (200, 190), (320, 140), (320, 240), (0, 240)], fill=(20, 30, 25))
night.save(os.path.join(HERE, "night.bmp"))
