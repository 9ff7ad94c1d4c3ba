// Times the pixman operations nearest to the library's kernels on the same
// sizes and pixels as bench_kernels, and prints lines of the same form:
//   <operation> TAB <variant> TAB <size> TAB pixman TAB <ns per destination pixel>
// The operation is named after the kernel it stands beside; a kernel's name
// as argument times only that one, "--smoke" runs once on small buffers.
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "benchcommon.h"

namespace {
struct Image
{
    std::vector<uint32_t> pixels;
    pixman_image_t *image;
    explicit Image(int n, bool sprites = false) : pixels((size_t)n * n)
    {
        if (sprites)
            BenchSprites(pixels.data(), n);
        else
            BenchFill(pixels.data(), pixels.size());
        image = pixman_image_create_bits(PIXMAN_a8r8g8b8, n, n, pixels.data(), n * 4);
    }
    ~Image() { pixman_image_unref(image); }
};

// Nearest-neighbour sampling through a transform from destination to source.
void SetTransform(pixman_image_t *image, pixman_fixed_t sx, pixman_fixed_t tx)
{
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = sx;
    t.matrix[0][2] = tx;
    t.matrix[1][1] = sx < 0 ? pixman_fixed_1 : sx;
    pixman_image_set_transform(image, &t);
    pixman_image_set_filter(image, PIXMAN_FILTER_NEAREST, nullptr, 0);
}

// One composite of the whole n x n destination, timed.
double TimeComposite(const BenchArgs &args, pixman_op_t op, pixman_image_t *src, pixman_image_t *mask,
                     pixman_image_t *dst, int n)
{
    return BenchBest(args, [&] { pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, 0, 0, n, n); },
                     (long)n * n);
}

// Nearest-neighbour sampling turned by angle (512 steps a turn) about the
// centre of an n x n picture, as the library's rotations turn a source.
void SetRotation(pixman_image_t *image, int n, long angle)
{
    const double a = angle * 3.141592653589793 / 256, c = std::cos(a), s = std::sin(a), h = n / 2.0;
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(c);
    t.matrix[0][1] = pixman_double_to_fixed(-s);
    t.matrix[0][2] = pixman_double_to_fixed(h - c * h + s * h);
    t.matrix[1][0] = pixman_double_to_fixed(s);
    t.matrix[1][1] = pixman_double_to_fixed(c);
    t.matrix[1][2] = pixman_double_to_fixed(h - s * h - c * h);
    pixman_image_set_transform(image, &t);
    pixman_image_set_filter(image, PIXMAN_FILTER_NEAREST, nullptr, 0);
}
}

int main(int argc, char **argv)
{
    const BenchArgs args(argc, argv);
    const bool smoke = args.smoke;
    const int sizes[] = { 1024, 2048 };
    pixman_color_t maskColor = { 0, 0, 0, 200 * 257 };
    pixman_image_t *mask = pixman_image_create_solid_fill(&maskColor);
    const struct
    {
        const char *kernel;
        pixman_op_t op;
        bool masked;
    } ops[] = {
        // pixman has no saturating subtraction: SubBlendBlt stands beside ADD,
        // the same work with the other saturation.
        { "Blt", PIXMAN_OP_SRC, false },
        { "AlphaBlendBlt", PIXMAN_OP_OVER, true },
        { "AddBlendBlt", PIXMAN_OP_ADD, false },
        { "SubBlendBlt", PIXMAN_OP_ADD, false },
        { "AlphaChannelBlt", PIXMAN_OP_OVER, false },
        { "AlphaChannelAlphaBlendBlt", PIXMAN_OP_OVER, true },
        { "AlphaChannelMaskBlt", PIXMAN_OP_OVER, false },
        { "AlphaChannelMaskAlphaBlendBlt", PIXMAN_OP_OVER, true },
    };
    for (int n : sizes) {
        if (smoke)
            n = 64;
        char size[32];
        snprintf(size, sizeof(size), "%dx%d", n, n);
        Image src(n), half(n / 2), mirrored(n), sprites(n, true), dst(n);
        SetTransform(half.image, pixman_fixed_1 / 2, 0);
        SetTransform(mirrored.image, -pixman_fixed_1, pixman_int_to_fixed(n));
        const struct
        {
            const char *name;
            pixman_image_t *src;
        } variants[] = { { "plain", src.image },
                         { "stretch2x", half.image },
                         { "mirrored", mirrored.image },
                         { "sprites", sprites.image } };
        for (const auto &o : ops) {
            if (!args.Wants(o.kernel))
                continue;
            for (const auto &v : variants) {
                const double ns = TimeComposite(args, o.op, v.src, o.masked ? mask : nullptr, dst.image, n);
                printf("%s\t%s\t%s\tpixman\t%.4f\n", o.kernel, v.name, size, ns);
            }
        }

        // A transition weighs each pixel by its rule level: OVER through an
        // a8 mask of the rule, the same for every phase and edge.
        if (args.Wants("UniversalTransBlt")) {
            std::vector<uint32_t> rulePixels((size_t)n * n);
            BenchRule(rulePixels.data(), n);
            const int maskPitch = (n + 3) & ~3;
            std::vector<uint8_t> levels((size_t)maskPitch * n);
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    levels[(size_t)y * maskPitch + x] = (uint8_t)rulePixels[(size_t)y * n + x];
            pixman_image_t *rule = pixman_image_create_bits(PIXMAN_a8, n, n, (uint32_t *)levels.data(), maskPitch);
            for (const char *variant : { "phase25-hard", "phase25-soft", "phase50-hard", "phase50-soft",
                                         "phase75-hard", "phase75-soft" }) {
                const double ns = TimeComposite(args, PIXMAN_OP_OVER, src.image, rule, dst.image, n);
                printf("UniversalTransBlt\t%s\t%s\tpixman\t%.4f\n", variant, size, ns);
            }
            pixman_image_unref(rule);
        }

        // Clear and Rectangle beside a plain fill and a filled rectangle,
        // RectangleAlpha beside a translucent one.
        pixman_color_t fillColor = { 0x3333, 0x6666, 0x9999, 0x8080 };
        const pixman_rectangle16_t whole = { 0, 0, (uint16_t)n, (uint16_t)n };
        if (args.Wants("RectangleAlpha")) {
            pixman_color_t color = { 0x3333, 0x6666, 0x9999, 0xC8C8 };
            const double ns = BenchBest(
                args, [&] { pixman_image_fill_rectangles(PIXMAN_OP_OVER, dst.image, &color, 1, &whole); },
                (long)n * n);
            printf("RectangleAlpha\tplain\t%s\tpixman\t%.4f\n", size, ns);
        }
        if (args.Wants("Clear")) {
            const double ns =
                BenchBest(args, [&] { pixman_fill(dst.pixels.data(), n, 32, 0, 0, n, n, 0x80336699u); }, (long)n * n);
            printf("Clear\tplain\t%s\tpixman\t%.4f\n", size, ns);
        }
        if (args.Wants("Rectangle")) {
            const double ns = BenchBest(
                args, [&] { pixman_image_fill_rectangles(PIXMAN_OP_SRC, dst.image, &fillColor, 1, &whole); },
                (long)n * n);
            printf("Rectangle\tplain\t%s\tpixman\t%.4f\n", size, ns);
        }

        // The rotations beside SRC and masked OVER of a turned source.
        const struct
        {
            const char *kernel;
            pixman_op_t op;
            bool masked;
        } turns[] = { { "RotateBlt", PIXMAN_OP_SRC, false }, { "RotateAlphaBlendBlt", PIXMAN_OP_OVER, true } };
        for (long angle : { 0L, 64L, 100L }) {
            Image turned(n);
            SetRotation(turned.image, n, angle);
            char variant[32];
            snprintf(variant, sizeof(variant), "angle%ld", angle);
            for (const auto &o : turns) {
                if (!args.Wants(o.kernel))
                    continue;
                const double ns = TimeComposite(args, o.op, turned.image, o.masked ? mask : nullptr, dst.image, n);
                printf("%s\t%s\t%s\tpixman\t%.4f\n", o.kernel, variant, size, ns);
            }
        }
        if (smoke)
            break;
    }
    pixman_image_unref(mask);
    return 0;
}
