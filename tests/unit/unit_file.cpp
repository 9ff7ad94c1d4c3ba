/*
 * Tests for CFile, which wraps a C stdio stream and records the opened file's full path split into
 * directory, name and extension. Each test makes a scratch directory with TempDir and opens files
 * in it through CFile. The recorded parts, the stream and the results are then checked against
 * what Windows reports for the file on disk, through SizeOnDisk and through a second handle from
 * CreateFileA. The tests cover failed opens, a second Open on an open object, Close and the
 * destructor, reading, seeking and length, full paths past 259 characters, file times and
 * truncation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "file.h"
#include "filebytes.h"
#include "support.h"
#include "tempdir.h"

namespace {
// Reads the size from the file's attributes rather than through a CFile stream, so it shows only
// what has reached the disk. Gives -1 when the attributes cannot be read, which the tests take to
// mean the file does not exist.
long long SizeOnDisk(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    // The high and low 32-bit halves are joined into one 64-bit size: a high part of 1 and a low
    // part of 5 give 4294967301.
    return ((long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

// The same checks run after failed opens and after Close, so the when text tags each failure with
// the state that was being checked.
void ExpectClosed(const CFile &f, const char *when)
{
    EXPECT_TRUE(!f) << when;
    EXPECT_EQ(nullptr, f.GetStream()) << when;
    EXPECT_EQ("", f.GetMode()) << when;
    EXPECT_EQ("", f.GetFileName()) << when;
    EXPECT_EQ("", f.GetDirectory()) << when;
    EXPECT_EQ("", f.GetExtension()) << when;
}
}

TEST(File, RelativeNameRecordsTheFullPathAndItsParts)
{
    TempDir dir;
    // The current directory is switched for this object's lifetime, so the relative name a.log
    // resolves inside the scratch directory.
    CurrentDirectory cd(dir.Path());
    CFile f("a.log", "a");
    ASSERT_FALSE(!f);
    EXPECT_EQ("a", f.GetMode());
    EXPECT_EQ(dir.File("a.log"), f.GetPath());
    EXPECT_EQ("a.log", f.GetFileName());
    // The directory part keeps its trailing backslash, which is why the path equals the directory
    // joined with the file name below.
    EXPECT_EQ(dir.Path() + "\\", f.GetDirectory());
    EXPECT_EQ(".log", f.GetExtension());
    EXPECT_EQ(f.GetPath(), f.GetDirectory() + f.GetFileName()) << "the plug-in host joins the two";
}

TEST(File, NamePartsOfUnusualNames)
{
    TempDir dir;
    struct Case { const char *name; const char *file; const char *ext; };
    // A name with no dot has an empty extension. With several dots, only the last dot starts the
    // extension. A name that begins with its only dot is taken whole as its extension.
    const Case cases[] = {
        { "noext", "noext", "" },
        { "two.dots.tga", "two.dots.tga", ".tga" },
        { ".hidden", ".hidden", ".hidden" },
    };
    for (const Case &c : cases) {
        CFile f(dir.File(c.name).c_str(), "wb");
        ASSERT_FALSE(!f) << c.name;
        EXPECT_EQ(c.file, f.GetFileName()) << c.name;
        EXPECT_EQ(c.ext, f.GetExtension()) << c.name;
        EXPECT_EQ(dir.Path() + "\\", f.GetDirectory()) << c.name;
    }
}

TEST(File, SecondOpenKeepsTheFirstFile)
{
    TempDir dir;
    CFile f(dir.File("first.bin").c_str(), "wb");
    ASSERT_FALSE(!f);
    FILE *stream = f.GetStream();
    // The second Open is expected to be ignored while a stream is held, so the stream pointer,
    // mode and name all stay those of the first file.
    f.Open(dir.File("second.txt").c_str(), "a");
    EXPECT_EQ(stream, f.GetStream());
    EXPECT_EQ("wb", f.GetMode());
    EXPECT_EQ("first.bin", f.GetFileName());
    EXPECT_EQ(-1, SizeOnDisk(dir.File("second.txt"))) << "the second file is never created";
}

TEST(File, FailedOpensLeaveTheObjectClosed)
{
    TempDir dir;
    struct Case { const char *path; const char *mode; const char *what; };
    std::string missing = dir.File("missing.bmp");
    std::string inMissingDir = dir.File("nodir\\x.bmp");
    // Each case fails for a different reason: the file is missing, its directory is missing, or
    // the path or the mode is null or empty.
    const Case cases[] = {
        { missing.c_str(), "rb", "a file that does not exist" },
        { inMissingDir.c_str(), "wb", "a directory that does not exist" },
        { nullptr, "rb", "no path" },
        { missing.c_str(), nullptr, "no mode" },
        { missing.c_str(), "", "an empty mode" },
    };
    for (const Case &c : cases) {
        CFile f;
        f.Open(c.path, c.mode);
        ExpectClosed(f, c.what);
        // The null buffer is passed on purpose: a closed object must return 0 without using it.
        EXPECT_EQ(0u, f.Read(nullptr, 1, 1)) << c.what << ": reading a closed file reads nothing";
    }
}

TEST(File, CloseForgetsEverythingAndMayRepeat)
{
    TempDir dir;
    CFile f(dir.File("c.bin").c_str(), "wb");
    ASSERT_FALSE(!f);
    f.Close();
    ExpectClosed(f, "after Close");
    // Close on an object that is already closed must leave it closed, so callers can repeat it
    // without a check.
    f.Close();
    ExpectClosed(f, "after a second Close");
    // The object is reopened on the file it wrote before the first Close.
    f.Open(dir.File("c.bin").c_str(), "rb");
    EXPECT_FALSE(!f) << "a closed object opens again";
}

TEST(File, DestructorClosesTheStream)
{
    TempDir dir;
    std::string path = dir.File("d.bin");
    {
        CFile f(path.c_str(), "wb");
        ASSERT_FALSE(!f);
        EXPECT_EQ(1u, f.Write("hello", 5, 1));
    }
    // Exclusive access is granted only once nobody holds the file.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, 0, OPEN_EXISTING, 0, 0);
    EXPECT_NE(INVALID_HANDLE_VALUE, h) << "error " << GetLastError();
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    // Five bytes on disk show that the destructor flushed the buffered write before it closed the
    // stream.
    EXPECT_EQ(5, SizeOnDisk(path)) << "buffered bytes reached the disk";
}

TEST(File, ReadWriteSeekTellAndLength)
{
    TempDir dir;
    std::string path = dir.File("rw.bin");
    EXPECT_TRUE(PutFileBytes(path, "0123456789")) << path;
    CFile f(path.c_str(), "rb");
    ASSERT_FALSE(!f);
    char buf[8] = {};
    // Seek returns 0 on success, as fseek does.
    EXPECT_EQ(0, f.Seek(3, SEEK_SET));
    // Two elements of 2 bytes are read from offset 3, which gives "3456" and leaves the position
    // at 7.
    EXPECT_EQ(2u, f.Read(buf, 2, 2));
    EXPECT_EQ(std::string("3456"), std::string(buf, 4));
    EXPECT_EQ(7, f.Tell());
    EXPECT_EQ(10, f.GetLength());
    EXPECT_EQ(7, f.Tell()) << "GetLength goes back where it was";
    // At position 7 three bytes remain. With 2-byte elements only one whole element fits, so the
    // count is 1.
    EXPECT_EQ(1u, f.Read(buf, 2, 3)) << "whole elements only: 3 bytes left in 2-byte elements";
    EXPECT_EQ(0, f.Seek(7, SEEK_SET));
    // A relative seek from 7 by -1 lands on 6.
    EXPECT_EQ(0, f.Seek(-1, SEEK_CUR));
    EXPECT_EQ(6, f.Tell());
    EXPECT_EQ(0, f.SeekToEnd());
    EXPECT_EQ(10, f.Tell());
    EXPECT_EQ(0u, f.Read(buf, 1, 1)) << "nothing past the end";
    // The file was opened with mode rb.
    EXPECT_EQ(0u, f.Write("x", 1, 1)) << "a file opened for reading takes no writes";
}

// A directory whose full path has about nLength characters; each part is
// short, and the path stays within what a current directory may be.
static std::string MakeDeepDirectory(const TempDir &dir, size_t nLength)
{
    std::string path = dir.Path();
    while (path.size() < nLength) {
        // Each step appends a backslash and up to 40 characters, so the part is capped at nLength
        // - size - 1 to land on nLength. For example, at size 200 with nLength 230 the part is 29,
        // and 200 + 1 + 29 = 230.
        size_t part = std::min<size_t>(40, nLength - path.size() - 1);
        // A part of 0 means only one character is left, where a lone backslash would add nothing.
        // The loop then stops one character short.
        if (part == 0)
            break;
        path += "\\" + std::string(part, 'd');
        // A directory that already exists counts as made. Any other failure gives an empty string,
        // which the caller's size assertion catches.
        if (!CreateDirectoryA(path.c_str(), 0) && GetLastError() != ERROR_ALREADY_EXISTS)
            return "";
    }
    return path;
}

TEST(File, FullPathTooLongIsNotRecorded)
{
    TempDir dir;
    std::string deep = MakeDeepDirectory(dir, 230);
    // The exact length is required, because the name lengths below are derived from it.
    ASSERT_EQ(230u, deep.size());
    CurrentDirectory cd(deep);
    // A short relative name whose full form passes 259 characters.
    std::string name = std::string(40, 'n') + ".bmp";
    // The full path is 230 + 1 + 40 + 4 = 275 characters.
    CFile f(name.c_str(), "wb");
    ASSERT_FALSE(!f) << "the stream opens";
    EXPECT_EQ("wb", f.GetMode());
    // The stream opens, but the full path is too long to record. Path, name, directory and
    // extension all stay empty while the mode is kept.
    EXPECT_EQ("", f.GetPath());
    EXPECT_EQ("", f.GetFileName());
    EXPECT_EQ("", f.GetDirectory());
    EXPECT_EQ("", f.GetExtension());
    EXPECT_FALSE(f.Truncate()) << "the members that reopen by path have none";
    f.Close();
    // The file is deleted by its relative name because the deep directory is still the current
    // one.
    DeleteFileA(name.c_str());

    // 259 characters still fit.
    std::string fits = std::string(259 - deep.size() - 1 - 4, 'f') + ".bmp";
    CFile g(fits.c_str(), "wb");
    ASSERT_FALSE(!g);
    EXPECT_EQ(259u, g.GetPath().size());
    EXPECT_EQ(fits, g.GetFileName());
    g.Close();
    DeleteFileA(fits.c_str());
}

TEST(File, SetTimeThenGetTimeGivesTheLocalTimesBack)
{
    TempDir dir;
    std::string path = dir.File("t.bin");
    EXPECT_TRUE(PutFileBytes(path, "abc")) << path;
    CFile f(path.c_str(), "rb");
    ASSERT_FALSE(!f);

    SYSTEMTIME access = {}, write = {};
    access.wYear = 2021; access.wMonth = 6; access.wDay = 15; access.wHour = 8; access.wMinute = 30;
    write.wYear = 2024; write.wMonth = 4; write.wDay = 3; write.wHour = 14; write.wMinute = 5; write.wSecond = 9;
    // A null creation time leaves that time alone, so only the access and write times are set.
    ASSERT_TRUE(f.SetTime(nullptr, &access, &write));

    SYSTEMTIME gotWrite = {}, gotAccess = {};
    ASSERT_TRUE(f.GetTime(nullptr, &gotAccess, &gotWrite));
    // Only the fields that were set are compared, each named so that a failure says which field
    // differs.
    struct Field { const char *name; WORD want, got; };
    const Field fields[] = {
        { "write year", 2024, gotWrite.wYear }, { "write month", 4, gotWrite.wMonth },
        { "write day", 3, gotWrite.wDay }, { "write hour", 14, gotWrite.wHour },
        { "write minute", 5, gotWrite.wMinute }, { "write second", 9, gotWrite.wSecond },
        { "access year", 2021, gotAccess.wYear }, { "access hour", 8, gotAccess.wHour },
        { "access minute", 30, gotAccess.wMinute },
    };
    for (const Field &fld : fields)
        EXPECT_EQ(fld.want, fld.got) << fld.name;

    // A time not given stays as it was.
    SYSTEMTIME later = write;
    later.wYear = 2025;
    ASSERT_TRUE(f.SetTime(nullptr, nullptr, &later));
    ASSERT_TRUE(f.GetTime(nullptr, &gotAccess, &gotWrite));
    EXPECT_EQ(2025, gotWrite.wYear);
    EXPECT_EQ(2021, gotAccess.wYear) << "the access time was not given";

    SYSTEMTIME bad = write;
    // Month 13 cannot be converted, so SetTime must fail and the write year must still read 2025
    // afterwards.
    bad.wMonth = 13;
    EXPECT_FALSE(f.SetTime(nullptr, nullptr, &bad)) << "a time that does not convert sets nothing";
    ASSERT_TRUE(f.GetTime(nullptr, nullptr, &gotWrite));
    EXPECT_EQ(2025, gotWrite.wYear);
}

TEST(File, TimeMembersWithoutAFile)
{
    CFile f;
    SYSTEMTIME st = {};
    st.wYear = 2024; st.wMonth = 1; st.wDay = 1;
    // A default-constructed object holds no file, so each of these members returns false.
    EXPECT_FALSE(f.GetTime(&st, &st, &st));
    EXPECT_FALSE(f.SetTime(&st, &st, &st));
    EXPECT_FALSE(f.Truncate());
}

TEST(File, TruncateCutsAtTheStreamPosition)
{
    TempDir dir;
    std::string path = dir.File("cut.bin");
    struct Case { long at; long long size; };
    // Each case rewrites the ten-byte file, seeks to the cut point and expects the file to end
    // there. A cut at 4 keeps "0123", a cut at 0 empties the file, and a cut at 10 keeps all of
    // it.
    for (const Case &c : { Case{ 4, 4 }, Case{ 0, 0 }, Case{ 10, 10 } }) {
        EXPECT_TRUE(PutFileBytes(path, "0123456789")) << path;
        // The stream is opened for reading only, yet Truncate is expected to succeed at the
        // stream's position.
        CFile f(path.c_str(), "rb");
        ASSERT_FALSE(!f);
        f.Seek(c.at, SEEK_SET);
        EXPECT_TRUE(f.Truncate()) << c.at;
        EXPECT_EQ(c.size, SizeOnDisk(path)) << "cut at " << c.at;
    }
}
