/*
 * Creates every meter window and dialog through the application in one fixed order. Form1 comes
 * first, and all of them exist before the application's Run starts.
 */
#include "meter/MeterWindows.h"

#include "meter/uCorre.h"
#include "meter/uLevel.h"
#include "meter/uMain.h"
#include "meter/uMenu.h"
#include "meter/uScope.h"
#include "meter/uSet_Level.h"
#include "meter/uSet_corre.h"
#include "meter/uSound.h"
#include "platform/classlib/application.h"

void CreateMeterWindows(TApplication &App)
{
    App.CreateForm(Form1);
    App.CreateForm(fLevel);
    App.CreateForm(fCorre);
    App.CreateForm(fScope);
    App.CreateForm(fSound);
    App.CreateForm(fSet_corre);
    App.CreateForm(fSet_Level);
    App.CreateForm(fMenu);
}
