// The installer's helpers: the parameter count, file names and lower case
// in Shift-JIS, and the version's number format. Run with code page 932.
#include <gtest/gtest.h>
#include <windows.h>

#include "sysutil.h"

namespace {

// "ソ" is 0x83 0x5C: its second byte is a backslash. "ア" is 0x83 0x41: its
// second byte is an "A".
const char kSo[] = "\x83\x5C";
const char kA[] = "\x83\x41";

// Fixture for the Shift-JIS cases: its SetUp stops each case at once unless the process's ANSI
// code page is 932. The kSo and kA byte pairs are read as one character only under that code page.
// ParamCountTest and NumberTest do not use this fixture.
class ShiftJisTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(932u, GetACP()) << "these cases need the Japanese ANSI code page"; }
};

// Each row pairs a whole command line with the number of parameters after the program. A quoted
// program path with spaces counts as the program. Runs of spaces and tabs only separate. An empty
// quoted pair counts as nothing, so "setup.exe \"\" /x" gives 1.
TEST(ParamCountTest, CountsWhatFollowsTheProgram)
{
    const struct
    {
        const char *line;
        int count;
    } kCases[] = {
        { "", 0 },
        { "setup.exe", 0 },
        { "\"C:\\Program Files\\setup.exe\"", 0 },
        { "setup.exe /retail", 1 },
        { "setup.exe   /debug \t /retail  ", 2 },
        { "\"C:\\a b\\setup.exe\" /u", 1 },
        { "setup.exe \"a b\"", 1 },
        { "setup.exe \"\"", 0 },
        { "setup.exe \"\" /x", 1 },
    };
    for (const auto &c : kCases)
        EXPECT_EQ(c.count, ParamCount(c.line)) << "[" << c.line << "]";
}

// The kSo rows check that a double-byte character's backslash-valued second byte is not taken as a
// separator. For example, "C:\\dir\\" + kSo + ".dll" keeps the whole character in the name. A path
// that ends in a separator yields an empty name.
TEST_F(ShiftJisTest, ExtractFileName)
{
    const struct
    {
        std::string path, name;
    } kCases[] = {
        { "C:\\Windows\\System32\\QUIMBREL.DLL", "QUIMBREL.DLL" },
        { "C:QUIMBREL.DLL", "QUIMBREL.DLL" },
        { "QUIMBREL.DLL", "QUIMBREL.DLL" },
        { "C:\\dir\\", "" },
        { std::string("C:\\dir\\") + kSo + ".dll", std::string(kSo) + ".dll" },
        { std::string("C:\\") + kSo + "\\QUIMBREL.DLL", "QUIMBREL.DLL" },
        { std::string("C:\\") + kSo, kSo },
    };
    for (const auto &c : kCases)
        EXPECT_EQ(c.name, ExtractFileName(c.path)) << "[" << c.path << "]";
}

// Positions are byte indexes. In "C:\\" + kSo the only real backslash is at 2. kSo alone has none,
// so the result is npos. After "\\x" is appended, the last backslash is at 5, because kSo fills
// bytes 3 and 4.
TEST_F(ShiftJisTest, LastDelimiterSkipsSecondBytes)
{
    EXPECT_EQ(2u, LastDelimiter("\\", std::string("C:\\") + kSo));
    EXPECT_EQ(std::string::npos, LastDelimiter("\\", kSo));
    EXPECT_EQ(5u, LastDelimiter("\\", std::string("C:\\") + kSo + "\\x"));
}

// kA's second byte is an uppercase A and must stay as it is while the single-byte letters around
// it are lowered. The empty text maps to itself.
TEST_F(ShiftJisTest, AnsiLowerCase)
{
    const struct
    {
        std::string text, lower;
    } kCases[] = {
        { "C:\\SETUP.EXE /RETAIL", "c:\\setup.exe /retail" },
        { std::string(kA) + "/U", std::string(kA) + "/u" },
        { std::string("\"C:\\") + kSo + "\\SETUP.EXE\" /DEBUG", std::string("\"c:\\") + kSo + "\\setup.exe\" /debug" },
        { "", "" },
    };
    for (const auto &c : kCases)
        EXPECT_EQ(c.lower, AnsiLowerCase(c.text)) << "[" << c.text << "]";
}

// Versions in hundredths, shown with two decimals and at most seven
// significant digits.
const struct
{
    long long value;
    const char *shown;
    // This is the value ParseNumber gives back from the shown text. It differs from value once
    // rounding to seven significant digits has dropped digits: 123456789 shows as 1,234,568.00 and
    // reads back as 123456800.
    long long readBack;
} kVersions[] = {
    { 100, "1.00", 100 },
    { 105, "1.05", 105 },
    { 123, "1.23", 123 },
    { 100000, "1,000.00", 100000 },
    { 0, "0.00", 0 },
    { 5, "0.05", 5 },
    { -150, "-1.50", -150 },
    { 123456789, "1,234,568.00", 123456800 },
    { 99999995, "1,000,000.00", 100000000 },
    { 2147483647, "21,474,840.00", 2147484000 },
};

TEST(NumberTest, FormatsAndReadsBack)
{
    // The cases are written with the separators of the Japanese and English
    // locales.
    char szThousand[8] = {}, szDecimal[8] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, szThousand, sizeof szThousand);
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, szDecimal, sizeof szDecimal);
    // A machine whose user separators differ stops here, instead of failing every row of
    // kVersions.
    ASSERT_STREQ(",", szThousand);
    ASSERT_STREQ(".", szDecimal);
    for (const auto &c : kVersions) {
        EXPECT_EQ(c.shown, FormatNumber(c.value, 2, 7)) << c.value;
        long long value = 0;
        EXPECT_TRUE(ParseNumber(c.shown, 2, &value)) << c.shown;
        EXPECT_EQ(c.readBack, value) << c.shown;
    }
}

TEST(NumberTest, RefusesWhatIsNoNumber)
{
    // Empty text, dashes, more decimals than the two asked for, a second point, letters and a
    // trailing letter must all be refused.
    for (const char *text : { "---", "", "1.234", "1.2.3", "abc", "1.00x" }) {
        long long value = 7;
        EXPECT_FALSE(ParseNumber(text, 2, &value)) << "[" << text << "]";
    }
}

// The user's own separators are the ones shown and read.
TEST(NumberTest, FollowsTheUsersSeparators)
{
    char szThousand[8] = {}, szDecimal[8] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, szThousand, sizeof szThousand);
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, szDecimal, sizeof szDecimal);
    // The separators are swapped for each other's characters, so the result can only match if
    // FormatNumber and ParseNumber read them from the user's locale.
    ASSERT_TRUE(SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, "."));
    ASSERT_TRUE(SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, ","));
    std::string shown = FormatNumber(100000, 2, 7);
    long long value = 0;
    bool bRead = ParseNumber(shown, 2, &value);
    // The saved separators are restored before any expectation runs, so a failing EXPECT still
    // leaves the user's own settings in place.
    SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, szThousand);
    SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, szDecimal);
    // 100000 hundredths is 1000.00, which the swapped separators show as 1.000,00.
    EXPECT_EQ("1.000,00", shown);
    EXPECT_TRUE(bRead);
    EXPECT_EQ(100000, value);
}

} // namespace
