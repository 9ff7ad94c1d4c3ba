// The installer's main block. The form stays hidden unless its creation
// finds no known switch on the command line.
#include "mainform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    Application.Initialize();
    Application.ShowMainForm = false;
    Application.Title = "";
    Application.CreateForm(Form1);
    Application.Run();
    return 0;
}
