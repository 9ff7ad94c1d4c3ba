// The installer's form: it shows which build of the library is registered,
// installs and registers a build, and unregisters and removes it.
#ifndef QUIMBREL_SETUP_MAINFORM_H
#define QUIMBREL_SETUP_MAINFORM_H

#include <string>

#include "forms.h"

class TForm1 : public TForm
{
public:
    TForm1();

    // In this order: each control after its parent.
    TGroupBox GroupBox1;
    TStaticText StxtVerTtitle;
    TStaticText StxtRuntimeTitle;
    TStaticText StxtServerTitle;
    TStaticText StxtServerInfo;
    TStaticText StxtVerInfo;
    TStaticText StxtRuntimeInfo;
    TGroupBox GroupBox2;
    TRadioButton RdoRetail;
    TRadioButton RdoDebug;
    TStaticText StxtRetailCom;
    TStaticText StxtDebugCom;
    TBitBtn BtnInstall;
    TBitBtn BtnUninstall;
    TBitBtn BtnCancel;

    void FormCreate(TControl *Sender);
    void BtnInstallClick(TControl *Sender);
    void BtnUninstallClick(TControl *Sender);
    void BtnCancelClick(TControl *Sender);

    void RefreshRuntimeInfo();
    void CreateShortcuts();
    void InstallRuntime();
    void UninstallRuntime();

private:
    // A message box owned by the form's window, hidden or not.
    int ShowBox(const std::wstring &text, const std::wstring &caption, UINT uType);
    bool CopyRuntime(const char *pszFile, const std::string &target);
    template <class F>
    HMODULE LoadExport(const std::string &path, const char *pszExport, F *ppfn, const char *pszNoFile,
                       const char *pszNoExport);
};

extern TForm1 *Form1;

#endif
