// Scratch folders of the tests and a scoped current directory.
#ifndef QUIMBREL_TESTS_TEMPDIR_H
#define QUIMBREL_TESTS_TEMPDIR_H

#include <windows.h>

#include <string>
#include <vector>

#include "support.h"

// A fresh folder under the temp folder, removed with what it holds when
// this goes; or, made by Kept, a folder of a given name under the current
// one that stays for whatever reads it after the test.
class TempDir
{
public:
    // The name is the prefix, then the process, the time and a count in
    // digits of fixed width: the same length on every run, so that tests
    // that build paths of a given length inside it always can.
    explicit TempDir(const std::string &prefix = "quimbrel_file") : m_bKeep(false)
    {
        static LONG s_nSerial;
        char szBase[MAX_PATH];
        GetTempPathA(MAX_PATH, szBase);
        char szName[MAX_PATH + 64];
        wsprintfA(szName, "%s%s_%08lX_%08lX_%04lX", szBase, prefix.c_str(), GetCurrentProcessId(), GetTickCount(),
                  InterlockedIncrement(&s_nSerial) & 0xFFFF);
        m_Path = szName;
        CreateDirectoryA(m_Path.c_str(), 0);
    }
    // The folder name under the current one, made where it is missing and
    // emptied of its files unless bEmpty is false.
    static TempDir Kept(const std::string &name, bool bEmpty = true) { return TempDir(name, bEmpty); }
    ~TempDir()
    {
        if (!m_bKeep)
            Remove(m_Path);
    }

    const std::string &Path() const { return m_Path; }
    std::string File(const std::string &name) const { return m_Path + "\\" + name; }
    // The names of the files it holds, not of its folders.
    std::vector<std::string> Files() const { return ListFiles(File("*")); }

private:
    TempDir(const std::string &name, bool bEmpty) : m_Path(name), m_bKeep(true)
    {
        CreateDirectoryA(m_Path.c_str(), 0);
        if (bEmpty)
            for (const std::string &f : Files())
                DeleteFileA(File(f).c_str());
    }
    TempDir(const TempDir &);
    TempDir &operator=(const TempDir &);
    static void Remove(const std::string &dir)
    {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::string name = fd.cFileName;
                if (name == "." || name == "..")
                    continue;
                std::string full = dir + "\\" + name;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    Remove(full);
                else
                    DeleteFileA(full.c_str());
            } while (FindNextFileA(h, &fd));
            FindClose(h);
        }
        RemoveDirectoryA(dir.c_str());
    }
    std::string m_Path;
    bool m_bKeep;
};

// Runs a body with another current directory and puts the old one back.
struct CurrentDirectory
{
    explicit CurrentDirectory(const std::string &dir)
    {
        GetCurrentDirectoryA(MAX_PATH, m_szOld);
        SetCurrentDirectoryA(dir.c_str());
    }
    ~CurrentDirectory() { SetCurrentDirectoryA(m_szOld); }
    char m_szOld[MAX_PATH];
};

#endif
