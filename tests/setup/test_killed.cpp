// An install ended from outside in the middle of a copy, as a user or a
// shutdown ends a program: the system directory keeps what it had, nothing
// half copied stays there, and the next install works and leaves nothing
// either. The seam holds the copy half way; the test then ends setup.exe.
#include "installer.h"

using namespace harness;

namespace {

const wchar_t kR[] = L"QUIMBREL.DLL";
const wchar_t kD[] = L"QUIMBRELD.DLL";

struct KilledCase
{
    const char *name;
    const wchar_t *args;
    const wchar_t *chosen;    // the fake build of both files beside setup.exe
    const wchar_t *installed; // a retail fake installed and registered before, or null
    const wchar_t *ended;     // the file whose copy is ended half way
    Sys retailAfterKill;      // the debug file is never there
    const wchar_t *doneText;  // the next install's message
};

void PrintTo(const KilledCase &c, std::ostream *os)
{
    *os << c.name;
}

const KilledCase kCases[] = {
    { "RetailOnEmptySystem", L"/retail", L"v100", nullptr, kR, Sys::Absent, L"リテール版インストール完了" },
    // The installed file stays whole and in place.
    { "ReplacingInstalledRetail", L"/retail", L"v110", L"v100", kR, Sys::Kept, L"リテール版インストール完了" },
    // The retail copy was whole and put in place before the debug one began.
    { "DebugAfterRetailCopied", L"/debug", L"v100", nullptr, kD, Sys::Copied, L"デバッグ版インストール完了" },
};

class KilledCopyTest : public InstallerTest, public testing::WithParamInterface<KilledCase>
{
};

TEST_P(KilledCopyTest, LeavesNothingAndTheNextInstallWorks)
{
    const KilledCase &c = GetParam();
    const bool bDebug = lstrcmpW(c.ended, kD) == 0;
    PlaceFake(m_Prog, kR, c.chosen);
    PlaceFake(m_Prog, kD, c.chosen);
    if (c.installed) {
        Preinstall(kR, c.installed);
        SetRegisteredPath(Join(SystemDir(), kR));
    }
    std::vector<std::wstring> before = OtherSystemFiles();

    // The retail copy comes first.
    size_t cbHoldAt = FileBytes(Join(m_Prog, c.ended)).size() / 2;
    if (bDebug)
        cbHoldAt += FileBytes(Join(m_Prog, kR)).size();
    std::wstring event = L"quimbrel-setup-copy-held-" + std::to_wstring(GetCurrentProcessId());
    HANDLE hHeld = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
    ASSERT_TRUE(hHeld) << GetLastError();
    UseSeam(L"hold-copy=" + std::to_wstring(cbHoldAt) + L";held-event=" + event);
    {
        SetupRun run(m_Exe, c.args, m_Prog);
        DWORD dwHeld = run.Started() ? WaitForSingleObject(hHeld, kTimeoutMs) : WAIT_FAILED;
        CloseHandle(hHeld);
        ASSERT_TRUE(run.Started()) << "setup.exe did not start: " << GetLastError();
        ASSERT_EQ(WAIT_OBJECT_0, dwHeld) << "the copy of " << U8(c.ended) << " was not held at byte " << cbHoldAt;
        ASSERT_TRUE(run.Kill()) << "setup.exe did not end";
    }
    EXPECT_EQ("", AddedSystemFiles(before)) << "files left in the system directory by the copy ended half way";
    EXPECT_STREQ(SysName(c.retailAfterKill), SysName(SystemFile(kR, m_Prog))) << "system QUIMBREL.DLL";
    EXPECT_STREQ(SysName(Sys::Absent), SysName(SystemFile(kD, m_Prog))) << "system QUIMBRELD.DLL";

    // The next install, undisturbed.
    SetEnvironmentVariableW(L"QUIMBREL_FAKE_SEAM", nullptr);
    SetEnvironmentVariableW(L"QUIMBREL_SEAM", nullptr);
    std::wstring target = Join(SystemDir(), bDebug ? kD : kR);
    {
        SetupRun run(m_Exe, c.args, m_Prog);
        ASSERT_TRUE(run.Started()) << "setup.exe did not start again: " << GetLastError();
        MessageBoxInfo box;
        ASSERT_TRUE(run.WaitBox(&box)) << "no message box from the next install";
        EXPECT_EQ(U8(c.doneText), U8(box.text)) << "box text";
        EXPECT_EQ(U8(target), U8(box.caption)) << "box caption";
        ASSERT_TRUE(run.Answer(box, IDOK)) << "answering the box";
        std::vector<std::wstring> unexpected;
        EXPECT_TRUE(run.WaitExit(&unexpected)) << "setup.exe did not end";
        for (const std::wstring &text : unexpected)
            ADD_FAILURE() << "unexpected message box " << U8(text);
    }
    EXPECT_EQ("", AddedSystemFiles(before)) << "files left in the system directory by the next install";
    EXPECT_STREQ(SysName(Sys::Copied), SysName(SystemFile(kR, m_Prog))) << "system QUIMBREL.DLL";
    EXPECT_STREQ(SysName(bDebug ? Sys::Copied : Sys::Absent), SysName(SystemFile(kD, m_Prog)))
        << "system QUIMBRELD.DLL";
    std::wstring registered;
    EXPECT_TRUE(RegisteredPath(&registered)) << "nothing registered";
    EXPECT_EQ(U8(target), U8(registered)) << "registered path";
}

INSTANTIATE_TEST_SUITE_P(Installer, KilledCopyTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<KilledCase> &info) { return info.param.name; });

} // namespace
