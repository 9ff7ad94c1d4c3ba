/*
 * Builds a fresh setting for every installer test and reads back what a run left. SetUp makes the
 * program directory under the temporary directory with a copy of setup.exe, removes the library
 * from the system directory and the registry, and points the fakes' log and seam variables at this
 * test. PlaceFake and Preinstall then lay out builds, and Preinstall records its marked system
 * copies in m_Preinstalled. After a run, SystemFile classifies each system library file against
 * those records and the start directory, while Calls and Unfreed turn the fakes' log into plain
 * strings that cases compare.
 */
#include "installer.h"

#include <algorithm>
#include <sstream>

using namespace harness;

// Used for test output, so wide paths and messages print as UTF-8 rather than in the ANSI code
// page.
std::string U8(const std::wstring &text)
{
    return Narrow(text, CP_UTF8);
}

// Only ASCII A to Z change, so the bytes of multibyte UTF-8 sequences pass through untouched and
// the result stays valid UTF-8, whatever the locale.
static std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

std::string Lower8(const std::wstring &text)
{
    return Lower(U8(text));
}

// Scanning resumes after the inserted text, so a replacement that itself contains `from` is not
// replaced again.
static void ReplaceAll(std::wstring *pText, const std::wstring &from, const std::wstring &to)
{
    for (size_t pos = 0; (pos = pText->find(from, pos)) != std::wstring::npos; pos += to.size())
        pText->replace(pos, from.size(), to);
}

// The byte version for log lines follows the same scanning rule.
static void ReplaceAll(std::string *pText, const std::string &from, const std::string &to)
{
    for (size_t pos = 0; (pos = pText->find(from, pos)) != std::string::npos; pos += to.size())
        pText->replace(pos, from.size(), to);
}

void InstallerTest::SetUp()
{
    wchar_t szTemp[MAX_PATH];
    GetTempPathW(MAX_PATH, szTemp);
    // GetTempPathW's result ends in a backslash, which the length minus one drops before Join adds
    // its own. The root is kept between tests, and only its two subdirectories are emptied.
    m_Root = Join(std::wstring(szTemp, lstrlenW(szTemp) - 1), L"quimbrel-setup");
    CreateDirectoryW(m_Root.c_str(), nullptr);
    m_Prog = Join(m_Root, L"prog");
    m_Elsewhere = Join(m_Root, L"cwd");
    ResetDirectory(m_Prog);
    ResetDirectory(m_Elsewhere);
    m_Exe = Join(m_Prog, L"setup.exe");
    // A fresh copy for each test overwrites the last one, so the program directory holds only what
    // the test places there.
    ASSERT_TRUE(CopyFileW(Join(BinDir(), L"setup.exe").c_str(), m_Exe.c_str(), FALSE)) << GetLastError();

    // A library file left by an earlier test would make SystemFile report Kept or Other. The
    // assertion stops the test when the delete could not remove it, for example while another
    // program holds it.
    for (const wchar_t *pszFile : { L"QUIMBREL.DLL", L"QUIMBRELD.DLL" }) {
        std::wstring path = Join(SystemDir(), pszFile);
        DeleteFileW(path.c_str());
        ASSERT_FALSE(FileExists(path)) << U8(path) << " is left from an earlier test";
    }
    ClearRegistration();
    m_Log = Join(m_Root, L"calls.log");
    // The fakes append to this log, so deleting it first means Calls and Unfreed see only this
    // test's runs.
    DeleteFileW(m_Log.c_str());
    SetEnvironmentVariableW(L"QUIMBREL_FAKE_LOG", m_Log.c_str());
    // These variables live in the test process and outlast a test, so the seam ones are cleared
    // here and set again only by UseSeam.
    SetEnvironmentVariableW(L"QUIMBREL_FAKE_SEAM", nullptr);
    SetEnvironmentVariableW(L"QUIMBREL_SEAM", nullptr);
}

void InstallerTest::UseSeam(const std::wstring &behaviour)
{
    // Both are set in this process before setup.exe starts: the first names the seam library, and
    // the second carries its behaviour.
    SetEnvironmentVariableW(L"QUIMBREL_FAKE_SEAM", Join(BinDir(), L"setup_seam.dll").c_str());
    SetEnvironmentVariableW(L"QUIMBREL_SEAM", behaviour.c_str());
}

std::wstring InstallerTest::LibraryBuild(const wchar_t *pszFile, const wchar_t *pszVariant)
{
    // The comparison is case-sensitive. Any other variant names a fake build, and the same fake
    // file serves whether it is placed under the retail or the debug name.
    if (lstrcmpW(pszVariant, L"real") == 0)
        return Join(BinDir(), pszFile);
    return Join(BinDir(), std::wstring(L"fake_") + pszVariant + L".dll");
}

void InstallerTest::PlaceFake(const std::wstring &dir, const wchar_t *pszFile, const wchar_t *pszVariant)
{
    std::wstring source = LibraryBuild(pszFile, pszVariant);
    ASSERT_TRUE(CopyFileW(source.c_str(), Join(dir, pszFile).c_str(), FALSE))
        << U8(source) << " error " << GetLastError();
}

void InstallerTest::Preinstall(const wchar_t *pszFile, const wchar_t *pszVariant)
{
    std::string bytes = FileBytes(LibraryBuild(pszFile, pszVariant));
    // An empty result means the build is missing or unreadable, and the message names the variant.
    ASSERT_FALSE(bytes.empty()) << "no build " << U8(pszVariant);
    bytes += "\npreinstalled\n"; // past the image: the loader does not read it
    ASSERT_TRUE(PutFileBytes(Join(SystemDir(), pszFile), bytes));
    // The exact bytes, marker included, are kept, so IsPreinstalled recognises this file and not a
    // fresh copy of the same build, which lacks the marker.
    m_Preinstalled[pszFile] = bytes;
}

bool InstallerTest::IsPreinstalled(const wchar_t *pszFile) const
{
    auto it = m_Preinstalled.find(pszFile);
    // This is true only for a file that Preinstall put there in this test and that still has
    // exactly those bytes.
    return it != m_Preinstalled.end() && FileBytes(Join(SystemDir(), pszFile)) == it->second;
}

const char *SysName(Sys s)
{
    // The array is indexed by the enum's value, so its order must follow Sys: Absent, Kept,
    // Copied, Other.
    const char *kNames[] = { "absent", "kept", "copied from the current directory", "something else" };
    return kNames[static_cast<int>(s)];
}

static bool SameWriteTime(const std::wstring &a, const std::wstring &b)
{
    WIN32_FILE_ATTRIBUTE_DATA da, db;
    // The result is false when either file is missing.
    return GetFileAttributesExW(a.c_str(), GetFileExInfoStandard, &da) &&
           GetFileAttributesExW(b.c_str(), GetFileExInfoStandard, &db) &&
           CompareFileTime(&da.ftLastWriteTime, &db.ftLastWriteTime) == 0;
}

Sys InstallerTest::SystemFile(const wchar_t *pszFile, const std::wstring &sourceDir) const
{
    std::wstring path = Join(SystemDir(), pszFile), sourcePath = Join(sourceDir, pszFile);
    // Absent and Kept are checked first, so the copy test below applies only to files that are not
    // the marked preinstalled ones.
    if (!FileExists(path))
        return Sys::Absent;
    if (IsPreinstalled(pszFile))
        return Sys::Kept;
    // A missing or empty source gives Other. A copy counts only with equal bytes and an equal time
    // of last writing, so equal bytes with a different write time also give Other.
    std::string source = FileBytes(sourcePath);
    return !source.empty() && FileBytes(path) == source && SameWriteTime(path, sourcePath) ? Sys::Copied
                                                                                          : Sys::Other;
}

std::wstring InstallerTest::Expand(const wchar_t *pszText) const
{
    // A null text expands to an empty string, so After's null registration compares as empty.
    std::wstring text = pszText ? pszText : L"";
    ReplaceAll(&text, L"%SYS%", SystemDir());
    ReplaceAll(&text, L"%PROG%", m_Prog);
    ReplaceAll(&text, L"%CWD%", m_Elsewhere);
    return text;
}

// "<call> <path>" lines of the log, the directories shortened.
static std::vector<std::pair<std::string, std::string>> LogLines(const std::wstring &log, const std::wstring &prog)
{
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(FileBytes(log));
    std::string line;
    // The directories are narrowed with the ANSI code page and lowered as the lines are, each with
    // a trailing backslash so that only whole path prefixes match. For example, "LOAD <system
    // dir>\QUIMBREL.DLL" becomes the pair ("load", "sys\quimbrel.dll").
    std::string sys = Lower(Narrow(SystemDir())) + "\\", program = Lower(Narrow(prog)) + "\\";
    while (std::getline(in, line)) {
        line = Lower(line);
        ReplaceAll(&line, sys, "sys\\");
        ReplaceAll(&line, program, "prog\\");
        // The line splits at its first space, and a line without one gives an empty path.
        size_t space = line.find(' ');
        lines.emplace_back(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
    }
    return lines;
}

std::string InstallerTest::Calls() const
{
    std::string calls;
    for (const auto &line : LogLines(m_Log, m_Prog)) {
        // Loads and frees are left to Unfreed; what remains are the calls a case lists, in log
        // order.
        if (line.first == "load" || line.first == "free")
            continue;
        calls += (calls.empty() ? "" : "; ") + line.first + " " + line.second;
    }
    return calls;
}

std::string InstallerTest::Unfreed() const
{
    // Each load adds one to its path and each free takes one away, so any nonzero count is
    // reported, including a free without a load. The map keeps the names sorted, each followed by
    // a blank.
    std::map<std::string, int> loaded;
    for (const auto &line : LogLines(m_Log, m_Prog)) {
        if (line.first == "load")
            ++loaded[line.second];
        else if (line.first == "free")
            --loaded[line.second];
    }
    std::string unfreed;
    for (const auto &entry : loaded)
        if (entry.second != 0)
            unfreed += entry.first + " ";
    return unfreed;
}

std::vector<std::wstring> InstallerTest::OtherSystemFiles()
{
    std::vector<std::wstring> names = FileNames(SystemDir());
    // remove_if keeps the order of what remains, so the list stays sorted as FileNames returned
    // it. The library's two names are matched without regard to case.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::wstring &name) {
                                   return lstrcmpiW(name.c_str(), L"QUIMBREL.DLL") == 0 ||
                                          lstrcmpiW(name.c_str(), L"QUIMBRELD.DLL") == 0;
                               }),
                names.end());
    return names;
}

std::string InstallerTest::AddedSystemFiles(const std::vector<std::wstring> &before)
{
    std::string added;
    for (const std::wstring &name : OtherSystemFiles())
        if (!std::binary_search(before.begin(), before.end(), name))
            added += U8(name) + " ";
    return added;
}
