// Scratch directories of the tests and a scoped current directory.
#ifndef QUIMBREL_TESTS_TEMPDIR_H
#define QUIMBREL_TESTS_TEMPDIR_H

#include <windows.h>
#include <string>

// A fresh directory under the temp directory, removed with what it holds.
class TempDir
{
public:
    explicit TempDir(const char *pszPrefix = "quimbrel_file")
    {
        static LONG s_nSerial;
        char szBase[MAX_PATH];
        GetTempPathA(MAX_PATH, szBase);
        char szName[MAX_PATH];
        wsprintfA(szName, "%s%s_%lu_%lu_%ld", szBase, pszPrefix, GetCurrentProcessId(), GetTickCount(),
                  InterlockedIncrement(&s_nSerial));
        m_Path = szName;
        CreateDirectoryA(m_Path.c_str(), 0);
    }
    ~TempDir() { Remove(m_Path); }
    const std::string &Path() const { return m_Path; }
    std::string File(const char *name) const { return m_Path + "\\" + name; }

private:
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
