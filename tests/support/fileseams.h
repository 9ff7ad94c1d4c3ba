// Seams around the file functions of a test program, of a loaded library
// and of their C runtime: imports pointed at stand-ins that model folders
// and disks the test machine cannot make.
#ifndef QUIMBREL_TESTS_FILESEAMS_H
#define QUIMBREL_TESTS_FILESEAMS_H

#include <windows.h>
#include <string>
#include <vector>

#include "importslots.h"
#include "paths.h"

// The modules whose imports a seam covers: a library (or the program when
// null) and the C runtimes that carry out its stdio.
inline std::vector<HMODULE> ModulesOf(HMODULE hModule)
{
    return { hModule ? hModule : GetModuleHandleA(0), GetModuleHandleA("msvcrt.dll"),
             GetModuleHandleA("ucrtbase.dll") };
}

// The kernel32 function itself, whatever an import slot now holds.
template <class F>
F Real(F, const char *pszName)
{
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), pszName)));
}

// Points the modules' imports of kernel32 functions at stand-ins for as
// long as it lives.
class ImportHooks
{
public:
    explicit ImportHooks(const std::vector<HMODULE> &modules) : m_Modules(modules) {}
    ~ImportHooks()
    {
        for (const Hook &h : m_Hooks)
            for (HMODULE m : m_Modules)
                Patch(m, h.pfnTo, h.pfnFrom);
    }
    // The number of import slots that now lead to pfnTo.
    int Add(const char *pszName, void *pfnTo)
    {
        void *pfnFrom = reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), pszName));
        m_Hooks.push_back({ pfnFrom, pfnTo });
        int n = 0;
        for (HMODULE m : m_Modules)
            n += Patch(m, pfnFrom, pfnTo);
        return n;
    }

private:
    ImportHooks(const ImportHooks &);
    ImportHooks &operator=(const ImportHooks &);

    static int Patch(HMODULE hModule, void *pfnFrom, void *pfnTo)
    {
        if (!pfnFrom)
            return 0;
        int n = 0;
        ForEachImportSlot(hModule, [&](const char *, const char *, ULONG_PTR *pSlot) {
            if (reinterpret_cast<void *>(*pSlot) != pfnFrom)
                return;
            WriteImportSlot(pSlot, reinterpret_cast<ULONG_PTR>(pfnTo));
            ++n;
        });
        return n;
    }

    struct Hook
    {
        void *pfnFrom, *pfnTo;
    };
    std::vector<HMODULE> m_Modules;
    std::vector<Hook> m_Hooks;
};

// A folder whose access list lets its files be written but forbids making
// new ones there (bCreate false) or removing or renaming any (bDelete
// false). The file functions refuse what it forbids with
// ERROR_ACCESS_DENIED, as the system checks it: a new file that asks for
// the right to delete it is not made at all, and a rename needs the right
// to delete the file it moves and the one it replaces and to create in
// the folder it moves to.
class LockedFolder
{
public:
    LockedFolder(const std::string &dir, bool bCreate, bool bDelete, const std::vector<HMODULE> &modules)
        : m_Hooks(modules)
    {
        s_Folder = FullPath(std::wstring(dir.begin(), dir.end())) + L"\\";
        s_bCreate = bCreate;
        s_bDelete = bDelete;
        m_nPatched += m_Hooks.Add("CreateFileA", reinterpret_cast<void *>(&CreateA));
        m_nPatched += m_Hooks.Add("CreateFileW", reinterpret_cast<void *>(&CreateW));
        m_Hooks.Add("DeleteFileA", reinterpret_cast<void *>(&DeleteA));
        m_Hooks.Add("DeleteFileW", reinterpret_cast<void *>(&DeleteW));
        m_Hooks.Add("MoveFileA", reinterpret_cast<void *>(&MoveA));
        m_Hooks.Add("MoveFileW", reinterpret_cast<void *>(&MoveW));
        m_Hooks.Add("MoveFileExA", reinterpret_cast<void *>(&MoveExA));
        m_Hooks.Add("MoveFileExW", reinterpret_cast<void *>(&MoveExW));
        m_Hooks.Add("ReplaceFileA", reinterpret_cast<void *>(&ReplaceA));
        m_Hooks.Add("ReplaceFileW", reinterpret_cast<void *>(&ReplaceW));
        m_Hooks.Add("SetFileInformationByHandle", reinterpret_cast<void *>(&SetInformation));
    }
    // Import slots of CreateFile that lead here: the seam is in place.
    int Patched() const { return m_nPatched; }

private:
    static std::wstring HandlePath(HANDLE h)
    {
        wchar_t sz[MAX_PATH * 2] = L"";
        GetFinalPathNameByHandleW(h, sz, MAX_PATH * 2, 0);
        return FullPath(sz);
    }
    static bool InFolder(const std::wstring &path)
    {
        std::wstring full = FullPath(path);
        return full.size() > s_Folder.size()
               && CompareStringOrdinal(full.c_str(), (int)s_Folder.size(), s_Folder.c_str(), -1, TRUE) == CSTR_EQUAL;
    }
    static bool Exists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    static bool RefusedOpen(const std::wstring &path, DWORD dwAccess, DWORD dwDisposition, DWORD dwFlags)
    {
        if (!InFolder(path))
            return false;
        if (!s_bDelete && ((dwAccess & (DELETE | GENERIC_ALL)) || (dwFlags & FILE_FLAG_DELETE_ON_CLOSE)))
            return true;
        const bool bCreates =
            dwDisposition == CREATE_NEW || dwDisposition == CREATE_ALWAYS || dwDisposition == OPEN_ALWAYS;
        return !s_bCreate && bCreates && !Exists(path);
    }
    static bool RefusedRemove(const std::wstring &path) { return !s_bDelete && InFolder(path); }
    static bool RefusedArrival(const std::wstring &path)
    {
        return InFolder(path) && (!s_bCreate || (!s_bDelete && Exists(path)));
    }
    template <class R>
    static R Refuse(R result)
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return result;
    }

    static HANDLE WINAPI CreateA(LPCSTR psz, DWORD dwAccess, DWORD dwShare, LPSECURITY_ATTRIBUTES pSecurity,
                                 DWORD dwDisposition, DWORD dwFlags, HANDLE hTemplate)
    {
        if (RefusedOpen(Wide(psz), dwAccess, dwDisposition, dwFlags))
            return Refuse(INVALID_HANDLE_VALUE);
        return Real(&CreateFileA, "CreateFileA")(psz, dwAccess, dwShare, pSecurity, dwDisposition, dwFlags, hTemplate);
    }
    static HANDLE WINAPI CreateW(LPCWSTR psz, DWORD dwAccess, DWORD dwShare, LPSECURITY_ATTRIBUTES pSecurity,
                                 DWORD dwDisposition, DWORD dwFlags, HANDLE hTemplate)
    {
        if (RefusedOpen(psz ? psz : L"", dwAccess, dwDisposition, dwFlags))
            return Refuse(INVALID_HANDLE_VALUE);
        return Real(&CreateFileW, "CreateFileW")(psz, dwAccess, dwShare, pSecurity, dwDisposition, dwFlags, hTemplate);
    }
    static BOOL WINAPI DeleteA(LPCSTR psz)
    {
        return RefusedRemove(Wide(psz)) ? Refuse(FALSE) : Real(&DeleteFileA, "DeleteFileA")(psz);
    }
    static BOOL WINAPI DeleteW(LPCWSTR psz)
    {
        return RefusedRemove(psz) ? Refuse(FALSE) : Real(&DeleteFileW, "DeleteFileW")(psz);
    }
    static bool RefusedMove(const std::wstring &from, const std::wstring &to)
    {
        return RefusedRemove(from) || RefusedArrival(to);
    }
    static BOOL WINAPI MoveA(LPCSTR pszFrom, LPCSTR pszTo)
    {
        return RefusedMove(Wide(pszFrom), Wide(pszTo)) ? Refuse(FALSE) : Real(&MoveFileA, "MoveFileA")(pszFrom, pszTo);
    }
    static BOOL WINAPI MoveW(LPCWSTR pszFrom, LPCWSTR pszTo)
    {
        return RefusedMove(pszFrom, pszTo) ? Refuse(FALSE) : Real(&MoveFileW, "MoveFileW")(pszFrom, pszTo);
    }
    static BOOL WINAPI MoveExA(LPCSTR pszFrom, LPCSTR pszTo, DWORD dwFlags)
    {
        return RefusedMove(Wide(pszFrom), Wide(pszTo)) ? Refuse(FALSE)
                                                        : Real(&MoveFileExA, "MoveFileExA")(pszFrom, pszTo, dwFlags);
    }
    static BOOL WINAPI MoveExW(LPCWSTR pszFrom, LPCWSTR pszTo, DWORD dwFlags)
    {
        return RefusedMove(pszFrom, pszTo ? pszTo : L"") ? Refuse(FALSE)
                                                         : Real(&MoveFileExW, "MoveFileExW")(pszFrom, pszTo, dwFlags);
    }
    static BOOL WINAPI ReplaceA(LPCSTR pszReplaced, LPCSTR pszReplacement, LPCSTR pszBackup, DWORD dwFlags,
                                LPVOID pExclude, LPVOID pReserved)
    {
        if (RefusedRemove(Wide(pszReplaced)) || RefusedRemove(Wide(pszReplacement)))
            return Refuse(FALSE);
        auto pfnReplace = Real(&ReplaceFileA, "ReplaceFileA");
        return pfnReplace(pszReplaced, pszReplacement, pszBackup, dwFlags, pExclude, pReserved);
    }
    static BOOL WINAPI ReplaceW(LPCWSTR pszReplaced, LPCWSTR pszReplacement, LPCWSTR pszBackup, DWORD dwFlags,
                                LPVOID pExclude, LPVOID pReserved)
    {
        if (RefusedRemove(pszReplaced) || RefusedRemove(pszReplacement))
            return Refuse(FALSE);
        auto pfnReplace = Real(&ReplaceFileW, "ReplaceFileW");
        return pfnReplace(pszReplaced, pszReplacement, pszBackup, dwFlags, pExclude, pReserved);
    }
    static BOOL WINAPI SetInformation(HANDLE h, FILE_INFO_BY_HANDLE_CLASS c, LPVOID pInfo, DWORD nSize)
    {
        if (c == FileDispositionInfo || c == FileRenameInfo) {
            bool bRefused = RefusedRemove(HandlePath(h));
            if (c == FileRenameInfo) {
                auto *pRename = static_cast<FILE_RENAME_INFO *>(pInfo);
                bRefused = bRefused
                           || RefusedArrival(std::wstring(pRename->FileName, pRename->FileNameLength / sizeof(WCHAR)));
            }
            if (bRefused)
                return Refuse(FALSE);
        }
        return Real(&SetFileInformationByHandle, "SetFileInformationByHandle")(h, c, pInfo, nSize);
    }

    ImportHooks m_Hooks;
    int m_nPatched = 0;
    static inline std::wstring s_Folder;
    static inline bool s_bCreate, s_bDelete;
};

// A disk for the files whose path holds a given name (the last part of the
// path given: a folder or one file), as WriteFile of the modules (the test
// program and its C runtimes unless given) meets it. It writes as the real
// one until it is told to behave otherwise; overlapped writes always go
// through. A file on disk whose path is too long to be read back (Wine
// reads back none past MAX_PATH) counts as one of the disk's: only deep
// folders of the tests' own hold such files.
class DiskSeam
{
public:
    explicit DiskSeam(const std::string &path, const std::vector<HMODULE> &modules = ModulesOf(0))
        : m_Hooks(modules)
    {
        std::string name = path.substr(path.find_last_of('\\') + 1);
        s_Name = std::wstring(name.begin(), name.end());
        s_nFree = -1;
        s_nShort = 0;
        s_nKept = 0;
        s_bReportDone = false;
        s_bKeepNothing = false;
        s_nTaken = 0;
        s_hFile = INVALID_HANDLE_VALUE;
        m_nPatched = m_Hooks.Add("WriteFile", reinterpret_cast<void *>(&Write));
    }
    // Import slots of WriteFile that lead here: a module's own writes and
    // its runtime's must both be caught.
    int Patched() const { return m_nPatched; }

    // nFree bytes free from now on: a file grows only as far as the bytes
    // left, writes what fits and fails the rest as a full disk does. Bytes
    // within a file's length are always written, as an ordinary file system
    // writes them.
    void SetFree(LONGLONG nFree) { s_nFree = nFree; }
    // A disk that fills and then has room again: the next nShort writes go
    // out only as far as their first nKept bytes and then fail as a full
    // disk does, or, with bReportDone, claim success for that much.
    void ShortWrites(int nShort, DWORD nKept, bool bReportDone)
    {
        s_nShort = nShort;
        s_nKept = nKept;
        s_bReportDone = bReportDone;
    }
    // Short writes still to come.
    int ShortWritesLeft() const { return s_nShort; }
    // A disk that keeps nothing: a write moves the file position on by what
    // it is given and stores nothing, so that a file of gigabytes costs no
    // disk.
    void KeepNothing() { s_bKeepNothing = true; }
    // The bytes it was given while it kept nothing.
    LONGLONG Taken() const { return s_nTaken; }

private:
    // Whether h is a file of this disk. Keeping nothing, the file found is
    // remembered and its name not asked again: the runtime writes it in
    // many pieces.
    static bool Holds(HANDLE h)
    {
        if (s_bKeepNothing && h == s_hFile)
            return true;
        wchar_t szPath[1024] = L"";
        if (!GetFinalPathNameByHandleW(h, szPath, 1024, 0)) {
            if (GetLastError() != ERROR_MORE_DATA || GetFileType(h) != FILE_TYPE_DISK)
                return false;
        } else if (!wcsstr(szPath, s_Name.c_str())) {
            return false;
        }
        if (s_bKeepNothing)
            s_hFile = h;
        return true;
    }

    static BOOL WINAPI Write(HANDLE h, LPCVOID pData, DWORD nBytes, LPDWORD pnDone, LPOVERLAPPED pOverlapped)
    {
        auto pfnWrite = Real(&WriteFile, "WriteFile");
        const bool bModelled = s_bKeepNothing || s_nShort > 0 || s_nFree >= 0;
        if (pOverlapped || !bModelled || !Holds(h))
            return pfnWrite(h, pData, nBytes, pnDone, pOverlapped);
        if (s_bKeepNothing) {
            LARGE_INTEGER by;
            by.QuadPart = nBytes;
            if (!SetFilePointerEx(h, by, 0, FILE_CURRENT))
                return FALSE;
            s_nTaken += nBytes;
            if (pnDone)
                *pnDone = nBytes;
            return TRUE;
        }
        if (s_nShort > 0) {
            --s_nShort;
            DWORD nDone = 0;
            if (s_nKept && !pfnWrite(h, pData, s_nKept < nBytes ? s_nKept : nBytes, &nDone, 0))
                nDone = 0;
            if (pnDone)
                *pnDone = nDone;
            if (s_bReportDone)
                return TRUE;
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }
        LARGE_INTEGER at = {}, size = {}, zero = {};
        if (!SetFilePointerEx(h, zero, &at, FILE_CURRENT) || !GetFileSizeEx(h, &size))
            return pfnWrite(h, pData, nBytes, pnDone, pOverlapped);
        const LONGLONG nEnd = size.QuadPart + s_nFree;
        if (at.QuadPart + nBytes <= nEnd) {
            if (at.QuadPart + nBytes > size.QuadPart)
                s_nFree -= at.QuadPart + nBytes - size.QuadPart;
            return pfnWrite(h, pData, nBytes, pnDone, pOverlapped);
        }
        // What still fits goes out; the rest is refused.
        DWORD nDone = 0;
        if (at.QuadPart < nEnd && pfnWrite(h, pData, (DWORD)(nEnd - at.QuadPart), &nDone, 0))
            s_nFree = nEnd - (at.QuadPart + nDone);
        if (pnDone)
            *pnDone = nDone;
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }

    ImportHooks m_Hooks;
    int m_nPatched = 0;
    static inline std::wstring s_Name;
    static inline LONGLONG s_nFree, s_nTaken;
    static inline int s_nShort;
    static inline DWORD s_nKept;
    static inline bool s_bReportDone, s_bKeepNothing;
    static inline HANDLE s_hFile;
};

// Renames through a handle (SetFileInformationByHandle) of the modules
// where the first one reports failure: refused, done all the same, or
// after removing only the file it was to replace, as where replacing is
// removing and renaming. Later renames go through.
class FailingRename
{
public:
    enum Mode { REFUSED, DONE, OLD_FILE_REMOVED };
    FailingRename(Mode mode, const std::vector<HMODULE> &modules) : m_Hooks(modules)
    {
        s_Mode = mode;
        s_nRenames = 0;
        m_nPatched = m_Hooks.Add("SetFileInformationByHandle", reinterpret_cast<void *>(&Set));
    }
    int Patched() const { return m_nPatched; }
    // The next rename is the first again.
    void Reset() { s_nRenames = 0; }
    // The renames asked for so far.
    static int Renames() { return s_nRenames; }

    // One rename (FileRenameInfo, pInfo) that reports failure as mode says;
    // the installer's seam fails its renames so too.
    static BOOL Fail(Mode mode, HANDLE h, FILE_INFO_BY_HANDLE_CLASS c, LPVOID pInfo, DWORD nSize)
    {
        if (mode == DONE && !Real(&SetFileInformationByHandle, "SetFileInformationByHandle")(h, c, pInfo, nSize))
            return FALSE;
        if (mode == OLD_FILE_REMOVED) {
            auto *pRename = static_cast<FILE_RENAME_INFO *>(pInfo);
            std::wstring to(pRename->FileName, pRename->FileNameLength / sizeof(WCHAR));
            Real(&DeleteFileW, "DeleteFileW")(to.c_str());
        }
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }

private:
    static BOOL WINAPI Set(HANDLE h, FILE_INFO_BY_HANDLE_CLASS c, LPVOID pInfo, DWORD nSize)
    {
        if (c != FileRenameInfo || s_nRenames++ > 0)
            return Real(&SetFileInformationByHandle, "SetFileInformationByHandle")(h, c, pInfo, nSize);
        return Fail(s_Mode, h, c, pInfo, nSize);
    }

    ImportHooks m_Hooks;
    int m_nPatched = 0;
    static inline Mode s_Mode;
    static inline int s_nRenames;
};

// Another program that makes a file at a path while the modules save to
// it: right after their first look at the path (their first open of it
// that makes nothing, OPEN_EXISTING), or right before their first open of
// it that may make a file. It opens the path as "wb" would, so that
// through a link that leads nowhere it makes the file the link names, and
// writes the bytes given.
class FileMadeMeanwhile
{
public:
    enum When { AFTER_FIRST_LOOK, BEFORE_FIRST_MAKING_OPEN };
    FileMadeMeanwhile(const std::string &path, const std::vector<BYTE> &bytes, When when,
                      const std::vector<HMODULE> &modules)
        : m_Hooks(modules)
    {
        s_Path = FullPath(path);
        s_Bytes = bytes;
        s_When = when;
        s_bMade = false;
        m_nPatched = m_Hooks.Add("CreateFileA", reinterpret_cast<void *>(&OpenA));
    }
    int Patched() const { return m_nPatched; }
    // Whether the other program has made its file.
    static bool Made() { return s_bMade; }

private:
    static void Make()
    {
        s_bMade = true;
        HANDLE h = Real(&CreateFileA, "CreateFileA")(s_Path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS,
                                                     FILE_ATTRIBUTE_NORMAL, 0);
        if (h == INVALID_HANDLE_VALUE)
            return;
        DWORD n = 0;
        if (!s_Bytes.empty())
            Real(&WriteFile, "WriteFile")(h, s_Bytes.data(), (DWORD)s_Bytes.size(), &n, 0);
        CloseHandle(h);
    }
    static HANDLE WINAPI OpenA(LPCSTR psz, DWORD dwAccess, DWORD dwShare, LPSECURITY_ATTRIBUTES pSecurity,
                               DWORD dwDisposition, DWORD dwFlags, HANDLE hTemplate)
    {
        const bool bThere = !s_bMade && psz && lstrcmpiA(FullPath(psz).c_str(), s_Path.c_str()) == 0;
        const bool bLook = dwDisposition == OPEN_EXISTING || dwDisposition == TRUNCATE_EXISTING;
        if (bThere && s_When == BEFORE_FIRST_MAKING_OPEN && !bLook)
            Make();
        HANDLE h = Real(&CreateFileA, "CreateFileA")(psz, dwAccess, dwShare, pSecurity, dwDisposition, dwFlags,
                                                     hTemplate);
        if (bThere && s_When == AFTER_FIRST_LOOK && bLook) {
            const DWORD dwError = GetLastError();
            Make();
            SetLastError(dwError);
        }
        return h;
    }

    ImportHooks m_Hooks;
    int m_nPatched = 0;
    static inline std::string s_Path;
    static inline std::vector<BYTE> s_Bytes;
    static inline When s_When;
    static inline bool s_bMade;
};

// Removals by the name of a symbolic link: on Windows they remove the link
// itself and leave the file it leads to, where Wine removes that file and
// keeps the link, and has no call that removes a link. DeleteFile of the
// modules by the link's name leaves both here, which for the file is what
// Windows does, and is counted.
class LinkRemovalByName
{
public:
    LinkRemovalByName(const std::string &link, const std::vector<HMODULE> &modules) : m_Hooks(modules)
    {
        s_Link = std::wstring(link.begin(), link.end());
        s_nRemovals = 0;
        m_nPatched += m_Hooks.Add("DeleteFileA", reinterpret_cast<void *>(&DeleteA));
        m_nPatched += m_Hooks.Add("DeleteFileW", reinterpret_cast<void *>(&DeleteW));
    }
    int Patched() const { return m_nPatched; }
    // The removals that named the link so far.
    static int Removals() { return s_nRemovals; }

private:
    static BOOL WINAPI DeleteW(LPCWSTR psz)
    {
        if (!psz || !SamePath(psz, s_Link))
            return Real(&DeleteFileW, "DeleteFileW")(psz);
        ++s_nRemovals;
        return TRUE;
    }
    static BOOL WINAPI DeleteA(LPCSTR psz)
    {
        if (!psz || !SamePath(Wide(psz), s_Link))
            return Real(&DeleteFileA, "DeleteFileA")(psz);
        ++s_nRemovals;
        return TRUE;
    }

    ImportHooks m_Hooks;
    int m_nPatched = 0;
    static inline std::wstring s_Link;
    static inline int s_nRemovals;
};

#endif
