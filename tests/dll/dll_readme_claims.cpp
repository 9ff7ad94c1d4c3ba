// What the README promises about colours of no strength in the Add and Sub
// shapes, the alpha of bitmap resources and the error texts' buffer, checked
// through both builds and, where pixels are drawn, both kernel classes.
#include "bstr.h"
#include "dllfixture.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {
// The bitmap resources of tests/data/bitmaps.rc, linked into this program.
const LONG_PTR kBitmap24 = 101, kBitmap8 = 102;

std::vector<QUIMBRELCOLOR> Pixels(IQuimbrel *p)
{
    long w = 0, h = 0;
    p->GetWidth(&w);
    p->GetHeight(&h);
    LONG_PTR bits = 0;
    p->GetBits(&bits);
    const QUIMBRELCOLOR *q = reinterpret_cast<const QUIMBRELCOLOR *>(bits);
    return std::vector<QUIMBRELCOLOR>(q, q + w * h);
}

void SetPixels(IQuimbrel *p, const std::vector<QUIMBRELCOLOR> &px)
{
    LONG_PTR bits = 0;
    p->GetBits(&bits);
    memcpy(reinterpret_cast<void *>(bits), px.data(), px.size() * sizeof(QUIMBRELCOLOR));
}
}

class Claims : public testing::TestWithParam<BuildAndMode>
{
protected:
    void SetUp() override
    {
        const char *dll = std::get<0>(GetParam());
        ASSERT_TRUE(m_Dll.Load(dll)) << dll << ": " << GetLastError();
        ASSERT_EQ(S_OK, m_Dll.FactoryCreate(Mode(), reinterpret_cast<void **>(&m_pFactory), IID_IQuimbrelFactory));
    }
    void TearDown() override
    {
        for (IQuimbrel *p : m_Held)
            p->Release();
        if (m_pFactory)
            m_pFactory->Release();
        if (m_Dll.hModule)
            FreeLibrary(m_Dll.hModule);
    }
    QUIMBRELCREATEMODE Mode() const { return std::get<1>(GetParam()).mode; }
    bool Mmx() const { return Mode() == QUIMBRELCREATE_PMMX; }
    IQuimbrel *Buffer(long w, long h, QUIMBRELCOLOR fill)
    {
        IQuimbrel *p = nullptr;
        EXPECT_EQ(S_OK, m_pFactory->CreateBuffer(w, h, (long)fill, 0, &p));
        if (p)
            m_Held.push_back(p);
        return p;
    }
    IQuimbrel *Resource(LONG_PTR id, QUIMBRELCOLOR key)
    {
        IQuimbrel *p = nullptr;
        HRESULT hr = m_pFactory->CreateBufferFromResource((LONG_PTR)GetModuleHandleA(0), id, (long)key, 0, &p);
        EXPECT_EQ(S_OK, hr) << "resource " << id << ": " << HrText(hr);
        if (p)
            m_Held.push_back(p);
        return p;
    }

    QuimbrelDll m_Dll;
    IQuimbrelFactory *m_pFactory = nullptr;
    std::vector<IQuimbrel *> m_Held;
};
INSTANTIATE_FOR_BOTH_BUILDS_AND_CLASSES(Claims);

// Rectangles and lines added or subtracted in a colour whose red, green and
// blue are 0 (or whose alpha is 0) change no pixel, alpha included. The
// ellipses have no such test: their blue, green and red stay, but an opaque
// or translucent black reaches the alpha byte as the class adds and
// subtracts it.
TEST_P(Claims, AddAndSubShapesOfNoColour)
{
    typedef std::function<HRESULT(IQuimbrel *, long)> Draw;
    struct Shape
    {
        const char *name;
        bool bAdd;
        bool bEllipse;
        Draw draw;
        Draw plain; // the same pixels drawn by the plain shape
    };
    const Shape shapes[] = {
        { "RectangleAdd", true, false, [](IQuimbrel *p, long c) { return p->RectangleAdd(2, 3, 9, 7, c); },
          [](IQuimbrel *p, long c) { return p->Rectangle(2, 3, 9, 7, c); } },
        { "RectangleSub", false, false, [](IQuimbrel *p, long c) { return p->RectangleSub(2, 3, 9, 7, c); },
          [](IQuimbrel *p, long c) { return p->Rectangle(2, 3, 9, 7, c); } },
        { "LineAdd", true, false, [](IQuimbrel *p, long c) { return p->LineAdd(0, 1, 15, 12, c); },
          [](IQuimbrel *p, long c) { return p->Line(0, 1, 15, 12, c); } },
        { "LineSub", false, false, [](IQuimbrel *p, long c) { return p->LineSub(0, 1, 15, 12, c); },
          [](IQuimbrel *p, long c) { return p->Line(0, 1, 15, 12, c); } },
        { "EllipseAdd", true, true, [](IQuimbrel *p, long c) { return p->EllipseAdd(8, 7, 6, 4, c); },
          [](IQuimbrel *p, long c) { return p->Ellipse(8, 7, 6, 4, c); } },
        { "EllipseSub", false, true, [](IQuimbrel *p, long c) { return p->EllipseSub(8, 7, 6, 4, c); },
          [](IQuimbrel *p, long c) { return p->Ellipse(8, 7, 6, 4, c); } },
    };
    const QUIMBRELCOLOR colours[] = { 0xFF000000u, 0x80000000u, 0x01000000u, 0x00000000u, 0x00FFFFFFu, 0x00123456u };
    // Every alpha the arithmetic treats apart: 0, 1, the middle, 200 and 255.
    std::vector<QUIMBRELCOLOR> before(16 * 16);
    const BYTE alphas[] = { 0, 1, 0x80, 200, 255 };
    for (size_t i = 0; i < before.size(); ++i)
        before[i] = ((QUIMBRELCOLOR)alphas[i % 5] << 24) | (QUIMBRELCOLOR)(0x102030u * (i + 1) & 0xFFFFFFu);

    for (const Shape &shape : shapes)
        for (QUIMBRELCOLOR colour : colours) {
            const std::string what = std::string(shape.name) + " of " + HrText((HRESULT)colour);
            IQuimbrel *covered = Buffer(16, 16, 0);
            shape.plain(covered, (long)0xFFFFFFFFu);
            const std::vector<QUIMBRELCOLOR> mask = Pixels(covered);

            IQuimbrel *p = Buffer(16, 16, 0);
            SetPixels(p, before);
            HRESULT hr = shape.draw(p, (long)colour);
            EXPECT_EQ(S_OK, hr) << what << ": " << HrText(hr);
            const std::vector<QUIMBRELCOLOR> after = Pixels(p);

            // The alpha the ellipse leaves, by the class's rule for a colour of
            // alpha A: the MMX class adds or subtracts (A × w) >> 8 with
            // saturation, the portable one wraps an opaque colour's 255 modulo
            // 256 and keeps the alpha of a translucent one.
            const unsigned A = colour >> 24, w = A + (A >> 7), k = (A * w) >> 8;
            int changed = 0;
            for (size_t i = 0; i < before.size(); ++i) {
                QUIMBRELCOLOR want = before[i];
                if (shape.bEllipse && mask[i]) {
                    const unsigned dA = before[i] >> 24;
                    unsigned a;
                    if (Mmx())
                        a = shape.bAdd ? std::min(dA + k, 255u) : (dA > k ? dA - k : 0);
                    else
                        a = A != 255 ? dA : shape.bAdd ? (dA + 255) & 255 : (dA + 1) & 255;
                    want = (want & 0x00FFFFFFu) | (a << 24);
                }
                changed += after[i] != before[i];
                if (want != after[i]) {
                    ADD_FAILURE() << what << ", pixel " << i << " of " << HrText((HRESULT)before[i]) << ": expected "
                                  << HrText((HRESULT)want) << " got " << HrText((HRESULT)after[i]);
                    break;
                }
            }
            if (!shape.bEllipse || (colour >> 24) == 0) {
                EXPECT_EQ(0, changed) << what << ": nothing drawn";
            }
        }
}

// A bitmap resource is copied by GDI, which knows no alpha: its pixels of
// 8 and 24 bits arrive with alpha 0, where the same picture read from a file
// has 255, and AlphaChannelBlt of it draws nothing. ColorKeyToAlpha mends
// it when the colour key has alpha 0, as the copied pixels have: the key's
// pixels become transparent and the others opaque; with an opaque key no
// pixel equals it, and every pixel becomes opaque.
TEST_P(Claims, BitmapResourcesArriveWithAlpha0)
{
    const QUIMBRELCOLOR kCanvas = 0xFF3366CCu;
    struct Case
    {
        const char *what;
        LONG_PTR id;
        const char *file;
    };
    const Case cases[] = {
        { "24-bit resource", kBitmap24, "bmp24.bmp" },
        { "8-bit resource", kBitmap8, "bmp8.bmp" },
    };
    for (const Case &c : cases) {
        const std::string path = std::string(QUIMBREL_TEST_DATA) + "/" + c.file;
        Bstr name(path);
        IQuimbrel *fromFile = nullptr;
        HRESULT hr = m_pFactory->CreateBufferFromFile(name, 0, nullptr, 0, 0, &fromFile);
        ASSERT_EQ(S_OK, hr) << c.file << ": " << HrText(hr);
        m_Held.push_back(fromFile);
        const std::vector<QUIMBRELCOLOR> file = Pixels(fromFile);

        // The key: the colour of the top left pixel, with alpha 0.
        const QUIMBRELCOLOR key = file[0] & 0x00FFFFFFu;
        IQuimbrel *sprite = Resource(c.id, key);
        ASSERT_TRUE(sprite);
        const std::vector<QUIMBRELCOLOR> loaded = Pixels(sprite);
        ASSERT_EQ(file.size(), loaded.size()) << c.what;
        for (size_t i = 0; i < file.size(); ++i) {
            ASSERT_EQ(0xFFu, file[i] >> 24) << c.file << " read from the file, pixel " << i;
            ASSERT_EQ(file[i] & 0x00FFFFFFu, loaded[i]) << c.what << ", pixel " << i << ": its colour, alpha 0";
        }

        long w = 0, h = 0;
        sprite->GetWidth(&w);
        sprite->GetHeight(&h);
        IQuimbrel *canvas = Buffer(w, h, kCanvas);
        SIZE size = { w, h };
        EXPECT_EQ(S_OK, canvas->AlphaChannelBlt(sprite, 0, 0, &size, nullptr, nullptr));
        for (QUIMBRELCOLOR px : Pixels(canvas))
            ASSERT_EQ(kCanvas & 0x00FFFFFFu, px & 0x00FFFFFFu) << c.what << ": the sprite vanished";

        // Mended with the key of alpha 0: the key's pixels stay out, the
        // others are drawn whole.
        EXPECT_EQ(S_OK, sprite->ColorKeyToAlpha());
        canvas->Clear((long)kCanvas);
        EXPECT_EQ(S_OK, canvas->AlphaChannelBlt(sprite, 0, 0, &size, nullptr, nullptr));
        std::vector<QUIMBRELCOLOR> drawn = Pixels(canvas);
        int keyed = 0;
        for (size_t i = 0; i < file.size(); ++i) {
            const bool isKey = (file[i] & 0x00FFFFFFu) == key;
            keyed += isKey;
            const QUIMBRELCOLOR want = isKey ? kCanvas : file[i];
            ASSERT_EQ(want & 0x00FFFFFFu, drawn[i] & 0x00FFFFFFu) << c.what << " mended, pixel " << i;
        }
        EXPECT_GT(keyed, 0) << c.what << ": the key's colour is in the picture";

        // An opaque key matches none of the copied pixels: all become opaque.
        IQuimbrel *opaque = Resource(c.id, 0xFF000000u | key);
        ASSERT_TRUE(opaque);
        EXPECT_EQ(S_OK, opaque->ColorKeyToAlpha());
        canvas->Clear((long)kCanvas);
        EXPECT_EQ(S_OK, canvas->AlphaChannelBlt(opaque, 0, 0, &size, nullptr, nullptr));
        drawn = Pixels(canvas);
        for (size_t i = 0; i < file.size(); ++i)
            ASSERT_EQ(file[i] & 0x00FFFFFFu, drawn[i] & 0x00FFFFFFu) << c.what << " with an opaque key, pixel " << i;
    }
}

// A code without a text gives 0 and leaves every byte of the buffer as it
// was; the README's example starts its buffer as "" for that reason.
class NoText : public DllTest
{
};
INSTANTIATE_FOR_BOTH_BUILDS(NoText);

TEST_P(NoText, LeavesTheBufferAsItWas)
{
    // Codes neither the library nor the system has a text for: next to the
    // library's own, and of a facility nobody uses.
    const HRESULT codes[] = { (HRESULT)0x80040299, (HRESULT)0x8004020A, (HRESULT)0x8004030D,
                              (HRESULT)0x00041002, (HRESULT)0xA0FF1234 };
    for (HRESULT hr : codes)
        for (long size : { 1L, 2L, 64L }) {
            char sz[64];
            memset(sz, 'x', sizeof(sz));
            EXPECT_EQ(0, m_Dll.GetErrorText(hr, sz, size)) << HrText(hr) << " size " << size;
            EXPECT_EQ(std::string(sizeof(sz), 'x'), std::string(sz, sizeof(sz))) << HrText(hr) << " size " << size;
        }
}
