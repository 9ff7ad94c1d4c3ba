// Scratch files that the system removes when their handle closes, and the
// rename through that handle that puts a complete one in place of a file.
// The saver and the installer both build these in: the installer does not
// load the library it installs.
#ifndef QUIMBREL_SCRATCHFILE_H
#define QUIMBREL_SCRATCHFILE_H

#include <windows.h>

#include <cwchar>

namespace scratch {

// Sets or lifts the mark that removes the file when its last handle closes.
inline bool MarkForDeletion(HANDLE h, bool bDelete)
{
    FILE_DISPOSITION_INFO info = { static_cast<BOOLEAN>(bDelete) };
    return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof(info)) != FALSE;
}

// Listed names count too: one that is only waiting for its last handle to
// close refuses a new file without existing for GetFileAttributes.
inline bool NameTaken(const char *pszPath)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pszPath, &fd);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FindClose(h);
    return true;
}

// Makes a new file at pszPath, with dwAccess and the right to delete it,
// which a folder that would keep it refuses, and marks it to go when its
// handle closes. INVALID_HANDLE_VALUE when none was made; *pbTaken then
// tells whether only the name stood in the way, so that the next name may
// be tried.
inline HANDLE CreateScratch(const char *pszPath, DWORD dwAccess, bool *pbTaken)
{
    *pbTaken = false;
    HANDLE h = CreateFileA(pszPath, dwAccess | DELETE, 0, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD dwError = GetLastError();
        *pbTaken = dwError == ERROR_FILE_EXISTS || dwError == ERROR_ALREADY_EXISTS || NameTaken(pszPath);
        return h;
    }
    if (!MarkForDeletion(h, true)) {
        CloseHandle(h);
        DeleteFileA(pszPath);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// Whether the file at a path is the one an open handle refers to. By the
// file's identity, not by comparing paths: the path may be another name of
// the same place (a folder the system redirects, a link, a short name) or
// too long for a path to be read back.
inline bool IsAt(HANDLE h, const char *pszPath)
{
    // Asking for attributes alone meets no sharing the handle refused.
    HANDLE hThere = CreateFileA(pszPath, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                0, OPEN_EXISTING, 0, 0);
    if (hThere == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION here, there;
    const bool bSame = GetFileInformationByHandle(h, &here) && GetFileInformationByHandle(hThere, &there) &&
                       here.dwVolumeSerialNumber == there.dwVolumeSerialNumber &&
                       here.nFileIndexHigh == there.nFileIndexHigh && here.nFileIndexLow == there.nFileIndexLow;
    CloseHandle(hThere);
    return bSame;
}

// A name in the form FILE_RENAME_INFO and FILE_LINK_INFORMATION take, after
// a prefix; false when it does not convert.
template <class Info>
bool PutName(Info &info, const char *pszPath, const wchar_t *pszPrefix)
{
    const UINT nCodePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const size_t nPrefix = wcslen(pszPrefix);
    wmemcpy(info.FileName, pszPrefix, nPrefix);
    const int n = MultiByteToWideChar(nCodePage, 0, pszPath, -1, info.FileName + nPrefix, MAX_PATH + 1);
    if (n <= 0)
        return false;
    info.FileNameLength = static_cast<DWORD>(nPrefix + n - 1) * sizeof(WCHAR);
    return true;
}

// Renames a complete scratch file to pszPlace through its handle, over a
// file there when bReplace. The mark that removes it is lifted for the
// rename; after a failure MarkAgain decides whether it may be set again. A
// rename can report failure and still have happened, or, where replacing
// is removing and renaming, have removed the old file only: the name is
// free for a second rename then, which needs no room on the disk.
inline bool RenameOver(HANDLE h, const char *pszPlace, bool bReplace)
{
    struct
    {
        FILE_RENAME_INFO info;
        WCHAR szRest[MAX_PATH];
    } rename = {};
    if (!PutName(rename.info, pszPlace, L""))
        return false;
    rename.info.ReplaceIfExists = bReplace;
    if (!MarkForDeletion(h, false))
        return false;
    if (SetFileInformationByHandle(h, FileRenameInfo, &rename, sizeof(rename)) || IsAt(h, pszPlace))
        return true;
    if (bReplace && GetFileAttributesA(pszPlace) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND) {
        rename.info.ReplaceIfExists = FALSE;
        if (SetFileInformationByHandle(h, FileRenameInfo, &rename, sizeof(rename)) || IsAt(h, pszPlace))
            return true;
    }
    return false;
}

// After a step that failed, marks the scratch file to go when its handle
// closes again, but only where it still stands at its own name: the file
// may have taken the place it was meant for, where the mark would remove
// it. False when it is not marked, and must go by its name once the handle
// is closed.
inline bool MarkAgain(HANDLE h, const char *pszScratch)
{
    return IsAt(h, pszScratch) && MarkForDeletion(h, true);
}

} // namespace scratch

#endif
