// The installer's window layer: a form with group boxes, static texts, radio
// buttons and push buttons over the Win32 controls, and the application
// object that runs it. Texts are UTF-16 and go to the system through the
// wide calls, so that they read the same under every ANSI code page.
#ifndef QUIMBREL_SETUP_FORMS_H
#define QUIMBREL_SETUP_FORMS_H

#include <windows.h>
#include <functional>
#include <string>
#include <vector>

class TControl;
typedef std::function<void(TControl *Sender)> TNotifyEvent;

// Left, top, width and height in the parent's client area, at the form's
// design resolution.
struct TBounds
{
    int Left, Top, Width, Height;
};

struct TFont
{
    std::wstring Name;
    int Height;
    BYTE Charset;
};

// A child control. It joins its parent when constructed; the window is made
// when the form makes its own, in tab order, so that the z-order (and with it
// the dialog navigation) follows TabOrder.
class TControl
{
public:
    TControl(TControl *pParent, const char *pszName, int nId, const TBounds &bounds, int nTabOrder);
    virtual ~TControl() {}
    TControl(const TControl &) = delete;
    TControl &operator=(const TControl &) = delete;

    const std::string &Name() const { return m_Name; }
    HWND Handle() const { return m_hWnd; }
    const std::wstring &Caption() const { return m_Caption; }
    void SetCaption(const std::wstring &caption);
    bool Enabled() const { return m_bEnabled; }
    void SetEnabled(bool bEnabled);
    int TabOrder() const { return m_nTabOrder; }
    const std::vector<TControl *> &Children() const { return m_Children; }

    bool TabStop = false;

protected:
    friend class TForm;
    // Window class and styles of the Win32 control behind this one.
    virtual const wchar_t *WindowClass() const = 0;
    virtual DWORD Style() const = 0;
    virtual DWORD ExStyle() const { return 0; }
    // A notification code of WM_COMMAND sent by this control to its parent.
    virtual void Command(WORD /*wCode*/) {}
    virtual void HandleCreated() {}

    void CreateHandle(HWND hParent, HFONT hFont, int nDpi, int nDesignDpi);
    void ForgetHandles();
    // Whether hWnd is this control's window or lies inside it.
    bool ContainsWindow(HWND hWnd) const;
    // The control inside this one whose window hWnd is, at any depth.
    TControl *FindControl(HWND hWnd);
    void Reflect(WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ParentProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    TControl *m_pParent;
    std::vector<TControl *> m_Children;
    std::string m_Name;
    std::wstring m_Caption;
    int m_nId;
    TBounds m_Bounds;
    int m_nTabOrder;
    bool m_bEnabled = true;
    HWND m_hWnd = nullptr;
    WNDPROC m_pfnBaseProc = nullptr;
};

class TGroupBox : public TControl
{
public:
    using TControl::TControl;

protected:
    const wchar_t *WindowClass() const override { return L"BUTTON"; }
    DWORD Style() const override { return BS_GROUPBOX; }
    // Tab and arrow keys reach the controls inside.
    DWORD ExStyle() const override { return WS_EX_CONTROLPARENT; }
};

enum TAlignment { taLeftJustify, taRightJustify };
enum TStaticBorderStyle { sbsNone, sbsSunken };

// A static text of fixed size.
class TStaticText : public TControl
{
public:
    using TControl::TControl;
    TAlignment Alignment = taLeftJustify;
    TStaticBorderStyle BorderStyle = sbsNone;

protected:
    const wchar_t *WindowClass() const override { return L"STATIC"; }
    DWORD Style() const override;
};

// The radio buttons of one parent form one group: checking one unchecks the
// others.
class TRadioButton : public TControl
{
public:
    using TControl::TControl;
    bool Checked() const { return m_bChecked; }
    void SetChecked(bool bChecked);

protected:
    const wchar_t *WindowClass() const override { return L"BUTTON"; }
    DWORD Style() const override { return BS_RADIOBUTTON; }
    void Command(WORD wCode) override;
    void HandleCreated() override;

private:
    bool m_bChecked = false;
};

// A push button; it carries no glyph.
class TBitBtn : public TControl
{
public:
    TBitBtn(TControl *pParent, const char *pszName, int nId, const TBounds &bounds, int nTabOrder)
        : TControl(pParent, pszName, nId, bounds, nTabOrder)
    {
        TabStop = true;
    }
    TNotifyEvent OnClick;

protected:
    const wchar_t *WindowClass() const override { return L"BUTTON"; }
    DWORD Style() const override { return BS_PUSHBUTTON; }
    void Command(WORD wCode) override;
};

// A top-level window whose class is named after the form's class. Bounds
// and font are given at PixelsPerInch and scaled to the screen.
class TForm : public TControl
{
public:
    // The class name is ASCII.
    explicit TForm(const char *pszClassName);
    ~TForm() override;

    void SetClientSize(int nWidth, int nHeight);
    void Show();
    void Close();
    void DestroyHandle();
    // A control inside the form that cannot keep the focus any longer
    // gives it to the form, which then holds no focused control.
    void DefocusControl(const TControl *pControl);

    DWORD BorderStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME;
    bool DesktopCenter = false;
    int Color = COLOR_BTNFACE;
    TFont Font = { L"", -12, DEFAULT_CHARSET };
    int PixelsPerInch = 96;
    TNotifyEvent OnCreate;

protected:
    friend class TApplication;
    const wchar_t *WindowClass() const override { return m_ClassName.c_str(); }
    DWORD Style() const override { return BorderStyle; }
    void CreateForm();

private:
    static LRESULT CALLBACK FormProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    std::wstring m_ClassName;
    HFONT m_hFont = nullptr;
    HWND m_hFocus = nullptr;
};

class TApplication
{
public:
    ~TApplication();
    // COM is made ready here for the shell links of the forms.
    void Initialize();
    template <class T>
    void CreateForm(T *&pForm)
    {
        pForm = new T;
        m_Forms.push_back(pForm);
        pForm->CreateForm();
        if (!MainForm)
            MainForm = pForm;
    }
    // Shows the main form when ShowMainForm is set and runs the message loop
    // until Terminate.
    void Run();
    void Terminate();

    bool ShowMainForm = true;
    std::string Title;
    TForm *MainForm = nullptr;

private:
    std::vector<TForm *> m_Forms;
    bool m_bComReady = false;
};

extern TApplication Application;

#endif
