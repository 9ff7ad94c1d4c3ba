// The installer's test fixture: a program directory holding a copy of
// setup.exe, another directory to start it in, the fake libraries, and a
// system directory and registry without the library before every test.
#ifndef QUIMBREL_TESTS_SETUP_INSTALLER_H
#define QUIMBREL_TESTS_SETUP_INSTALLER_H

#include <gtest/gtest.h>

#include <map>

#include "harness.h"

// UTF-8, so that failures print the Japanese texts readably.
std::string U8(const std::wstring &text);
// The same, with A to Z in lower case: for paths.
std::string Lower8(const std::wstring &text);

// A library file of the system directory after a run.
enum class Sys { Absent, Kept, Copied, Other };
const char *SysName(Sys s);

class InstallerTest : public testing::Test
{
protected:
    void SetUp() override;

    // The fake library build `variant` (fake_<variant>.dll), or for "real"
    // the library's own build of that file.
    static std::wstring LibraryBuild(const wchar_t *pszFile, const wchar_t *pszVariant);
    // Copies a library build to dir\file.
    void PlaceFake(const std::wstring &dir, const wchar_t *pszFile, const wchar_t *pszVariant);
    // Puts a marked copy of a fake into the system directory, so that a
    // later copy over it shows.
    void Preinstall(const wchar_t *pszFile, const wchar_t *pszVariant);
    bool IsPreinstalled(const wchar_t *pszFile) const;
    // What the system directory holds as pszFile: nothing, the file that
    // Preinstall put there, or a copy of sourceDir's, bytes and time of
    // last writing alike.
    Sys SystemFile(const wchar_t *pszFile, const std::wstring &sourceDir) const;
    // Loads the seam (seam.cpp) into the installer with this behaviour.
    static void UseSeam(const std::wstring &behaviour);
    // Replaces %SYS%, %PROG% and %CWD% by the directories.
    std::wstring Expand(const wchar_t *pszText) const;
    // The fakes' version, register and unregister calls so far, "; "
    // separated, lower case, the directories written as sys\ and prog\.
    std::string Calls() const;
    // Fake libraries that were loaded and never freed.
    std::string Unfreed() const;
    // The files of the system directory but the library's, sorted.
    static std::vector<std::wstring> OtherSystemFiles();
    // Those of them that before does not list, blank-separated in UTF-8.
    static std::string AddedSystemFiles(const std::vector<std::wstring> &before);

    std::wstring m_Root, m_Prog, m_Elsewhere, m_Log, m_Exe;
    std::map<std::wstring, std::string> m_Preinstalled;
};

#endif
