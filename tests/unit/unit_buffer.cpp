/*
 * Checks a new buffer's getters, memory layout and GDI section, then its clip, colour key,
 * reference counting against the module lock, refusal of impossible sizes, and recognition of the
 * library's own buffers, once per creation mode. The clip tests set a known rectangle before each
 * case, so that a refused call can be seen leaving it unchanged.
 */
#include "fixtures.h"

#include <cstring>

class Buffer : public ModeTest {};
INSTANTIATE_FOR_BOTH_MODES(Buffer);

// A 3 x 2 buffer of 32-bit pixels has 6 pixels and 24 bytes, with rows 12 bytes apart. By default
// its clip covers the whole buffer and its colour key is 0xFF000000.
TEST_P(Buffer, NewThreeByTwoBuffer)
{
    IQuimbrel *p = NewBuffer(3, 2, 0xFF0000FFu);
    ASSERT_TRUE(p);
    long v = 0;
    EXPECT_EQ(S_OK, p->GetSizeImage(&v));
    EXPECT_EQ(24, v);
    EXPECT_EQ(S_OK, p->GetPixels(&v));
    EXPECT_EQ(6, v);
    EXPECT_EQ(S_OK, p->GetWidth(&v));
    EXPECT_EQ(3, v);
    EXPECT_EQ(S_OK, p->GetHeight(&v));
    EXPECT_EQ(2, v);
    SIZE size = {};
    EXPECT_EQ(S_OK, p->GetSize(&size));
    EXPECT_EQ(3, size.cx);
    EXPECT_EQ(2, size.cy);
    RECT rc = {};
    EXPECT_EQ(S_OK, p->GetClipRect(&rc));
    EXPECT_EQ(0, rc.left);
    EXPECT_EQ(0, rc.top);
    EXPECT_EQ(3, rc.right);
    EXPECT_EQ(2, rc.bottom);
    EXPECT_EQ(S_OK, p->GetColorKey(&v));
    EXPECT_EQ((long)0xFF000000u, v);
    BSTR name = reinterpret_cast<BSTR>(1);
    // With no file name the call returns S_FALSE and leaves the out value, here the marker 1, as
    // it was.
    EXPECT_EQ(S_FALSE, p->GetFileName(&name));
    EXPECT_EQ(reinterpret_cast<BSTR>(1), name) << "not written";

    LONG_PTR bits = 0, line1 = 0, lines = 0;
    ASSERT_EQ(S_OK, p->GetBits(&bits));
    ASSERT_EQ(S_OK, p->GetScanLine(1, &line1));
    ASSERT_EQ(S_OK, p->GetScanLineBuffer(&lines));
    EXPECT_EQ(bits + 12, line1);
    const QUIMBRELCOLOR *pixels = reinterpret_cast<const QUIMBRELCOLOR *>(bits);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(0xFF0000FFu, pixels[i]) << "pixel " << i;
    // The scan-line table holds one pointer per row, matching GetBits and GetScanLine.
    const LPQUIMBRELCOLOR *table = reinterpret_cast<const LPQUIMBRELCOLOR *>(lines);
    EXPECT_EQ(reinterpret_cast<LPQUIMBRELCOLOR>(bits), table[0]);
    EXPECT_EQ(reinterpret_cast<LPQUIMBRELCOLOR>(line1), table[1]);

    LONG_PTR dc = 0, bitmap = 0;
    EXPECT_EQ(S_OK, p->GetDC(&dc));
    EXPECT_EQ(S_OK, p->GetBitmap(&bitmap));
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(bitmap), GetCurrentObject(reinterpret_cast<HDC>(dc), OBJ_BITMAP))
        << "the section stays selected into the memory DC";
    DIBSECTION ds = {};
    ASSERT_EQ((int)sizeof(ds), GetObjectA(reinterpret_cast<HGDIOBJ>(bitmap), sizeof(ds), &ds));
    EXPECT_EQ(32, ds.dsBm.bmBitsPixel);
    // GDI's row 0 is the first row in memory: the rows are top-down.
    ::SetPixel(reinterpret_cast<HDC>(dc), 2, 0, RGB(0x12, 0x34, 0x56));
    // Flushes GDI's batched drawing before the pixel is read back from memory.
    GdiFlush();
    // RGB(0x12, 0x34, 0x56) reads back as 0x123456 from the 32-bit DIB: red lands in the third
    // byte, so the two byte orders differ.
    EXPECT_EQ(0x123456u, pixels[2] & 0xFFFFFFu);
    p->Release();
}

TEST_P(Buffer, ScanLineOutsideTheRowsIsRefused)
{
    IQuimbrel *p = NewBuffer(4, 3);
    // -1 and 3 lie just outside a 3-row buffer, and 0x80000000 read as a long is negative. A
    // refused call also zeroes the out value.
    for (long line : { -1L, 3L, 0x7FFFFFFFL, (long)0x80000000u }) {
        LONG_PTR addr = 1;
        EXPECT_EQ(QUIMBRELERR_INVALIDPARAMS, p->GetScanLine(line, &addr)) << line;
        EXPECT_EQ(0, addr) << line;
    }
    p->Release();
}

// Accepted rectangles are intersected with the 100 x 100 buffer, and an empty result is refused.
// Each case first sets {1, 2, 3, 4}, so a refusal shows up as that clip remaining.
TEST_P(Buffer, SetClipRectIntersectsWithTheBuffer)
{
    struct Case { RECT in; HRESULT hr; RECT out; const char *what; };
    const Case cases[] = {
        { { 10, 20, 30, 40 }, S_OK, { 10, 20, 30, 40 }, "inside" },
        { { -10, -10, 5, 5 }, S_OK, { 0, 0, 5, 5 }, "across the top left" },
        { { 90, 95, 200, 300 }, S_OK, { 90, 95, 100, 100 }, "across the bottom right" },
        { { -5, -5, 105, 105 }, S_OK, { 0, 0, 100, 100 }, "around" },
        { { 200, 200, 300, 300 }, QUIMBRELERR_INVALIDPARAMS, { 1, 2, 3, 4 }, "outside" },
        { { 5, 5, 5, 9 }, QUIMBRELERR_INVALIDPARAMS, { 1, 2, 3, 4 }, "zero width" },
        { { 5, 9, 9, 5 }, QUIMBRELERR_INVALIDPARAMS, { 1, 2, 3, 4 }, "upside down" },
        { { 100, 0, 101, 10 }, QUIMBRELERR_INVALIDPARAMS, { 1, 2, 3, 4 }, "right of the last column" },
    };
    IQuimbrel *p = NewBuffer(100, 100);
    for (const Case &c : cases) {
        RECT previous = { 1, 2, 3, 4 };
        ASSERT_EQ(S_OK, p->SetClipRect(&previous));
        RECT in = c.in;
        EXPECT_EQ(c.hr, p->SetClipRect(&in)) << c.what;
        RECT rc = {};
        p->GetClipRect(&rc);
        EXPECT_TRUE(EqualRect(&rc, &c.out)) << c.what << ": got {" << rc.left << "," << rc.top << ","
                                             << rc.right << "," << rc.bottom << "}";
    }
    EXPECT_EQ(E_POINTER, p->SetClipRect(nullptr));
    p->Release();
}

TEST_P(Buffer, SetClipAreaTakesAPositionAndASize)
{
    struct Case { long x, y, w, h; HRESULT hr; RECT out; };
    // The rectangle runs from (x, y) to (x + w, y + h) before intersection: -5, 90, 20, 30 gives
    // {-5, 90, 15, 120}, which is cut to {0, 90, 15, 100}. A failure leaves the whole-buffer clip
    // set before each case.
    const Case cases[] = {
        { 10, 10, 20, 30, S_OK, { 10, 10, 30, 40 } },
        { -5, 90, 20, 30, S_OK, { 0, 90, 15, 100 } },
        { 10, 10, 0, 5, QUIMBRELERR_INVALIDPARAMS, { 0, 0, 100, 100 } },
        { 10, 10, -5, 5, QUIMBRELERR_INVALIDPARAMS, { 0, 0, 100, 100 } },
        { 10, 10, 5, 0, QUIMBRELERR_INVALIDPARAMS, { 0, 0, 100, 100 } },
        // The right edge wraps in 32 bits and becomes empty.
        { 10, 10, 0x7FFFFFFF, 5, QUIMBRELERR_INVALIDPARAMS, { 0, 0, 100, 100 } },
    };
    IQuimbrel *p = NewBuffer(100, 100);
    for (const Case &c : cases) {
        RECT whole = { 0, 0, 100, 100 };
        p->SetClipRect(&whole);
        EXPECT_EQ(c.hr, p->SetClipArea(c.x, c.y, c.w, c.h)) << c.x << "," << c.y << "," << c.w << "," << c.h;
        RECT rc = {};
        p->GetClipRect(&rc);
        EXPECT_TRUE(EqualRect(&rc, &c.out)) << c.x << "," << c.y << "," << c.w << "," << c.h;
    }
    p->Release();
}

TEST_P(Buffer, ColorKeyIsStoredWithAllBits)
{
    IQuimbrel *p = NewBuffer(1, 1);
    // Alpha and colour bits alike must survive the round trip through long.
    for (QUIMBRELCOLOR key : { 0x00FFFFFFu, 0u, 0x80000000u, 0xFFFFFFFFu }) {
        EXPECT_EQ(S_OK, p->SetColorKey((long)key));
        long got = 0;
        EXPECT_EQ(S_OK, p->GetColorKey(&got));
        EXPECT_EQ(key, (QUIMBRELCOLOR)got);
    }
    p->Release();
}

TEST_P(Buffer, EveryGetterRefusesANullOutPointer)
{
    IQuimbrel *p = NewBuffer(2, 2);
    EXPECT_EQ(E_POINTER, p->GetClipRect(nullptr));
    EXPECT_EQ(E_POINTER, p->GetSize(nullptr));
    EXPECT_EQ(E_POINTER, p->GetWidth(nullptr));
    EXPECT_EQ(E_POINTER, p->GetHeight(nullptr));
    EXPECT_EQ(E_POINTER, p->GetDC(nullptr));
    EXPECT_EQ(E_POINTER, p->GetBitmap(nullptr));
    EXPECT_EQ(E_POINTER, p->GetBits(nullptr));
    EXPECT_EQ(E_POINTER, p->GetScanLine(0, nullptr));
    EXPECT_EQ(E_POINTER, p->GetScanLineBuffer(nullptr));
    EXPECT_EQ(E_POINTER, p->GetColorKey(nullptr));
    EXPECT_EQ(E_POINTER, p->GetPixels(nullptr));
    EXPECT_EQ(E_POINTER, p->GetSizeImage(nullptr));
    EXPECT_EQ(E_POINTER, p->GetFileName(nullptr));
    p->Release();
}

// Every live reference holds one module lock. Creation, AddRef and each successful QueryInterface
// add one, and Release removes one. A failed QueryInterface adds none and sets its out pointer to
// null.
TEST_P(Buffer, ReferenceCountsFollowTheModuleLock)
{
    LONG start = GetModuleLockCount();
    IQuimbrel *p = NewBuffer(2, 2);
    EXPECT_EQ(start + 1, GetModuleLockCount()) << "the creation reference";
    EXPECT_EQ(2u, p->AddRef());
    EXPECT_EQ(start + 2, GetModuleLockCount());

    IUnknown *unk = nullptr;
    IQuimbrel *same = nullptr;
    ASSERT_EQ(S_OK, p->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&unk)));
    ASSERT_EQ(S_OK, p->QueryInterface(IID_IQuimbrel, reinterpret_cast<void **>(&same)));
    EXPECT_EQ(static_cast<void *>(p), static_cast<void *>(unk));
    EXPECT_EQ(p, same);
    EXPECT_EQ(start + 4, GetModuleLockCount());

    void *other = reinterpret_cast<void *>(1);
    EXPECT_EQ(E_NOINTERFACE, p->QueryInterface(IID_IQuimbrelFactory, &other));
    EXPECT_EQ(nullptr, other);
    EXPECT_EQ(E_POINTER, p->QueryInterface(IID_IQuimbrel, nullptr));
    EXPECT_EQ(start + 4, GetModuleLockCount());

    EXPECT_EQ(3u, unk->Release());
    EXPECT_EQ(2u, same->Release());
    EXPECT_EQ(1u, p->Release());
    EXPECT_EQ(start + 1, GetModuleLockCount());
    EXPECT_EQ(0u, p->Release());
    EXPECT_EQ(start, GetModuleLockCount());
}

TEST_P(Buffer, ImpossibleSizesAreRefusedWithACode)
{
    struct Case { long w, h; };
    // Zero and negative sides, plus products too large: 65536 x 65536 is 2^32 pixels, 46341
    // squared just exceeds 2^31 - 1, and 0x20000000 pixels of 4 bytes make 2^31 bytes.
    const Case cases[] = { { 0, 10 }, { 10, 0 }, { -1, 10 }, { 10, -1 }, { 0x7FFFFFFF, 0x7FFFFFFF },
                           { 65536, 65536 }, { 0x20000000, 1 }, { 46341, 46341 } };
    for (const Case &c : cases) {
        IQuimbrel *p = reinterpret_cast<IQuimbrel *>(1);
        // p starts at 1, so the check below proves that a failed call writes nullptr.
        HRESULT hr = m_pFactory->CreateBuffer(c.w, c.h, 0, 0, &p);
        EXPECT_TRUE(FAILED(hr)) << c.w << "x" << c.h;
        EXPECT_EQ(nullptr, p) << c.w << "x" << c.h;
    }
    long count = -1, bytes = -1;
    m_pFactory->GetBufferCount(&count);
    m_pFactory->GetUseSysMem(&bytes);
    // Refused sizes leave the factory counting no buffer and no system memory.
    EXPECT_EQ(0, count);
    EXPECT_EQ(0, bytes);
}

// FromInterface maps a library buffer to its CQuimbrelBase and gives null for a foreign object or
// for null. IsSameClass is true only for a buffer of the same class.
TEST_P(Buffer, RecognisesOnlyTheLibrarysOwnBuffers)
{
    IQuimbrel *p = NewBuffer(2, 2);
    ForeignQuimbrel foreign;
    EXPECT_EQ(static_cast<CQuimbrelBase *>(p), CQuimbrelBase::FromInterface(p));
    EXPECT_EQ(nullptr, CQuimbrelBase::FromInterface(foreign.Get()));
    EXPECT_EQ(nullptr, CQuimbrelBase::FromInterface(nullptr));
    CQuimbrelBase *self = static_cast<CQuimbrelBase *>(p);
    EXPECT_TRUE(self->IsSameClass(p));
    EXPECT_FALSE(self->IsSameClass(foreign.Get()));
    EXPECT_FALSE(self->IsSameClass(nullptr));

    // A second factory, initialised with the other mode, creates a buffer of the other class;
    // FromInterface still recognises it, but IsSameClass does not.
    CQuimbrelFactory *other = new CQuimbrelFactory;
    other->Initialize(GetParam().mode == QUIMBRELCREATE_X86 ? QUIMBRELCREATE_PMMX : QUIMBRELCREATE_X86);
    IQuimbrel *q = nullptr;
    ASSERT_EQ(S_OK, other->CreateBuffer(2, 2, 0, 0, &q));
    EXPECT_EQ(static_cast<CQuimbrelBase *>(q), CQuimbrelBase::FromInterface(q));
    EXPECT_FALSE(self->IsSameClass(q)) << "a buffer of the other class";
    q->Release();
    other->Release();
    p->Release();
}
