// The texts of the result codes. Run with a Japanese locale, so that the
// ANSI code page is 932 and the texts arrive as Shift-JIS.
#include "dllfixture.h"

#include <cstring>

namespace {
// UTF-8 source text in the process's ANSI code page.
std::string Ansi(const char *utf8)
{
    // The text goes through UTF-16 because no single call turns UTF-8 into the ANSI code page. A
    // failure at either step returns a marker that no library text can equal, so the comparison
    // fails instead of two empty strings matching.
    wchar_t wide[256];
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 256);
    char ansi[512];
    if (!n || !WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof(ansi), 0, 0))
        return "(not convertible)";
    return ansi;
}

std::string SystemText(HRESULT hr)
{
    char sz[1024];
    // FormatMessageA returns the length without the terminator, or 0 when the system has no
    // message. The result is then empty, which is also what the library must report for such a
    // code.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, 0, (DWORD)hr,
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), sz, sizeof(sz), 0);
    return std::string(sz, n);
}

struct CodeText
{
    HRESULT hr;
    const char *utf8;
};

// Entries with the high bit clear are success codes that still have texts. Two different codes may
// share the same text.
const CodeText kTexts[] = {
    { (HRESULT)0x80040200, "このオブジェクトはすでに初期化されています。" },
    { (HRESULT)0x80040201, "デバイス独立ビットマップ(DIB)を作成することができませんでした。" },
    { (HRESULT)0x80040202, "メモリーデバイスコンテキストを作成することができませんでした。" },
    { (HRESULT)0x80040203, "指定されたファイル名が見つかりませんでした。" },
    { (HRESULT)0x80040204, "指定されたファイル名を作成することができませんでした。" },
    { (HRESULT)0x80040205, "オブジェクトのインターフェイス メンバーを初期化せずに呼びだそうとしました。" },
    { (HRESULT)0x80040206, "不正なオブジェクトのポインタを受け取りました。" },
    { (HRESULT)0x80040207, "有効でないパラメータを受け取りました。" },
    { (HRESULT)0x80040208, "このファイルはサポートされていません。" },
    { (HRESULT)0x80040209, "このビットカウントはサポートされていません。" },
    { (HRESULT)0x8004030A, "このファイルフォーマットはサポートされていません。" },
    { (HRESULT)0x8004030B, "要求された処理の実行中に例外が発生しました。" },
    { (HRESULT)0x8004030C, "このオブジェクトはすでに初期化されています。" },
    { (HRESULT)0x00041000, "内部変数がオーバーフローしたため64ビット処理されました。" },
    { (HRESULT)0x00041001, "デスティネーション上のポジションが有効ではありませんでした。" },
};
}

class ErrorText : public DllTest
{
protected:
    std::string Text(HRESULT hr, long size, long *pResult)
    {
        char sz[1024];
        // Filling with 'x' and ending the array with a terminator keeps the returned string
        // bounded when the call writes nothing. A missing terminator then shows as trailing x's
        // instead of a read past the array.
        memset(sz, 'x', sizeof(sz));
        sz[sizeof(sz) - 1] = '\0';
        *pResult = m_Dll.GetErrorText(hr, sz, size);
        return sz;
    }
};
INSTANTIATE_FOR_BOTH_BUILDS(ErrorText);

TEST_P(ErrorText, TheLibrarysCodesHaveJapaneseTexts)
{
    ASSERT_EQ(932u, GetACP()) << "run with LC_ALL=ja_JP.UTF-8";
    for (const CodeText &c : kTexts) {
        long n = -1;
        std::string got = Text(c.hr, 256, &n);
        std::string expected = Ansi(c.utf8);
        EXPECT_EQ(expected, got) << HrText(c.hr);
        // The returned count is compared with the length in bytes in code page 932, not the number
        // of characters.
        EXPECT_EQ((long)expected.size(), n) << HrText(c.hr);
    }
}

TEST_P(ErrorText, OtherCodesTakeTheSystemsText)
{
    // Out of memory has no text of the library's; the neighbours of its
    // codes are not its codes.
    const HRESULT codes[] = {
        E_OUTOFMEMORY, E_POINTER, (HRESULT)0x800401FF, (HRESULT)0x8004020A, (HRESULT)0x80040309,
        (HRESULT)0x8004030D, (HRESULT)0x00040FFF, (HRESULT)0x00041002, S_OK,
    };
    for (HRESULT hr : codes) {
        long n = -1;
        std::string got = Text(hr, 1024, &n);
        std::string expected = SystemText(hr);
        EXPECT_EQ((long)expected.size(), n) << HrText(hr);
        // When the system has no text, both sides are empty and the count check alone decides.
        if (n > 0) {
            EXPECT_EQ(expected, got) << HrText(hr);
        }
    }
    EXPECT_FALSE(SystemText(E_OUTOFMEMORY).empty()) << "the system knows out of memory";
    long n = -1;
    // 0x80040299 falls between the library's 0x800402xx and 0x800403xx runs, so neither table
    // covers it.
    Text((HRESULT)0x80040299, 1024, &n);
    EXPECT_EQ(0, n) << "a code nobody has a text for";
}

TEST_P(ErrorText, SmallBuffersReceiveWhatFits)
{
    struct Case { HRESULT hr; long size; };
    const Case cases[] = {
        { (HRESULT)0x80040207, 1 }, { (HRESULT)0x80040207, 2 }, { (HRESULT)0x80040207, 10 }, { (HRESULT)0x80040207, 11 },
        { E_OUTOFMEMORY, 1 }, { E_OUTOFMEMORY, 6 },
    };
    for (const Case &c : cases) {
        long full = 0;
        std::string whole = Text(c.hr, 1024, &full);
        long n = -1;
        std::string got = Text(c.hr, c.size, &n);
        // One of the size bytes goes to the terminator, so size 1 leaves an empty string.
        EXPECT_LE((long)got.size(), c.size - 1) << HrText(c.hr) << " size " << c.size;
        EXPECT_EQ((long)got.size(), n) << HrText(c.hr) << " size " << c.size;
        // find returning 0 means the shortened text is a prefix of the whole text.
        EXPECT_EQ(0u, whole.find(got)) << HrText(c.hr) << " size " << c.size << ": the start of the text";
        // No character is cut in half.
        EXPECT_TRUE(got.empty() || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, got.data(), (int)got.size(), 0, 0))
            << HrText(c.hr) << " size " << c.size;
    }
    for (long size : { 0L, -1L, -1000L }) {
        // The sentinel shows that a size of zero or below writes no byte, not even a terminator.
        char sz[8] = "intact";
        EXPECT_EQ(0, m_Dll.GetErrorText((HRESULT)0x80040207, sz, size)) << size;
        EXPECT_EQ(0, m_Dll.GetErrorText(E_OUTOFMEMORY, sz, size)) << size;
        EXPECT_STREQ("intact", sz) << "nothing written at size " << size;
    }
}
