// The byte count a save reports, for files up to and past 2 GiB, written to
// a disk that counts what it is given and keeps none of it.
#include <gtest/gtest.h>

#include "file.h"
#include "fileseams.h"
#include "graphicsaver.h"
#include "tempdir.h"

namespace {
// WriteFile of the program and its C runtime, for the files of one folder,
// moves the file position on by what it is given and stores nothing, so
// that a file of gigabytes costs no disk.
class BottomlessDisk
{
public:
    explicit BottomlessDisk(const std::string &dir) : m_Hooks(ModulesOf(0))
    {
        std::string name = dir.substr(dir.find_last_of('\\') + 1);
        s_Folder = std::wstring(name.begin(), name.end());
        s_nTaken = 0;
        s_hFile = INVALID_HANDLE_VALUE;
        m_nPatched = m_Hooks.Add("WriteFile", reinterpret_cast<void *>(&Write));
    }
    int Patched() const { return m_nPatched; }
    // The bytes written to the folder's files so far.
    static LONGLONG Taken() { return s_nTaken; }

private:
    static BOOL WINAPI Write(HANDLE h, LPCVOID pData, DWORD nBytes, LPDWORD pnDone, LPOVERLAPPED pOverlapped)
    {
        // The file's name is asked once: the runtime writes it in many pieces.
        wchar_t szPath[1024] = L"";
        if (h != s_hFile && !pOverlapped && GetFinalPathNameByHandleW(h, szPath, 1024, 0)
            && wcsstr(szPath, s_Folder.c_str()))
            s_hFile = h;
        if (pOverlapped || h != s_hFile)
            return Real(&WriteFile, "WriteFile")(h, pData, nBytes, pnDone, pOverlapped);
        LARGE_INTEGER by;
        by.QuadPart = nBytes;
        if (!SetFilePointerEx(h, by, 0, FILE_CURRENT))
            return FALSE;
        s_nTaken += nBytes;
        if (pnDone)
            *pnDone = nBytes;
        return TRUE;
    }

    ImportHooks m_Hooks;
    int m_nPatched = 0;
    static inline std::wstring s_Folder;
    static inline LONGLONG s_nTaken;
    static inline HANDLE s_hFile;
};

// Enough memory for one converted picture of 2 GiB besides what runs.
bool RoomForTwoGigabytes(std::string *pWhy)
{
    if (sizeof(void *) < 8) {
        *pWhy = "a 2 GiB picture needs a 64-bit process";
        return false;
    }
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) {
        *pWhy = "the free memory is not known";
        return false;
    }
    const DWORDLONG kNeeded = 3ull << 30;
    if (status.ullAvailPhys < kNeeded) {
        *pWhy = "needs 3 GiB of free memory, " + std::to_string(status.ullAvailPhys >> 20) + " MiB free";
        return false;
    }
    return true;
}
}

// Past 2 GiB the count, a long, reports its largest value. One row of the
// source serves every row (pitch 0): only the converted picture takes its
// full size in memory.
TEST(SaveSize, AFilePast2GiBReportsTheLargestCount)
{
    std::string why;
    if (!RoomForTwoGigabytes(&why))
        GTEST_SKIP() << why;
    const long kWidth = 32770, kHeight = 16383;
    const LONGLONG kFileBytes = 54 + 4LL * kWidth * kHeight; // 2,147,483,694
    std::vector<DWORD> row(kWidth, 0xFF336699);
    TempDir dir("quimbrel_savesize");
    BottomlessDisk disk(dir.Path());
    ASSERT_GT(disk.Patched(), 0) << "the seam is in place";
    CFile file(dir.File("large.bmp").c_str(), "wb");
    ASSERT_FALSE(!file);
    IMAGEDESC image = { reinterpret_cast<BYTE *>(row.data()), 0, 0, kWidth, -kHeight, PIXFMT_A8R8G8B8, 0 };
    QUIMBRELSAVEPICINFO info = { QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_32, 0, 0 };
    CGraphicSaver saver;
    EXPECT_EQ(0x7FFFFFFF, saver.Save(file, &info, &image));
    file.Close();
    EXPECT_EQ(kFileBytes, BottomlessDisk::Taken()) << "the bytes the disk was given";
}
