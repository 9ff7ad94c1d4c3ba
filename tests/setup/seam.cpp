// A seam between setup.exe and some of the system's calls, for the
// installer's tests: a misbehaving disk, and a look inside the installer's
// process. A fake library loads it when QUIMBREL_FAKE_SEAM names it and
// calls SeamAttach, which replaces the installer's own imports of the calls
// below (the seam stays loaded: nothing frees it). A copy is the
// installer's: by CopyFileA, or by writes of its own (WriteFile), so that
// the disk behaves the same however the installer copies. QUIMBREL_SEAM
// says what it does, ';'-separated:
//   disk-free=N   copies share N bytes of free disk; the write or the copy
//                 that reaches the end leaves what fitted and fails with
//                 ERROR_DISK_FULL, as a full disk does;
//   hold-copy=N   once copies have written N bytes, signals the event that
//                 held-event=NAME names and waits for good: the test ends
//                 the process there, in the middle of a copy;
//   delete-keeps  deletes report success and leave the file, as seen on a
//                 read-only mount;
//   rename-fails=refused|done|old-removed
//                 the first rename through a handle (SetFileInformationByHandle)
//                 reports failure: refused, done all the same, or after
//                 removing only the file it was to replace, as where replacing
//                 is removing and renaming; later ones go through;
//   report=FILE   writes the process's ANSI code page and the font of the
//                 form's controls (face name and character set) to FILE,
//                 in UTF-8.
#include <windows.h>

#include <cstring>
#include <string>

#include "../support/fileseams.h"
#include "../support/importslots.h"

namespace {

long long g_llFree = -1; // no limit
long long g_llHoldAt = -1; // no hold
std::wstring g_HeldEvent;
bool g_bDeleteKeeps = false;
bool g_bRenameFails = false;
FailingRename::Mode g_RenameFault = FailingRename::REFUSED;
int g_nRenames = 0;
std::wstring g_Report;

bool Limited()
{
    return g_llFree >= 0 || g_llHoldAt >= 0;
}

// How many of cb bytes a write may put on the disk before it is full or
// the copy is held.
DWORD Admit(DWORD cb)
{
    long long llRoom = cb;
    for (long long llLimit : { g_llFree, g_llHoldAt })
        if (llLimit >= 0 && llLimit < llRoom)
            llRoom = llLimit;
    return static_cast<DWORD>(llRoom);
}

// Counts written bytes; at the hold point the process stops here for good.
void Written(DWORD cb)
{
    if (g_llFree >= 0)
        g_llFree -= cb;
    if (g_llHoldAt < 0 || (g_llHoldAt -= cb) > 0)
        return;
    HANDLE hEvent = OpenEventW(EVENT_MODIFY_STATE, FALSE, g_HeldEvent.c_str());
    if (hEvent)
        SetEvent(hEvent);
    for (;;)
        Sleep(INFINITE);
}

BOOL WINAPI SeamWriteFile(HANDLE hFile, LPCVOID pBuffer, DWORD cb, LPDWORD pcbWritten, LPOVERLAPPED pOverlapped)
{
    if (!Limited())
        return WriteFile(hFile, pBuffer, cb, pcbWritten, pOverlapped);
    DWORD cbAdmitted = Admit(cb), cbDone = 0;
    BOOL bOk = cbAdmitted == 0 || WriteFile(hFile, pBuffer, cbAdmitted, &cbDone, pOverlapped);
    if (pcbWritten)
        *pcbWritten = cbDone;
    Written(cbDone);
    if (bOk && cbDone < cb) {
        SetLastError(ERROR_DISK_FULL);
        bOk = FALSE;
    }
    return bOk;
}

BOOL WINAPI SeamCopyFileA(LPCSTR pszSource, LPCSTR pszTarget, BOOL bFailIfExists)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!Limited() || !GetFileAttributesExA(pszSource, GetFileExInfoStandard, &data))
        return CopyFileA(pszSource, pszTarget, bFailIfExists);
    long long llSize = static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    if (llSize < Admit(0xFFFFFFFFu)) {
        if (!CopyFileA(pszSource, pszTarget, bFailIfExists))
            return FALSE;
        Written(static_cast<DWORD>(llSize));
        return TRUE;
    }
    HANDLE hSource = CreateFileA(pszSource, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hSource == INVALID_HANDLE_VALUE)
        return FALSE;
    HANDLE hTarget = CreateFileA(pszTarget, GENERIC_WRITE, 0, nullptr, bFailIfExists ? CREATE_NEW : CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hTarget == INVALID_HANDLE_VALUE) {
        CloseHandle(hSource);
        return FALSE;
    }
    char buffer[4096];
    DWORD cbRead, cbWritten;
    BOOL bOk = TRUE;
    while (bOk && ReadFile(hSource, buffer, sizeof buffer, &cbRead, nullptr) && cbRead > 0)
        bOk = SeamWriteFile(hTarget, buffer, cbRead, &cbWritten, nullptr);
    CloseHandle(hTarget);
    CloseHandle(hSource);
    return bOk;
}

BOOL WINAPI SeamDeleteFileA(LPCSTR pszPath)
{
    if (!g_bDeleteKeeps)
        return DeleteFileA(pszPath);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI SeamSetFileInformationByHandle(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID pInfo, DWORD cb)
{
    if (infoClass != FileRenameInfo || !g_bRenameFails || g_nRenames++ > 0)
        return SetFileInformationByHandle(hFile, infoClass, pInfo, cb);
    return FailingRename::Fail(g_RenameFault, hFile, infoClass, pInfo, cb);
}

// The fault a rename-fails setting names; false for none known.
bool RenameFault(const std::wstring &name, FailingRename::Mode *pMode)
{
    static const struct
    {
        const wchar_t *name;
        FailingRename::Mode mode;
    } kFaults[] = { { L"refused", FailingRename::REFUSED },
                    { L"done", FailingRename::DONE },
                    { L"old-removed", FailingRename::OLD_FILE_REMOVED } };
    for (const auto &fault : kFaults)
        if (name == fault.name) {
            *pMode = fault.mode;
            return true;
        }
    return false;
}

// Points the module's import of pszName, from any library, at pfn.
void Replace(HMODULE hModule, const char *pszName, const void *pfn)
{
    ForEachImportSlot(hModule, [&](const char *, const char *pszImport, ULONG_PTR *pSlot) {
        if (pszImport && std::strcmp(pszImport, pszName) == 0)
            WriteImportSlot(pSlot, reinterpret_cast<ULONG_PTR>(pfn));
    });
}

void ReadBehaviour()
{
    wchar_t sz[1024];
    DWORD cch = GetEnvironmentVariableW(L"QUIMBREL_SEAM", sz, 1024);
    if (cch == 0 || cch >= 1024)
        return;
    std::wstring settings(sz, cch);
    for (size_t pos = 0; pos <= settings.size();) {
        size_t end = settings.find(L';', pos);
        if (end == std::wstring::npos)
            end = settings.size();
        std::wstring item = settings.substr(pos, end - pos);
        if (item.compare(0, 10, L"disk-free=") == 0)
            g_llFree = _wtoi64(item.c_str() + 10);
        else if (item.compare(0, 10, L"hold-copy=") == 0)
            g_llHoldAt = _wtoi64(item.c_str() + 10);
        else if (item.compare(0, 11, L"held-event=") == 0)
            g_HeldEvent = item.substr(11);
        else if (item == L"delete-keeps")
            g_bDeleteKeeps = true;
        else if (item.compare(0, 13, L"rename-fails=") == 0)
            g_bRenameFails = RenameFault(item.substr(13), &g_RenameFault);
        else if (item.compare(0, 7, L"report=") == 0)
            g_Report = item.substr(7);
        pos = end + 1;
    }
}

std::string Utf8(const wchar_t *psz)
{
    int cb = WideCharToMultiByte(CP_UTF8, 0, psz, -1, nullptr, 0, nullptr, nullptr);
    std::string text(cb > 0 ? cb : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, psz, -1, &text[0], cb, nullptr, nullptr);
    text.resize(std::strlen(text.c_str()));
    return text;
}

BOOL CALLBACK FindForm(HWND hWnd, LPARAM lParam)
{
    DWORD dwProcess = 0;
    wchar_t szClass[16];
    GetWindowThreadProcessId(hWnd, &dwProcess);
    if (dwProcess != GetCurrentProcessId() || !GetClassNameW(hWnd, szClass, 16) || lstrcmpW(szClass, L"TForm1") != 0)
        return TRUE;
    *reinterpret_cast<HWND *>(lParam) = hWnd;
    return FALSE;
}

// A font belongs to its process: only here can it be read back.
void WriteReport()
{
    HWND hForm = nullptr;
    EnumWindows(&FindForm, reinterpret_cast<LPARAM>(&hForm));
    HWND hControl = hForm ? GetWindow(hForm, GW_CHILD) : nullptr;
    HFONT hFont = hControl ? reinterpret_cast<HFONT>(SendMessageW(hControl, WM_GETFONT, 0, 0)) : nullptr;
    LOGFONTW lf = {};
    std::string report = "acp " + std::to_string(GetACP()) + "\n";
    if (hFont && GetObjectW(hFont, sizeof lf, &lf) == sizeof lf)
        report += "face " + Utf8(lf.lfFaceName) + "\ncharset " + std::to_string(lf.lfCharSet) + "\n";
    HANDLE hFile = CreateFileW(g_Report.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return;
    DWORD cb;
    WriteFile(hFile, report.data(), static_cast<DWORD>(report.size()), &cb, nullptr);
    CloseHandle(hFile);
}

} // namespace

extern "C" __declspec(dllexport) void SeamAttach()
{
    static bool s_bReplaced = false;
    if (!s_bReplaced) {
        s_bReplaced = true;
        ReadBehaviour();
        HMODULE hExe = GetModuleHandleW(nullptr);
        Replace(hExe, "CopyFileA", reinterpret_cast<const void *>(&SeamCopyFileA));
        Replace(hExe, "WriteFile", reinterpret_cast<const void *>(&SeamWriteFile));
        Replace(hExe, "DeleteFileA", reinterpret_cast<const void *>(&SeamDeleteFileA));
        Replace(hExe, "SetFileInformationByHandle", reinterpret_cast<const void *>(&SeamSetFileInformationByHandle));
    }
    if (!g_Report.empty())
        WriteReport();
}
