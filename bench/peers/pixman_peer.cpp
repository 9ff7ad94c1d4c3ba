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
    explicit Image(int n) : pixels((size_t)n * n)
    {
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

// Turns by angle steps of 512 a turn about the image's centre, nearest
// neighbour, nothing sampled outside the source.
void SetRotation(pixman_image_t *image, int n, int angle)
{
    const double a = angle * 3.141592653589793 / 256, c = cos(a), s = sin(a), h = n / 2.0;
    pixman_f_transform_t f;
    pixman_f_transform_init_identity(&f);
    f.m[0][0] = c, f.m[0][1] = -s, f.m[0][2] = h - c * h + s * h;
    f.m[1][0] = s, f.m[1][1] = c, f.m[1][2] = h - s * h - c * h;
    pixman_transform_t t;
    pixman_transform_from_pixman_f_transform(&t, &f);
    pixman_image_set_transform(image, &t);
    pixman_image_set_filter(image, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_set_repeat(image, PIXMAN_REPEAT_NONE);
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
        { "Blt", PIXMAN_OP_SRC, false },
        { "AlphaBlendBlt", PIXMAN_OP_OVER, true },
        { "AddBlendBlt", PIXMAN_OP_ADD, false },
        { "AlphaChannelBlt", PIXMAN_OP_OVER, false },
    };
    for (int n : sizes) {
        if (smoke)
            n = 64;
        char size[32];
        snprintf(size, sizeof(size), "%dx%d", n, n);
        Image src(n), half(n / 2), mirrored(n), dst(n);
        SetTransform(half.image, pixman_fixed_1 / 2, 0);
        SetTransform(mirrored.image, -pixman_fixed_1, pixman_int_to_fixed(n));
        const struct
        {
            const char *name;
            pixman_image_t *src;
        } variants[] = { { "plain", src.image }, { "stretch2x", half.image }, { "mirrored", mirrored.image } };
        for (const auto &o : ops) {
            if (!args.Wants(o.kernel))
                continue;
            for (const auto &v : variants) {
                const double ns = BenchBest(args, 
                    [&] { pixman_image_composite32(o.op, v.src, o.masked ? mask : nullptr, dst.image, 0, 0, 0, 0,
                                                   0, 0, n, n); },
                    (long)n * n);
                printf("%s\t%s\t%s\tpixman\t%.4f\n", o.kernel, v.name, size, ns);
            }
        }
        if (args.Wants("Clear")) {
            const double ns = BenchBest(args, [&] { pixman_fill(dst.pixels.data(), n, 32, 0, 0, n, n, 0x80402010u); },
                                        (long)n * n);
            printf("Clear\tplain\t%s\tpixman\t%.4f\n", size, ns);
        }
        if (args.Wants("Rectangle")) {
            pixman_color_t colour = { 0x1010, 0x2020, 0x4040, 0x8080 };
            pixman_rectangle16_t rect = { 0, 0, (uint16_t)n, (uint16_t)n };
            const double ns = BenchBest(
                args, [&] { pixman_image_fill_rectangles(PIXMAN_OP_SRC, dst.image, &colour, 1, &rect); }, (long)n * n);
            printf("Rectangle\tplain\t%s\tpixman\t%.4f\n", size, ns);
        }
        const struct
        {
            const char *kernel;
            pixman_op_t op;
        } turns[] = { { "RotateBlt", PIXMAN_OP_SRC }, { "RotateAlphaChannelBlt", PIXMAN_OP_OVER } };
        for (const auto &o : turns) {
            if (!args.Wants(o.kernel))
                continue;
            for (int angle : { 0, 64, 100 }) {
                Image turned(n);
                SetRotation(turned.image, n, angle);
                const double ns = BenchBest(
                    args,
                    [&] { pixman_image_composite32(o.op, turned.image, nullptr, dst.image, 0, 0, 0, 0, 0, 0, n, n); },
                    (long)n * n);
                printf("%s\tangle%d\t%s\tpixman\t%.4f\n", o.kernel, angle, size, ns);
            }
        }
        if (smoke)
            break;
    }
    pixman_image_unref(mask);
    return 0;
}
