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
    if (!DuplicateHandle(GetCurrentProcess(), hFile, GetCurrentProcess(), &hDuplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return;
    const int fd = _open_osfhandle((intptr_t)hDuplicate, _O_BINARY);
    if (fd == -1) {
        CloseHandle(hDuplicate);
        return;
    }
    FILE *pFile = _fdopen(fd, pszMode);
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
    return CreateFileA(m_strPath.c_str(), dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, 0);
}

namespace {
bool ToLocalSystemTime(const FILETIME &ft, SYSTEMTIME *pOut)
{
    FILETIME local;
    return !pOut || (FileTimeToLocalFileTime(&ft, &local) && FileTimeToSystemTime(&local, pOut));
}

// A given local time as a universal file time on the heap; an empty holder
// when none is given. False when the time does not convert.
bool ToUniversalFileTime(const SYSTEMTIME *pIn, CAutoOwner<FILETIME> &out)
{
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
    BOOL bOk = nPos >= 0 && SetFilePointer(h, nPos, 0, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(h);
    CloseHandle(h);
    return bOk;
}

namespace {
// The scratch file's name in a folder that leaves nRoom characters for it:
// "qsvXXXX.tmp" where that fits, else nRoom base-36 digits. Returns how
// many values the form tells apart, at most 65536.
unsigned ScratchName(unsigned nValue, size_t nRoom, char *pszOut)
{
    static const char s_Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (nRoom >= 11) {
        snprintf(pszOut, 12, "qsv%04x.tmp", nValue & 0xFFFF);
        return 0x10000;
    }
    unsigned nValues = 1;
    for (size_t i = nRoom; i-- > 0; nValue /= 36) {
        pszOut[i] = s_Digits[nValue % 36];
        if (nValues < 0x10000)
            nValues *= 36;
    }
    pszOut[nRoom] = '\0';
    return nValues < 0x10000 ? nValues : 0x10000;
}

// Listed names count too: one that is only waiting for its last handle to
// close refuses a new file without existing for GetFileAttributes.
bool NameTaken(const char *pszPath)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pszPath, &fd);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FindClose(h);
    return true;
}

bool MarkForDeletion(HANDLE h, bool bDelete)
{
    FILE_DISPOSITION_INFO info = { (BOOLEAN)bDelete };
    return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof(info)) != FALSE;
}

// Renames the complete scratch file over the target. The mark that removes
// it is lifted only for the rename, so a refused one still ends with it
// gone.
bool RenameOver(HANDLE hScratch, const char *pszTarget)
{
    struct
    {
        FILE_RENAME_INFO info;
        WCHAR szRest[MAX_PATH];
    } rename = {};
    const UINT nCodePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const int n = MultiByteToWideChar(nCodePage, 0, pszTarget, -1, rename.info.FileName, MAX_PATH + 1);
    if (n <= 0)
        return false;
    rename.info.ReplaceIfExists = TRUE;
    rename.info.FileNameLength = (DWORD)(n - 1) * sizeof(WCHAR);
    if (!MarkForDeletion(hScratch, false))
        return false;
    if (SetFileInformationByHandle(hScratch, FileRenameInfo, &rename, sizeof(rename)))
        return true;
    MarkForDeletion(hScratch, true);
    return false;
}

bool SetEnd(HANDLE h, LONGLONG nAt)
{
    LARGE_INTEGER at;
    at.QuadPart = nAt;
    return SetFilePointerEx(h, at, 0, FILE_BEGIN) && SetEndOfFile(h);
}

// Copies bytes nFrom to nTo of one file to the same place in another.
bool CopyRange(HANDLE hIn, HANDLE hOut, LONGLONG nFrom, LONGLONG nTo)
{
    LARGE_INTEGER at;
    at.QuadPart = nFrom;
    if (!SetFilePointerEx(hIn, at, 0, FILE_BEGIN) || !SetFilePointerEx(hOut, at, 0, FILE_BEGIN))
        return false;
    BYTE buffer[16384];
    for (LONGLONG nLeft = nTo - nFrom; nLeft > 0;) {
        DWORD nChunk = nLeft < (LONGLONG)sizeof(buffer) ? (DWORD)nLeft : (DWORD)sizeof(buffer);
        DWORD nRead = 0, nDone = 0;
        if (!ReadFile(hIn, buffer, nChunk, &nRead, 0) || nRead != nChunk)
            return false;
        if (!WriteFile(hOut, buffer, nChunk, &nDone, 0) || nDone != nChunk)
            return false;
        nLeft -= nChunk;
    }
    return true;
}

// Writes the complete scratch file over the target through a handle that
// shares reading and writing, as a "wb" open would, without emptying it
// first: the part past the target's end goes first, and a disk too full for
// it leaves the old bytes as they were; the rest then overwrites space the
// file already has. A target this makes goes again when the copy fails.
bool WriteInPlace(HANDLE hScratch, const char *pszPath)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(hScratch, &size))
        return false;
    HANDLE hOut = CreateFileA(pszPath, GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (hOut == INVALID_HANDLE_VALUE)
        return false;
    const bool bMade = GetLastError() != ERROR_ALREADY_EXISTS;
    const LONGLONG nBytes = size.QuadPart;
    bool bDone = false;
    LARGE_INTEGER old;
    if (GetFileSizeEx(hOut, &old)) {
        const LONGLONG nOverwrite = old.QuadPart < nBytes ? old.QuadPart : nBytes;
        if (CopyRange(hScratch, hOut, nOverwrite, nBytes))
            bDone = CopyRange(hScratch, hOut, 0, nOverwrite) && SetEnd(hOut, nBytes);
        else
            SetEnd(hOut, old.QuadPart);
    }
    CloseHandle(hOut);
    if (!bDone && bMade)
        DeleteFileA(pszPath);
    return bDone;
}
}

CFileReplacement::CFileReplacement() : m_hScratch(INVALID_HANDLE_VALUE), m_bRename(false)
{
    m_szTarget[0] = '\0';
}

CFileReplacement::~CFileReplacement()
{
    m_File.Close();
    if (m_hScratch != INVALID_HANDLE_VALUE)
        CloseHandle(m_hScratch);
}

bool CFileReplacement::Open(const char *pszPath)
{
    char *pszName = 0;
    DWORD n = pszPath ? GetFullPathNameA(pszPath, MAX_PATH, m_szTarget, &pszName) : 0;
    if (m_hScratch != INVALID_HANDLE_VALUE || n == 0 || n >= MAX_PATH || !pszName || !*pszName)
        return false;
    // Beside the target, a rename stays on its volume.
    char szDir[MAX_PATH];
    lstrcpynA(szDir, m_szTarget, (int)(pszName - m_szTarget) + 1);
    m_bRename = OpenScratch(szDir, pszName);
    if (m_bRename)
        return true;

    // A folder that takes no scratch file, or none it could remove, may
    // still let the target be written in place.
    n = GetTempPathA(MAX_PATH, szDir);
    return n > 0 && n < MAX_PATH && OpenScratch(szDir, "");
}

bool CFileReplacement::OpenScratch(const char *pszDir, const char *pszAvoid)
{
    char szScratch[MAX_PATH];
    const size_t nDir = strlen(pszDir);
    if (nDir + 1 >= MAX_PATH)
        return false;
    memcpy(szScratch, pszDir, nDir);
    char *pszName = szScratch + nDir;
    const size_t nRoom = MAX_PATH - 1 - nDir;
    const unsigned nStart = GetTickCount() ^ GetCurrentProcessId() << 8;
    for (unsigned i = 0, nValues = 1; i < nValues; ++i) {
        nValues = ScratchName(nStart + i, nRoom, pszName);
        if (lstrcmpiA(pszName, pszAvoid) == 0)
            continue;
        // Asking for the right to delete it makes a folder that would keep
        // it refuse to create it.
        HANDLE h = CreateFileA(szScratch, GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL, 0, 0, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, 0);
        if (h != INVALID_HANDLE_VALUE) {
            if (!MarkForDeletion(h, true)) {
                CloseHandle(h);
                DeleteFileA(szScratch);
                return false;
            }
            m_File.OpenOnHandle(h, szScratch, "wb");
            if (!m_File) {
                CloseHandle(h);
                return false;
            }
            m_hScratch = h;
            return true;
        }
        DWORD dwError = GetLastError();
        if (dwError != ERROR_FILE_EXISTS && dwError != ERROR_ALREADY_EXISTS && !NameTaken(szScratch))
            return false;
    }
    return false;
}

bool CFileReplacement::Commit()
{
    m_File.Close();
    if (m_hScratch == INVALID_HANDLE_VALUE)
        return false;
    return (m_bRename && RenameOver(m_hScratch, m_szTarget)) || WriteInPlace(m_hScratch, m_szTarget);
}
