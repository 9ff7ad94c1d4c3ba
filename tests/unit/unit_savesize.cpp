// The byte count a save reports, for files up to and past 2 GiB, written to
// a disk that counts what it is given and keeps none of it.
#include <gtest/gtest.h>

#include "file.h"
#include "fileseams.h"
#include "graphicsaver.h"
#include "room.h"
#include "tempdir.h"

// Past 2 GiB the count, a long, reports its largest value. One row of the
// source serves every row (pitch 0): only the converted picture takes its
// full size in memory.
TEST(SaveSize, AFilePast2GiBReportsTheLargestCount)
{
    // Enough memory for one converted picture of 2 GiB besides what runs.
    const std::string why = NoRoom(3ull << 30);
    if (!why.empty())
        GTEST_SKIP() << why;
    const long kWidth = 32770, kHeight = 16383;
    const LONGLONG kFileBytes = 54 + 4LL * kWidth * kHeight; // 2,147,483,694
    std::vector<DWORD> row(kWidth, 0xFF336699);
    TempDir dir("quimbrel_savesize");
    DiskSeam disk(dir.Path());
    ASSERT_GT(disk.Patched(), 0) << "the seam is in place";
    disk.KeepNothing();
    CFile file(dir.File("large.bmp").c_str(), "wb");
    ASSERT_FALSE(!file);
    IMAGEDESC image = { reinterpret_cast<BYTE *>(row.data()), 0, 0, kWidth, -kHeight, PIXFMT_A8R8G8B8, 0 };
    QUIMBRELSAVEPICINFO info = { QUIMBRELPICTYPE_BMP, QUIMBRELPICBPP_32, 0, 0 };
    CGraphicSaver saver;
    EXPECT_EQ(0x7FFFFFFF, saver.Save(file, &info, &image));
    file.Close();
    EXPECT_EQ(kFileBytes, disk.Taken()) << "the bytes the disk was given";
}
