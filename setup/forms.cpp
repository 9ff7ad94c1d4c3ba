#include "forms.h"

#include <algorithm>
#include <cstring>
#include <objbase.h>

TApplication Application;

TControl::TControl(TControl *pParent, const char *pszName, int nId, const TBounds &bounds, int nTabOrder)
    : m_pParent(pParent), m_Name(pszName), m_nId(nId), m_Bounds(bounds), m_nTabOrder(nTabOrder)
{
    if (m_pParent)
        m_pParent->m_Children.push_back(this);
}

void TControl::SetCaption(const std::wstring &caption)
{
    m_Caption = caption;
    if (m_hWnd)
        SetWindowTextW(m_hWnd, m_Caption.c_str());
}

void TControl::SetEnabled(bool bEnabled)
{
    m_bEnabled = bEnabled;
    if (!m_hWnd)
        return;
    // The focus is handed on before the window is disabled: the system
    // would drop it, and Tab could not bring it back.
    if (!bEnabled && m_pParent) {
        TControl *pRoot = m_pParent;
        while (pRoot->m_pParent)
            pRoot = pRoot->m_pParent;
        if (TForm *pForm = dynamic_cast<TForm *>(pRoot))
            pForm->DefocusControl(this);
    }
    EnableWindow(m_hWnd, bEnabled);
}

static int Scale(int n, int nDpi, int nDesignDpi)
{
    return MulDiv(n, nDpi, nDesignDpi);
}

// Children are made in tab order: each new window goes to the bottom of the
// z-order, which is the order the dialog keys walk.
static std::vector<TControl *> InTabOrder(std::vector<TControl *> children)
{
    std::stable_sort(children.begin(), children.end(),
                     [](const TControl *a, const TControl *b) { return a->TabOrder() < b->TabOrder(); });
    return children;
}

void TControl::CreateHandle(HWND hParent, HFONT hFont, int nDpi, int nDesignDpi)
{
    DWORD dwStyle = WS_CHILD | WS_VISIBLE | Style();
    if (TabStop)
        dwStyle |= WS_TABSTOP;
    if (!m_bEnabled)
        dwStyle |= WS_DISABLED;
    m_hWnd = CreateWindowExW(ExStyle(), WindowClass(), m_Caption.c_str(), dwStyle,
                             Scale(m_Bounds.Left, nDpi, nDesignDpi), Scale(m_Bounds.Top, nDpi, nDesignDpi),
                             Scale(m_Bounds.Width, nDpi, nDesignDpi), Scale(m_Bounds.Height, nDpi, nDesignDpi),
                             hParent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(m_nId)),
                             GetModuleHandleW(nullptr), nullptr);
    if (!m_hWnd)
        return;
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(hFont), FALSE);
    if (!m_Children.empty()) {
        // A control that holds others passes their notifications on, as the
        // form does. Subclassed through the wide call, the window stays a
        // wide one.
        m_pfnBaseProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TControl::ParentProc)));
    }
    HandleCreated();
    for (TControl *pChild : InTabOrder(m_Children))
        pChild->CreateHandle(m_hWnd, hFont, nDpi, nDesignDpi);
}

void TControl::ForgetHandles()
{
    m_hWnd = nullptr;
    for (TControl *pChild : m_Children)
        pChild->ForgetHandles();
}

bool TControl::ContainsWindow(HWND hWnd) const
{
    return hWnd && m_hWnd && (hWnd == m_hWnd || IsChild(m_hWnd, hWnd));
}

TControl *TControl::FindControl(HWND hWnd)
{
    for (TControl *pChild : m_Children) {
        if (pChild->m_hWnd == hWnd)
            return pChild;
        if (TControl *pFound = pChild->FindControl(hWnd))
            return pFound;
    }
    return nullptr;
}

// Hands a WM_COMMAND notification to the object of the control that it
// names. A control sends its own to its parent, but the dialog keys send
// one for a control at any depth to the form.
void TControl::Reflect(WPARAM wParam, LPARAM lParam)
{
    HWND hChild = reinterpret_cast<HWND>(lParam);
    if (TControl *pChild = hChild ? FindControl(hChild) : nullptr)
        pChild->Command(HIWORD(wParam));
}

LRESULT CALLBACK TControl::ParentProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    TControl *pThis = reinterpret_cast<TControl *>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (uMsg == WM_COMMAND) {
        pThis->Reflect(wParam, lParam);
        return 0;
    }
    return CallWindowProcW(pThis->m_pfnBaseProc, hWnd, uMsg, wParam, lParam);
}

DWORD TStaticText::Style() const
{
    DWORD dwStyle = SS_NOPREFIX | (Alignment == taRightJustify ? SS_RIGHT : SS_LEFT);
    if (BorderStyle == sbsSunken)
        dwStyle |= SS_SUNKEN;
    return dwStyle;
}

// The checked button of a group is its tab stop.
void TRadioButton::SetChecked(bool bChecked)
{
    m_bChecked = bChecked;
    TabStop = bChecked;
    if (m_hWnd) {
        SendMessageW(m_hWnd, BM_SETCHECK, bChecked ? BST_CHECKED : BST_UNCHECKED, 0);
        LONG_PTR style = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
        SetWindowLongPtrW(m_hWnd, GWL_STYLE, bChecked ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP));
    }
    if (!bChecked || !m_pParent)
        return;
    for (TControl *pSibling : m_pParent->Children()) {
        TRadioButton *pRadio = dynamic_cast<TRadioButton *>(pSibling);
        if (pRadio && pRadio != this && pRadio->m_bChecked)
            pRadio->SetChecked(false);
    }
}

void TRadioButton::Command(WORD wCode)
{
    if (wCode == BN_CLICKED)
        SetChecked(true);
}

void TRadioButton::HandleCreated()
{
    SendMessageW(m_hWnd, BM_SETCHECK, m_bChecked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TBitBtn::Command(WORD wCode)
{
    if (wCode == BN_CLICKED && OnClick)
        OnClick(this);
}

TForm::TForm(const char *pszClassName)
    : TControl(nullptr, pszClassName, 0, TBounds{ 0, 0, 0, 0 }, 0),
      m_ClassName(pszClassName, pszClassName + std::strlen(pszClassName))
{
}

TForm::~TForm()
{
    if (m_hFont)
        DeleteObject(m_hFont);
}

// Called while the controls still live: destroying the windows reaches them.
void TForm::DestroyHandle()
{
    if (m_hWnd)
        DestroyWindow(m_hWnd);
}

void TForm::SetClientSize(int nWidth, int nHeight)
{
    m_Bounds.Width = nWidth;
    m_Bounds.Height = nHeight;
}

// Makes the window hidden, with all its controls, then runs OnCreate.
void TForm::CreateForm()
{
    HINSTANCE hInstance = GetModuleHandleW(nullptr);
    WNDCLASSW wc = {};
    if (!GetClassInfoW(hInstance, WindowClass(), &wc)) {
        wc.lpfnWndProc = &TForm::FormProc;
        wc.hInstance = hInstance;
        wc.hIcon = LoadIconW(hInstance, L"MAINICON");
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(Color + 1));
        wc.lpszClassName = WindowClass();
        RegisterClassW(&wc);
    }

    HDC hdc = GetDC(nullptr);
    int nDpi = GetDeviceCaps(hdc, LOGPIXELSY);
    ReleaseDC(nullptr, hdc);

    LOGFONTW lf = {};
    lf.lfHeight = Scale(Font.Height, nDpi, PixelsPerInch);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = Font.Charset;
    lstrcpynW(lf.lfFaceName, Font.Name.c_str(), LF_FACESIZE);
    m_hFont = CreateFontIndirectW(&lf);

    RECT rc = { 0, 0, Scale(m_Bounds.Width, nDpi, PixelsPerInch), Scale(m_Bounds.Height, nDpi, PixelsPerInch) };
    AdjustWindowRectEx(&rc, Style(), FALSE, ExStyle());
    int nWidth = rc.right - rc.left, nHeight = rc.bottom - rc.top;
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (DesktopCenter) {
        x = (GetSystemMetrics(SM_CXSCREEN) - nWidth) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - nHeight) / 2;
    }
    m_hWnd = CreateWindowExW(ExStyle(), WindowClass(), m_Caption.c_str(), Style(), x, y, nWidth, nHeight, nullptr,
                             nullptr, hInstance, this);
    if (!m_hWnd)
        return;
    SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), FALSE);
    for (TControl *pChild : InTabOrder(m_Children))
        pChild->CreateHandle(m_hWnd, m_hFont, nDpi, PixelsPerInch);
    if (OnCreate)
        OnCreate(this);
}

void TForm::Show()
{
    if (!m_hWnd)
        return;
    ShowWindow(m_hWnd, SW_SHOWNORMAL);
    UpdateWindow(m_hWnd);
    if (HWND hFirst = GetNextDlgTabItem(m_hWnd, nullptr, FALSE))
        SetFocus(hFirst);
}

// The focus goes to the form's own window, from where Tab reaches the
// first control; a focus kept for the form's next activation is dropped.
void TForm::DefocusControl(const TControl *pControl)
{
    if (pControl->ContainsWindow(m_hFocus))
        m_hFocus = nullptr;
    if (pControl->ContainsWindow(GetFocus()))
        SetFocus(m_hWnd);
}

// Posted, so that a button may close its form from its own click.
void TForm::Close()
{
    if (m_hWnd)
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK TForm::FormProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_NCCREATE) {
        const CREATESTRUCTW *pcs = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pcs->lpCreateParams));
    }
    TForm *pThis = reinterpret_cast<TForm *>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    switch (uMsg) {
    case WM_COMMAND:
        if (pThis)
            pThis->Reflect(wParam, lParam);
        return 0;
    case WM_ACTIVATE:
        // The focused control comes back with the window, as in a dialog.
        if (!pThis)
            break;
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND hFocus = GetFocus();
            pThis->m_hFocus = hFocus && IsChild(hWnd, hFocus) ? hFocus : nullptr;
        } else if (pThis->m_hFocus && IsWindow(pThis->m_hFocus)) {
            SetFocus(pThis->m_hFocus);
            return 0;
        }
        break;
    case WM_DESTROY:
        if (pThis && pThis == Application.MainForm)
            Application.Terminate();
        break;
    case WM_NCDESTROY:
        if (pThis)
            pThis->ForgetHandles();
        break;
    }
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

TApplication::~TApplication()
{
    for (TForm *pForm : m_Forms) {
        pForm->DestroyHandle();
        delete pForm;
    }
    if (m_bComReady)
        CoUninitialize();
}

void TApplication::Initialize()
{
    m_bComReady = SUCCEEDED(CoInitialize(nullptr));
}

void TApplication::Run()
{
    if (ShowMainForm && MainForm)
        MainForm->Show();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (MainForm && MainForm->Handle() && IsDialogMessageW(MainForm->Handle(), &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void TApplication::Terminate()
{
    PostQuitMessage(0);
}
