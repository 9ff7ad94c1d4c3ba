// Installing, registering, unregistering and removing, from the command line
// and from the window: each case lays out the program directory, the system
// directory and the registry, runs setup.exe through its message boxes,
// clicks and keys, and then looks at what it left.
#include "controlids.h"
#include "installer.h"

using namespace harness;

namespace {

// One scripted action or check in a run. Only the fields that its kind uses carry meaning, and the
// helper functions below fill the rest with neutral values, so cases are written with those
// helpers rather than with braces.
struct Step
{
    // kBox waits for a message box and answers it, and kClick clicks a control. kShows, kEnabled
    // and kFocused poll the form, kDelete removes a file from outside the run, and kKey presses a
    // key.
    enum Kind { kBox, kClick, kShows, kEnabled, kDelete, kKey, kFocused } kind;
    // This holds an IDC_ control identifier for kClick, kShows and kEnabled.
    int control; // or the virtual key to press
    // The text is expanded with Expand for kShows and kDelete but compared as written for kBox and
    // kFocused, so only the first two may use %SYS% and the like.
    const wchar_t *text; // the box's or control's text, the focused one's, or the file to delete
    // The caption is expanded, so kSysR stands for the full system path. An empty string expects a
    // box with an empty caption.
    const wchar_t *caption;
    // Buttons and icon are compared through their names, so a mismatch prints readably.
    Buttons buttons;
    BoxIcon icon;
    // This is the button pressed on the box, such as IDOK, IDYES or IDNO; Answer then waits until
    // the box is gone.
    int answer;
    // This is read only for kEnabled.
    bool enabled;
};

Step Box(const wchar_t *text, const wchar_t *caption, Buttons buttons, BoxIcon icon, int answer)
{
    return { Step::kBox, 0, text, caption, buttons, icon, answer, false };
}
Step Click(int control)
{
    return { Step::kClick, control, nullptr, nullptr, Buttons::Other, BoxIcon::None, 0, false };
}
Step Shows(int control, const wchar_t *text)
{
    return { Step::kShows, control, text, nullptr, Buttons::Other, BoxIcon::None, 0, false };
}
// The expectation goes in the enabled field; the other helpers leave it false, where it is never
// read.
Step IsEnabled(int control, bool enabled)
{
    return { Step::kEnabled, control, nullptr, nullptr, Buttons::Other, BoxIcon::None, 0, enabled };
}
// This takes a template such as kSysD. The file goes while the run is going, between the steps
// before and after it.
Step Delete(const wchar_t *path)
{
    return { Step::kDelete, 0, path, nullptr, Buttons::Other, BoxIcon::None, 0, false };
}
// A key as a user presses it: the system decides which window gets it.
Step Key(int vk)
{
    return { Step::kKey, vk, nullptr, nullptr, Buttons::Other, BoxIcon::None, 0, false };
}
// The text is matched as written, without expansion.
Step Focused(const wchar_t *text)
{
    return { Step::kFocused, 0, text, nullptr, Buttons::Other, BoxIcon::None, 0, false };
}

// This is what a case puts in place before setup.exe starts. A variant names a build as
// LibraryBuild takes it, such as "v100" or "real", and null leaves that file out. The fields are
// positional, so a case that names a seam must also spell out held and heldSharing.
struct Layout
{
    const wchar_t *progRetail, *progDebug; // fake builds beside setup.exe
    const wchar_t *sysRetail, *sysDebug;   // fake builds in the system directory
    // This is a template for Expand. Null writes nothing, leaving the registry as SetUp cleared
    // it.
    const wchar_t *registered;             // the registered path
    // When set, setup.exe starts in m_Elsewhere, which SetUp empties, so the start directory holds
    // no library.
    bool startElsewhere;                   // the current directory is not the program's
    // A bare file name, joined to the system directory; it is held for the whole run and released
    // before the checks.
    const wchar_t *held = nullptr;         // a system file that another program holds open
    DWORD heldSharing = FILE_SHARE_READ;   // what that program lets others do with it
    const wchar_t *seam = nullptr;         // how the seam misbehaves (seam.cpp)
};

// This is what the system directory and registry hold once the run has ended and any held file has
// been released.
struct After
{
    // These are compared with SystemFile using the start directory as the source, so Copied means
    // a copy of the file where setup.exe started.
    Sys retail, debug;
    const wchar_t *registered; // null: no registration
};

// One parameter of ActionTest: the command line, the layout, the steps in order, and the expected
// state and log afterwards.
struct ActionCase
{
    // This is also the test's name, so it must be unique and made only of letters, digits and
    // underscores, as gtest requires of parameter names.
    const char *name;
    // It goes to SetupRun as given.
    const wchar_t *args; // null: no parameters
    // When false, each box step checks that the form stays hidden. The flag also decides whether
    // the uninstall shortcut must exist afterwards.
    bool windowShown;
    Layout before;
    // The steps run in order. Boxes that the list does not name are answered by WaitExit and fail
    // the test.
    std::vector<Step> steps;
    After after;
    // This is the exact Calls() string in log order, and an empty string expects no calls at all.
    const char *calls;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const ActionCase &c, std::ostream *os)
{
    *os << c.name;
}

// Bare names serve as layout keys, as held files, and as captions of boxes that name a build
// rather than its path.
const wchar_t kR[] = L"QUIMBREL.DLL";
const wchar_t kD[] = L"QUIMBRELD.DLL";
// Templates for Expand, used as registered paths, box captions and expected control texts.
const wchar_t kSysR[] = L"%SYS%\\QUIMBREL.DLL";
const wchar_t kSysD[] = L"%SYS%\\QUIMBRELD.DLL";

// Box and control texts as the installer shows them, compared byte for byte in UTF-8.
const wchar_t kRetailDone[] = L"リテール版インストール完了";
const wchar_t kDebugDone[] = L"デバッグ版インストール完了";
// In the cases, this box's caption is the bare file name when installing and the system path when
// removing.
const wchar_t kNotFound[] = L"ファイルが見つかりません";
const wchar_t kNoVersion[] = L"バージョン取得関数が見つかりませんでした";
// In the cases, this box's caption is the bare name of the chosen build, and answering No leaves
// both system files as they were.
const wchar_t kOlder[] = L"システムにインストールされているQUIMBRELよりバージョンが古いですがインストールしますか？";
// The caption is the system path of the file whose copy failed.
const wchar_t kCopyFailed[] = L"ファイルのコピーに失敗しました";
// One such box comes for each file still on the disk after the removal, each captioned with that
// file's path.
const wchar_t kDeleteFailed[] = L"ファイルの削除に失敗しました";
const wchar_t kNoRegister[] = L"サーバー登録関数が見つかりませんでした";
const wchar_t kInstallFailed[] = L"インストールに失敗しました";
const wchar_t kConfirm[] = L"アンインストールしますか？";
const wchar_t kNoUnregister[] = L"サーバー登録解除関数が見つかりませんでした";
const wchar_t kUninstallFailed[] = L"アンインストールに失敗しました";
const wchar_t kUninstalled[] = L"アンインストール完了";

// Reusable box steps. The completion boxes carry the installed file's full path as their caption
// and have no icon. The removal confirmation has an empty caption, Yes and No buttons and a
// question icon.
const Step kRetailInstalled = Box(kRetailDone, kSysR, Buttons::Ok, BoxIcon::None, IDOK);
const Step kDebugInstalled = Box(kDebugDone, kSysD, Buttons::Ok, BoxIcon::None, IDOK);
const Step kConfirmYes = Box(kConfirm, L"", Buttons::YesNo, BoxIcon::Question, IDYES);
const Step kConfirmNo = Box(kConfirm, L"", Buttons::YesNo, BoxIcon::Question, IDNO);
const Step kUninstallDone = Box(kUninstalled, L"", Buttons::Ok, BoxIcon::None, IDOK);
// This ends a windowed run, and WaitExit then expects the program to end by itself.
const Step kCancel = Click(IDC_BTNCANCEL);

// A disk with 40 KB free, less than a build takes; a disk that acknowledges
// deletes and keeps the files.
const wchar_t kDiskFull[] = L"disk-free=40960";
const wchar_t kDeleteKeeps[] = L"delete-keeps";
// A rename that reports failure: refused, done all the same, or done only
// as far as removing the file it was to replace.
const wchar_t kRenameRefused[] = L"rename-fails=refused";
const wchar_t kRenameDone[] = L"rename-fails=done";
const wchar_t kRenameOldRemoved[] = L"rename-fails=old-removed";
// A filler for heldSharing, so that a Layout naming a seam can be written positionally with
// nothing held.
const DWORD kShareRead = FILE_SHARE_READ;

// Both builds sit at v100 beside setup.exe, the system directory and registry are empty, and the
// run starts in the program directory.
const Layout kFreshBoth = { L"v100", L"v100", nullptr, nullptr, nullptr, false };
// The same builds are already in the system directory, with the debug one registered.
const Layout kDebug100Installed = { L"v100", L"v100", L"v100", L"v100", kSysD, false };
// Only the debug build is in the system directory and registered; the retail file is missing
// there.
const Layout kDebug100DebugOnly = { L"v100", L"v100", nullptr, L"v100", kSysD, false };

// Each row gives the name, the arguments, whether the window shows, the layout, the steps, the
// expected files and registration, and the expected calls. For RetailOnEmptySystem, /retail runs
// with kFreshBoth and one completion box is answered OK. Afterwards the system directory holds
// only a copy of the retail build, its path is registered, and the log reads version on the
// program's copy, register on the system copy, then version on it.
const ActionCase kCases[] = {
    // Installing by switch on a system without the library.
    { "RetailOnEmptySystem", L"/retail", false, kFreshBoth, { kRetailInstalled },
      { Sys::Copied, Sys::Absent, kSysR },
      "version prog\\quimbrel.dll; register sys\\quimbrel.dll; version sys\\quimbrel.dll" },
    { "DebugOnEmptySystemCopiesBoth", L"/debug", false, kFreshBoth, { kDebugInstalled },
      { Sys::Copied, Sys::Copied, kSysD },
      "version prog\\quimbreld.dll; register sys\\quimbreld.dll; version sys\\quimbreld.dll" },
    { "SwitchInCapitals", L"/RETAIL", false, kFreshBoth, { kRetailInstalled },
      { Sys::Copied, Sys::Absent, kSysR },
      "version prog\\quimbrel.dll; register sys\\quimbrel.dll; version sys\\quimbrel.dll" },
    { "BothSwitchesInstallRetail", L"/debug /retail", false, kFreshBoth, { kRetailInstalled },
      { Sys::Copied, Sys::Absent, kSysR },
      "version prog\\quimbrel.dll; register sys\\quimbrel.dll; version sys\\quimbrel.dll" },
    { "RegisterSFalseIsSuccess", L"/retail", false, { L"regfalse", nullptr, nullptr, nullptr, nullptr, false },
      { kRetailInstalled }, { Sys::Copied, Sys::Absent, kSysR },
      "version prog\\quimbrel.dll; register sys\\quimbrel.dll; version sys\\quimbrel.dll" },

    // The same version again: a file is copied only when it is missing.
    { "SameVersionDebugPresentCopiesNothing", L"/debug", false, kDebug100Installed, { kDebugInstalled },
      { Sys::Kept, Sys::Kept, kSysD },
      "version sys\\quimbreld.dll; version prog\\quimbreld.dll; register sys\\quimbreld.dll; "
      "version sys\\quimbreld.dll" },
    { "SameVersionDebugMissingCopiesDebug", L"/debug", false, { L"v100", L"v100", L"v100", nullptr, kSysR, false },
      { kDebugInstalled }, { Sys::Kept, Sys::Copied, kSysD },
      "version sys\\quimbrel.dll; version prog\\quimbreld.dll; register sys\\quimbreld.dll; "
      "version sys\\quimbreld.dll" },
    { "SameVersionRetailCopiesNothing", L"/retail", false, { L"v100", L"v100", L"v100", nullptr, kSysR, false },
      { kRetailInstalled }, { Sys::Kept, Sys::Absent, kSysR },
      "version sys\\quimbrel.dll; version prog\\quimbrel.dll; register sys\\quimbrel.dll; "
      "version sys\\quimbrel.dll" },
    { "SameVersionRetailMissingCopiesRetail", L"/retail", false, kDebug100DebugOnly, { kRetailInstalled },
      { Sys::Copied, Sys::Kept, kSysR },
      "version sys\\quimbreld.dll; version prog\\quimbrel.dll; register sys\\quimbrel.dll; "
      "version sys\\quimbrel.dll" },
    { "SameVersionDebugCopiesMissingRetail", L"/debug", false, kDebug100DebugOnly, { kDebugInstalled },
      { Sys::Copied, Sys::Kept, kSysD },
      "version sys\\quimbreld.dll; version prog\\quimbreld.dll; register sys\\quimbreld.dll; "
      "version sys\\quimbreld.dll" },
    { "EqualOddVersionsAskNothing", L"/debug", false, { L"v105", L"v105", L"v105", L"v105", kSysD, false },
      { kDebugInstalled }, { Sys::Kept, Sys::Kept, kSysD },
      "version sys\\quimbreld.dll; version prog\\quimbreld.dll; register sys\\quimbreld.dll; "
      "version sys\\quimbreld.dll" },
    { "NewerChosenCopiesBoth", L"/debug", false, { L"v110", L"v110", L"v100", L"v100", kSysD, false },
      { kDebugInstalled }, { Sys::Copied, Sys::Copied, kSysD },
      "version sys\\quimbreld.dll; version prog\\quimbreld.dll; register sys\\quimbreld.dll; "
      "version sys\\quimbreld.dll" },

    // An older chosen version asks first.
    { "OlderChosenYes", L"/debug", false, { L"v100", L"v100", L"v110", L"v110", kSysD, false },
      { Box(kOlder, kD, Buttons::YesNo, BoxIcon::None, IDYES), kDebugInstalled },
      { Sys::Copied, Sys::Copied, kSysD },
      "version sys\\quimbreld.dll; version prog\\quimbreld.dll; register sys\\quimbreld.dll; "
      "version sys\\quimbreld.dll" },
    { "OlderChosenNoChangesNothing", L"/debug", false, { L"v100", L"v100", L"v110", L"v110", kSysD, false },
      { Box(kOlder, kD, Buttons::YesNo, BoxIcon::None, IDNO) }, { Sys::Kept, Sys::Kept, kSysD },
      "version sys\\quimbreld.dll; version prog\\quimbreld.dll" },
    { "OlderRetailAsksWithRetailName", L"/retail", false, { L"v100", nullptr, L"v110", nullptr, kSysR, false },
      { Box(kOlder, kR, Buttons::YesNo, BoxIcon::None, IDNO) }, { Sys::Kept, Sys::Absent, kSysR },
      "version sys\\quimbrel.dll; version prog\\quimbrel.dll" },
    // 1,000.00 is read back as a thousand, not as one.
    { "InstalledThousandIsNewer", L"/debug", false, { L"v100", L"v100", L"v100000", L"v100000", kSysD, false },
      { Box(kOlder, kD, Buttons::YesNo, BoxIcon::None, IDNO) }, { Sys::Kept, Sys::Kept, kSysD },
      "version sys\\quimbreld.dll; version prog\\quimbreld.dll" },

    // Install failures.
    { "ChosenRetailNotFound", L"/retail", false, { nullptr, nullptr, nullptr, nullptr, nullptr, false },
      { Box(kNotFound, kR, Buttons::Ok, BoxIcon::Error, IDOK) }, { Sys::Absent, Sys::Absent, nullptr }, "" },
    { "ChosenDebugNotFound", L"/debug", false, { L"v100", nullptr, nullptr, nullptr, nullptr, false },
      { Box(kNotFound, kD, Buttons::Ok, BoxIcon::Error, IDOK) }, { Sys::Absent, Sys::Absent, nullptr }, "" },
    { "ChosenWithoutVersionExport", L"/retail", false, { L"nover", nullptr, nullptr, nullptr, nullptr, false },
      { Box(kNoVersion, kR, Buttons::Ok, BoxIcon::Error, IDOK) }, { Sys::Absent, Sys::Absent, nullptr }, "" },
    // The copies come from the current directory, the version from the
    // program's: with no copy the target does not load.
    { "CopyFailsFromOtherDirectory", L"/retail", false, { L"v100", L"v100", nullptr, nullptr, nullptr, true },
      { Box(kCopyFailed, kSysR, Buttons::Ok, BoxIcon::Error, IDOK) }, { Sys::Absent, Sys::Absent, nullptr },
      "version prog\\quimbrel.dll" },
    { "NoRegisterExportKeepsCopy", L"/retail", false, { L"noreg", nullptr, nullptr, nullptr, nullptr, false },
      { Box(kNoRegister, kSysR, Buttons::Ok, BoxIcon::Error, IDOK) }, { Sys::Copied, Sys::Absent, nullptr },
      "version prog\\quimbrel.dll" },
    { "RegisterFailsKeepsCopy", L"/retail", false, { L"regfail", nullptr, nullptr, nullptr, nullptr, false },
      { Box(kInstallFailed, kSysR, Buttons::Ok, BoxIcon::Error, IDOK) }, { Sys::Copied, Sys::Absent, nullptr },
      "version prog\\quimbrel.dll; register sys\\quimbrel.dll" },
    // The refresh at start complains, then the install goes on as if
    // nothing were installed.
    { "RegisteredWithoutVersionExport", L"/retail", false, { L"v100", nullptr, L"nover", nullptr, kSysR, false },
      { Box(kNoVersion, kSysR, Buttons::Ok, BoxIcon::Error, IDOK), kRetailInstalled },
      { Sys::Copied, Sys::Absent, kSysR },
      "version prog\\quimbrel.dll; register sys\\quimbrel.dll; version sys\\quimbrel.dll" },
    // A file that another program holds is not replaced: the copy that
    // failed is named, the old file is not registered again, and a copy
    // made before it stays.
    { "HeldDebugFileIsNotReplaced", L"/debug", false, { L"v110", L"v110", L"v100", L"v100", kSysD, false, kD },
      { Box(kCopyFailed, kSysD, Buttons::Ok, BoxIcon::Error, IDOK) }, { Sys::Copied, Sys::Kept, kSysD },
      "version sys\\quimbreld.dll; version prog\\quimbreld.dll; version sys\\quimbreld.dll" },
    { "HeldRetailFileStopsDebugInstall", L"/debug", false, { L"v110", L"v110", L"v100", L"v100", kSysD, false, kR },
      { Box(kCopyFailed, kSysR, Buttons::Ok, BoxIcon::Error, IDOK) }, { Sys::Kept, Sys::Kept, kSysD },
      "version sys\\quimbreld.dll; version prog\\quimbreld.dll; version sys\\quimbreld.dll" },
    { "HeldRetailFileIsNotReplaced", L"/retail", false, { L"v110", nullptr, L"v100", nullptr, kSysR, false, kR },
      { Box(kCopyFailed, kSysR, Buttons::Ok, BoxIcon::Error, IDOK) }, { Sys::Kept, Sys::Absent, kSysR },
      "version sys\\quimbrel.dll; version prog\\quimbrel.dll; version sys\\quimbrel.dll" },
    // A full disk stops a copy part way: the installed file stays as it was
    // and still loads, and nothing half copied is left.
    { "DiskFullKeepsInstalledRetail", L"/retail", false,
      { L"v110", nullptr, L"v100", nullptr, kSysR, false, nullptr, kShareRead, kDiskFull },
      { Box(kCopyFailed, kSysR, Buttons::Ok, BoxIcon::Error, IDOK) }, { Sys::Kept, Sys::Absent, kSysR },
      "version sys\\quimbrel.dll; version prog\\quimbrel.dll; version sys\\quimbrel.dll" },
    { "DiskFullLeavesNoPartialDebug", L"/debug", false,
      { L"v100", L"v100", L"v100", nullptr, kSysR, false, nullptr, kShareRead, kDiskFull },
      { Box(kCopyFailed, kSysD, Buttons::Ok, BoxIcon::Error, IDOK) }, { Sys::Kept, Sys::Absent, kSysR },
      "version sys\\quimbrel.dll; version prog\\quimbreld.dll; version sys\\quimbrel.dll" },
    // A rename that reports failure ends with the installed file whole: the
    // old one where the rename was refused, else the new one, installed as
    // such; no scratch file stays either way.
    { "RenameRefusedKeepsInstalledRetail", L"/retail", false,
      { L"v110", nullptr, L"v100", nullptr, kSysR, false, nullptr, kShareRead, kRenameRefused },
      { Box(kCopyFailed, kSysR, Buttons::Ok, BoxIcon::Error, IDOK) }, { Sys::Kept, Sys::Absent, kSysR },
      "version sys\\quimbrel.dll; version prog\\quimbrel.dll; version sys\\quimbrel.dll" },
    { "RenameDoneAnywayInstallsRetail", L"/retail", false,
      { L"v110", nullptr, L"v100", nullptr, kSysR, false, nullptr, kShareRead, kRenameDone },
      { kRetailInstalled }, { Sys::Copied, Sys::Absent, kSysR },
      "version sys\\quimbrel.dll; version prog\\quimbrel.dll; register sys\\quimbrel.dll; "
      "version sys\\quimbrel.dll" },
    { "RenameRemovingOnlyTheOldFileInstallsRetail", L"/retail", false,
      { L"v110", nullptr, L"v100", nullptr, kSysR, false, nullptr, kShareRead, kRenameOldRemoved },
      { kRetailInstalled }, { Sys::Copied, Sys::Absent, kSysR },
      "version sys\\quimbrel.dll; version prog\\quimbrel.dll; register sys\\quimbrel.dll; "
      "version sys\\quimbrel.dll" },

    // Removing by switch.
    { "UninstallYesRemovesBoth", L"/u", false, kDebug100Installed, { kConfirmYes, kUninstallDone },
      { Sys::Absent, Sys::Absent, nullptr }, "version sys\\quimbreld.dll; unregister sys\\quimbreld.dll" },
    { "UninstallWordCounts", L"/uninstall", false, kDebug100Installed, { kConfirmYes, kUninstallDone },
      { Sys::Absent, Sys::Absent, nullptr }, "version sys\\quimbreld.dll; unregister sys\\quimbreld.dll" },
    { "UninstallNoChangesNothing", L"/u", false, kDebug100Installed, { kConfirmNo },
      { Sys::Kept, Sys::Kept, kSysD }, "version sys\\quimbreld.dll" },
    { "UninstallRetailRemovesDebugToo", L"/u", false, { nullptr, nullptr, L"v100", L"v100", kSysR, false },
      { kConfirmYes, kUninstallDone }, { Sys::Absent, Sys::Absent, nullptr },
      "version sys\\quimbrel.dll; unregister sys\\quimbrel.dll" },
    { "UninstallWithNothingRegistered", L"/u", false, { nullptr, nullptr, L"v100", nullptr, nullptr, false }, {},
      { Sys::Kept, Sys::Absent, nullptr }, "" },
    { "UninstallWithUnloadableRegistration", L"/u", false, { nullptr, nullptr, nullptr, nullptr, kSysD, false }, {},
      { Sys::Absent, Sys::Absent, kSysD }, "" },
    { "NoUnregisterExport", L"/u", false, { nullptr, nullptr, L"v100", L"nounreg", kSysD, false },
      { kConfirmYes, Box(kNoUnregister, kSysD, Buttons::Ok, BoxIcon::Error, IDOK) },
      { Sys::Kept, Sys::Kept, kSysD }, "version sys\\quimbreld.dll" },
    { "UnregisterFails", L"/u", false, { nullptr, nullptr, L"v100", L"unregfail", kSysD, false },
      { kConfirmYes, Box(kUninstallFailed, kSysD, Buttons::Ok, BoxIcon::Error, IDOK) },
      { Sys::Kept, Sys::Kept, kSysD }, "version sys\\quimbreld.dll; unregister sys\\quimbreld.dll" },
    // Unregistered, but a file that another program holds stays: it is named
    // instead of the removal being reported complete.
    { "UninstallHeldDebugFileStays", L"/u", false, { L"v100", L"v100", L"v100", L"v100", kSysD, false, kD },
      { kConfirmYes, Box(kDeleteFailed, kSysD, Buttons::Ok, BoxIcon::Error, IDOK) },
      { Sys::Absent, Sys::Kept, nullptr }, "version sys\\quimbreld.dll; unregister sys\\quimbreld.dll" },
    // What is on the disk counts, not what the delete answered.
    { "UninstallDeleteThatKeepsFiles", L"/u", false,
      { nullptr, nullptr, L"v100", L"v100", kSysD, false, nullptr, kShareRead, kDeleteKeeps },
      { kConfirmYes, Box(kDeleteFailed, kSysR, Buttons::Ok, BoxIcon::Error, IDOK),
        Box(kDeleteFailed, kSysD, Buttons::Ok, BoxIcon::Error, IDOK) },
      { Sys::Kept, Sys::Kept, nullptr }, "version sys\\quimbreld.dll; unregister sys\\quimbreld.dll" },
    // Held with delete sharing, a deleted file goes when its holder lets go:
    // the removal is complete.
    { "UninstallHeldWithDeleteSharing", L"/u", false,
      { nullptr, nullptr, L"v100", L"v100", kSysD, false, kD, FILE_SHARE_READ | FILE_SHARE_DELETE },
      { kConfirmYes, kUninstallDone }, { Sys::Absent, Sys::Absent, nullptr },
      "version sys\\quimbreld.dll; unregister sys\\quimbreld.dll" },

    // The state display of the window.
    { "ShowsNothingRegistered", nullptr, true, { nullptr, nullptr, nullptr, nullptr, nullptr, false },
      { Shows(IDC_STXTVERINFO, L"---"), Shows(IDC_STXTRUNTIMEINFO, L"---"), Shows(IDC_STXTSERVERINFO, L"---"),
        IsEnabled(IDC_BTNUNINSTALL, false), kCancel },
      { Sys::Absent, Sys::Absent, nullptr }, "" },
    { "ShowsRetail", nullptr, true, { nullptr, nullptr, L"v100", nullptr, kSysR, false },
      { Shows(IDC_STXTVERINFO, L"1.00"), Shows(IDC_STXTRUNTIMEINFO, L"リテール版"),
        Shows(IDC_STXTSERVERINFO, kSysR), IsEnabled(IDC_BTNUNINSTALL, true), kCancel },
      { Sys::Kept, Sys::Absent, kSysR }, "version sys\\quimbrel.dll" },
    { "ShowsDebugHundredths", nullptr, true, { nullptr, nullptr, nullptr, L"v123", kSysD, false },
      { Shows(IDC_STXTVERINFO, L"1.23"), Shows(IDC_STXTRUNTIMEINFO, L"デバッグ版"),
        Shows(IDC_STXTSERVERINFO, kSysD), IsEnabled(IDC_BTNUNINSTALL, true), kCancel },
      { Sys::Absent, Sys::Kept, kSysD }, "version sys\\quimbreld.dll" },
    { "ShowsThousands", nullptr, true, { nullptr, nullptr, nullptr, L"v100000", kSysD, false },
      { Shows(IDC_STXTVERINFO, L"1,000.00"), kCancel }, { Sys::Absent, Sys::Kept, kSysD },
      "version sys\\quimbreld.dll" },
    // The file-name comparison is case-sensitive.
    { "LowerCaseRetailNameShowsDebug", nullptr, true,
      { nullptr, nullptr, L"v100", nullptr, L"%SYS%\\quimbrel.dll", false },
      { Shows(IDC_STXTRUNTIMEINFO, L"デバッグ版"), Shows(IDC_STXTSERVERINFO, L"%SYS%\\quimbrel.dll"),
        Shows(IDC_STXTVERINFO, L"1.00"), kCancel },
      { Sys::Kept, Sys::Absent, L"%SYS%\\quimbrel.dll" }, "version sys\\quimbrel.dll" },
    { "RegisteredFileMissing", nullptr, true, { nullptr, nullptr, nullptr, nullptr, kSysR, false },
      { Shows(IDC_STXTSERVERINFO, kSysR), Shows(IDC_STXTRUNTIMEINFO, L"リテール版"),
        Shows(IDC_STXTVERINFO, L"---"), IsEnabled(IDC_BTNUNINSTALL, false), kCancel },
      { Sys::Absent, Sys::Absent, kSysR }, "" },
    { "RegisteredWithoutVersionShowsBox", nullptr, true, { nullptr, nullptr, nullptr, L"nover", kSysD, false },
      { Box(kNoVersion, kSysD, Buttons::Ok, BoxIcon::Error, IDOK), Shows(IDC_STXTVERINFO, L"---"),
        Shows(IDC_STXTRUNTIMEINFO, L"デバッグ版"), IsEnabled(IDC_BTNUNINSTALL, false), kCancel },
      { Sys::Absent, Sys::Kept, kSysD }, "" },
    { "UnknownSwitchShowsWindow", L"/x", true, { nullptr, nullptr, nullptr, nullptr, nullptr, false },
      { Shows(IDC_STXTVERINFO, L"---"), kCancel }, { Sys::Absent, Sys::Absent, nullptr }, "" },

    // The actions from the window, with the display following.
    { "InstallDebugByDefault", nullptr, true, kFreshBoth,
      { Click(IDC_BTNINSTALL), kDebugInstalled, Shows(IDC_STXTVERINFO, L"1.00"),
        Shows(IDC_STXTRUNTIMEINFO, L"デバッグ版"), Shows(IDC_STXTSERVERINFO, kSysD),
        IsEnabled(IDC_BTNUNINSTALL, true), kCancel },
      { Sys::Copied, Sys::Copied, kSysD },
      "version prog\\quimbreld.dll; register sys\\quimbreld.dll; version sys\\quimbreld.dll" },
    { "InstallRetailChosen", nullptr, true, kFreshBoth,
      { Click(IDC_RDORETAIL), Click(IDC_BTNINSTALL), kRetailInstalled, Shows(IDC_STXTRUNTIMEINFO, L"リテール版"),
        IsEnabled(IDC_BTNUNINSTALL, true), kCancel },
      { Sys::Copied, Sys::Absent, kSysR },
      "version prog\\quimbrel.dll; register sys\\quimbrel.dll; version sys\\quimbrel.dll" },
    { "InstallTwiceAsksNothing", nullptr, true, kFreshBoth,
      { Click(IDC_BTNINSTALL), kDebugInstalled, Click(IDC_BTNINSTALL), kDebugInstalled, kCancel },
      { Sys::Copied, Sys::Copied, kSysD },
      "version prog\\quimbreld.dll; register sys\\quimbreld.dll; version sys\\quimbreld.dll; "
      "version prog\\quimbreld.dll; register sys\\quimbreld.dll; version sys\\quimbreld.dll" },
    { "UninstallFromWindow", nullptr, true, kDebug100Installed,
      { Click(IDC_BTNUNINSTALL), kConfirmYes, kUninstallDone, Shows(IDC_STXTVERINFO, L"---"),
        Shows(IDC_STXTRUNTIMEINFO, L"---"), Shows(IDC_STXTSERVERINFO, L"---"), IsEnabled(IDC_BTNUNINSTALL, false),
        kCancel },
      { Sys::Absent, Sys::Absent, nullptr }, "version sys\\quimbreld.dll; unregister sys\\quimbreld.dll" },
    { "UninstallFromWindowNo", nullptr, true, kDebug100Installed,
      { Click(IDC_BTNUNINSTALL), kConfirmNo, Shows(IDC_STXTVERINFO, L"1.00"), IsEnabled(IDC_BTNUNINSTALL, true),
        kCancel },
      { Sys::Kept, Sys::Kept, kSysD }, "version sys\\quimbreld.dll" },
    { "UninstallAfterFileVanished", nullptr, true, kDebug100Installed,
      { IsEnabled(IDC_BTNUNINSTALL, true), Delete(kSysD), Click(IDC_BTNUNINSTALL), kConfirmYes,
        Box(kNotFound, kSysD, Buttons::Ok, BoxIcon::Error, IDOK), IsEnabled(IDC_BTNUNINSTALL, true), kCancel },
      { Sys::Kept, Sys::Absent, kSysD }, "version sys\\quimbreld.dll" },
    // The retail file was replaced before the debug copy failed: the
    // registered retail build is now the new one.
    { "HeldDebugFileShowsWhatIsThere", nullptr, true, { L"v110", L"v110", L"v100", L"v100", kSysR, false, kD },
      { Shows(IDC_STXTVERINFO, L"1.00"), Click(IDC_BTNINSTALL),
        Box(kCopyFailed, kSysD, Buttons::Ok, BoxIcon::Error, IDOK), Shows(IDC_STXTVERINFO, L"1.10"),
        Shows(IDC_STXTRUNTIMEINFO, L"リテール版"), Shows(IDC_STXTSERVERINFO, kSysR), kCancel },
      { Sys::Copied, Sys::Kept, kSysR },
      "version sys\\quimbrel.dll; version prog\\quimbreld.dll; version sys\\quimbrel.dll" },
    { "UninstallHeldRetailFileFromWindow", nullptr, true, { L"v100", L"v100", L"v100", L"v100", kSysD, false, kR },
      { Click(IDC_BTNUNINSTALL), kConfirmYes, Box(kDeleteFailed, kSysR, Buttons::Ok, BoxIcon::Error, IDOK),
        Shows(IDC_STXTVERINFO, L"---"), Shows(IDC_STXTSERVERINFO, L"---"), IsEnabled(IDC_BTNUNINSTALL, false),
        kCancel },
      { Sys::Kept, Sys::Absent, nullptr }, "version sys\\quimbreld.dll; unregister sys\\quimbreld.dll" },
    // After a copy that the full disk stopped, the display and Uninstall
    // work on the installed build, which is still whole.
    { "DiskFullThenUninstallFromWindow", nullptr, true,
      { L"v110", L"v110", L"v100", nullptr, kSysR, false, nullptr, kShareRead, kDiskFull },
      { Shows(IDC_STXTVERINFO, L"1.00"), Click(IDC_BTNINSTALL),
        Box(kCopyFailed, kSysR, Buttons::Ok, BoxIcon::Error, IDOK), Shows(IDC_STXTVERINFO, L"1.00"),
        Shows(IDC_STXTRUNTIMEINFO, L"リテール版"), Click(IDC_BTNUNINSTALL), kConfirmYes, kUninstallDone,
        Shows(IDC_STXTSERVERINFO, L"---"), kCancel },
      { Sys::Absent, Sys::Absent, nullptr },
      "version sys\\quimbrel.dll; version prog\\quimbreld.dll; version sys\\quimbrel.dll; "
      "unregister sys\\quimbrel.dll" },

    // The keyboard: Enter clicks the focused button, inside a group box too,
    // and a button disabled while it has the focus leaves it where Tab
    // finds the controls again.
    { "EnterOnInstallButton", nullptr, true, kFreshBoth,
      { Focused(L"デバッグ版"), Key(VK_TAB), Focused(L"インストール"), Key(VK_RETURN), kDebugInstalled, kCancel },
      { Sys::Copied, Sys::Copied, kSysD },
      "version prog\\quimbreld.dll; register sys\\quimbreld.dll; version sys\\quimbreld.dll" },
    { "TabAfterUninstallByKeyboard", nullptr, true, kDebug100Installed,
      { Focused(L"デバッグ版"), Key(VK_TAB), Key(VK_TAB), Focused(L"アンインストール"), Key(VK_RETURN), kConfirmYes,
        kUninstallDone, IsEnabled(IDC_BTNUNINSTALL, false), Key(VK_TAB), Focused(L"デバッグ版"), kCancel },
      { Sys::Absent, Sys::Absent, nullptr }, "version sys\\quimbreld.dll; unregister sys\\quimbreld.dll" },

    // The library itself, registering and unregistering for real.
    { "RealLibraryRetailBySwitch", L"/retail", false, { L"real", L"real", nullptr, nullptr, nullptr, false },
      { kRetailInstalled }, { Sys::Copied, Sys::Absent, kSysR }, "" },
    { "RealLibraryDebugInstallAndRemove", nullptr, true, { L"real", L"real", nullptr, nullptr, nullptr, false },
      { Click(IDC_BTNINSTALL), kDebugInstalled, Shows(IDC_STXTVERINFO, L"1.00"),
        Shows(IDC_STXTRUNTIMEINFO, L"デバッグ版"), Click(IDC_BTNUNINSTALL), kConfirmYes, kUninstallDone,
        Shows(IDC_STXTSERVERINFO, L"---"), kCancel },
      { Sys::Absent, Sys::Absent, nullptr }, "" },
};

// Runs one ActionCase per test, after InstallerTest's SetUp has emptied the directories and the
// registry.
class ActionTest : public InstallerTest, public testing::WithParamInterface<ActionCase>
{
protected:
    // Called after SetUp and before the run. The program's builds come first, then the marked
    // system copies, then the registry and the seam variables, so all of them are in place when
    // setup.exe starts.
    void Prepare(const Layout &layout)
    {
        // Each file name is paired with its variant, retail first.
        const std::pair<const wchar_t *, const wchar_t *> prog[] = { { kR, layout.progRetail },
                                                                     { kD, layout.progDebug } };
        for (const auto &file : prog)
            if (file.second)
                PlaceFake(m_Prog, file.first, file.second);
        const std::pair<const wchar_t *, const wchar_t *> sys[] = { { kR, layout.sysRetail },
                                                                    { kD, layout.sysDebug } };
        // Preinstall's marker lets SystemFile tell these files from the copies that the run makes.
        for (const auto &file : sys)
            if (file.second)
                Preinstall(file.first, file.second);
        if (layout.registered)
            SetRegisteredPath(Expand(layout.registered));
        // The seam is set only when a case asks for it; SetUp has cleared the variables, so other
        // cases run without the seam.
        if (layout.seam)
            UseSeam(layout.seam);
    }

    // Polls: the program may still be working on the click before.
    std::wstring ControlText(HWND hForm, const Step &step)
    {
        // The expected text is expanded once. The loop reads the control again every 10 ms for up
        // to kTimeoutMs and returns the last text it read, so a timeout reports what the control
        // showed.
        std::wstring expected = Expand(step.text), text;
        // The unsigned subtraction of tick counts stays right when GetTickCount wraps.
        for (DWORD dwStart = GetTickCount(); GetTickCount() - dwStart < kTimeoutMs; Sleep(10))
            if ((text = WindowText(FindControl(hForm, step.control))) == expected)
                break;
        return text;
    }

    // Works like ControlText for whichever control has the focus. The text is compared unexpanded,
    // and "(none)" comes back while nothing in the form's thread has the focus.
    std::wstring WaitFocused(HWND hForm, const Step &step)
    {
        std::wstring text;
        for (DWORD dwStart = GetTickCount(); GetTickCount() - dwStart < kTimeoutMs; Sleep(10))
            if ((text = FocusedText(hForm)) == step.text)
                break;
        return text;
    }

    bool ControlEnabled(HWND hForm, const Step &step)
    {
        bool enabled = false;
        // Returns the last state seen, so a timeout reports the state that never changed.
        for (DWORD dwStart = GetTickCount(); GetTickCount() - dwStart < kTimeoutMs; Sleep(10))
            if ((enabled = IsWindowEnabled(FindControl(hForm, step.control)) != FALSE) == step.enabled)
                break;
        return enabled;
    }

    // Runs one step against the running program. hForm is still null while only box steps have
    // run, which is why the box case goes through run.Form().
    void RunStep(SetupRun &run, HWND hForm, const Step &step, size_t index)
    {
        // Failure messages number the steps from 1.
        SCOPED_TRACE("step " + std::to_string(index + 1));
        switch (step.kind) {
        case Step::kBox: {
            MessageBoxInfo box;
            // An ASSERT here returns only from RunStep, so the caller checks HasFatalFailure to
            // stop the case.
            ASSERT_TRUE(run.WaitBox(&box)) << "no message box \"" << U8(step.text) << "\"";
            EXPECT_EQ(U8(step.text), U8(box.text)) << "box text";
            EXPECT_EQ(U8(Expand(step.caption)), U8(box.caption)) << "box caption";
            EXPECT_STREQ(ButtonsName(step.buttons), ButtonsName(box.buttons)) << "box buttons";
            EXPECT_STREQ(IconName(step.icon), IconName(box.icon)) << "box icon";
            // The box must belong to the form, even under a switch where the form stays hidden.
            EXPECT_TRUE(box.hOwner && box.hOwner == run.Form()) << "the box is not owned by the form";
            if (!GetParam().windowShown) {
                EXPECT_FALSE(IsWindowVisible(run.Form())) << "the form shows under a switch";
            }
            ASSERT_TRUE(run.Answer(box, step.answer)) << "answering the box";
            break;
        }
        case Step::kClick:
            // The click is posted, not sent. A click that opens a modal box would keep SendMessage
            // from returning until the box is answered, and answering it is the job of the next
            // step.
            PostMessageW(FindControl(hForm, step.control), BM_CLICK, 0, 0);
            break;
        case Step::kShows:
            // ControlText polls, since the program may still be handling the click or key before.
            EXPECT_EQ(U8(Expand(step.text)), U8(ControlText(hForm, step))) << "text of control " << step.control;
            break;
        case Step::kEnabled:
            // The state may change only after the program has handled the previous click, so
            // ControlEnabled polls.
            EXPECT_EQ(step.enabled, ControlEnabled(hForm, step)) << "enabled state of control " << step.control;
            break;
        case Step::kDelete:
            // The file is deleted from outside while the program runs, so its next action finds
            // the file gone. A failure stops the case with the system's error code.
            ASSERT_TRUE(DeleteFileW(Expand(step.text).c_str())) << GetLastError();
            break;
        case Step::kKey:
            // The key goes where the system routes it, not to a chosen control, so a Focused step
            // before it pins down which control that is.
            PressKey(static_cast<WORD>(step.control));
            break;
        case Step::kFocused:
            // The focus moves only after the program handles a key, so WaitFocused polls.
            EXPECT_EQ(U8(step.text), U8(WaitFocused(hForm, step))) << "focused control";
            break;
        }
    }
};

// Lays out the case and runs setup.exe through its steps inside a block whose destructors release
// the held file and end a run that is still going. It then checks what the run left.
TEST_P(ActionTest, Run)
{
    const ActionCase &c = GetParam();
    Prepare(c.before);
    // The snapshot is taken before the run, so any file the run adds to the system directory, such
    // as a scratch copy, shows up in AddedSystemFiles.
    std::vector<std::wstring> otherFiles = OtherSystemFiles();
    // The start directory is also the source that SystemFile compares copies with.
    std::wstring cwd = c.before.startElsewhere ? m_Elsewhere : m_Prog;
    {
        // An empty path holds nothing, so cases without a held file get an idle HeldFile.
        HeldFile held(c.before.held ? Join(SystemDir(), c.before.held) : std::wstring(), c.before.heldSharing);
        // Holding must succeed, or the case would test a different situation.
        ASSERT_TRUE(!c.before.held || held.Held()) << "holding " << U8(c.before.held) << ": " << GetLastError();
        SetupRun run(m_Exe, c.args ? c.args : L"", cwd);
        ASSERT_TRUE(run.Started()) << "setup.exe did not start: " << GetLastError();
        // Boxes of the creation come before the window shows.
        HWND hForm = nullptr;
        // The form is waited for only at the first step that is not a box, because boxes raised
        // during its creation come before it shows. Cases with box steps only never wait for it.
        for (size_t i = 0; i < c.steps.size(); ++i) {
            if (!hForm && c.steps[i].kind != Step::kBox) {
                ASSERT_TRUE(hForm = run.WaitForm()) << "the window did not show";
            }
            RunStep(run, hForm, c.steps[i], i);
            // This stops the case after a fatal failure inside RunStep; leaving the block ends the
            // run and lets go of the held file.
            if (HasFatalFailure())
                return;
        }
        std::vector<std::wstring> unexpected;
        // WaitExit answers and lists any box that the steps did not expect, and each one fails the
        // case here.
        EXPECT_TRUE(run.WaitExit(&unexpected)) << "setup.exe did not end";
        for (const std::wstring &box : unexpected)
            ADD_FAILURE() << "unexpected message box " << U8(box);
    }

    // Checked after the block, when the held handle is closed, so a file deleted under delete
    // sharing has gone by now.
    EXPECT_STREQ(SysName(c.after.retail), SysName(SystemFile(kR, cwd))) << "system QUIMBREL.DLL";
    EXPECT_STREQ(SysName(c.after.debug), SysName(SystemFile(kD, cwd))) << "system QUIMBRELD.DLL";
    std::wstring registered;
    bool bRegistered = RegisteredPath(&registered);
    // The path text and its presence are compared separately, because a registration with an empty
    // path would pass the first check alone.
    EXPECT_EQ(U8(Expand(c.after.registered)), bRegistered ? U8(registered) : "") << "registered path";
    EXPECT_EQ(c.after.registered != nullptr, bRegistered) << "registration";
    // Any new file besides the library's, such as a leftover scratch file, fails here.
    EXPECT_EQ("", AddedSystemFiles(otherFiles)) << "files left in the system directory";
    EXPECT_EQ(c.calls, Calls()) << "calls into the libraries";
    // Every load that a fake logged must have a matching free.
    EXPECT_EQ("", Unfreed()) << "libraries left loaded";
    // Shortcuts come with the window only.
    EXPECT_EQ(c.windowShown, FileExists(Join(cwd, L"Uninstall QUIMBREL.lnk"))) << "shortcuts in " << U8(cwd);
}

// Each test is named after its case, as Installer/ActionTest.Run/<name>.
INSTANTIATE_TEST_SUITE_P(Installer, ActionTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ActionCase> &info) { return info.param.name; });

} // namespace
