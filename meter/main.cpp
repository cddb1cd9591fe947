// Tarvolin: a live 5.1 surround level meter. One copy runs at a time; a splash shows while the
// windows load; the main window's show handler starts the capture.

#include "meter/InstanceGuard.h"
#include "meter/registration.h"
#include "meter/uCorre.h"
#include "meter/uInfo.h"
#include "meter/uLevel.h"
#include "meter/uMain.h"
#include "meter/uMenu.h"
#include "meter/uScope.h"
#include "meter/uSet_Level.h"
#include "meter/uSet_corre.h"
#include "meter/uSound.h"
#include "platform/classlib/application.h"

int main(int argc, char **argv)
{
    EnsureGuiApplication(argc, argv);
    InitializeInstanceGuard();
    RegisterMeterClasses();

    FrmInfo = new TFrmInfo(Application);
    FrmInfo->Show();
    FrmInfo->Update();

    Application->Initialize();
    Application->SetHelpFile("DORMELIN.HLP");
    Application->SetTitle("Tarvolin 5.1");

    // The windows in their order; the other windows' units add theirs here.
    Application->CreateForm(Form1);
    Application->CreateForm(fLevel);
    Application->CreateForm(fCorre);
    Application->CreateForm(fScope);
    Application->CreateForm(fSound);
    Application->CreateForm(fSet_corre);
    Application->CreateForm(fSet_Level);
    Application->CreateForm(fMenu);

    Application->Run();
    DoneApplication();
    return 0;
}
