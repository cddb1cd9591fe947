// Tarvolin: a live 5.1 surround level meter. One copy runs at a time; a splash shows while the
// windows load; the main window's show handler starts the capture.

#include "meter/InstanceGuard.h"
#include "meter/MeterWindows.h"
#include "meter/registration.h"
#include "meter/uInfo.h"
#include "platform/classlib/application.h"

int main(int argc, char **argv)
{
    EnsureGuiApplication(argc, argv);
    // A log-out, a closed terminal or a service stop closes the main window, which stores the
    // settings.
    CloseMainFormOnSignals();
    InitializeInstanceGuard();
    RegisterMeterClasses();

    FrmInfo = new TFrmInfo(Application);
    FrmInfo->Show();
    FrmInfo->Update();

    Application->Initialize();
    Application->SetHelpFile("DORMELIN.HLP");
    Application->SetTitle("Tarvolin 5.1");

    // The windows in their order.
    CreateMeterWindows(*Application);

    Application->Run();
    DoneApplication();
    return 0;
}
