// The library's own builds installed while the registry refuses one of the
// class's keys: the library's DllRegisterServer fails, so the installer
// shows its failure box, not "---インストール完了", and nothing is
// registered. Removed while one of the class's keys cannot go, the
// library's DllUnregisterServer fails, and the installer says so and keeps
// both files.
#include "installer.h"

#include <sddl.h>

using namespace harness;

namespace {

const char kProgID[] = "QUIMBREL.QuimbrelFactory.1";

// A key under HKEY_CLASSES_ROOT, made for the test, in which no value may be
// set and no subkey created; removed again afterwards.
class RefusedKey
{
public:
    explicit RefusedKey(const char *pszKey) : m_pszKey(pszKey)
    {
        if (RegCreateKeyExA(HKEY_CLASSES_ROOT, pszKey, 0, nullptr, 0, KEY_ALL_ACCESS | WRITE_DAC, nullptr, &m_hKey,
                            nullptr) != ERROR_SUCCESS) {
            m_hKey = nullptr;
            return;
        }
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(D;;0x6;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1, &sd,
                                                                 nullptr)) {
            m_bRefusing = RegSetKeySecurity(m_hKey, DACL_SECURITY_INFORMATION, sd) == ERROR_SUCCESS;
            LocalFree(sd);
        }
    }
    ~RefusedKey()
    {
        if (!m_hKey)
            return;
        RegCloseKey(m_hKey);
        RegDeleteKeyA(HKEY_CLASSES_ROOT, m_pszKey);
    }
    bool Refusing() const { return m_bRefusing; }

private:
    const char *m_pszKey;
    HKEY m_hKey = nullptr;
    bool m_bRefusing = false;
};

struct RefusedCase
{
    const char *name;
    const wchar_t *args;
    const wchar_t *file;
};

void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.name;
}

class RegisterRefusedTest : public InstallerTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RegisterRefusedTest, InstallShowsTheFailure)
{
    const RefusedCase &c = GetParam();
    PlaceFake(m_Prog, L"QUIMBREL.DLL", L"real");
    PlaceFake(m_Prog, L"QUIMBRELD.DLL", L"real");
    RefusedKey refused(kProgID);
    ASSERT_TRUE(refused.Refusing());
    {
        SetupRun run(m_Exe, c.args, m_Prog);
        ASSERT_TRUE(run.Started()) << GetLastError();
        MessageBoxInfo box;
        ASSERT_TRUE(run.WaitBox(&box)) << "no message box";
        EXPECT_EQ(U8(L"インストールに失敗しました"), U8(box.text));
        EXPECT_EQ(U8(Join(SystemDir(), c.file)), U8(box.caption));
        EXPECT_STREQ(IconName(BoxIcon::Error), IconName(box.icon));
        ASSERT_TRUE(run.Answer(box, IDOK));
        std::vector<std::wstring> unexpected;
        EXPECT_TRUE(run.WaitExit(&unexpected)) << "setup.exe did not end";
        for (const std::wstring &other : unexpected)
            ADD_FAILURE() << "unexpected message box " << U8(other);
    }
    std::wstring registered;
    EXPECT_FALSE(RegisteredPath(&registered)) << U8(registered);
    EXPECT_TRUE(FileExists(Join(SystemDir(), c.file))) << "the copy stays";
}

// Another program keeps a subkey in the class's server key, so that key
// and the class key stay.
TEST_P(RegisterRefusedTest, UninstallShowsTheFailure)
{
    const RefusedCase &c = GetParam();
    PlaceFake(m_Prog, L"QUIMBREL.DLL", L"real");
    PlaceFake(m_Prog, L"QUIMBRELD.DLL", L"real");
    // Answers the boxes in order; each must show its text.
    auto run = [&](const wchar_t *args, std::vector<std::pair<std::wstring, int>> answers) {
        SetupRun setup(m_Exe, args, m_Prog);
        ASSERT_TRUE(setup.Started()) << GetLastError();
        for (const auto &answer : answers) {
            MessageBoxInfo box;
            ASSERT_TRUE(setup.WaitBox(&box)) << "no message box for " << U8(answer.first);
            EXPECT_NE(std::wstring::npos, box.text.find(answer.first)) << U8(box.text);
            ASSERT_TRUE(setup.Answer(box, answer.second));
            if (answer.first == L"アンインストールに失敗しました") {
                std::wstring registered;
                EXPECT_TRUE(RegisteredPath(&registered));
                EXPECT_EQ(U8(registered), U8(box.caption)) << "the box names the registered file";
                EXPECT_STREQ(IconName(BoxIcon::Error), IconName(box.icon));
            }
        }
        std::vector<std::wstring> unexpected;
        EXPECT_TRUE(setup.WaitExit(&unexpected)) << "setup.exe did not end";
        for (const std::wstring &other : unexpected)
            ADD_FAILURE() << "unexpected message box " << U8(other);
    };
    run(c.args, { { L"インストール完了", IDOK } });
    std::wstring registered;
    ASSERT_TRUE(RegisteredPath(&registered));
    const std::wstring foreign = L"CLSID\\{2E8B4F61-C7D3-4A95-B06E-93F1D5A2C870}\\InprocServer32\\Other";
    HKEY hKey = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, foreign.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &hKey, nullptr));
    RegCloseKey(hKey);

    run(L"/u", { { L"アンインストールしますか？", IDYES }, { L"アンインストールに失敗しました", IDOK } });
    std::wstring still;
    EXPECT_TRUE(RegisteredPath(&still)) << "the class stays registered";
    EXPECT_EQ(U8(registered), U8(still));
    EXPECT_TRUE(FileExists(Join(SystemDir(), L"QUIMBREL.DLL"))) << "the files stay with the registration";
    EXPECT_TRUE(FileExists(Join(SystemDir(), c.file)));

    RegDeleteKeyW(HKEY_CLASSES_ROOT, foreign.c_str());
    run(L"/u", { { L"アンインストールしますか？", IDYES }, { L"アンインストール完了", IDOK } });
    EXPECT_FALSE(RegisteredPath(&still)) << U8(still);
}

const RefusedCase kRefusedCases[] = {
    { "Retail", L"/retail", L"QUIMBREL.DLL" },
    { "Debug", L"/debug", L"QUIMBRELD.DLL" },
};

INSTANTIATE_TEST_SUITE_P(Installer, RegisterRefusedTest, testing::ValuesIn(kRefusedCases),
                         [](const testing::TestParamInfo<RefusedCase> &info) { return info.param.name; });

} // namespace
