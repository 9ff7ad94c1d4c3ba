// A real save past 2 GiB: the size it reports and the file it leaves. Slow
// (the buffer and the converted picture each take 2 GiB of memory, the file
// 2 GiB of disk), so it runs once, through the retail build; the saver's
// count is also checked in the core without a disk (unit_savesize).
#include "bstr.h"
#include "dllfixture.h"
#include "room.h"
#include "savefiles.h"
#include "tempdir.h"

namespace {
const long kWidth = 32770, kHeight = 16383;
const LONGLONG kFileBytes = 54 + 4LL * kWidth * kHeight; // 2,147,483,694

std::vector<BYTE> ReadAt(HANDLE h, LONGLONG at, DWORD n)
{
    std::vector<BYTE> bytes(n);
    LARGE_INTEGER to;
    to.QuadPart = at;
    DWORD nRead = 0;
    if (!SetFilePointerEx(h, to, 0, FILE_BEGIN) || !ReadFile(h, bytes.data(), n, &nRead, 0))
        nRead = 0;
    bytes.resize(nRead);
    return bytes;
}
}

class LargeSave : public DllTest {};
INSTANTIATE_TEST_SUITE_P(Retail, LargeSave, testing::Values("QUIMBREL.DLL"), DllName);

// SIZE is a long: a file past 2 GiB reports 0x7FFFFFFF, and the file is
// whole, its corners where they belong.
TEST_P(LargeSave, AFilePast2GiBReportsTheLargestSize)
{
    TempDir dir("quimbrel_savesize");
    // The buffer and the converted picture, and the file.
    const std::string why = NoRoom(6ull << 30, dir.Path(), 3ull << 30);
    if (!why.empty())
        GTEST_SKIP() << why;
    IQuimbrelFactory *f = nullptr;
    ASSERT_EQ(S_OK, m_Dll.FactoryCreate(QUIMBRELCREATE_AUTO, reinterpret_cast<void **>(&f), IID_IQuimbrelFactory));
    IQuimbrel *p = nullptr;
    HRESULT hr = f->CreateBuffer(kWidth, kHeight, (long)0xFF102030, 0, &p);
    ASSERT_EQ(S_OK, hr) << HrText(hr);
    const long kTopRight = (long)0xFFA1B2C3, kBottomLeft = (long)0x80D4E5F6;
    EXPECT_EQ(S_OK, p->SetPixel(kWidth - 1, 0, kTopRight));
    EXPECT_EQ(S_OK, p->SetPixel(0, kHeight - 1, kBottomLeft));

    const std::string path = dir.File("large.bmp");
    Bstr name(path);
    QUIMBRELSAVEPICINFO info = { QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_32, 0, 0 };
    long size = 0;
    hr = p->SaveAsFileEx(name, &info, &size);
    p->Release();
    f->Release();
    EXPECT_EQ(S_OK, hr) << HrText(hr);
    EXPECT_EQ(0x7FFFFFFF, size);

    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    LARGE_INTEGER bytes = {};
    EXPECT_TRUE(GetFileSizeEx(h, &bytes));
    EXPECT_EQ(kFileBytes, bytes.QuadPart);
    std::vector<BYTE> header = ReadAt(h, 0, 54), first = ReadAt(h, 54, 4), last = ReadAt(h, kFileBytes - 4, 4);
    CloseHandle(h);
    ASSERT_EQ(54u, header.size());
    EXPECT_EQ(0x4D42u, Get16(header, 0));
    EXPECT_EQ((unsigned long)kFileBytes, Get32(header, 2)) << "the size field";
    EXPECT_EQ((unsigned long)kWidth, Get32(header, 18));
    EXPECT_EQ((unsigned long)kHeight, Get32(header, 22)) << "bottom-up";
    // Bottom row first: its first pixel is the bottom-left one, the file's
    // last pixel the top-right one.
    ASSERT_EQ(4u, first.size());
    ASSERT_EQ(4u, last.size());
    EXPECT_EQ((unsigned long)kBottomLeft, Get32(first, 0));
    EXPECT_EQ((unsigned long)kTopRight, Get32(last, 0));
}
