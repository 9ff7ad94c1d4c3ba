// The texts of this file are written in UTF-8 and compiled to code page 932
// (Shift-JIS). They reach the system through the wide calls, converted from
// that code page, so that they read the same whatever the process's ANSI
// code page; texts that the system gave through ANSI calls (paths, numbers)
// are converted from that one.
#include "mainform.h"

#include <shlobj.h>
#include <cstring>
#include <vector>

#include "controlids.h"
// The library's own scratch-file steps, compiled in: the installer does
// not load the library it installs.
#include "../dll/scratchfile.h"
#include "sysutil.h"

TForm1 *Form1;

namespace {

const char kRetailFile[] = "QUIMBREL.DLL";
const char kDebugFile[] = "QUIMBRELD.DLL";
const char kVersionExport[] = "QUIMBRELGetVersion";
const char kRetailKind[] = "リテール版";
const char kDebugKind[] = "デバッグ版";
const char kServerKey[] = "CLSID\\{2E8B4F61-C7D3-4A95-B06E-93F1D5A2C870}\\InprocServer32";
const char kUnknown[] = "---";

const char kFileNotFound[] = "ファイルが見つかりません";
const char kNoVersionExport[] = "バージョン取得関数が見つかりませんでした";
const char kOlderThanInstalled[] = "システムにインストールされているQUIMBRELよりバージョンが古いですがインストールしますか？";
const char kCopyFailed[] = "ファイルのコピーに失敗しました";
const char kDeleteFailed[] = "ファイルの削除に失敗しました";
const char kNoRegisterExport[] = "サーバー登録関数が見つかりませんでした";
const char kInstallFailed[] = "インストールに失敗しました";
const char kInstalled[] = "インストール完了";
const char kConfirmUninstall[] = "アンインストールしますか？";
const char kNoUnregisterExport[] = "サーバー登録解除関数が見つかりませんでした";
const char kUninstallFailed[] = "アンインストールに失敗しました";
const char kUninstalled[] = "アンインストール完了";

struct Shortcut
{
    const char *pszName;
    const char *pszDescription;
    const char *pszArguments;
    int nIcon; // 0 the "MAINICON" group, 1 the group 101
};

const Shortcut kShortcuts[] = {
    { "Install Retail QUIMBREL", "リテール版のQUIMBRELをインストールします", "/retail", 0 },
    { "Install Debug QUIMBREL", "デバッグ版のQUIMBRELをインストールします", "/debug", 0 },
    { "Uninstall QUIMBREL", "QUIMBRELをアンインストールします", "/u", 1 },
};

const UINT kTextCodePage = 932;

// A text of this file, for the wide calls.
std::wstring Text(const char *pszText)
{
    return ToWide(pszText, kTextCodePage);
}

// A text that an ANSI call of the system gave, for the wide calls.
std::wstring Ansi(const std::string &text)
{
    return ToWide(text, CP_ACP);
}

// Versions are hundredths: 100 is 1.00.
const int kVersionDecimals = 2;
const int kVersionPrecision = 7;

typedef LONG(WINAPI *VersionFn)();
typedef HRESULT(WINAPI *ServerFn)();

std::string SystemDirectory()
{
    char sz[MAX_PATH];
    UINT cch = GetSystemDirectoryA(sz, MAX_PATH);
    return cch > 0 && cch < MAX_PATH ? std::string(sz, cch) : std::string();
}

bool FileExists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whether a file that was to be deleted is still there, by what the disk
// shows rather than what the delete answered. A delete that succeeded while
// another program holds the file with delete sharing is pending: the file
// goes when that handle is closed. Some systems still list it until then;
// that it cannot be opened exclusively tells it from a file that stays.
bool FileRemains(const std::string &path, bool bDeleted)
{
    if (!FileExists(path))
        return false;
    if (!bDeleted)
        return true;
    HANDLE hFile = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return GetLastError() != ERROR_SHARING_VIOLATION;
    CloseHandle(hFile);
    return true;
}

// A file that the system removes when its handle closes, however the
// program ends: killed in the middle of a copy, it leaves nothing behind.
class ScratchFile
{
public:
    ScratchFile() = default;
    ~ScratchFile()
    {
        if (m_hFile == INVALID_HANDLE_VALUE)
            return;
        CloseHandle(m_hFile);
        if (m_bUnmarked)
            DeleteFileA(m_path.c_str());
    }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    // A new file "qbsXXXX.tmp" in directory, which ends in a backslash.
    bool Create(const std::string &directory)
    {
        const unsigned nStart = GetTickCount() ^ (GetCurrentProcessId() << 8);
        for (unsigned i = 0; i < 0xFFFF; ++i) {
            // A number other than 0 only makes the name: the file is ours
            // to create.
            char szPath[MAX_PATH];
            if (!GetTempFileNameA(directory.c_str(), "qbs", (nStart + i) % 0xFFFF + 1, szPath))
                return false;
            bool bTaken;
            HANDLE hFile = scratch::CreateScratch(szPath, GENERIC_WRITE, &bTaken);
            if (hFile != INVALID_HANDLE_VALUE) {
                m_hFile = hFile;
                m_path = szPath;
                return true;
            }
            if (!bTaken)
                return false;
        }
        return false;
    }

    HANDLE Handle() const { return m_hFile; }

    // Renames the file over target through its own handle. After a rename
    // that reports failure the file may stand at target all the same: it is
    // marked to go again only while it is still at its own name, so that
    // closing it never removes what was installed.
    bool RenameOver(const std::string &target)
    {
        if (scratch::RenameOver(m_hFile, target.c_str(), true))
            return true;
        m_bUnmarked = !scratch::MarkAgain(m_hFile, m_path.c_str());
        return false;
    }

private:
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    std::string m_path;
    // Closing the handle does not remove the file: after a failed rename
    // the mark could not be set back, so it goes by name.
    bool m_bUnmarked = false;
};

// Writes the whole of one file to another, with the source's time of last
// writing, as a copy keeps it.
bool CopyContents(const char *pszSource, HANDLE hTarget)
{
    HANDLE hSource = CreateFileA(pszSource, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (hSource == INVALID_HANDLE_VALUE)
        return false;
    std::vector<char> buffer(1 << 16);
    bool bDone = false;
    for (;;) {
        DWORD cbRead = 0, cbWritten = 0;
        if (!ReadFile(hSource, buffer.data(), static_cast<DWORD>(buffer.size()), &cbRead, nullptr))
            break;
        if (cbRead == 0) {
            bDone = true;
            break;
        }
        if (!WriteFile(hTarget, buffer.data(), cbRead, &cbWritten, nullptr) || cbWritten != cbRead)
            break;
    }
    FILETIME ftWrite;
    // A file whose time could not be kept is whole all the same.
    if (bDone && GetFileTime(hSource, nullptr, nullptr, &ftWrite))
        SetFileTime(hTarget, nullptr, nullptr, &ftWrite);
    CloseHandle(hSource);
    return bDone;
}

// Copies source to a scratch file of our own beside target and renames it
// over target only once it is whole: a copy that fails (a full disk), a
// target that cannot be replaced (a library another program holds) or a
// program ended half way leaves target as it was, and no scratch file stays.
bool ReplaceWithCopy(const char *pszSource, const std::string &target)
{
    size_t slash = LastDelimiter("\\", target);
    ScratchFile scratch;
    return slash != std::string::npos && scratch.Create(target.substr(0, slash + 1)) &&
           CopyContents(pszSource, scratch.Handle()) && scratch.RenameOver(target);
}

} // namespace

TForm1::TForm1()
    : TForm("TForm1"),
      GroupBox1(this, "GroupBox1", IDC_GROUPBOX1, { 8, 5, 424, 94 }, 0),
      StxtVerTtitle(&GroupBox1, "StxtVerTtitle", IDC_STXTVERTTITLE, { 10, 18, 80, 17 }, 0),
      StxtRuntimeTitle(&GroupBox1, "StxtRuntimeTitle", IDC_STXTRUNTIMETITLE, { 10, 42, 80, 17 }, 1),
      StxtServerTitle(&GroupBox1, "StxtServerTitle", IDC_STXTSERVERTITLE, { 10, 67, 80, 17 }, 2),
      StxtServerInfo(&GroupBox1, "StxtServerInfo", IDC_STXTSERVERINFO, { 97, 67, 316, 16 }, 3),
      StxtVerInfo(&GroupBox1, "StxtVerInfo", IDC_STXTVERINFO, { 97, 18, 305, 16 }, 4),
      StxtRuntimeInfo(&GroupBox1, "StxtRuntimeInfo", IDC_STXTRUNTIMEINFO, { 97, 42, 305, 16 }, 5),
      GroupBox2(this, "GroupBox2", IDC_GROUPBOX2, { 8, 105, 424, 212 }, 1),
      RdoRetail(&GroupBox2, "RdoRetail", IDC_RDORETAIL, { 15, 18, 125, 23 }, 0),
      RdoDebug(&GroupBox2, "RdoDebug", IDC_RDODEBUG, { 14, 84, 141, 36 }, 1),
      StxtRetailCom(&GroupBox2, "StxtRetailCom", IDC_STXTRETAILCOM, { 33, 45, 358, 35 }, 2),
      StxtDebugCom(&GroupBox2, "StxtDebugCom", IDC_STXTDEBUGCOM, { 33, 119, 358, 35 }, 3),
      BtnInstall(&GroupBox2, "BtnInstall", IDC_BTNINSTALL, { 33, 170, 358, 25 }, 4),
      BtnUninstall(this, "BtnUninstall", IDC_BTNUNINSTALL, { 9, 331, 115, 26 }, 2),
      BtnCancel(this, "BtnCancel", IDC_BTNCANCEL, { 316, 331, 115, 26 }, 3)
{
    SetClientSize(440, 369);
    BorderStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    DesktopCenter = true;
    Color = COLOR_BTNFACE;
    Font = { Text("ＭＳ Ｐゴシック"), -12, SHIFTJIS_CHARSET };
    PixelsPerInch = 96;
    SetCaption(Text("QUIMBREL セットアップ"));
    OnCreate = [this](TControl *Sender) { FormCreate(Sender); };

    GroupBox1.SetCaption(Text("QUIMBREL 情報"));
    StxtVerTtitle.Alignment = taRightJustify;
    StxtVerTtitle.SetCaption(Text("バージョン："));
    StxtRuntimeTitle.Alignment = taRightJustify;
    StxtRuntimeTitle.SetCaption(Text("ランタイム："));
    StxtServerTitle.Alignment = taRightJustify;
    StxtServerTitle.SetCaption(Text("DLLパス："));
    StxtServerInfo.SetCaption(Text(kUnknown));
    StxtVerInfo.SetCaption(Text(kUnknown));
    StxtRuntimeInfo.SetCaption(Text(kUnknown));

    GroupBox2.SetCaption(Text("QUIMBREL ランタイム インストール"));
    RdoRetail.SetCaption(Text(kRetailKind));
    RdoDebug.SetCaption(Text(kDebugKind));
    RdoDebug.SetChecked(true);
    StxtRetailCom.BorderStyle = sbsSunken;
    StxtDebugCom.BorderStyle = sbsSunken;
    BtnInstall.SetCaption(Text("インストール"));
    BtnInstall.OnClick = [this](TControl *Sender) { BtnInstallClick(Sender); };

    BtnUninstall.SetCaption(Text("アンインストール"));
    BtnUninstall.SetEnabled(false);
    BtnUninstall.OnClick = [this](TControl *Sender) { BtnUninstallClick(Sender); };
    BtnCancel.SetCaption(Text("キャンセル"));
    BtnCancel.OnClick = [this](TControl *Sender) { BtnCancelClick(Sender); };
}

int TForm1::ShowBox(const std::wstring &text, const std::wstring &caption, UINT uType)
{
    return MessageBoxW(Handle(), text.c_str(), caption.c_str(), uType);
}

// Loads a library by path or name and binds one export. A failure shows its
// text (none for a library that does not load when pszNoFile is null) with
// the path as caption, and leaves nothing loaded.
template <class F>
HMODULE TForm1::LoadExport(const std::string &path, const char *pszExport, F *ppfn, const char *pszNoFile,
                           const char *pszNoExport)
{
    HMODULE hModule = LoadLibraryA(path.c_str());
    if (!hModule) {
        if (pszNoFile)
            ShowBox(Text(pszNoFile), Ansi(path), MB_ICONERROR);
        return nullptr;
    }
    *ppfn = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(hModule, pszExport)));
    if (!*ppfn) {
        ShowBox(Text(pszNoExport), Ansi(path), MB_ICONERROR);
        FreeLibrary(hModule);
        return nullptr;
    }
    return hModule;
}

void TForm1::FormCreate(TControl *)
{
    StxtRetailCom.SetCaption(Text("デバッグ支援機能がない分動作は高速です。\r\n一般ユーザー向けです。"));
    StxtDebugCom.SetCaption(Text("デバッグ支援機能がある分動作は低速です。\r\n"
                                 "アプリケーション開発時はこちらの使用を推奨します。"));
    RefreshRuntimeInfo();
    if (ParamCount() == 0) {
        Application.ShowMainForm = true;
        CreateShortcuts();
        return;
    }
    // The program's own path is part of the line.
    std::string line = AnsiLowerCase(CmdLine());
    auto has = [&line](const char *pszSwitch) { return line.find(pszSwitch) != std::string::npos; };
    if (has("/retail")) {
        RdoRetail.SetChecked(true);
        InstallRuntime();
        Application.Terminate();
    } else if (has("/debug")) {
        RdoDebug.SetChecked(true);
        InstallRuntime();
        Application.Terminate();
    } else if (has("/u")) {
        if (BtnUninstall.Enabled())
            UninstallRuntime();
        Application.Terminate();
    } else {
        Application.ShowMainForm = true;
        CreateShortcuts();
    }
}

void TForm1::BtnInstallClick(TControl *)
{
    InstallRuntime();
}

void TForm1::BtnUninstallClick(TControl *)
{
    UninstallRuntime();
}

void TForm1::BtnCancelClick(TControl *)
{
    Close();
}

void TForm1::RefreshRuntimeInfo()
{
    HKEY hKey;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kServerKey, 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS) {
        StxtVerInfo.SetCaption(Text(kUnknown));
        StxtRuntimeInfo.SetCaption(Text(kUnknown));
        StxtServerInfo.SetCaption(Text(kUnknown));
        return;
    }
    // 261 bytes of value and a terminator of our own: the stored value need
    // not end in one.
    char szValue[262];
    DWORD cb = 261;
    LONG lResult = RegQueryValueExA(hKey, "", nullptr, nullptr, reinterpret_cast<BYTE *>(szValue), &cb);
    RegCloseKey(hKey);
    if (lResult != ERROR_SUCCESS)
        return;
    szValue[cb] = '\0';
    std::string path = szValue;

    StxtServerInfo.SetCaption(Ansi(path));
    // Case counts: a registered "quimbrel.dll" is not the retail file.
    StxtRuntimeInfo.SetCaption(Text(ExtractFileName(path) == kRetailFile ? kRetailKind : kDebugKind));
    VersionFn pfnVersion;
    HMODULE hModule = LoadExport(path, kVersionExport, &pfnVersion, nullptr, kNoVersionExport);
    if (!hModule)
        return;
    StxtVerInfo.SetCaption(Ansi(FormatNumber(pfnVersion(), kVersionDecimals, kVersionPrecision)));
    FreeLibrary(hModule);
    BtnUninstall.SetEnabled(true);
}

void TForm1::CreateShortcuts()
{
    // Through the wide interface, so that the descriptions are stored as
    // the Japanese texts they are.
    IShellLinkW *pLink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void **>(&pLink))))
        return;
    IPersistFile *pFile = nullptr;
    if (FAILED(pLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&pFile)))) {
        pLink->Release();
        return;
    }
    char szDirectory[261];
    DWORD cch = GetCurrentDirectoryA(sizeof szDirectory, szDirectory);
    if (cch == 0 || cch >= sizeof szDirectory)
        szDirectory[0] = '\0';
    std::wstring directory = Ansi(szDirectory);
    std::wstring exe = Ansi(ApplicationExeName());

    for (const Shortcut &row : kShortcuts) {
        // An existing shortcut is the user's: it stays as it is.
        std::string file = std::string(row.pszName) + ".lnk";
        if (FileExists(file))
            continue;
        pLink->SetPath(exe.c_str());
        pLink->SetDescription(Text(row.pszDescription).c_str());
        pLink->SetArguments(Text(row.pszArguments).c_str());
        pLink->SetWorkingDirectory(directory.c_str());
        pLink->SetIconLocation(exe.c_str(), row.nIcon);
        pLink->SetShowCmd(SW_SHOW);
        pFile->Save(Ansi(file).c_str(), TRUE);
    }
    pFile->Release();
    pLink->Release();
}

void TForm1::InstallRuntime()
{
    // By bare name, so that the search starts in the program's directory.
    const char *pszFile = RdoRetail.Checked() ? kRetailFile : kDebugFile;
    VersionFn pfnVersion;
    HMODULE hModule = LoadExport(pszFile, kVersionExport, &pfnVersion, kFileNotFound, kNoVersionExport);
    if (!hModule)
        return;
    long long newVersion = pfnVersion();
    FreeLibrary(hModule);

    std::string system = SystemDirectory();
    std::string retailTarget = system + "\\" + kRetailFile;
    std::string debugTarget = system + "\\" + kDebugFile;

    bool bInstall = false, bCopyRetail = false, bCopyDebug = false;
    long long installed;
    if (!ParseNumber(ToAnsi(StxtVerInfo.Caption()), kVersionDecimals, &installed) || installed < newVersion) {
        bInstall = bCopyRetail = bCopyDebug = true;
    } else if (installed == newVersion) {
        // The same version again: only a missing file is copied.
        bInstall = true;
        bCopyRetail = !FileExists(retailTarget);
        bCopyDebug = !FileExists(debugTarget);
    } else if (ShowBox(Text(kOlderThanInstalled), Text(pszFile), MB_YESNO) == IDYES) {
        bInstall = bCopyRetail = bCopyDebug = true;
    }
    if (!bInstall)
        return;

    // Nothing is registered from a file that was not copied.
    if (bCopyRetail && !CopyRuntime(kRetailFile, retailTarget))
        return;
    std::string target = retailTarget;
    if (RdoDebug.Checked()) {
        if (bCopyDebug && !CopyRuntime(kDebugFile, debugTarget))
            return;
        target = debugTarget;
    }

    ServerFn pfnRegister;
    hModule = LoadExport(target, "DllRegisterServer", &pfnRegister, kCopyFailed, kNoRegisterExport);
    if (!hModule)
        return;
    if (FAILED(pfnRegister())) {
        ShowBox(Text(kInstallFailed), Ansi(target), MB_ICONERROR);
    } else {
        RefreshRuntimeInfo();
        ShowBox(StxtRuntimeInfo.Caption() + Text(kInstalled), Ansi(target), MB_OK);
    }
    FreeLibrary(hModule);
}

// Puts a build from the current directory in place of the system's file: a
// failure is shown with the target, and the display shows what the system
// now holds.
bool TForm1::CopyRuntime(const char *pszFile, const std::string &target)
{
    if (ReplaceWithCopy(pszFile, target))
        return true;
    RefreshRuntimeInfo();
    ShowBox(Text(kCopyFailed), Ansi(target), MB_ICONERROR);
    return false;
}

void TForm1::UninstallRuntime()
{
    if (ShowBox(Text(kConfirmUninstall), L"", MB_YESNO | MB_ICONQUESTION) == IDNO)
        return;
    std::string path = ToAnsi(StxtServerInfo.Caption());
    ServerFn pfnUnregister;
    HMODULE hModule = LoadExport(path, "DllUnregisterServer", &pfnUnregister, kFileNotFound, kNoUnregisterExport);
    if (!hModule)
        return;
    if (FAILED(pfnUnregister())) {
        ShowBox(Text(kUninstallFailed), Ansi(path), MB_ICONERROR);
        FreeLibrary(hModule);
        return;
    }
    FreeLibrary(hModule);

    // Both builds go, whichever was registered. One that is held elsewhere
    // stays; one that is not there is gone already.
    size_t slash = LastDelimiter("\\", path);
    std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::vector<std::string> kept;
    for (const char *pszFile : { kRetailFile, kDebugFile }) {
        std::string file = directory + pszFile;
        if (FileRemains(file, DeleteFileA(file.c_str()) != FALSE))
            kept.push_back(file);
    }

    RefreshRuntimeInfo();
    if (kept.empty())
        ShowBox(Text(kUninstalled), L"", MB_OK);
    for (const std::string &file : kept)
        ShowBox(Text(kDeleteFailed), Ansi(file), MB_ICONERROR);
    // Unregistered either way: there is nothing left to remove through it.
    BtnUninstall.SetEnabled(false);
}
