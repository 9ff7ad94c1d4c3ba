// Drives setup.exe from outside: starts it, finds its form and its message
// boxes, reads and answers them, and looks at the files, the registry and
// the shortcuts it leaves. Every wait ends after a timeout.
#ifndef QUIMBREL_TESTS_SETUP_HARNESS_H
#define QUIMBREL_TESTS_SETUP_HARNESS_H

#include <windows.h>
#include <string>
#include <vector>

#include "filebytes.h"

namespace harness {

// Generous, for a loaded machine; every wait ends as soon as its condition
// holds, and a hang still ends.
const DWORD kTimeoutMs = 20000;

std::wstring Widen(const std::string &text);
std::string Narrow(const std::wstring &text, UINT uCodePage = CP_ACP);
// The driver's own directory: setup.exe and the fake libraries are there.
std::wstring BinDir();
std::wstring SystemDir();
std::wstring Join(const std::wstring &dir, const std::wstring &name);

bool FileExists(const std::wstring &path);
// An empty directory at path, made or emptied.
void ResetDirectory(const std::wstring &path);
// The names of the files in a directory, sorted.
std::vector<std::wstring> FileNames(const std::wstring &dir);

// The library's "InprocServer32" default value; false when there is none.
bool RegisteredPath(std::wstring *pPath);
void SetRegisteredPath(const std::wstring &path);
void ClearRegistration();

enum class Buttons { Other, Ok, YesNo };
enum class BoxIcon { None, Error, Question, Warning, Information, Unknown };
const char *ButtonsName(Buttons b);
const char *IconName(BoxIcon i);

struct MessageBoxInfo
{
    HWND hWnd = nullptr;
    std::wstring text;
    std::wstring caption;
    Buttons buttons = Buttons::Other;
    BoxIcon icon = BoxIcon::Unknown;
    HWND hOwner = nullptr;
};

HWND FindControl(HWND hForm, int nId);
std::wstring WindowText(HWND hWnd);
// The window with the focus in the thread of hForm; null when none has it.
HWND FocusOf(HWND hForm);
// Its text, or "(none)".
std::wstring FocusedText(HWND hForm);
// Presses and releases a key as the keyboard does: the system routes it,
// to the window with the focus or, when none has it, to the active window.
void PressKey(WORD vk);
// Reads the screen where the window lies, into 32-bit rows, top-down.
bool CaptureWindow(HWND hWnd, std::vector<DWORD> *pPixels, int *pWidth, int *pHeight);
bool SaveBitmap(const std::wstring &path, const std::vector<DWORD> &pixels, int width, int height);

// A file held open by another program. Without sharing write or delete, as
// a program holds a library it has loaded, the system refuses to overwrite
// or delete it until the handle is closed; with delete sharing, a delete
// succeeds and the file goes when the handle is closed. An empty path holds
// nothing.
class HeldFile
{
public:
    explicit HeldFile(const std::wstring &path, DWORD dwShare = FILE_SHARE_READ);
    ~HeldFile();
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;
    bool Held() const { return m_hFile != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_hFile;
};

// One run of setup.exe. The destructor ends a run that is still going.
class SetupRun
{
public:
    SetupRun(const std::wstring &exe, const std::wstring &arguments, const std::wstring &directory);
    ~SetupRun();
    SetupRun(const SetupRun &) = delete;
    SetupRun &operator=(const SetupRun &) = delete;

    bool Started() const { return m_pi.hProcess != nullptr; }
    bool Running() const;
    // The form's window, shown or hidden; null when there is none.
    HWND Form() const;
    HWND WaitForm();
    // The next message box; false when the program ended or none came.
    bool WaitBox(MessageBoxInfo *pBox);
    // Clicks a button of the box and waits until the box is gone.
    bool Answer(const MessageBoxInfo &box, int nButton);
    // Waits for the end. Boxes that come instead are answered and listed.
    bool WaitExit(std::vector<std::wstring> *pUnexpected);
    // Ends the run at once, as a user or a shutdown ends a program, and
    // waits until it has ended.
    bool Kill();

private:
    HWND VisibleBox() const;
    PROCESS_INFORMATION m_pi = {};
};

} // namespace harness

#endif
