// Brundle: one window whose button deletes the meter's stored settings.

#include "platform/classlib/application.h"
#include "reset/registration.h"
#include "reset/uReset.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication qt(argc, argv);
    RegisterBrundleFiles();
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
    FreeApplication();
    return 0;
}
