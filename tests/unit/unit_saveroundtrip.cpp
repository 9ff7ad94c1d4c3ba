// Saves a buffer in every type and bit depth the saver takes, with the
// pixels each file must decode to beside it. check_saved.py then decodes
// the files with an independent decoder (PIL) and compares.
#include "fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bstr.h"
#include "filebytes.h"
#include "graphicsaver.h"
#include "savefiles.h"
#include "tempdir.h"

namespace {
const long W = 64, H = 48;

// Every channel sweeps its range; alpha too.
DWORD Pattern(long x, long y)
{
    DWORD a = (DWORD)(x * 7 + y * 3) & 255, r = (DWORD)(x * 255 / (W - 1)), g = (DWORD)(y * 255 / (H - 1));
    DWORD b = (DWORD)(x ^ (y * 5)) & 255;
    return a << 24 | r << 16 | g << 8 | b;
}

// Smooth, so that a JPEG of it stays close.
DWORD Gradient(long x, long y)
{
    return 0xFF000000u | (DWORD)(x * 4) << 16 | (DWORD)(y * 5) << 8 | (DWORD)(128 + x - y);
}

// Header line: size, tolerance, whether alpha counts, the decoder's mode
// and whether the file must be progressive; then top-down RGBA bytes.
void WriteExpect(const std::string &path, const std::vector<DWORD> &argb, int tolerance, bool alpha,
                 const char *mode, bool progressive)
{
    std::vector<BYTE> out;
    char line[128];
    int n = snprintf(line, sizeof(line), "%ld %ld %d %d %s %d\n", W, H, tolerance, alpha ? 1 : 0, mode,
                     progressive ? 1 : 0);
    out.insert(out.end(), line, line + n);
    for (DWORD v : argb) {
        out.push_back((BYTE)(v >> 16));
        out.push_back((BYTE)(v >> 8));
        out.push_back((BYTE)v);
        out.push_back((BYTE)(v >> 24));
    }
    PutFileBytes(path, out);
}

// Emptied once per run: the two tests fill one folder.
TempDir RoundTripDir(const char *mode)
{
    static std::vector<std::string> emptied;
    std::string name = std::string("saved-roundtrip-") + mode;
    bool first = std::find(emptied.begin(), emptied.end(), name) == emptied.end();
    if (first)
        emptied.push_back(name);
    return TempDir::Kept(name, first);
}

// Pixels straight into the buffer's top-down rows.
void Fill(IQuimbrel *p, const std::vector<DWORD> &argb)
{
    LONG_PTR bits = 0;
    ASSERT_EQ(S_OK, p->GetBits(&bits));
    memcpy(reinterpret_cast<void *>(bits), argb.data(), argb.size() * 4);
}

class SaveRoundTrip : public ModeTest
{
protected:
    TempDir m_Dir = RoundTripDir(GetParam().name);
};
INSTANTIATE_FOR_BOTH_MODES(SaveRoundTrip);
}

TEST_P(SaveRoundTrip, BufferInEveryTypeAndDepth)
{
    struct Case { const char *file; long type, bpp, progression, quality; int tolerance; const char *mode; };
    // JPEG of the smooth gradient: measured within 4 per channel at quality
    // 85 (largest error 2 to 3); 6 leaves room for other decoders' rounding.
    const Case cases[] = {
        { "buffer24.bmp", QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_24, 0, 0, 0, "RGB" },
        { "buffer32.bmp", QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_32, 0, 0, 0, "-" },
        { "buffer24.tga", QUIMBRELPICTYPE_TGA, QUIMBRELPICBPP_24, 0, 0, 0, "RGB" },
        { "buffer32.tga", QUIMBRELPICTYPE_TGA, QUIMBRELPICBPP_32, 0, 0, 0, "RGBA" },
        { "buffer24.png", QUIMBRELPICTYPE_PNG, QUIMBRELPICBPP_24, 0, 0, 0, "RGB" },
        { "buffer32.png", QUIMBRELPICTYPE_PNG, QUIMBRELPICBPP_32, 0, 0, 0, "RGBA" },
        { "baseline.jpg", QUIMBRELPICTYPE_JPG, QUIMBRELPICBPP_24, 0, 85, 6, "RGB" },
        { "progressive.jpg", QUIMBRELPICTYPE_JPG, QUIMBRELPICBPP_24, 1, 85, 6, "RGB" },
    };
    for (const Case &c : cases) {
        const bool jpeg = c.type == QUIMBRELPICTYPE_JPG;
        IQuimbrel *p = NewBuffer(W, H);
        ASSERT_TRUE(p);
        std::vector<DWORD> argb;
        for (long y = 0; y < H; ++y)
            for (long x = 0; x < W; ++x)
                argb.push_back(jpeg ? Gradient(x, y) : Pattern(x, y));
        Fill(p, argb);
        QUIMBRELSAVEPICINFO info = { (QUIMBRELPICTURETYPE)c.type, (QUIMBRELBITSPERPIXEL)c.bpp, c.progression, c.quality };
        Bstr name(m_Dir.File(c.file));
        long size = 0;
        EXPECT_EQ(S_OK, p->SaveAsFileEx(name, &info, &size)) << c.file;
        p->Release();
        EXPECT_GT(size, 0) << c.file;
        // PIL reads a 32-bit BMP's fourth byte as padding; the BMP writer's
        // own test checks those bytes.
        const bool alpha = c.bpp == QUIMBRELPICBPP_32 && c.type != QUIMBRELPICTYPE_BMP;
        WriteExpect(m_Dir.File(std::string(c.file) + ".expect"), argb, c.tolerance, alpha, c.mode, c.progression != 0);

        // And back through the library: 24-bit files come back opaque.
        IQuimbrel *back = nullptr;
        HRESULT hr = m_pFactory->CreateBufferFromFile(name, 0, nullptr, 0, 0, &back);
        ASSERT_EQ(S_OK, hr) << c.file << ": " << HrText(hr);
        LONG_PTR bits = 0;
        back->GetBits(&bits);
        const DWORD *got = reinterpret_cast<const DWORD *>(bits);
        const DWORD keep = c.bpp == QUIMBRELPICBPP_32 ? 0xFFFFFFFFu : 0x00FFFFFFu;
        int worst = 0;
        for (size_t i = 0; i < argb.size(); ++i) {
            DWORD want = (argb[i] & keep) | (~keep & 0xFF000000u);
            for (int sh = 0; sh < 32; sh += 8) {
                int d = abs((int)(want >> sh & 255) - (int)(got[i] >> sh & 255));
                worst = d > worst ? d : worst;
            }
        }
        EXPECT_LE(worst, c.tolerance) << c.file << ": loaded back";
        back->Release();
    }
}

TEST_P(SaveRoundTrip, IndexedPixelsAtEightBits)
{
    // Buffers never hold indices; the saver takes them from any caller.
    BYTE palette[1024];
    for (int i = 0; i < 256; ++i) {
        palette[4 * i + 0] = (BYTE)(i * 3);
        palette[4 * i + 1] = (BYTE)(255 - i);
        palette[4 * i + 2] = (BYTE)(i * 5 + 1);
        palette[4 * i + 3] = 0x42;
    }
    std::vector<BYTE> indices((size_t)(W * H));
    std::vector<DWORD> argb;
    for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x) {
            BYTE v = (BYTE)(x * 4 + y * 9);
            indices[(size_t)(y * W + x)] = v;
            const BYTE *e = palette + 4 * v;
            argb.push_back(0xFF000000u | (DWORD)e[2] << 16 | (DWORD)e[1] << 8 | e[0]);
        }
    for (const char *file : { "indexed.bmp", "indexed.tga", "indexed.png" }) {
        long type = strstr(file, ".bmp") ? QUIMBRELPICTYPE_BMP : strstr(file, ".tga") ? QUIMBRELPICTYPE_TGA
                                                                                       : QUIMBRELPICTYPE_PNG;
        IMAGEDESC image = { indices.data(), (DWORD)indices.size(), W, W, -H, PIXFMT_P8, palette };
        QUIMBRELSAVEPICINFO info = { (QUIMBRELPICTURETYPE)type, (QUIMBRELBITSPERPIXEL)QUIMBRELPICBPP_8, 0, 0 };
        CGraphicSaver saver;
        EXPECT_GT(saver.Save(m_Dir.File(file).c_str(), &info, &image), 0) << file;
        WriteExpect(m_Dir.File(std::string(file) + ".expect"), argb, 0, false, "P", false);

        IQuimbrel *back = nullptr;
        Bstr name(m_Dir.File(file));
        HRESULT hr = m_pFactory->CreateBufferFromFile(name, 0, nullptr, 0, 0, &back);
        ASSERT_EQ(S_OK, hr) << file << ": " << HrText(hr);
        LONG_PTR bits = 0;
        back->GetBits(&bits);
        EXPECT_EQ(0, memcmp(reinterpret_cast<const void *>(bits), argb.data(), argb.size() * 4))
            << file << ": loaded back as the palette's colours";
        back->Release();
    }
}
