// Self-registration, by direct calls and by the system's own registration
// tool, followed by real COM clients. Runs in a throw-away Wine prefix.
#include "dllfixture.h"
#include "tempdir.h"

#include <sddl.h>

#include <algorithm>
#include <vector>

namespace {
const char kClassKey[] = "CLSID\\{2E8B4F61-C7D3-4A95-B06E-93F1D5A2C870}";
const char kProgID[] = "QUIMBREL.QuimbrelFactory.1";
const char kDescription[] = "VORTELL PALIX Graphic Libraries Factory Object";
// {5A1C7E20-3B94-4D6F-8E21-6C0F9A3B7D45}
const GUID kLibId = { 0x5A1C7E20, 0x3B94, 0x4D6F, { 0x8E, 0x21, 0x6C, 0x0F, 0x9A, 0x3B, 0x7D, 0x45 } };

const std::vector<std::string> kKeys = {
    std::string(kProgID) + "\\CLSID", kProgID, std::string(kClassKey) + "\\ProgID",
    std::string(kClassKey) + "\\InprocServer32", kClassKey,
};

bool KeyExists(const std::string &key)
{
    HKEY h = 0;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

// A string value, or a text saying why there is none.
std::string Value(const std::string &key, const char *name)
{
    HKEY h = 0;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return "(no key)";
    char sz[1024];
    DWORD type = 0, size = sizeof(sz);
    LONG r = RegQueryValueExA(h, name, 0, &type, reinterpret_cast<BYTE *>(sz), &size);
    RegCloseKey(h);
    if (r != ERROR_SUCCESS)
        return "(no value)";
    if (type != REG_SZ)
        return "(type " + std::to_string(type) + ")";
    return std::string(sz, size && !sz[size - 1] ? size - 1 : size);
}

// Subkey names and value names ("" for the default value) of a key.
std::vector<std::string> Contents(const std::string &key)
{
    std::vector<std::string> names;
    HKEY h = 0;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return names;
    char sz[256];
    for (DWORD i = 0;; ++i) {
        DWORD n = sizeof(sz);
        if (RegEnumKeyExA(h, i, sz, &n, 0, 0, 0, 0) != ERROR_SUCCESS)
            break;
        names.push_back(std::string(sz) + "\\");
    }
    for (DWORD i = 0;; ++i) {
        DWORD n = sizeof(sz);
        if (RegEnumValueA(h, i, sz, &n, 0, 0, 0, 0) != ERROR_SUCCESS)
            break;
        names.push_back(sz);
    }
    RegCloseKey(h);
    std::sort(names.begin(), names.end());
    return names;
}

std::string Join(const std::vector<std::string> &v)
{
    std::string s;
    for (const std::string &x : v)
        s += "[" + x + "]";
    return s;
}

std::string ModulePath(HMODULE h)
{
    char sz[MAX_PATH];
    GetModuleFileNameA(h, sz, MAX_PATH);
    return sz;
}

std::string RegisteredTypeLib()
{
    BSTR path = 0;
    if (FAILED(QueryPathOfRegTypeLib(kLibId, 1, 0, 0x0409, &path)))
        return "(not registered)";
    char sz[MAX_PATH * 2] = {};
    WideCharToMultiByte(CP_ACP, 0, path, -1, sz, sizeof(sz), 0, 0);
    SysFreeString(path);
    return sz;
}

// Every value the server writes, and that nothing else is there.
void ExpectRegistered(const std::string &dllPath)
{
    EXPECT_EQ(kDescription, Value(kClassKey, 0));
    EXPECT_EQ(dllPath, Value(std::string(kClassKey) + "\\InprocServer32", 0));
    EXPECT_EQ("Apartment", Value(std::string(kClassKey) + "\\InprocServer32", "ThreadingModel"));
    EXPECT_EQ(kProgID, Value(std::string(kClassKey) + "\\ProgID", 0));
    EXPECT_EQ(kDescription, Value(kProgID, 0));
    EXPECT_EQ("{2E8B4F61-C7D3-4A95-B06E-93F1D5A2C870}", Value(std::string(kProgID) + "\\CLSID", 0));
    EXPECT_EQ("[][InprocServer32\\][ProgID\\]", Join(Contents(kClassKey)));
    EXPECT_EQ("[][ThreadingModel]", Join(Contents(std::string(kClassKey) + "\\InprocServer32")));
    EXPECT_EQ("[][CLSID\\]", Join(Contents(kProgID)));
    EXPECT_EQ(dllPath, RegisteredTypeLib());
    // The type library of this target registers under its own system kind.
    EXPECT_TRUE(KeyExists(std::string("TypeLib\\{5A1C7E20-3B94-4D6F-8E21-6C0F9A3B7D45}\\1.0\\409\\") +
                          (sizeof(void *) == 8 ? "win64" : "win32")));
}

void ExpectUnregistered()
{
    for (const std::string &key : kKeys)
        EXPECT_FALSE(KeyExists(key)) << key;
    EXPECT_EQ("(not registered)", RegisteredTypeLib());
}

typedef HRESULT(WINAPI *ServerFn)();

ServerFn Export(HMODULE h, const char *name)
{
    return reinterpret_cast<ServerFn>(reinterpret_cast<void *>(GetProcAddress(h, name)));
}

// A key under HKEY_CLASSES_ROOT that refuses to be written while this
// lives: no value may be set in it and no subkey created. It is made when
// it is not there, and afterwards gets its own security back (and is
// removed again when this made it and it is empty).
class RefusedKey
{
public:
    explicit RefusedKey(const std::string &key) : m_Key(key)
    {
        DWORD disposition = 0;
        if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, 0, 0, KEY_ALL_ACCESS | WRITE_DAC | READ_CONTROL, 0,
                            &m_hKey, &disposition) != ERROR_SUCCESS) {
            m_hKey = 0;
            return;
        }
        m_bCreated = disposition == REG_CREATED_NEW_KEY;
        DWORD cb = sizeof(m_Security);
        if (RegGetKeySecurity(m_hKey, DACL_SECURITY_INFORMATION, m_Security, &cb) != ERROR_SUCCESS)
            return;
        // KEY_SET_VALUE and KEY_CREATE_SUB_KEY denied to everyone, the rest allowed.
        PSECURITY_DESCRIPTOR sd = 0;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(D;;0x6;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1,
                                                                  &sd, 0))
            return;
        m_bRefusing = RegSetKeySecurity(m_hKey, DACL_SECURITY_INFORMATION, sd) == ERROR_SUCCESS;
        LocalFree(sd);
    }
    ~RefusedKey()
    {
        if (!m_hKey)
            return;
        if (m_bRefusing)
            RegSetKeySecurity(m_hKey, DACL_SECURITY_INFORMATION, m_Security);
        RegCloseKey(m_hKey);
        if (m_bCreated)
            RegDeleteKeyA(HKEY_CLASSES_ROOT, m_Key.c_str());
    }
    // Refusing writes, as the system says when asked for them.
    bool Refusing() const
    {
        HKEY h = 0;
        LONG r = RegOpenKeyExA(HKEY_CLASSES_ROOT, m_Key.c_str(), 0, KEY_SET_VALUE, &h);
        if (r == ERROR_SUCCESS)
            RegCloseKey(h);
        return m_bRefusing && r == ERROR_ACCESS_DENIED;
    }

private:
    std::string m_Key;
    HKEY m_hKey = 0;
    bool m_bCreated = false;
    bool m_bRefusing = false;
    alignas(void *) BYTE m_Security[4096] = {};
};

void SetValue(const std::string &key, const char *name, const std::string &text)
{
    HKEY h = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, 0, 0, KEY_ALL_ACCESS, 0, &h, 0));
    EXPECT_EQ(ERROR_SUCCESS,
              RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()), (DWORD)text.size() + 1));
    RegCloseKey(h);
}

HRESULT CreateThroughCom()
{
    IUnknown *u = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_QuimbrelFactory, 0, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void **>(&u));
    if (u)
        u->Release();
    return hr;
}

DWORD RunProgram(const std::string &commandLine)
{
    std::string cmd = commandLine;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(0, &cmd[0], 0, 0, FALSE, 0, 0, 0, &si, &pi))
        return 1000 + GetLastError();
    DWORD code = 999;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}
}

class Registration : public DllTest
{
protected:
    void SetUp() override
    {
        DllTest::SetUp();
        m_Register = Export(m_Dll.hModule, "DllRegisterServer");
        m_Unregister = Export(m_Dll.hModule, "DllUnregisterServer");
        ASSERT_TRUE(m_Register && m_Unregister);
        ExpectUnregistered();
    }
    void TearDown() override
    {
        if (m_Unregister)
            m_Unregister();
        DllTest::TearDown();
    }
    ServerFn m_Register = nullptr, m_Unregister = nullptr;
};
INSTANTIATE_FOR_BOTH_BUILDS(Registration);

TEST_P(Registration, RegisterWritesTheSixValuesAndTheTypeLibrary)
{
    std::string path = ModulePath(m_Dll.hModule);
    EXPECT_EQ(S_OK, m_Register());
    ExpectRegistered(path);
    EXPECT_EQ(S_OK, m_Register()) << "a second registration overwrites the first";
    ExpectRegistered(path);

    EXPECT_EQ(S_OK, m_Unregister());
    ExpectUnregistered();
    EXPECT_EQ(S_OK, m_Unregister()) << "nothing left to remove is no failure";
    ExpectUnregistered();
}

TEST_P(Registration, ACopyElsewhereTakesTheRegistrationOver)
{
    EXPECT_EQ(S_OK, m_Register());
    TempDir dir("quimbrel_copy");
    std::string copy = dir.File(GetParam());
    ASSERT_TRUE(CopyFileA(ModulePath(m_Dll.hModule).c_str(), copy.c_str(), FALSE));
    HMODULE h = LoadLibraryA(copy.c_str());
    ASSERT_TRUE(h);
    EXPECT_EQ(S_OK, Export(h, "DllRegisterServer")());
    ExpectRegistered(ModulePath(h));
    EXPECT_EQ(S_OK, Export(h, "DllUnregisterServer")());
    ExpectUnregistered();
    FreeLibrary(h);
}

TEST_P(Registration, TheSystemsToolRegistersAndCOMCreatesTheFactory)
{
    std::string path = ModulePath(m_Dll.hModule);
    ASSERT_EQ(0u, RunProgram("regsvr32.exe /s \"" + path + "\""));
    ExpectRegistered(path);

    CLSID clsid = {};
    ASSERT_EQ(S_OK, CLSIDFromProgID(L"QUIMBREL.QuimbrelFactory.1", &clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_QuimbrelFactory, clsid));
    for (const CLSID *c : { &CLSID_QuimbrelFactory, (const CLSID *)&clsid }) {
        IQuimbrelFactory *f = nullptr;
        HRESULT hr = CoCreateInstance(*c, 0, CLSCTX_INPROC_SERVER, IID_IQuimbrelFactory, reinterpret_cast<void **>(&f));
        ASSERT_EQ(S_OK, hr) << HrText(hr);
        EXPECT_EQ(m_Dll.hModule, GetModuleHandleA(path.c_str())) << "COM loaded the registered file";
        EXPECT_EQ(S_FALSE, m_Dll.CanUnloadNow());
        EXPECT_EQ(S_OK, f->Initialize(QUIMBRELCREATE_AUTO));
        IQuimbrel *p = nullptr;
        ASSERT_EQ(S_OK, f->CreateBuffer(4, 3, 0, 0, &p));
        long count = 0;
        f->GetBufferCount(&count);
        EXPECT_EQ(1, count);
        f->Release();
        EXPECT_EQ(S_FALSE, m_Dll.CanUnloadNow()) << "the buffer still holds the module";
        p->Release();
        EXPECT_EQ(S_OK, m_Dll.CanUnloadNow());
    }

    ASSERT_EQ(0u, RunProgram("regsvr32.exe /u /s \"" + path + "\""));
    ExpectUnregistered();
    IUnknown *u = nullptr;
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_QuimbrelFactory, 0, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                                    reinterpret_cast<void **>(&u)));
}

// A registry write that fails: the registration fails with the system's
// error, takes back what it wrote and registers no type library, so that
// neither the system's tool nor the installer call it registered.
TEST_P(Registration, AKeyThatRefusesWritesFailsTheRegistration)
{
    std::string path = ModulePath(m_Dll.hModule);
    {
        RefusedKey refused(kProgID);
        ASSERT_TRUE(refused.Refusing());
        EXPECT_EQ(E_ACCESSDENIED, m_Register());
        EXPECT_FALSE(KeyExists(kClassKey)) << "the class keys this registration made are gone again";
        EXPECT_TRUE(KeyExists(kProgID)) << "the refusing key is not this registration's to remove";
        EXPECT_EQ("", Join(Contents(kProgID))) << "the refusing key as it was: empty";
        EXPECT_EQ("(not registered)", RegisteredTypeLib());
        EXPECT_EQ(REGDB_E_CLASSNOTREG, CreateThroughCom());

        EXPECT_NE(0u, RunProgram("regsvr32.exe /s \"" + path + "\"")) << "the system's tool reports the failure";
        EXPECT_FALSE(KeyExists(kClassKey));
        EXPECT_EQ("(not registered)", RegisteredTypeLib());
    }
    EXPECT_EQ(S_OK, m_Register()) << "once the key takes writes";
    ExpectRegistered(path);
}

// Over a working registration, a registration that fails halfway puts
// back what it overwrote: the working one goes on working.
TEST_P(Registration, AFailureOverAWorkingRegistrationLeavesItWorking)
{
    std::string path = ModulePath(m_Dll.hModule);
    ASSERT_EQ(S_OK, m_Register());
    TempDir dir("quimbrel_refused");
    std::string copy = dir.File(GetParam());
    ASSERT_TRUE(CopyFileA(path.c_str(), copy.c_str(), FALSE));
    HMODULE h = LoadLibraryA(copy.c_str());
    ASSERT_TRUE(h);
    {
        // The last of the six values: the copy's path was written before.
        RefusedKey refused(std::string(kProgID) + "\\CLSID");
        ASSERT_TRUE(refused.Refusing());
        EXPECT_EQ(E_ACCESSDENIED, Export(h, "DllRegisterServer")());
    }
    ExpectRegistered(path);
    IQuimbrelFactory *f = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QuimbrelFactory, 0, CLSCTX_INPROC_SERVER, IID_IQuimbrelFactory,
                                     reinterpret_cast<void **>(&f)));
    EXPECT_EQ(S_OK, f->Initialize(QUIMBRELCREATE_AUTO));
    f->Release();
    FreeLibrary(h);
}

// In an entry another registration left, what this one added goes again
// and what it overwrote comes back; what it did not touch stays.
TEST_P(Registration, AFailureOverAnOlderEntryPutsItBack)
{
    const std::string server = std::string(kClassKey) + "\\InprocServer32";
    SetValue(server, 0, "C:\\older\\QUIMBREL.DLL");
    SetValue(server, "Other", "kept");
    {
        RefusedKey refused(kProgID);
        ASSERT_TRUE(refused.Refusing());
        EXPECT_EQ(E_ACCESSDENIED, m_Register());
    }
    EXPECT_EQ("[InprocServer32\\]", Join(Contents(kClassKey))) << "no description, no ProgID key";
    EXPECT_EQ("[][Other]", Join(Contents(server))) << "no threading model";
    EXPECT_EQ("C:\\older\\QUIMBREL.DLL", Value(server, 0));
    EXPECT_EQ("kept", Value(server, "Other"));
    EXPECT_FALSE(KeyExists(kProgID));
    EXPECT_EQ("(not registered)", RegisteredTypeLib());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, server.c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, kClassKey);
}

// A key of the server that stays after the removal (here one in which
// another program keeps a subkey of its own) fails it with the registry's
// error; every other key and the type library go all the same, and once
// nothing holds the key any more a second removal finishes it.
TEST_P(Registration, AKeyThatStaysFailsTheRemoval)
{
    const std::string server = std::string(kClassKey) + "\\InprocServer32", progIdClsid = std::string(kProgID) + "\\CLSID";
    struct Case
    {
        std::string holder; // gets a subkey "Other"
        std::vector<std::string> stays;
    };
    const Case cases[] = {
        { server, { server, kClassKey } },
        { progIdClsid, { progIdClsid, kProgID } },
        { kClassKey, { kClassKey } },
    };
    std::string path = ModulePath(m_Dll.hModule);
    for (const Case &c : cases) {
        SCOPED_TRACE("a subkey of " + c.holder);
        ASSERT_EQ(S_OK, m_Register());
        const std::string foreign = c.holder + "\\Other";
        HKEY h = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, foreign.c_str(), 0, 0, 0, KEY_ALL_ACCESS, 0, &h, 0));
        RegCloseKey(h);

        EXPECT_EQ(E_ACCESSDENIED, m_Unregister());
        for (const std::string &key : kKeys) {
            bool bStays = std::find(c.stays.begin(), c.stays.end(), key) != c.stays.end();
            EXPECT_EQ(bStays, KeyExists(key)) << key << (bStays ? " should stay" : " should be gone");
        }
        EXPECT_TRUE(KeyExists(foreign)) << "the other program's key is not the server's to remove";
        EXPECT_EQ("(not registered)", RegisteredTypeLib());
        EXPECT_NE(0u, RunProgram("regsvr32.exe /u /s \"" + path + "\"")) << "the system's tool reports the failure";

        EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CLASSES_ROOT, foreign.c_str()));
        EXPECT_EQ(S_OK, m_Unregister()) << "once nothing holds the key";
        ExpectUnregistered();
        EXPECT_EQ(S_OK, m_Unregister()) << "a registry without the server";
    }
}
