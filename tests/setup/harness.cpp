/*
 * Test helpers that drive a setup program as a separate process and inspect what it leaves behind:
 * files in directories, the class's InprocServer32 registry value, and the windows the process
 * shows. SetupRun starts the process and owns its handles. WaitForm and WaitBox poll for the main
 * form or a visible dialog box, and WaitBox reads the box's text, caption, buttons, owner and
 * icon. Answer clicks a button, and WaitExit waits for the process to end while recording and
 * dismissing any box that appears. kTimeoutMs bounds every wait, and a process that outlives one
 * is terminated.
 */
#include "harness.h"

#include <algorithm>
#include <cstdlib>

namespace harness {

namespace {

// ClearRegistration deletes this whole class key; kServerKey is its InprocServer32 subkey, whose
// default value holds the registered path.
const wchar_t kClassKey[] = L"CLSID\\{2E8B4F61-C7D3-4A95-B06E-93F1D5A2C870}";
const wchar_t kServerKey[] = L"CLSID\\{2E8B4F61-C7D3-4A95-B06E-93F1D5A2C870}\\InprocServer32";
// The text control of a message box.
const int kBoxTextId = 0xFFFF;
// WaitBox looks up the box's icon control by this id.
const int kBoxIconId = 0x0440;

// Filled in by FindProcessWindow for MatchWindow; hFound stays null when no window matches.
struct WindowSearch
{
    DWORD dwProcess;
    const wchar_t *pszClass;
    bool bVisibleOnly;
    HWND hFound;
};

// Returning FALSE stops EnumWindows at the first match. The class name must match exactly
// (lstrcmpW is case-sensitive), and with bVisibleOnly a hidden window is skipped.
BOOL CALLBACK MatchWindow(HWND hWnd, LPARAM lParam)
{
    WindowSearch *pSearch = reinterpret_cast<WindowSearch *>(lParam);
    DWORD dwProcess = 0;
    GetWindowThreadProcessId(hWnd, &dwProcess);
    wchar_t szClass[64];
    if (dwProcess != pSearch->dwProcess || !GetClassNameW(hWnd, szClass, 64) ||
        lstrcmpW(szClass, pSearch->pszClass) != 0 || (pSearch->bVisibleOnly && !IsWindowVisible(hWnd)))
        return TRUE;
    pSearch->hFound = hWnd;
    return FALSE;
}

// Only top-level windows are enumerated; the first match in enumeration order is returned, or
// null.
HWND FindProcessWindow(DWORD dwProcess, const wchar_t *pszClass, bool bVisibleOnly)
{
    WindowSearch search = { dwProcess, pszClass, bVisibleOnly, nullptr };
    EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

struct ControlSearch
{
    int nId;
    HWND hFound;
};

// EnumChildWindows visits descendants at every depth, so this finds the first control with the id,
// not only direct children.
BOOL CALLBACK MatchControl(HWND hWnd, LPARAM lParam)
{
    ControlSearch *pSearch = reinterpret_cast<ControlSearch *>(lParam);
    if (GetDlgCtrlID(hWnd) != pSearch->nId)
        return TRUE;
    pSearch->hFound = hWnd;
    return FALSE;
}

// 32-bit rows, top-down.
HBITMAP CreatePixels(HDC hdc, int width, int height, void **ppBits)
{
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    return CreateDIBSection(hdc, &bmi, DIB_RGB_COLORS, ppBits, nullptr, 0);
}

// Share of the icon's opaque pixels that the screen shows otherwise. The
// icon is drawn on black and on white: where both agree it is opaque.
double IconMismatch(HICON hIcon, const std::vector<DWORD> &shot, int width, int height)
{
    // The icon is scaled to the capture's size. A pass whose bitmap cannot be created leaves its
    // vector empty, and the size check below then returns 1.0. A pixel differs when any colour
    // channel of the black rendering is more than 8 away from the shot; for example, 3 differing
    // pixels out of 100 opaque ones give 0.03, which IdentifyIcon accepts as under 0.05. An icon
    // with no opaque pixels also gives 1.0.
    HDC hdc = CreateCompatibleDC(nullptr);
    std::vector<DWORD> drawn[2];
    for (int pass = 0; pass < 2; ++pass) {
        void *pBits = nullptr;
        HBITMAP hBitmap = CreatePixels(hdc, width, height, &pBits);
        if (!hBitmap)
            continue;
        HGDIOBJ hOld = SelectObject(hdc, hBitmap);
        RECT rc = { 0, 0, width, height };
        FillRect(hdc, &rc, static_cast<HBRUSH>(GetStockObject(pass ? WHITE_BRUSH : BLACK_BRUSH)));
        DrawIconEx(hdc, 0, 0, hIcon, width, height, 0, nullptr, DI_NORMAL);
        GdiFlush();
        const DWORD *p = static_cast<const DWORD *>(pBits);
        // Rows of 32-bit pixels have no padding, so width * height DWORDs cover the whole bitmap.
        drawn[pass].assign(p, p + width * height);
        SelectObject(hdc, hOld);
        DeleteObject(hBitmap);
    }
    DeleteDC(hdc);
    if (drawn[0].size() != shot.size() || drawn[1].size() != shot.size())
        return 1.0;
    int nOpaque = 0, nDiffer = 0;
    for (size_t i = 0; i < shot.size(); ++i) {
        if ((drawn[0][i] & 0xFFFFFF) != (drawn[1][i] & 0xFFFFFF))
            continue;
        ++nOpaque;
        for (int shift = 0; shift < 24; shift += 8) {
            int a = (drawn[0][i] >> shift) & 0xFF, b = (shot[i] >> shift) & 0xFF;
            if (std::abs(a - b) > 8) {
                ++nDiffer;
                break;
            }
        }
    }
    return nOpaque ? static_cast<double>(nDiffer) / nOpaque : 1.0;
}

// Which of the system's message box icons the box shows, read from the
// screen; the box may still be painting, so this tries for a while.
BoxIcon IdentifyIcon(HWND hIconControl)
{
    // No icon set on the control means the box shows none. Otherwise kKinds is tried in order and
    // the first icon under the threshold wins.
    if (!hIconControl || !SendMessageW(hIconControl, STM_GETICON, 0, 0))
        return BoxIcon::None;
    const struct
    {
        LPCSTR id;
        BoxIcon icon;
    } kKinds[] = {
        { IDI_HAND, BoxIcon::Error },
        { IDI_QUESTION, BoxIcon::Question },
        { IDI_EXCLAMATION, BoxIcon::Warning },
        { IDI_ASTERISK, BoxIcon::Information },
    };
    // Sleep sits in the loop's increment, so a failed capture also waits 20 ms before retrying;
    // Unknown follows only after kTimeoutMs.
    for (DWORD dwStart = GetTickCount(); GetTickCount() - dwStart < kTimeoutMs; Sleep(20)) {
        std::vector<DWORD> shot;
        int width, height;
        if (!CaptureWindow(hIconControl, &shot, &width, &height))
            continue;
        for (const auto &kind : kKinds)
            if (IconMismatch(LoadIconA(nullptr, kind.id), shot, width, height) < 0.05)
                return kind.icon;
    }
    return BoxIcon::Unknown;
}

} // namespace

std::wstring Widen(const std::string &text)
{
    // With a length of -1 the count includes the terminator. If the conversion fails, cch is 0,
    // the second call writes nothing, and the result is empty.
    int cch = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(cch > 0 ? cch : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], cch);
    // Drops the terminator along with anything after it.
    wide.resize(lstrlenW(wide.c_str()));
    return wide;
}

std::string Narrow(const std::wstring &text, UINT uCodePage)
{
    // Same scheme as Widen, in the code page the caller chooses.
    int cb = WideCharToMultiByte(uCodePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(cb > 0 ? cb : 1, '\0');
    WideCharToMultiByte(uCodePage, 0, text.c_str(), -1, &narrow[0], cb, nullptr, nullptr);
    narrow.resize(lstrlenA(narrow.c_str()));
    return narrow;
}

std::wstring BinDir()
{
    wchar_t sz[MAX_PATH];
    DWORD cch = GetModuleFileNameW(nullptr, sz, MAX_PATH);
    std::wstring path(sz, cch);
    // The directory of the running executable, without a trailing backslash.
    return path.substr(0, path.rfind(L'\\'));
}

std::wstring SystemDir()
{
    wchar_t sz[MAX_PATH];
    UINT cch = GetSystemDirectoryW(sz, MAX_PATH);
    return std::wstring(sz, cch);
}

std::wstring Join(const std::wstring &dir, const std::wstring &name)
{
    return dir + L"\\" + name;
}

bool FileExists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> FileNames(const std::wstring &dir)
{
    // Lists plain files only, skipping subdirectories, and sorts them so listings compare in a
    // fixed order. A missing directory gives an empty list.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW(Join(dir, L"*").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(fd.cFileName);
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
    std::sort(names.begin(), names.end());
    return names;
}

void ResetDirectory(const std::wstring &path)
{
    // Fails harmlessly when the directory already exists. Subdirectories and their contents are
    // left in place.
    CreateDirectoryW(path.c_str(), nullptr);
    for (const std::wstring &name : FileNames(path))
        DeleteFileW(Join(path, name).c_str());
}

bool RegisteredPath(std::wstring *pPath)
{
    HKEY hKey;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kServerKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    wchar_t sz[1024] = {};
    // One character is held back and sz starts zeroed, so the value is terminated even when the
    // stored string has no terminator.
    DWORD cb = sizeof sz - sizeof(wchar_t);
    LONG lResult = RegQueryValueExW(hKey, nullptr, nullptr, nullptr, reinterpret_cast<BYTE *>(sz), &cb);
    RegCloseKey(hKey);
    if (lResult != ERROR_SUCCESS)
        return false;
    *pPath = sz;
    return true;
}

void SetRegisteredPath(const std::wstring &path)
{
    HKEY hKey;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, kServerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr))
        return;
    // The byte count includes the terminator. A key that cannot be opened or created leaves the
    // registry unchanged and reports nothing.
    RegSetValueExW(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()),
                   static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(hKey);
}

void ClearRegistration()
{
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKey);
}

const char *ButtonsName(Buttons b)
{
    switch (b) {
    case Buttons::Ok:
        return "OK";
    case Buttons::YesNo:
        return "Yes/No";
    default:
        return "other";
    }
}

const char *IconName(BoxIcon i)
{
    switch (i) {
    case BoxIcon::None:
        return "none";
    case BoxIcon::Error:
        return "error";
    case BoxIcon::Question:
        return "question";
    case BoxIcon::Warning:
        return "warning";
    case BoxIcon::Information:
        return "information";
    default:
        return "unknown";
    }
}

HWND FindControl(HWND hForm, int nId)
{
    ControlSearch search = { nId, nullptr };
    EnumChildWindows(hForm, &MatchControl, reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

std::wstring WindowText(HWND hWnd)
{
    wchar_t sz[1024] = {};
    GetWindowTextW(hWnd, sz, 1024);
    return sz;
}

HWND FocusOf(HWND hForm)
{
    GUITHREADINFO gti = {};
    gti.cbSize = sizeof gti;
    // Focus is read from the form's GUI thread, so the focused window may be a box or another
    // window of that thread rather than a control of the form.
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(hForm, nullptr), &gti))
        return nullptr;
    return gti.hwndFocus;
}

std::wstring FocusedText(HWND hForm)
{
    HWND hFocus = FocusOf(hForm);
    return hFocus ? WindowText(hFocus) : L"(none)";
}

void PressKey(WORD vk)
{
    INPUT inputs[2] = {};
    for (INPUT &input : inputs) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    // A key down and then a key up, both going to whichever window has the keyboard focus.
    SendInput(2, inputs, sizeof inputs[0]);
}

// An empty path holds nothing. While the handle is open, dwShare limits what other processes may
// do with the file.
HeldFile::HeldFile(const std::wstring &path, DWORD dwShare)
    : m_hFile(path.empty() ? INVALID_HANDLE_VALUE
                           : CreateFileW(path.c_str(), GENERIC_READ, dwShare, nullptr, OPEN_EXISTING, 0, nullptr))
{
}

HeldFile::~HeldFile()
{
    if (Held())
        CloseHandle(m_hFile);
}

bool CaptureWindow(HWND hWnd, std::vector<DWORD> *pPixels, int *pWidth, int *pHeight)
{
    RECT rc;
    // Copies what the screen shows inside the window's rectangle, including anything that overlaps
    // it.
    if (!GetWindowRect(hWnd, &rc) || rc.right <= rc.left || rc.bottom <= rc.top)
        return false;
    int width = rc.right - rc.left, height = rc.bottom - rc.top;
    HDC hScreen = GetDC(nullptr);
    HDC hdc = CreateCompatibleDC(hScreen);
    void *pBits = nullptr;
    HBITMAP hBitmap = CreatePixels(hdc, width, height, &pBits);
    bool bOk = false;
    if (hBitmap) {
        HGDIOBJ hOld = SelectObject(hdc, hBitmap);
        bOk = BitBlt(hdc, 0, 0, width, height, hScreen, rc.left, rc.top, SRCCOPY) != FALSE;
        GdiFlush();
        const DWORD *p = static_cast<const DWORD *>(pBits);
        pPixels->assign(p, p + width * height);
        SelectObject(hdc, hOld);
        DeleteObject(hBitmap);
    }
    DeleteDC(hdc);
    ReleaseDC(nullptr, hScreen);
    *pWidth = width;
    *pHeight = height;
    return bOk;
}

bool SaveBitmap(const std::wstring &path, const std::vector<DWORD> &pixels, int width, int height)
{
    BITMAPFILEHEADER bfh = {};
    BITMAPINFOHEADER bih = {};
    bih.biSize = sizeof bih;
    bih.biWidth = width;
    // The pixels are top-down in memory, so the loop below writes them last row first to match.
    bih.biHeight = height; // rows bottom-up
    bih.biPlanes = 1;
    bih.biBitCount = 32;
    DWORD cbPixels = static_cast<DWORD>(pixels.size() * 4);
    // The BMP file signature.
    bfh.bfType = 0x4D42;
    bfh.bfOffBits = sizeof bfh + sizeof bih;
    bfh.bfSize = bfh.bfOffBits + cbPixels;
    std::string bytes(reinterpret_cast<const char *>(&bfh), sizeof bfh);
    bytes.append(reinterpret_cast<const char *>(&bih), sizeof bih);
    // The screen gives no alpha: the file says opaque.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            DWORD pixel = pixels[static_cast<size_t>(y) * width + x] | 0xFF000000u;
            bytes.append(reinterpret_cast<const char *>(&pixel), 4);
        }
    }
    return PutFileBytes(path, bytes);
}

SetupRun::SetupRun(const std::wstring &exe, const std::wstring &arguments, const std::wstring &directory)
{
    // The executable is quoted so that paths with spaces survive. The buffer is passed writable
    // because CreateProcessW may modify it.
    std::wstring line = L"\"" + exe + L"\"";
    if (!arguments.empty())
        line += L" " + arguments;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    if (!CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(), &si, &m_pi))
        m_pi = PROCESS_INFORMATION();
}

SetupRun::~SetupRun()
{
    if (!m_pi.hProcess)
        return;
    // A process still running when the run ends is terminated before its handles close.
    if (Running())
        Kill();
    CloseHandle(m_pi.hThread);
    CloseHandle(m_pi.hProcess);
}

bool SetupRun::Running() const
{
    return m_pi.hProcess && WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT;
}

HWND SetupRun::Form() const
{
    // Finds the form even while it is hidden; WaitForm is what requires it to be visible.
    return FindProcessWindow(m_pi.dwProcessId, L"TForm1", false);
}

HWND SetupRun::VisibleBox() const
{
    // Any visible standard dialog of the process, not only message boxes.
    return FindProcessWindow(m_pi.dwProcessId, L"#32770", true);
}

HWND SetupRun::WaitForm()
{
    // Gives up early once the process has exited.
    for (DWORD dwStart = GetTickCount(); GetTickCount() - dwStart < kTimeoutMs && Running(); Sleep(10)) {
        HWND hForm = Form();
        if (hForm && IsWindowVisible(hForm))
            return hForm;
    }
    return nullptr;
}

bool SetupRun::WaitBox(MessageBoxInfo *pBox)
{
    HWND hBox = nullptr;
    for (DWORD dwStart = GetTickCount(); !hBox && GetTickCount() - dwStart < kTimeoutMs && Running(); Sleep(10))
        hBox = VisibleBox();
    if (!hBox)
        return false;
    pBox->hWnd = hBox;
    pBox->text = WindowText(GetDlgItem(hBox, kBoxTextId));
    pBox->caption = WindowText(hBox);
    // A set of buttons that is neither exactly OK nor exactly Yes plus No counts as Other.
    bool bOk = GetDlgItem(hBox, IDOK), bYes = GetDlgItem(hBox, IDYES), bNo = GetDlgItem(hBox, IDNO),
         bCancel = GetDlgItem(hBox, IDCANCEL);
    if (bOk && !bYes && !bNo && !bCancel)
        pBox->buttons = Buttons::Ok;
    else if (bYes && bNo && !bOk && !bCancel)
        pBox->buttons = Buttons::YesNo;
    else
        pBox->buttons = Buttons::Other;
    pBox->icon = IdentifyIcon(GetDlgItem(hBox, kBoxIconId));
    // The owner shows which window, if any, the box was shown for.
    pBox->hOwner = GetWindow(hBox, GW_OWNER);
    return true;
}

bool SetupRun::Answer(const MessageBoxInfo &box, int nButton)
{
    HWND hButton = GetDlgItem(box.hWnd, nButton);
    if (!hButton)
        return false;
    // The click is posted as the button's notification, so it needs no focus or keyboard input.
    // Success means the box window was destroyed within the timeout.
    PostMessageW(box.hWnd, WM_COMMAND, MAKEWPARAM(nButton, BN_CLICKED), reinterpret_cast<LPARAM>(hButton));
    for (DWORD dwStart = GetTickCount(); GetTickCount() - dwStart < kTimeoutMs; Sleep(10))
        if (!IsWindow(box.hWnd))
            return true;
    return false;
}

bool SetupRun::WaitExit(std::vector<std::wstring> *pUnexpected)
{
    for (DWORD dwStart = GetTickCount(); GetTickCount() - dwStart < kTimeoutMs;) {
        if (WaitForSingleObject(m_pi.hProcess, 20) == WAIT_OBJECT_0)
            return true;
        MessageBoxInfo box;
        // Each unexpected box is recorded as "caption: text" and dismissed by trying OK, No and
        // Cancel in that order, stopping at the first that closes it.
        if (VisibleBox() && WaitBox(&box)) {
            pUnexpected->push_back(box.caption + L": " + box.text);
            for (int nButton : { IDOK, IDNO, IDCANCEL })
                if (Answer(box, nButton))
                    break;
        }
    }
    // On timeout the process is terminated and the call reports failure.
    Kill();
    return false;
}

bool SetupRun::Kill()
{
    TerminateProcess(m_pi.hProcess, 1);
    // Exit code 1; true only when the process has ended within the timeout.
    return WaitForSingleObject(m_pi.hProcess, kTimeoutMs) == WAIT_OBJECT_0;
}

} // namespace harness
