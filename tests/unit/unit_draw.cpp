// Draw: the buffer copied by GDI into a memory DC and onto a window, read
// back with BitBlt and compared pixel by pixel.
#include "fixtures.h"

#include <random>

namespace {
// Fill of the target beyond the buffer; any pixel still holding it was not drawn.
const QUIMBRELCOLOR kCanary = 0x00A5C3E1u;

LRESULT CALLBACK PlainWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_ERASEBKGND)
        return 1; // leave what Draw put there
    return DefWindowProcA(hWnd, msg, wParam, lParam);
}

void PumpMessages()
{
    MSG msg;
    // Drains every queued message, so the window handles its paint and expose work before anything
    // is read back.
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
}

class Draw : public ModeTest
{
protected:
    // A buffer of distinct random colours, with a clip rectangle that Draw
    // must ignore.
    CQuimbrelBase *Picture(long w, long h)
    {
        IQuimbrel *p = NewBuffer(w, h);
        m_pBuffer = p;
        CQuimbrelBase *b = CQuimbrelBase::FromInterface(p);
        // Seeded from the size, so each picture is the same on every run.
        std::mt19937 rng(w * 1000 + h);
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x)
                b->m_ppLines[y][x] = (QUIMBRELCOLOR)rng() | 0xFF000000u;
        b->SetClipArea(1, 1, 2, 2);
        return b;
    }
    void TearDown() override
    {
        if (m_pBuffer)
            m_pBuffer->Release();
        ModeTest::TearDown();
    }
    IQuimbrel *m_pBuffer = nullptr;
};
INSTANTIATE_FOR_BOTH_MODES(Draw);

TEST_P(Draw, CopiesTheWholeBufferIntoAMemoryDc)
{
    CQuimbrelBase *b = Picture(7, 5);
    DcTarget t(12, 9, kCanary);
    ASSERT_TRUE(t.Ready());
    EXPECT_EQ(S_OK, b->Draw((LONG_PTR)t.Dc()));
    for (long y = 0; y < 9; ++y)
        for (long x = 0; x < 12; ++x) {
            // Only the top-left 7 by 5 corner is drawn; the rest of the 12 by 9 target keeps the
            // canary.
            QUIMBRELCOLOR want = x < 7 && y < 5 ? b->m_ppLines[y][x] : kCanary;
            EXPECT_EQ(want & 0xFFFFFFu, t.At(x, y) & 0xFFFFFFu) << "pixel " << x << ", " << y;
        }
}

TEST_P(Draw, IntoADcThatCannotTakeItReportsSFalse)
{
    CQuimbrelBase *b = Picture(4, 4);
    EXPECT_EQ(S_FALSE, b->Draw(0)) << "no DC";
    HDC hDC = CreateCompatibleDC(0);
    DeleteDC(hDC);
    // A handle that has already been deleted, so GDI cannot draw into it.
    EXPECT_EQ(S_FALSE, b->Draw((LONG_PTR)hDC)) << "a deleted DC";
}

TEST_P(Draw, ShowsTheBufferOnAWindow)
{
    const long w = 48, h = 32;
    CQuimbrelBase *b = Picture(w, h);

    WNDCLASSA wc = {};
    wc.lpfnWndProc = PlainWindowProc;
    wc.hInstance = GetModuleHandleA(0);
    wc.lpszClassName = "QuimbrelDrawTest";
    RegisterClassA(&wc);
    HWND hWnd = CreateWindowExA(WS_EX_TOPMOST, wc.lpszClassName, "Draw", WS_POPUP | WS_VISIBLE, 0, 0, w + 8, h + 8, 0,
                                0, wc.hInstance, 0);
    ASSERT_TRUE(hWnd) << "no window: the tests need an X display (error " << GetLastError() << ")";
    UpdateWindow(hWnd);
    PumpMessages();

    HDC hWindowDC = GetDC(hWnd);
    DcTarget shot(w + 8, h + 8, kCanary);
    ASSERT_TRUE(shot.Ready());
    // The window is mapped and exposed asynchronously: draw until the screen
    // shows every pixel, since a late expose can still cover part of it.
    auto shown = [&] {
        // True only when every buffer pixel has reached the captured window image.
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x)
                if ((shot.At(x, y) & 0xFFFFFFu) != (b->m_ppLines[y][x] & 0xFFFFFFu))
                    return false;
        return true;
    };
    // Up to 50 rounds of about 20 ms each; after that, the final comparison reports whatever
    // pixels still differ.
    for (int attempt = 0; attempt < 50; ++attempt) {
        ASSERT_EQ(S_OK, b->Draw((LONG_PTR)hWindowDC));
        // Pushes batched GDI calls out before the screen is read back.
        GdiFlush();
        Sleep(20);
        PumpMessages();
        ASSERT_TRUE(BitBlt(shot.Dc(), 0, 0, w + 8, h + 8, hWindowDC, 0, 0, SRCCOPY));
        if (shown())
            break;
    }
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            EXPECT_EQ(b->m_ppLines[y][x] & 0xFFFFFFu, shot.At(x, y) & 0xFFFFFFu) << "window pixel " << x << ", " << y;
    ReleaseDC(hWnd, hWindowDC);
    DestroyWindow(hWnd);
    UnregisterClassA(wc.lpszClassName, wc.hInstance);
}
