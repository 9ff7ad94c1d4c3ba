/*
 * Wraps a stdio stream opened either by path or on a duplicate of a Win32 handle. Both routes end
 * in Opened, which keeps the mode and the full path. The stream operations return 0 or -1 while
 * nothing is open, and Close clears the stream, mode and path together. The recorded path serves
 * the path-part getters and OpenHandle, which opens the file a second time for its times and for
 * truncation.
 */
#include "file.h"

#include <new>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>

#include "runtime.h"

CFile::CFile() : m_pFile(0) {}

CFile::CFile(const char *pszPath, const char *pszMode) : m_pFile(0)
{
    Open(pszPath, pszMode);
}

CFile::~CFile()
{
    Close();
}

void CFile::Open(const char *pszPath, const char *pszMode)
{
    // If the object is already open, or the path or mode is null, or the mode is empty, nothing
    // changes.
    if (m_pFile || !pszPath || !pszMode || !*pszMode)
        return;
    FILE *pFile = fopen(pszPath, pszMode);
    if (pFile)
        Opened(pFile, pszPath, pszMode);
}

void CFile::OpenOnHandle(HANDLE hFile, const char *pszPath, const char *pszMode)
{
    if (m_pFile || !pszPath || !pszMode || !*pszMode)
        return;
    HANDLE hDuplicate;
    // The stream works on a duplicate, so closing it leaves the caller's handle open.
    if (!DuplicateHandle(GetCurrentProcess(), hFile, GetCurrentProcess(), &hDuplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return;
    const int fd = _open_osfhandle((intptr_t)hDuplicate, _O_BINARY);
    if (fd == -1) {
        // The descriptor did not take the duplicate, so the duplicate is closed directly.
        CloseHandle(hDuplicate);
        return;
    }
    FILE *pFile = _fdopen(fd, pszMode);
    // If _fdopen fails, _close releases the descriptor and the duplicate it now owns.
    if (pFile)
        Opened(pFile, pszPath, pszMode);
    else
        _close(fd);
}

void CFile::Opened(FILE *pFile, const char *pszPath, const char *pszMode)
{
    m_pFile = pFile;
    m_strMode = pszMode;
    // A full path that does not fit in MAX_PATH is not recorded at all.
    char szFull[MAX_PATH];
    // n is the length without the null when the path fits, and the size needed when it does not.
    // Only 1 to MAX_PATH - 1 therefore means a whole path.
    DWORD n = GetFullPathNameA(pszPath, MAX_PATH, szFull, 0);
    if (n > 0 && n < MAX_PATH)
        m_strPath = szFull;
}

void CFile::Close()
{
    if (!m_pFile)
        return;
    fclose(m_pFile);
    m_pFile = 0;
    // Mode and path go with the stream, so the getters report empty after Close.
    m_strMode.clear();
    m_strPath.clear();
}

size_t CFile::Read(void *pBuffer, size_t nSize, size_t nCount)
{
    return m_pFile ? fread(pBuffer, nSize, nCount, m_pFile) : 0;
}

size_t CFile::Write(const void *pBuffer, size_t nSize, size_t nCount)
{
    return m_pFile ? fwrite(pBuffer, nSize, nCount, m_pFile) : 0;
}

int CFile::Seek(long nOffset, int nOrigin)
{
    return m_pFile ? fseek(m_pFile, nOffset, nOrigin) : -1;
}

int CFile::SeekToEnd()
{
    return Seek(0, SEEK_END);
}

long CFile::Tell()
{
    return m_pFile ? ftell(m_pFile) : -1;
}

namespace {
struct PathParts
{
    // Each part holds MAX_PATH characters; C:\dir\pic.bmp splits into C:, \dir\, pic and .bmp.
    char szDrive[MAX_PATH], szDir[MAX_PATH], szName[MAX_PATH], szExt[MAX_PATH];

    // Every part of a path shorter than MAX_PATH fits in MAX_PATH.
    explicit PathParts(const std::string &strPath)
    {
        szDrive[0] = szDir[0] = szName[0] = szExt[0] = '\0';
        if (!strPath.empty())
            _splitpath(strPath.c_str(), szDrive, szDir, szName, szExt);
    }
    static std::string Join(const char *pszDrive, const char *pszDir, const char *pszName, const char *pszExt)
    {
        char szOut[MAX_PATH * 2];
        _makepath(szOut, pszDrive, pszDir, pszName, pszExt);
        return szOut;
    }
};
}

std::string CFile::GetFileName() const
{
    PathParts parts(m_strPath);
    return PathParts::Join(0, 0, parts.szName, parts.szExt);
}

std::string CFile::GetDirectory() const
{
    PathParts parts(m_strPath);
    return PathParts::Join(parts.szDrive, parts.szDir, 0, 0);
}

std::string CFile::GetExtension() const
{
    return PathParts(m_strPath).szExt;
}

long CFile::GetLength()
{
    long nPos = Tell();
    // The position is saved, the stream is moved to the end to read its length, and the position
    // is then restored. The result is -1 when the file is closed or the seek fails.
    if (nPos < 0 || SeekToEnd() != 0)
        return -1;
    long nLength = Tell();
    Seek(nPos, SEEK_SET);
    return nLength;
}

HANDLE CFile::OpenHandle(DWORD dwAccess) const
{
    if (m_strPath.empty())
        return INVALID_HANDLE_VALUE;
    // Opens a second handle on the same path, only if the file exists, sharing reading and
    // writing. Without a recorded path, no handle is opened.
    return CreateFileA(m_strPath.c_str(), dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, 0);
}

namespace {
bool ToLocalSystemTime(const FILETIME &ft, SYSTEMTIME *pOut)
{
    FILETIME local;
    // A null target is skipped and counts as success.
    return !pOut || (FileTimeToLocalFileTime(&ft, &local) && FileTimeToSystemTime(&local, pOut));
}

// A given local time as a universal file time on the heap; an empty holder
// when none is given. False when the time does not convert.
bool ToUniversalFileTime(const SYSTEMTIME *pIn, CAutoOwner<FILETIME> &out)
{
    // Leaving the holder empty passes null to SetFileTime, which leaves that time unchanged.
    if (!pIn)
        return true;
    FILETIME local;
    CAutoOwner<FILETIME> ft(new (std::nothrow) FILETIME);
    if (!ft.Get() || !SystemTimeToFileTime(pIn, &local) || !LocalFileTimeToFileTime(&local, ft.Get()))
        return false;
    out = ft;
    return true;
}
}

BOOL CFile::GetTime(SYSTEMTIME *pCreation, SYSTEMTIME *pLastAccess, SYSTEMTIME *pLastWrite) const
{
    HANDLE h = OpenHandle(GENERIC_READ);
    if (h == INVALID_HANDLE_VALUE)
        return FALSE;
    FILETIME creation, access, write;
    BOOL bOk = GetFileTime(h, &creation, &access, &write);
    // The handle is closed before conversion, so a failing conversion leaves nothing open.
    CloseHandle(h);
    if (!bOk)
        return FALSE;
    return ToLocalSystemTime(creation, pCreation) && ToLocalSystemTime(access, pLastAccess) &&
           ToLocalSystemTime(write, pLastWrite);
}

BOOL CFile::SetTime(const SYSTEMTIME *pCreation, const SYSTEMTIME *pLastAccess, const SYSTEMTIME *pLastWrite) const
{
    HANDLE h = OpenHandle(GENERIC_WRITE);
    if (h == INVALID_HANDLE_VALUE)
        return FALSE;
    CAutoOwner<FILETIME> creation, access, write;
    // The conversions and the call stop at the first failure, so if any time fails to convert,
    // none is set.
    BOOL bOk = ToUniversalFileTime(pCreation, creation) && ToUniversalFileTime(pLastAccess, access) &&
               ToUniversalFileTime(pLastWrite, write) && SetFileTime(h, creation.Get(), access.Get(), write.Get());
    CloseHandle(h);
    return bOk;
}

BOOL CFile::Truncate()
{
    if (!m_pFile)
        return FALSE;
    HANDLE h = OpenHandle(GENERIC_WRITE);
    if (h == INVALID_HANDLE_VALUE)
        return FALSE;
    long nPos = Tell();
    // The stream's position sets the second handle's file pointer, and SetEndOfFile cuts the file
    // there.
    BOOL bOk = nPos >= 0 && SetFilePointer(h, nPos, 0, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(h);
    CloseHandle(h);
    return bOk;
}
