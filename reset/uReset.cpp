/*
 * Implements the reset window's class. The constructor reads the window's built-in definition,
 * StaticClass tells the class library which names in that definition map to which fields and
 * handlers, and the reset handler turns each outcome of resetSettingsUnlessMeterRuns into one
 * message box. The close handler only closes the window.
 */
#include "reset/uReset.h"

#include "platform/classlib/dialogs.h"
#include "platform/win/kernel32/mutex.h"
#include "reset/SettingsReset.h"

#include <string>

// Passed to Application->CreateForm in main, which makes the one window.
TForm1 *Form1 = nullptr;

TForm1::TForm1(TComponent *AOwner) : TForm(AOwner)
{
    ReadDefinition();
}

TClass TForm1::StaticClass()
{
    // Built on the first call and shared by every later call and instance; each string is the name
    // the window's definition uses for that field or handler.
    static const TClassInfo info = TClassBuilder<TForm1, TForm>("TForm1")
                                       .Field("Image1", &TForm1::Image1)
                                       .Field("Label1", &TForm1::Label1)
                                       .Field("Label2", &TForm1::Label2)
                                       .Field("btnReset", &TForm1::btnReset)
                                       .Field("Button1", &TForm1::Button1)
                                       .Field("SkinData1", &TForm1::SkinData1)
                                       .Method("btnResetClick", &TForm1::btnResetClick)
                                       .Method("Button1Click", &TForm1::Button1Click)
                                       .Build();
    return &info;
}

void TForm1::btnResetClick(TObject *)
{
    // Every ResetResult value has its own message. Only failed is shown as an error; the rest are
    // warnings or plain notes. For meterUnknown the mutex failure text follows the "Why: " ending
    // of its text, then a full stop.
    switch (resetSettingsUnlessMeterRuns()) {
    case ResetResult::done:
        ShowMessage(std::string(ResetDoneText));
        break;
    case ResetResult::meterRunning:
        MessageDlg(std::string(ResetMeterRunningText), TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK},
                   0);
        break;
    case ResetResult::meterUnknown:
        MessageDlg(std::string(ResetMeterUnknownText) + kernel32::namedMutexFailure() + ".",
                   TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, 0);
        break;
    case ResetResult::storeBusy:
        MessageDlg(std::string(ResetBusyText), TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, 0);
        break;
    case ResetResult::failed:
        MessageDlg(std::string(ResetFailedText), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0);
        break;
    }
}

void TForm1::Button1Click(TObject *)
{
    Close();
}
