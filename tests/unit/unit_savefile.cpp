// How the saver puts a file in place: the scratch file it writes first in
// directories that leave little room for a name or take no new file at all,
// targets that another handle holds open, and a disk that fills up on the
// way.
#include <gtest/gtest.h>

#include <io.h>
#include <vector>

#include "filebytes.h"
#include "fileseams.h"
#include "graphicsaver.h"
#include "savefiles.h"
#include "tempdir.h"

namespace {
// Rows of 64 * 3 = 192 bytes are already a multiple of 4, so the 24-bit BMP has no row padding. It
// is 54 + 12288 = 12342 bytes: a 14-byte file header and a 40-byte info header, then the pixels.
const long kSide = 64;

class SaveInPlace : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Pixels.resize(kSide * kSide);
        for (size_t i = 0; i < m_Pixels.size(); ++i)
            m_Pixels[i] = 0xFF000000u | (DWORD)(i * 2654435761u >> 8);
        char szFull[MAX_PATH];
        // The full path lets DeepFolder count characters exactly.
        GetFullPathNameA(m_Dir.Path().c_str(), MAX_PATH, szFull, 0);
        m_Full = szFull;
        // The reference is saved once into the empty folder and then deleted, so the ListFiles
        // checks start from nothing.
        ASSERT_LT(0, Save(m_Full + "\\reference.bmp"));
        m_Picture = FileBytes<std::vector<BYTE>>(m_Full + "\\reference.bmp");
        DeleteFileA((m_Full + "\\reference.bmp").c_str());
        ASSERT_EQ(54u + kSide * kSide * 3, m_Picture.size());
    }

    long Save(const std::string &path)
    {
        IMAGEDESC image = { (BYTE *)m_Pixels.data(), 0, kSide * 4, kSide, -kSide, PIXFMT_A8R8G8B8, nullptr };
        QUIMBRELSAVEPICINFO info = { QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_24, 0, 0 };
        CGraphicSaver saver;
        return saver.Save(path.c_str(), &info, &image);
    }

    // A folder whose full path has exactly nLength characters.
    std::string DeepFolder(size_t nLength)
    {
        std::string dir = m_Full;
        while (dir.size() < nLength) {
            // nLeft is what remains after the next backslash, and a part takes at most 60 of it. A
            // part that would leave exactly 1 is shortened, because one more character could only
            // be a bare backslash. For example, with 62 to go, a 60-character part would leave 1,
            // so 59 is taken (60 with its backslash) and the last 2 become a backslash and one d.
            size_t nLeft = nLength - dir.size() - 1;
            size_t nPart = nLeft < 60 ? nLeft : 60;
            if (nLeft - nPart == 1)
                --nPart;
            dir += "\\" + std::string(nPart, 'd');
            // Errors are not checked: a folder made earlier along the same prefix is simply
            // reused.
            CreateDirectoryA(dir.c_str(), 0);
        }
        EXPECT_EQ(nLength, dir.size());
        return dir;
    }

    TempDir m_Dir{ "quimbrel_saveinplace" };
    std::string m_Full;
    std::vector<DWORD> m_Pixels;
    std::vector<BYTE> m_Picture;
};

std::vector<BYTE> Old(size_t n)
{
    return std::vector<BYTE>(n, 'o');
}

std::vector<BYTE> ReadThrough(HANDLE h)
{
    std::vector<BYTE> bytes(1 << 16);
    DWORD n = 0;
    SetFilePointer(h, 0, 0, FILE_BEGIN);
    ReadFile(h, bytes.data(), (DWORD)bytes.size(), &n, 0);
    bytes.resize(n);
    return bytes;
}
}

TEST_F(SaveInPlace, DeepFoldersLeaveRoomForTheScratchName)
{
    // A target that fits in 259 characters saves, whatever room its folder
    // leaves for a scratch name, and nothing else stays behind.
    for (size_t nDir : { 200u, 246u, 247u, 248u, 250u, 253u, 254u, 257u }) {
        std::string dir = DeepFolder(nDir);
        std::vector<std::string> names = { std::string(258 - nDir, 'n') };
        // The backslash and a.bmp add 6 characters, so that name fits only up to a 253-character
        // folder.
        if (nDir <= 253)
            names.push_back("a.bmp");
        for (const std::string &name : names) {
            std::string path = dir + "\\" + name;
            ASSERT_GE(259u, path.size());
            // The second pass overwrites the 10-byte file written at the end of the first pass.
            for (const char *when : { "new", "over an old file" }) {
                EXPECT_EQ((long)m_Picture.size(), Save(path)) << nDir << " " << name << ", " << when;
                EXPECT_EQ(m_Picture, FileBytes<std::vector<BYTE>>(path)) << nDir << " " << name << ", " << when;
                // Only the target remains, so no scratch file is left in the folder.
                EXPECT_EQ(std::vector<std::string>{ name }, ListFiles(dir + "\\*")) << nDir << ", " << when;
                PutFileBytes(path, Old(10));
            }
            DeleteFileA(path.c_str());
        }
    }
}

TEST_F(SaveInPlace, TargetsOpenElsewhereAreWrittenAsWbWouldWriteThem)
{
    const std::string path = m_Full + "\\open.bmp";
    struct Case { const char *what; size_t nOld; bool bStdio; };
    // Each old file is either shorter or longer than the 12342-byte picture. The longer one also
    // checks that the target is cut down to the picture's size.
    const Case cases[] = {
        { "the client's fopen rb, a shorter old file", 100, true },
        { "the client's fopen rb, a longer old file", 50000, true },
        { "a handle shared for reading and writing, a shorter old file", 100, false },
        { "a handle shared for reading and writing, a longer old file", 50000, false },
    };
    for (const Case &c : cases) {
        PutFileBytes(path, Old(c.nOld));
        FILE *f = c.bStdio ? fopen(path.c_str(), "rb") : nullptr;
        HANDLE h = c.bStdio ? (HANDLE)_get_osfhandle(_fileno(f))
                            : CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          0, OPEN_EXISTING, 0, 0);
        ASSERT_NE(INVALID_HANDLE_VALUE, h) << c.what;
        EXPECT_EQ((long)m_Picture.size(), Save(path)) << c.what;
        // ReadThrough reads up to 64 KiB from the start, enough to see a 50000-byte file that was
        // not truncated.
        EXPECT_EQ(m_Picture, ReadThrough(h)) << c.what << ": read through the open handle";
        if (f)
            fclose(f);
        else
            CloseHandle(h);
        EXPECT_EQ(m_Picture, FileBytes<std::vector<BYTE>>(path)) << c.what;
        EXPECT_EQ(std::vector<std::string>{ "open.bmp" }, ListFiles(m_Full + "\\*")) << c.what;
    }

    // Where "wb" could not open the file either, it stays as it was.
    PutFileBytes(path, Old(100));
    // Shared for reading only, this handle keeps any writer out. The save must therefore fail,
    // leave the old bytes in place and leave no scratch file.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    EXPECT_EQ(0, Save(path)) << "a handle that refuses writers";
    CloseHandle(h);
    EXPECT_EQ(Old(100), FileBytes<std::vector<BYTE>>(path));
    EXPECT_EQ(std::vector<std::string>{ "open.bmp" }, ListFiles(m_Full + "\\*"));
}

TEST_F(SaveInPlace, AFullDiskLeavesTheOldFileWhole)
{
    const std::string path = m_Full + "\\full.bmp";
    const LONGLONG nPicture = (LONGLONG)m_Picture.size();
    struct Case { const char *what; size_t nOld; bool bOpen; LONGLONG nFree; };
    // With a 12342-byte picture, half of it is too little for the scratch file. nPicture + 6121
    // fits the scratch file but not the 12242 bytes the 100-byte target must grow. Exactly
    // nPicture fits the scratch file with no room left to grow. Zero free space with no old file
    // fails before any file exists.
    const Case cases[] = {
        { "while the scratch file is written", 100, false, nPicture / 2 },
        { "while the scratch file is written, the target open", 100, true, nPicture / 2 },
        { "while an open target grows", 100, true, nPicture + (nPicture - 100) / 2 },
        { "before an open target grows", 100, true, nPicture },
        { "no room at all", 0, false, 0 },
    };
    for (const Case &c : cases) {
        DeleteFileA(path.c_str());
        if (c.nOld)
            PutFileBytes(path, Old(c.nOld));
        FILE *f = c.bOpen ? fopen(path.c_str(), "rb") : nullptr;
        long n;
        {
            // The seam holds only inside this block, so the checks after it see the real disk.
            DiskSeam disk(m_Dir.Path());
            disk.SetFree(c.nFree);
            ASSERT_LE(2, disk.Patched()) << "the program's writes and its runtime's";
            n = Save(path);
        }
        if (f)
            fclose(f);
        EXPECT_EQ(0, n) << c.what;
        if (c.nOld) {
            EXPECT_EQ(Old(c.nOld), FileBytes<std::vector<BYTE>>(path)) << c.what;
        } else {
            EXPECT_FALSE(FileExists(path)) << c.what;
        }
        // One file if there was an old one and none otherwise: no scratch file survives a failure.
        EXPECT_EQ(c.nOld ? 1u : 0u, ListFiles(m_Full + "\\*").size()) << c.what << ": nothing else left";
    }

    // Room for the scratch file and the growth: the save goes through.
    PutFileBytes(path, Old(100));
    FILE *f = fopen(path.c_str(), "rb");
    long n;
    {
        DiskSeam disk(m_Dir.Path());
        // 2 * 12342 - 100 = 24584 covers the scratch file plus the 12242 bytes of growth, so both
        // count against the same free space.
        disk.SetFree(2 * nPicture - 100);
        n = Save(path);
    }
    fclose(f);
    EXPECT_EQ(nPicture, n);
    EXPECT_EQ(m_Picture, FileBytes<std::vector<BYTE>>(path));
}

TEST_F(SaveInPlace, AFolderThatTakesNoNewFileGetsTheWholePictureOrNone)
{
    // The scratch file lies elsewhere then, and the target is written in
    // place from it: a disk that fills while the target grows leaves it old.
    const std::string path = m_Full + "\\locked.bmp";
    // The 100-byte target grows by 12342 - 100 = 12242 bytes.
    const LONGLONG nGrowth = (LONGLONG)m_Picture.size() - 100;
    struct Case { const char *what; LONGLONG nFree; long nSaved; };
    const Case cases[] = {
        { "no room to grow", nGrowth / 2, 0 },
        { "room to grow", nGrowth, (long)m_Picture.size() },
    };
    for (const Case &c : cases) {
        PutFileBytes(path, Old(100));
        long n;
        {
            // Both seams end with the block, so the file checks after it run unpatched.
            LockedFolder folder(m_Full, false, true, ModulesOf(0));
            DiskSeam disk(m_Dir.Path());
            disk.SetFree(c.nFree);
            ASSERT_LE(2, folder.Patched()) << c.what;
            n = Save(path);
        }
        EXPECT_EQ(c.nSaved, n) << c.what;
        EXPECT_EQ(c.nSaved ? m_Picture : Old(100), FileBytes<std::vector<BYTE>>(path)) << c.what;
        EXPECT_EQ(std::vector<std::string>{ "locked.bmp" }, ListFiles(m_Full + "\\*")) << c.what;
    }
}
