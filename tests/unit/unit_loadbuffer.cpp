// Filling buffers from files, memory blocks, bitmap resources and other
// buffers, through the factory.
#include "fixtures.h"

#include <algorithm>
#include <functional>
#include <string>

#include "bstr.h"
#include "filebytes.h"
#include "loadsupport.h"
#include "tempdir.h"

namespace {
// Reads the buffer's file name into a std::wstring and returns the call's HRESULT through phr, so
// callers can check both the text and whether S_OK or S_FALSE came back. A null BSTR becomes an
// empty string, and the BSTR is freed before returning.
std::wstring FileNameOf(IQuimbrel *p, HRESULT *phr)
{
    BSTR name = nullptr;
    *phr = p->GetFileName(&name);
    std::wstring s = name ? name : L"";
    SysFreeString(name);
    return s;
}

// Reads the reference picture, then requires the same width and height before comparing pixels.
// Each pixel is masked with 0xFFFFFF, so only the low three bytes count and the top byte may
// differ. Width, height and row pointers are read straight from the CQuimbrelBase fields behind
// the interface.
void ExpectRgbOf(IQuimbrel *p, const char *ref, const std::string &what)
{
    RefPicture r;
    ASSERT_TRUE(ReadRef(ref, &r)) << ref;
    CQuimbrelBase *b = static_cast<CQuimbrelBase *>(p);
    ASSERT_EQ(r.nWidth, b->m_nWidth) << what;
    ASSERT_EQ(r.nHeight, b->m_nHeight) << what;
    for (long y = 0; y < r.nHeight; ++y)
        for (long x = 0; x < r.nWidth; ++x)
            EXPECT_EQ(r.pixels[y * r.nWidth + x] & 0xFFFFFF, b->m_ppLines[y][x] & 0xFFFFFF)
                << what << " (" << x << "," << y << ")";
}

class LoadBuffer : public ModeTest
{
protected:
    // Checks the whole state after a failed create. The code must match, the result must be null,
    // and the module lock count must be back where it was. The factory must still hold exactly one
    // buffer using 16 bytes, which is the 2-by-2 keep buffer each caller makes first: four pixels
    // at four bytes each.
    void ExpectNothingMade(HRESULT hr, HRESULT want, IQuimbrel *p, LONG lock, const std::string &what)
    {
        EXPECT_EQ(want, hr) << what << ": expected " << HrText(want) << ", got " << HrText(hr);
        EXPECT_EQ(nullptr, p) << what;
        EXPECT_EQ(lock, GetModuleLockCount()) << what << ": the half-built buffer is gone";
        long count = -1, bytes = -1;
        m_pFactory->GetBufferCount(&count);
        m_pFactory->GetUseSysMem(&bytes);
        EXPECT_EQ(1, count) << what;
        EXPECT_EQ(16, bytes) << what;
    }
};
// Each TEST_P below runs once for every parameter this macro supplies; GetParam().name tells the
// runs apart where a test builds file names.
INSTANTIATE_FOR_BOTH_MODES(LoadBuffer);
}

TEST_P(LoadBuffer, FileFailuresGiveTheirCodes)
{
    // Gives the factory a known baseline of one buffer, which ExpectNothingMade checks after each
    // failure.
    IQuimbrel *keep = NewBuffer(2, 2);
    std::string bmp24 = DataPath("bmp24.bmp");
    struct Case { const char *what; std::string path; long offset; HRESULT hr; };
    const Case cases[] = {
        { "missing file", DataPath("no_such_file.bmp"), 0, QUIMBRELERR_FILENOTFOUND },
        { "missing directory", DataPath("no_dir/x.bmp"), 0, QUIMBRELERR_FILENOTFOUND },
        { "empty name", "", 0, QUIMBRELERR_FILENOTFOUND },
        { "plain text", DataPath("bad/text.txt"), 0, QUIMBRELERR_UNSUPPORTEDFILE },
        { "compressed BMP", DataPath("bmp8_rle.bmp"), 0, QUIMBRELERR_UNSUPPORTEDFILE },
        { "picture too large", DataPath("bad/bmp_huge_size.bmp"), 0, E_OUTOFMEMORY },
        { "4 bits per pixel", DataPath("bmp4.bmp"), 0, QUIMBRELERR_UNSUPPORTEDBITCOUNT },
        { "offset at the end", bmp24, 174, QUIMBRELERR_UNSUPPORTEDFILE },
        { "offset inside the picture", bmp24, 1, QUIMBRELERR_UNSUPPORTEDFILE },
        { "negative offset", bmp24, -1, QUIMBRELERR_UNSUPPORTEDFILE },
        { "name too long to convert", std::string(300, 'a') + ".bmp", 0, QUIMBRELERR_INVALIDPARAMS },
    };
    for (const Case &c : cases) {
        LONG lock = GetModuleLockCount();
        Bstr name(c.path);
        // Seeding the result with the non-null value 1 means a null afterwards proves the factory
        // wrote the out-parameter on failure.
        IQuimbrel *p = reinterpret_cast<IQuimbrel *>(1);
        HRESULT hr = m_pFactory->CreateBufferFromFile(name, c.offset, nullptr, 0, 0, &p);
        // The 304-character name is rejected by an argument check, so only the code is checked,
        // not the buffer count or lock state.
        if (c.hr == QUIMBRELERR_INVALIDPARAMS) {
            EXPECT_EQ(c.hr, hr) << c.what;  // refused before any buffer is made
            continue;
        }
        ExpectNothingMade(hr, c.hr, p, lock, c.what);
    }

    // Below the factory, which refuses a null name itself.
    IQuimbrel *fresh = nullptr;
    // A bare object made with CreateObject has nothing loaded, which lets LoadFromFile's own null
    // check be reached past the factory's.
    ASSERT_EQ(S_OK, m_pFactory->CreateObject(IID_IQuimbrel, reinterpret_cast<void **>(&fresh)));
    CQuimbrelBase *b = static_cast<CQuimbrelBase *>(fresh);
    EXPECT_EQ(E_POINTER, b->LoadFromFile(nullptr, 0, nullptr, 0, 0));
    EXPECT_EQ(nullptr, b->m_hBitmap) << "nothing built";
    fresh->Release();
    keep->Release();
}

TEST_P(LoadBuffer, MemoryFailuresGiveTheirCodes)
{
    IQuimbrel *keep = NewBuffer(2, 2);
    std::string text = FileBytes(DataPath("bad/text.txt"));
    std::string huge = FileBytes(DataPath("bad/bmp_huge_size.bmp"));
    std::string bmp4 = FileBytes(DataPath("bmp4.bmp"));
    std::string bmp24 = FileBytes(DataPath("bmp24.bmp"));
    struct Case { const char *what; const std::string *bytes; long size; HRESULT hr; };
    // Negative sizes, including -2147483648, are bad arguments. Sizes 0 and 53 are treated as a
    // file too short to be a picture; 53 is one byte less than a BMP's 14-byte file header plus
    // its 40-byte info header.
    const Case cases[] = {
        { "size -1", &bmp24, -1, QUIMBRELERR_INVALIDPARAMS },
        { "most negative size", &bmp24, (long)0x80000000, QUIMBRELERR_INVALIDPARAMS },
        { "size 0", &bmp24, 0, QUIMBRELERR_UNSUPPORTEDFILE },
        { "size short of the header", &bmp24, 53, QUIMBRELERR_UNSUPPORTEDFILE },
        { "plain text", &text, (long)text.size(), QUIMBRELERR_UNSUPPORTEDFILE },
        { "picture too large", &huge, (long)huge.size(), E_OUTOFMEMORY },
        { "4 bits per pixel", &bmp4, (long)bmp4.size(), QUIMBRELERR_UNSUPPORTEDBITCOUNT },
    };
    for (const Case &c : cases) {
        LONG lock = GetModuleLockCount();
        // A fresh GuardedBlock is built from each case's bytes, and its data pointer is what the
        // factory reads.
        GuardedBlock block(*c.bytes);
        IQuimbrel *p = reinterpret_cast<IQuimbrel *>(1);
        HRESULT hr = m_pFactory->CreateBufferFromMemory(const_cast<BYTE *>(block.Data()), c.size, nullptr, 0, 0, &p);
        ExpectNothingMade(hr, c.hr, p, lock, c.what);
    }

    // A null data pointer fails the argument check, and p keeps its sentinel value 1 instead of
    // being set to null as it is on load failures.
    IQuimbrel *p = reinterpret_cast<IQuimbrel *>(1);
    EXPECT_EQ(E_POINTER, m_pFactory->CreateBufferFromMemory(nullptr, 10, nullptr, 0, 0, &p));
    EXPECT_EQ(reinterpret_cast<IQuimbrel *>(1), p) << "the argument check leaves the result alone";
    IQuimbrel *fresh = nullptr;
    ASSERT_EQ(S_OK, m_pFactory->CreateObject(IID_IQuimbrel, reinterpret_cast<void **>(&fresh)));
    EXPECT_EQ(E_POINTER, static_cast<CQuimbrelBase *>(fresh)->LoadFromMemory(nullptr, 10, nullptr, 0, 0));
    fresh->Release();
    keep->Release();
}

TEST_P(LoadBuffer, RelativeNamesAreRecordedInFull)
{
    char old[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, old);
    // From the data's bad folder, the relative name ..\bmp24.bmp resolves to the data folder's
    // bmp24.bmp.
    ASSERT_TRUE(SetCurrentDirectoryA(DataPath("bad").c_str()));
    Bstr name("..\\bmp24.bmp");
    IQuimbrel *p = nullptr;
    HRESULT hr = m_pFactory->CreateBufferFromFile(name, 0, nullptr, 0, 0, &p);
    std::string full = FullPath(DataPath("bmp24.bmp"));
    // The working directory is restored before any ASSERT can end the test, so later tests do not
    // run from the bad folder.
    SetCurrentDirectoryA(old);
    ASSERT_EQ(S_OK, hr) << HrText(hr);
    EXPECT_EQ(std::wstring(full.begin(), full.end()), FileNameOf(p, &hr));
    EXPECT_EQ(S_OK, hr);
    p->Release();
}

TEST_P(LoadBuffer, FullPathsPast255CharactersAreNotRecorded)
{
    // A deep directory and a short relative name whose full form has the
    // length asked for; the picture still loads.
    TempDir root("quimbrel_longpath");
    std::string deep = root.Path();
    // Every step names a folder: an empty one would end the path in a
    // backslash that its full form drops, one character short.
    while (deep.size() < 220) {
        // Each step appends a backslash and 1 to 30 letters, capped so the path stops at 220 when
        // it can. For example, at length 200 the cap is min(30, 19) = 19, giving 200 + 1 + 19 =
        // 220. At 219 the max forces one letter, giving 221.
        deep += "\\" + std::string(std::max<size_t>(1, std::min<size_t>(30, 219 - deep.size())), 'd');
        CreateDirectoryA(deep.c_str(), 0);
    }
    std::string bytes = FileBytes(DataPath("bmp24.bmp"));
    struct Case { size_t length; bool recorded; };
    char old[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, old);
    ASSERT_TRUE(SetCurrentDirectoryA(deep.c_str())) << deep;
    // A full path of 255 characters is recorded with S_OK. At 256, 259 and 280 the picture still
    // loads, but GetFileName gives S_FALSE and an empty name.
    for (const Case &c : { Case{ 255, true }, Case{ 256, false }, Case{ 259, false }, Case{ 280, false } }) {
        // The target length minus the directory, the backslash and ".bmp" leaves the number of
        // f's. With a 220-character directory and a target of 255, that is 255 - 220 - 1 - 4 = 30
        // letters.
        std::string file = std::string(c.length - deep.size() - 1 - 4, 'f') + ".bmp";
        EXPECT_TRUE(PutFileBytes(file, bytes)) << file;
        Bstr name(file);
        IQuimbrel *p = nullptr;
        HRESULT hr = m_pFactory->CreateBufferFromFile(name, 0, nullptr, 0, 0, &p);
        EXPECT_EQ(S_OK, hr) << c.length << " characters: " << HrText(hr);
        if (p) {
            std::wstring recorded = FileNameOf(p, &hr);
            EXPECT_EQ(c.recorded ? S_OK : S_FALSE, hr) << c.length << " characters";
            EXPECT_EQ(c.recorded ? c.length : 0u, recorded.size()) << c.length << " characters";
            p->Release();
        }
        // Each case's file is removed before the next one is written.
        DeleteFileA(file.c_str());
    }
    SetCurrentDirectoryA(old);
}

TEST_P(LoadBuffer, OffsetPlugInDirectoryAndDeviceContext)
{
    TempDir dir;
    std::string path = dir.File(std::string("quimbrel_offset_") + GetParam().name + ".bin");
    // The file is 100 bytes of 0xAA followed by the bitmap, and offset 100 makes loading start
    // exactly at the bitmap's first byte.
    EXPECT_TRUE(PutFileBytes(path, std::string(100, '\xAA') + FileBytes(DataPath("bmp24.bmp")))) << path;
    Bstr name(path);
    HDC dc = CreateCompatibleDC(0);
    struct Case { const char *what; BSTR spiDir; HRESULT hr; };
    Bstr empty(L""), nowhere(L"C:\\no\\plug-ins");
    // A null or empty plug-in directory loads the bitmap directly. A named directory holding no
    // plug-ins makes even this valid BMP fail as unsupported.
    const Case cases[] = {
        { "no plug-in directory", nullptr, S_OK },
        { "an empty plug-in directory", empty, S_OK },
        { "a plug-in directory without plug-ins", nowhere, QUIMBRELERR_UNSUPPORTEDFILE },
    };
    for (const Case &c : cases) {
        IQuimbrel *p = nullptr;
        // The color key and the device context are passed through and checked on the result,
        // alongside the pixels.
        HRESULT hr = m_pFactory->CreateBufferFromFile(name, 100, c.spiDir, 0x11223344, (LONG_PTR)dc, &p);
        EXPECT_EQ(c.hr, hr) << c.what << ": " << HrText(hr);
        if (!p)
            continue;
        ExpectRgbOf(p, "bmp24", c.what);
        EXPECT_EQ(dc, static_cast<CQuimbrelBase *>(p)->m_hRefDC) << c.what;
        long key = 0;
        p->GetColorKey(&key);
        EXPECT_EQ(0x11223344, key) << c.what;
        p->Release();
    }
    // The same three directory cases are repeated from memory, with the bitmap bytes alone and no
    // offset.
    std::string bytes = FileBytes(DataPath("bmp24.bmp"));
    for (const Case &c : cases) {
        IQuimbrel *p = nullptr;
        HRESULT hr = m_pFactory->CreateBufferFromMemory(reinterpret_cast<BYTE *>(&bytes[0]), (long)bytes.size(), c.spiDir, 0, 0, &p);
        EXPECT_EQ(c.hr, hr) << c.what << " from memory: " << HrText(hr);
        if (p)
            p->Release();
    }
    DeleteDC(dc);
}

TEST_P(LoadBuffer, BitmapResourcesLoadThroughGdi)
{
    // The test executable's own module supplies the bitmap resources, by number or by name.
    LONG_PTR module = (LONG_PTR)GetModuleHandleA(0);
    struct Case { const char *what; LONG_PTR id; const char *ref; };
    const Case cases[] = {
        { "24-bit by number", 101, "bmp24" },
        { "8-bit by number", 102, "bmp8" },
        { "8-bit by name", (LONG_PTR)L"PICTURE8", "bmp8" },
        { "by a name in lower case", (LONG_PTR)L"picture8", "bmp8" },
    };
    for (const Case &c : cases) {
        IQuimbrel *p = nullptr;
        HRESULT hr = m_pFactory->CreateBufferFromResource(module, c.id, 0x00ABCDEF, 0, &p);
        ASSERT_EQ(S_OK, hr) << c.what << ": " << HrText(hr);
        ExpectRgbOf(p, c.ref, c.what);
        long key = 0;
        p->GetColorKey(&key);
        EXPECT_EQ(0x00ABCDEF, key) << c.what;
        // A buffer loaded from a resource has no file name, so GetFileName gives an empty string
        // and S_FALSE.
        EXPECT_TRUE(FileNameOf(p, &hr).empty()) << c.what;
        EXPECT_EQ(S_FALSE, hr) << c.what << ": no file name";
        RECT clip = {};
        p->GetClipRect(&clip);
        // The clip rectangle is expected to end at 7 across and 5 down for every resource case.
        EXPECT_EQ(7, clip.right) << c.what;
        EXPECT_EQ(5, clip.bottom) << c.what;
        p->Release();
    }

    IQuimbrel *keep = NewBuffer(2, 2);
    struct Bad { const char *what; LONG_PTR module; LONG_PTR id; HRESULT hr; };
    // Identifier 0 is refused before anything is made, leaving the sentinel in place. Identifiers
    // or names the module lacks fail with QUIMBRELERR_DIBNOTCREATED and must leave no buffer
    // behind.
    const Bad bad[] = {
        { "an identifier the module lacks", module, 999, QUIMBRELERR_DIBNOTCREATED },
        { "a name the module lacks", module, (LONG_PTR)L"NOSUCHBITMAP", QUIMBRELERR_DIBNOTCREATED },
        { "identifier 0", module, 0, QUIMBRELERR_INVALIDPARAMS },
    };
    for (const Bad &c : bad) {
        LONG lock = GetModuleLockCount();
        IQuimbrel *p = reinterpret_cast<IQuimbrel *>(1);
        HRESULT hr = m_pFactory->CreateBufferFromResource(c.module, c.id, 0, 0, &p);
        if (c.hr == QUIMBRELERR_INVALIDPARAMS) {
            EXPECT_EQ(c.hr, hr) << c.what;
            EXPECT_EQ(reinterpret_cast<IQuimbrel *>(1), p) << c.what << ": refused before anything is made";
            continue;
        }
        ExpectNothingMade(hr, c.hr, p, lock, c.what);
    }
    keep->Release();
}

TEST_P(LoadBuffer, DuplicateOfALoadedBufferKeepsItsFileName)
{
    std::string path = DataPath("tga32.tga");
    Bstr name(path);
    IQuimbrel *model = nullptr;
    ASSERT_EQ(S_OK, m_pFactory->CreateBufferFromFile(name, 0, nullptr, 0x01020304, 0, &model));
    IQuimbrel *copy = nullptr;
    // The copy is checked for the model's full file name, identical image bytes and color key.
    ASSERT_EQ(S_OK, m_pFactory->DuplicateBuffer(model, &copy));
    HRESULT hr;
    std::string full = FullPath(path);
    EXPECT_EQ(std::wstring(full.begin(), full.end()), FileNameOf(copy, &hr));
    CQuimbrelBase *m = static_cast<CQuimbrelBase *>(model), *c = static_cast<CQuimbrelBase *>(copy);
    // Unlike ExpectRgbOf, this comparison covers every byte of the image, including the top byte
    // of each pixel that the RGB check masks away.
    EXPECT_EQ(0, memcmp(m->m_pBits, c->m_pBits, (size_t)m->m_nSizeImage)) << "alpha bytes included";
    long key = 0;
    copy->GetColorKey(&key);
    EXPECT_EQ(0x01020304, key);
    copy->Release();
    model->Release();
}

TEST_P(LoadBuffer, NullResultPointerMakesNothing)
{
    IQuimbrel *keep = NewBuffer(2, 2);
    Bstr name(DataPath("bmp24.bmp"));
    std::string bytes = FileBytes(DataPath("bmp24.bmp"));
    LONG_PTR module = (LONG_PTR)GetModuleHandleA(0);
    // Wrapping each factory call in a std::function lets calls with different arguments share one
    // table and one set of checks.
    struct Case { const char *what; std::function<HRESULT()> call; };
    const Case cases[] = {
        { "CreateBuffer", [&] { return m_pFactory->CreateBuffer(2, 2, 0, 0, nullptr); } },
        { "CreateBufferFromFile", [&] { return m_pFactory->CreateBufferFromFile(name, 0, nullptr, 0, 0, nullptr); } },
        { "CreateBufferFromMemory", [&] {
              return m_pFactory->CreateBufferFromMemory(reinterpret_cast<BYTE *>(&bytes[0]), (long)bytes.size(), nullptr, 0, 0, nullptr);
          } },
        { "CreateBufferFromResource", [&] { return m_pFactory->CreateBufferFromResource(module, 101, 0, 0, nullptr); } },
        { "DuplicateBuffer", [&] { return m_pFactory->DuplicateBuffer(keep, nullptr); } },
    };
    for (const Case &c : cases) {
        LONG lock = GetModuleLockCount();
        EXPECT_EQ(E_POINTER, c.call()) << c.what;
        IQuimbrel *none = nullptr;
        // Without a result pointer there is nothing to inspect, so none stands in as null. The
        // code was already checked on the line above, and ExpectNothingMade confirms that the lock
        // count, buffer count and memory did not change.
        ExpectNothingMade(E_POINTER, E_POINTER, none, lock, c.what);
    }
    keep->Release();
}
