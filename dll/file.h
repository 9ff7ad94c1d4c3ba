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
#endif
