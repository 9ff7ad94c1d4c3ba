// A buffered stdio file that remembers its open mode and the full path of
// the file it opened. The loader and the saver use it.
#ifndef QUIMBREL_FILE_H
#define QUIMBREL_FILE_H

#include <windows.h>
#include <cstdio>
#include <string>

class CFile
{
public:
    CFile();
    CFile(const char *pszPath, const char *pszMode);
    virtual ~CFile();

    // Does nothing while a file is open; a failed open leaves the object
    // closed, which operator! reports.
    void Open(const char *pszPath, const char *pszMode);
    // The same on a duplicate of an open handle, which the caller keeps;
    // pszPath is only recorded.
    void OpenOnHandle(HANDLE hFile, const char *pszPath, const char *pszMode);
    void Close();
    bool operator!() const { return m_pFile == 0; }
    FILE *GetStream() const { return m_pFile; }

    // Plain forwards to stdio; they need an open stream.
    size_t Read(void *pBuffer, size_t nSize, size_t nCount);
    size_t Write(const void *pBuffer, size_t nSize, size_t nCount);
    int Seek(long nOffset, int nOrigin);
    int SeekToEnd();
    long Tell();

    // Parts of the recorded full path; empty when none is recorded.
    std::string GetFileName() const;
    std::string GetDirectory() const;
    std::string GetExtension() const;
    const std::string &GetPath() const { return m_strPath; }
    const std::string &GetMode() const { return m_strMode; }

    long GetLength();
    // Local times of the file; null pointers are skipped.
    BOOL GetTime(SYSTEMTIME *pCreation, SYSTEMTIME *pLastAccess, SYSTEMTIME *pLastWrite) const;
    BOOL SetTime(const SYSTEMTIME *pCreation, const SYSTEMTIME *pLastAccess, const SYSTEMTIME *pLastWrite) const;
    // Cuts the file at the stream's position; buffered data is not flushed.
    BOOL Truncate();

private:
    CFile(const CFile &);
    CFile &operator=(const CFile &);

    HANDLE OpenHandle(DWORD dwAccess) const;
    void Opened(FILE *pFile, const char *pszPath, const char *pszMode);

    FILE *m_pFile;
    std::string m_strMode;
    std::string m_strPath;
};

// A file written to take the place of another. The bytes go to a scratch
// file that the system removes when its handle closes; only a complete one
// is renamed over the target, and only where the rename keeps what the
// target had (its attributes, security and single name). Any other target
// is written over in place from the complete scratch file.
class CFileReplacement
{
public:
    CFileReplacement();
    // A scratch file not put in place goes here.
    ~CFileReplacement();

    // Opens File() on a new scratch file for the target path; false when
    // the path is no full path or no scratch file can be made anywhere.
    bool Open(const char *pszPath);
    CFile &File() { return m_File; }
    // Closes File() and puts what it holds in place of the target.
    bool Commit();

private:
    CFileReplacement(const CFileReplacement &);
    CFileReplacement &operator=(const CFileReplacement &);

    bool OpenScratch(const char *pszDir, const char *pszAvoid);

    CFile m_File;
    HANDLE m_hScratch;
    // Whether a rename may put the scratch file in place at m_szPlace.
    bool m_bRename;
    // The full path given, and the file it leads to through any link.
    char m_szTarget[MAX_PATH];
    char m_szPlace[MAX_PATH];
    // What the renamed file takes over from the target.
    FILE_BASIC_INFO m_Kept;
};

#endif
