// Brundle: one window whose button deletes the meter's stored settings.

#include "platform/classlib/application.h"
#include "reset/registration.h"
#include "reset/uReset.h"

int main(int argc, char **argv)
{
    EnsureGuiApplication(argc, argv);
    // A log-out or a closed terminal closes the window as its Close button does; a reset under
    // way ends first.
    CloseMainFormOnSignals();
    RegisterBrundleClasses();
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
    DoneApplication();
    return 0;
}
