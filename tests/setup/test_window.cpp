// The installer's window as a user meets it: its controls, texts, layout,
// keyboard order and radio group, a screenshot for a person to look at, and
// the shortcuts it makes whenever it shows.
#include <shlobj.h>

#include <cstring>
#include <memory>

#include "controlids.h"
#include "installer.h"

using namespace harness;

namespace {

// These are the control kinds a ControlCase expects. The order must match kNames in KindName,
// which indexes by the enum's value.
enum class Kind { GroupBox, Text, RightText, SunkenText, Radio, Push };

struct ControlCase
{
    int id;
    int parent; // 0: the form
    Kind kind;
    RECT bounds; // left, top, right, bottom in the parent's client area
    const wchar_t *text;
};

// Turns a left, top, width and height into a RECT with right and bottom. For example, Bounds(8, 5,
// 424, 94) gives {8, 5, 432, 99}.
RECT Bounds(int left, int top, int width, int height)
{
    return { left, top, left + width, top + height };
}

// Lists each control the form must have. Controls walks the table in this order, and each row's
// text also names the control in failure traces.
const ControlCase kControls[] = {
    { IDC_GROUPBOX1, 0, Kind::GroupBox, Bounds(8, 5, 424, 94), L"QUIMBREL 情報" },
    { IDC_STXTVERTTITLE, IDC_GROUPBOX1, Kind::RightText, Bounds(10, 18, 80, 17), L"バージョン：" },
    { IDC_STXTRUNTIMETITLE, IDC_GROUPBOX1, Kind::RightText, Bounds(10, 42, 80, 17), L"ランタイム：" },
    { IDC_STXTSERVERTITLE, IDC_GROUPBOX1, Kind::RightText, Bounds(10, 67, 80, 17), L"DLLパス：" },
    { IDC_STXTSERVERINFO, IDC_GROUPBOX1, Kind::Text, Bounds(97, 67, 316, 16), L"---" },
    { IDC_STXTVERINFO, IDC_GROUPBOX1, Kind::Text, Bounds(97, 18, 305, 16), L"---" },
    { IDC_STXTRUNTIMEINFO, IDC_GROUPBOX1, Kind::Text, Bounds(97, 42, 305, 16), L"---" },
    { IDC_GROUPBOX2, 0, Kind::GroupBox, Bounds(8, 105, 424, 212), L"QUIMBREL ランタイム インストール" },
    { IDC_RDORETAIL, IDC_GROUPBOX2, Kind::Radio, Bounds(15, 18, 125, 23), L"リテール版" },
    { IDC_RDODEBUG, IDC_GROUPBOX2, Kind::Radio, Bounds(14, 84, 141, 36), L"デバッグ版" },
    { IDC_STXTRETAILCOM, IDC_GROUPBOX2, Kind::SunkenText, Bounds(33, 45, 358, 35),
      L"デバッグ支援機能がない分動作は高速です。\r\n一般ユーザー向けです。" },
    { IDC_STXTDEBUGCOM, IDC_GROUPBOX2, Kind::SunkenText, Bounds(33, 119, 358, 35),
      L"デバッグ支援機能がある分動作は低速です。\r\nアプリケーション開発時はこちらの使用を推奨します。" },
    { IDC_BTNINSTALL, IDC_GROUPBOX2, Kind::Push, Bounds(33, 170, 358, 25), L"インストール" },
    { IDC_BTNUNINSTALL, 0, Kind::Push, Bounds(9, 331, 115, 26), L"アンインストール" },
    { IDC_BTNCANCEL, 0, Kind::Push, Bounds(316, 331, 115, 26), L"キャンセル" },
};

// Children in z-order, which is the order of the Tab key.
const struct
{
    // The parent is a control id, or 0 for the form, which Control maps to m_hForm.
    int parent;
    std::vector<int> children;
} kTabOrders[] = {
    { 0, { IDC_GROUPBOX1, IDC_GROUPBOX2, IDC_BTNUNINSTALL, IDC_BTNCANCEL } },
    { IDC_GROUPBOX1, { IDC_STXTVERTTITLE, IDC_STXTRUNTIMETITLE, IDC_STXTSERVERTITLE, IDC_STXTSERVERINFO,
                       IDC_STXTVERINFO, IDC_STXTRUNTIMEINFO } },
    { IDC_GROUPBOX2, { IDC_RDORETAIL, IDC_RDODEBUG, IDC_STXTRETAILCOM, IDC_STXTDEBUGCOM, IDC_BTNINSTALL } },
};

// Describes a window in KindName's words. Static windows are described by their alignment bits and
// the sunken flag, and Button windows by their button type. Anything else, including a Button of
// another type, becomes "other" plus its class name, so a mismatch shows what was found.
std::string KindOf(HWND hWnd)
{
    wchar_t szClass[32] = {};
    GetClassNameW(hWnd, szClass, 32);
    LONG style = GetWindowLongW(hWnd, GWL_STYLE);
    if (lstrcmpiW(szClass, L"Static") == 0) {
        // SS_LEFT is 0 within SS_TYPEMASK, so a static with no alignment bits is plain "text".
        // Centred and other static types fall to "static".
        LONG type = style & SS_TYPEMASK;
        std::string kind = type == SS_RIGHT ? "right text" : type == SS_LEFT ? "text" : "static";
        return style & SS_SUNKEN ? "sunken " + kind : kind;
    }
    if (lstrcmpiW(szClass, L"Button") == 0) {
        switch (style & BS_TYPEMASK) {
        case BS_GROUPBOX:
            return "group box";
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return "radio";
        case BS_PUSHBUTTON:
        case BS_DEFPUSHBUTTON:
            return "push";
        }
    }
    return "other " + U8(szClass);
}

const char *KindName(Kind kind)
{
    // The names are in Kind's declaration order.
    const char *kNames[] = { "group box", "text", "right text", "sunken text", "radio", "push" };
    return kNames[static_cast<int>(kind)];
}

class WindowTest : public InstallerTest
{
protected:
    // Arrange runs before the program starts, so derived fixtures can place files and registry
    // values that the window reads when it opens. A fatal failure in the base SetUp skips both
    // Arrange and the start.
    void SetUp() override
    {
        InstallerTest::SetUp();
        if (HasFatalFailure())
            return;
        Arrange();
        m_pRun.reset(new SetupRun(m_Exe, L"", m_Prog));
        ASSERT_TRUE(m_pRun->Started()) << GetLastError();
        ASSERT_TRUE(m_hForm = m_pRun->WaitForm()) << "the window did not show";
    }
    void TearDown() override
    {
        if (m_hForm && IsWindow(m_hForm)) {
            // A posted click on Cancel lets the program close itself. WaitExit then collects any
            // message boxes it showed. The run is destroyed afterwards whether or not the form was
            // still there.
            PostMessageW(FindControl(m_hForm, IDC_BTNCANCEL), BM_CLICK, 0, 0);
            std::vector<std::wstring> unexpected;
            EXPECT_TRUE(m_pRun->WaitExit(&unexpected)) << "Cancel did not end the program";
            EXPECT_TRUE(unexpected.empty()) << U8(unexpected.front());
        }
        m_pRun.reset();
    }
    // What the system holds before the program starts.
    virtual void Arrange() {}
    // Id 0 stands for the form itself, matching the parent fields of ControlCase and kTabOrders.
    HWND Control(int id) { return id ? FindControl(m_hForm, id) : m_hForm; }

    // The form's background as the screen shows it between the two lower
    // buttons, once it has the button face colour or after a while.
    COLORREF WaitPainted()
    {
        COLORREF background = CLR_INVALID;
        // Polls every 20 ms until kTimeoutMs has passed. The unsigned subtraction keeps the
        // elapsed time right across a GetTickCount wrap. The function returns the last colour
        // read, even if it never matched.
        for (DWORD dwStart = GetTickCount(); GetTickCount() - dwStart < kTimeoutMs; Sleep(20)) {
            // The client point 220,344 lies between Uninstall (x 9 to 124) and Cancel (x 316 to
            // 431), within their rows at y 331 to 357. So it falls on the form's own background.
            POINT pt = { 220, 344 };
            ClientToScreen(m_hForm, &pt);
            HDC hScreen = GetDC(nullptr);
            // The pixel is read from the screen rather than from the window, so the check covers
            // what was actually painted there.
            background = GetPixel(hScreen, pt.x, pt.y);
            ReleaseDC(nullptr, hScreen);
            if (background == GetSysColor(COLOR_BTNFACE))
                break;
        }
        return background;
    }

    std::unique_ptr<SetupRun> m_pRun;
    HWND m_hForm = nullptr;
};

TEST_F(WindowTest, Form)
{
    wchar_t szClass[32] = {};
    GetClassNameW(m_hForm, szClass, 32);
    EXPECT_EQ("TForm1", U8(szClass));
    EXPECT_EQ(U8(L"QUIMBREL セットアップ"), U8(WindowText(m_hForm)));
    RECT rc;
    GetClientRect(m_hForm, &rc);
    EXPECT_EQ(440, rc.right) << "client width";
    EXPECT_EQ(369, rc.bottom) << "client height";

    LONG style = GetWindowLongW(m_hForm, GWL_STYLE);
    // The mask also covers the maximize box and thick frame. The form must therefore have a
    // caption, a system menu and a minimize box, but no maximize box and no resizable border.
    EXPECT_EQ(static_cast<LONG>(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
              style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME))
        << "style " << std::hex << style;
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), WaitPainted()) << "background colour";

    GetWindowRect(m_hForm, &rc);
    // A centred window has left + right equal to the screen width, since left is (cx - w) / 2 and
    // right is left + w. The tolerance of 1 covers an odd difference.
    EXPECT_NEAR(GetSystemMetrics(SM_CXSCREEN), rc.left + rc.right, 1) << "centred across";
    EXPECT_NEAR(GetSystemMetrics(SM_CYSCREEN), rc.top + rc.bottom, 1) << "centred down";
}

TEST_F(WindowTest, Controls)
{
    for (const ControlCase &c : kControls) {
        HWND hWnd = Control(c.id);
        // ASSERT ends the case at the first missing control, because every later check would use a
        // null handle.
        ASSERT_TRUE(hWnd) << "no control " << c.id;
        SCOPED_TRACE("control " + std::to_string(c.id) + " " + U8(c.text));
        EXPECT_EQ(Control(c.parent), GetParent(hWnd)) << "parent";
        EXPECT_EQ(KindName(c.kind), KindOf(hWnd));
        EXPECT_EQ(U8(c.text), U8(WindowText(hWnd)));
        RECT rc;
        GetWindowRect(hWnd, &rc);
        // Maps both corners of the screen rectangle into the parent's client coordinates, which is
        // the frame that bounds is written in.
        MapWindowPoints(nullptr, GetParent(hWnd), reinterpret_cast<POINT *>(&rc), 2);
        EXPECT_EQ(c.bounds.left, rc.left);
        EXPECT_EQ(c.bounds.top, rc.top);
        EXPECT_EQ(c.bounds.right - c.bounds.left, rc.right - rc.left) << "width";
        EXPECT_EQ(c.bounds.bottom - c.bounds.top, rc.bottom - rc.top) << "height";
        // Only the checked radio button and the buttons are tab stops.
        bool bTabStop = c.kind == Kind::Push || c.id == IDC_RDODEBUG;
        EXPECT_EQ(bTabStop, (GetWindowLongW(hWnd, GWL_STYLE) & WS_TABSTOP) != 0) << "tab stop";
        // Uninstall alone starts disabled in this fixture, whose Arrange places nothing.
        EXPECT_EQ(c.id != IDC_BTNUNINSTALL, IsWindowEnabled(hWnd) != FALSE) << "enabled";
    }
    EXPECT_EQ(BST_UNCHECKED, SendMessageW(Control(IDC_RDORETAIL), BM_GETCHECK, 0, 0));
    EXPECT_EQ(BST_CHECKED, SendMessageW(Control(IDC_RDODEBUG), BM_GETCHECK, 0, 0));

    for (const auto &order : kTabOrders) {
        std::vector<int> children;
        // GW_CHILD gives the top of the z-order and GW_HWNDNEXT walks down from it, so children
        // comes out in Tab order for comparison with kTabOrders.
        for (HWND h = GetWindow(Control(order.parent), GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
            children.push_back(GetDlgCtrlID(h));
        EXPECT_EQ(order.children, children) << "z-order of the children of " << order.parent;
    }
}

TEST_F(WindowTest, TabKeyWalksTheTabStops)
{
    // The disabled BtnUninstall is passed over.
    const wchar_t *kFocus[] = { L"デバッグ版", L"インストール", L"キャンセル", L"デバッグ版" };
    // Each step waits until the focused control's text matches, because focus moves only once the
    // posted keys are handled. The fourth entry checks that Tab wraps from Cancel back to the
    // checked radio button.
    for (size_t i = 0; i < sizeof kFocus / sizeof kFocus[0]; ++i) {
        std::wstring focus;
        for (DWORD dwStart = GetTickCount(); GetTickCount() - dwStart < kTimeoutMs; Sleep(10))
            if ((focus = FocusedText(m_hForm)) == kFocus[i])
                break;
        EXPECT_EQ(U8(kFocus[i]), U8(focus)) << "focus after " << i << " Tab presses";
        HWND hFocus = FocusOf(m_hForm);
        PostMessageW(hFocus, WM_KEYDOWN, VK_TAB, 0);
        // The key-up's lParam sets the repeat count to 1, along with the previous-state and
        // transition bits, as a real key release would. The key-down sends a zero lParam.
        PostMessageW(hFocus, WM_KEYUP, VK_TAB, 0xC0000001);
    }
}

TEST_F(WindowTest, RadioButtonsAreOneGroup)
{
    HWND hRetail = Control(IDC_RDORETAIL), hDebug = Control(IDC_RDODEBUG);
    // Clicking Retail twice checks that clicking an already checked button leaves the pair
    // unchanged. The last click moves the check back to Debug. After every click, the tab stop
    // must follow the check.
    const struct
    {
        HWND hClick;
        LRESULT retail, debug;
    } kClicks[] = {
        { hRetail, BST_CHECKED, BST_UNCHECKED },
        { hRetail, BST_CHECKED, BST_UNCHECKED },
        { hDebug, BST_UNCHECKED, BST_CHECKED },
    };
    for (const auto &click : kClicks) {
        SendMessageW(click.hClick, BM_CLICK, 0, 0);
        EXPECT_EQ(click.retail, SendMessageW(hRetail, BM_GETCHECK, 0, 0)) << "retail after a click";
        EXPECT_EQ(click.debug, SendMessageW(hDebug, BM_GETCHECK, 0, 0)) << "debug after a click";
        EXPECT_EQ(click.retail == BST_CHECKED, (GetWindowLongW(hRetail, GWL_STYLE) & WS_TABSTOP) != 0)
            << "the checked one is the tab stop";
    }
}

// For a person to look at, with a build registered: the Japanese texts
// must be legible.
class ScreenshotTest : public WindowTest
{
protected:
    void Arrange() override
    {
        // A registered debug build gives the information group a registration to show in the
        // screenshot.
        Preinstall(L"QUIMBRELD.DLL", L"v123");
        SetRegisteredPath(Join(SystemDir(), L"QUIMBRELD.DLL"));
    }
};

TEST_F(ScreenshotTest, SavedForInspection)
{
    wchar_t szPath[MAX_PATH];
    DWORD cch = GetEnvironmentVariableW(L"QUIMBREL_SETUP_SCREENSHOT", szPath, MAX_PATH);
    // An unset variable and a length of MAX_PATH or more both skip the case. In the second case
    // the buffer was too small and holds no usable path.
    if (cch == 0 || cch >= MAX_PATH)
        GTEST_SKIP() << "QUIMBREL_SETUP_SCREENSHOT names no file";
    SetForegroundWindow(m_hForm);
    // The form is brought to the front and fully repainted, frame and children included, before
    // the capture.
    RedrawWindow(m_hForm, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    WaitPainted();
    Sleep(200); // the controls paint after the form
    std::vector<DWORD> pixels;
    int width, height;
    ASSERT_TRUE(CaptureWindow(m_hForm, &pixels, &width, &height));
    ASSERT_TRUE(SaveBitmap(szPath, pixels, width, height));
}

// The code page the run asks for is the one this program runs under, and
// setup.exe with it (FontTest): a run under 1252 must not be one under 932.
TEST(CodePageTest, IsTheOneTheRunAsksFor)
{
    char sz[16];
    DWORD cch = GetEnvironmentVariableA("QUIMBREL_SETUP_CODEPAGE", sz, sizeof sz);
    if (cch == 0 || cch >= sizeof sz)
        GTEST_SKIP() << "QUIMBREL_SETUP_CODEPAGE names no code page";
    // The variable's text is compared with this process's ANSI code page written in decimal.
    EXPECT_EQ(sz, std::to_string(GetACP()));
}

// The font the form asks for, read inside setup.exe, whose fonts are its
// own: the same Japanese face under every code page.
class FontTest : public WindowTest
{
protected:
    void Arrange() override
    {
        Preinstall(L"QUIMBRELD.DLL", L"v100");
        SetRegisteredPath(Join(SystemDir(), L"QUIMBRELD.DLL"));
        m_Report = Join(m_Root, L"seam-report.txt");
        // The report is deleted first, so that only lines written by this run can match.
        DeleteFileW(m_Report.c_str());
        UseSeam(L"report=" + m_Report);
    }
    std::wstring m_Report;
};

TEST_F(FontTest, AsksForTheJapaneseFace)
{
    // The report holds three lines: the code page setup.exe runs under, the face name, and
    // character set 128, which is SHIFTJIS_CHARSET. The acp line is compared with this process's
    // own, which CodePageTest ties to the run's setting.
    EXPECT_EQ("acp " + std::to_string(GetACP()) + "\nface " + U8(L"ＭＳ Ｐゴシック") + "\ncharset 128\n",
              FileBytes(m_Report));
}

// The three shortcuts, as a row of the table the program keeps.
struct ShortcutCase
{
    const wchar_t *file;
    const wchar_t *description;
    const wchar_t *arguments;
    // This is an index into the program's icon groups in resource order, as IconGroupsInIndexOrder
    // checks: 0 is MAINICON and 1 is #101.
    int icon;
};

const ShortcutCase kShortcuts[] = {
    { L"Install Retail QUIMBREL.lnk", L"リテール版のQUIMBRELをインストールします", L"/retail", 0 },
    { L"Install Debug QUIMBREL.lnk", L"デバッグ版のQUIMBRELをインストールします", L"/debug", 0 },
    { L"Uninstall QUIMBREL.lnk", L"QUIMBRELをアンインストールします", L"/u", 1 },
};

class ShortcutTest : public InstallerTest
{
protected:
    // Starts the program without parameters in the other directory, lets it
    // show its window and closes it.
    void ShowWindowOnce()
    {
        // Starting in m_Elsewhere rather than m_Prog lets the tests tell the current directory
        // apart from the program's directory.
        SetupRun run(m_Exe, L"", m_Elsewhere);
        ASSERT_TRUE(run.WaitForm()) << "the window did not show";
        PostMessageW(FindControl(run.Form(), IDC_BTNCANCEL), BM_CLICK, 0, 0);
        std::vector<std::wstring> unexpected;
        ASSERT_TRUE(run.WaitExit(&unexpected));
    }
};

TEST_F(ShortcutTest, CreatedInTheCurrentDirectory)
{
    ShowWindowOnce();
    for (const ShortcutCase &s : kShortcuts) {
        SCOPED_TRACE(U8(s.file));
        EXPECT_FALSE(FileExists(Join(m_Prog, s.file))) << "made in the program's directory";
        IShellLinkW *pLink = nullptr;
        // Each link is read back through the shell's own link object and its IPersistFile
        // interface.
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                         reinterpret_cast<void **>(&pLink)));
        IPersistFile *pFile = nullptr;
        ASSERT_EQ(S_OK, pLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&pFile)));
        HRESULT hr = pFile->Load(Join(m_Elsewhere, s.file).c_str(), STGM_READ);
        EXPECT_EQ(S_OK, hr) << "loading, result 0x" << std::hex << hr;
        if (SUCCEEDED(hr)) {
            wchar_t sz[MAX_PATH] = {};
            int icon = -1, show = -1;
            pLink->GetPath(sz, MAX_PATH, nullptr, 0);
            // Paths are compared in lower case, so that only the path itself has to match.
            EXPECT_EQ(Lower8(m_Exe), Lower8(sz)) << "target";
            pLink->GetArguments(sz, MAX_PATH);
            EXPECT_EQ(U8(s.arguments), U8(sz)) << "arguments";
            pLink->GetWorkingDirectory(sz, MAX_PATH);
            EXPECT_EQ(Lower8(m_Elsewhere), Lower8(sz)) << "working directory";
            pLink->GetDescription(sz, MAX_PATH);
            EXPECT_EQ(U8(s.description), U8(sz)) << "description";
            pLink->GetIconLocation(sz, MAX_PATH, &icon);
            EXPECT_EQ(Lower8(m_Exe), Lower8(sz)) << "icon file";
            EXPECT_EQ(s.icon, icon) << "icon index";
            // Readers take any show command but three for SW_SHOWNORMAL: the
            // file's own field tells.
            std::string bytes = FileBytes(Join(m_Elsewhere, s.file));
            // The show command is the 32-bit field at offset 0x3C of the link header, so at least
            // 0x40 bytes are needed. A shorter file leaves show at -1, and the check fails.
            if (bytes.size() >= 0x40)
                memcpy(&show, &bytes[0x3C], sizeof show);
            EXPECT_EQ(SW_SHOW, show) << "show command";
        }
        pFile->Release();
        pLink->Release();
    }
}

TEST_F(ShortcutTest, PresentOnesStayAndMissingOnesReturn)
{
    // A file that is not a link stands where the debug shortcut goes. The program must leave it
    // byte for byte, so present shortcuts are neither checked nor overwritten.
    const std::wstring debug = Join(m_Elsewhere, kShortcuts[1].file);
    const std::string kNotALink = "somebody's own file";
    ASSERT_TRUE(PutFileBytes(debug, kNotALink));
    ShowWindowOnce();
    EXPECT_EQ(kNotALink, FileBytes(debug)) << "a present shortcut was changed";
    const std::wstring retail = Join(m_Elsewhere, kShortcuts[0].file);
    const std::wstring uninstall = Join(m_Elsewhere, kShortcuts[2].file);
    std::string uninstallBytes = FileBytes(uninstall);
    EXPECT_FALSE(FileBytes(retail).empty()) << "not created";
    EXPECT_FALSE(uninstallBytes.empty()) << "not created";

    // Once the retail shortcut is deleted, the second run must recreate just that one. The
    // uninstall shortcut keeps its bytes from the first run.
    ASSERT_TRUE(DeleteFileW(retail.c_str()));
    ShowWindowOnce();
    EXPECT_FALSE(FileBytes(retail).empty()) << "a deleted shortcut did not return";
    EXPECT_EQ(kNotALink, FileBytes(debug)) << "changed on the second run";
    EXPECT_EQ(uninstallBytes, FileBytes(uninstall)) << "changed on the second run";
}

// This EnumResourceNamesW callback gathers each name: numeric ids as "#" followed by the number,
// and other names as UTF-8 text. Returning TRUE continues the enumeration.
BOOL CALLBACK ListIconGroup(HMODULE, LPCWSTR, LPWSTR pszName, LONG_PTR lParam)
{
    std::vector<std::string> *pNames = reinterpret_cast<std::vector<std::string> *>(lParam);
    pNames->push_back(IS_INTRESOURCE(pszName) ? "#" + std::to_string(reinterpret_cast<UINT_PTR>(pszName))
                                              : U8(pszName));
    return TRUE;
}

// The shortcuts' icon indexes count the icon groups in resource order.
TEST_F(ShortcutTest, IconGroupsInIndexOrder)
{
    // The program is loaded as a data file, so its resources can be listed without running its
    // code.
    HMODULE hExe = LoadLibraryExW(m_Exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(hExe) << GetLastError();
    std::vector<std::string> names;
    EnumResourceNamesW(hExe, MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, &ListIconGroup,
                       reinterpret_cast<LONG_PTR>(&names));
    FreeLibrary(hExe);
    // MAINICON comes first and #101 second, which gives the shortcuts their icon indexes 0 and 1.
    EXPECT_EQ((std::vector<std::string>{ "MAINICON", "#101" }), names);
}

} // namespace
