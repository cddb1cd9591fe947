#pragma once

// The class library's modal message boxes.

#include "platform/classlib/system.h"

#include <string>
#include <string_view>

enum class TMsgDlgType
{
    mtWarning,
    mtError,
    mtInformation,
    mtConfirmation,
    mtCustom
};

enum class TMsgDlgBtn
{
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp
};
using TMsgDlgButtons = TSet<TMsgDlgBtn>;

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

// Shows Msg with an OK button under the application's title and waits for the user; works
// before any window exists (the GUI application is made when there is none).
void ShowMessage(const std::string &Msg);

// Asks the user with the buttons given and returns the one chosen (mrYes, mrOk...). The button
// sets of the system's message box are served: OK, OK + Cancel, Yes + No, Yes + No + Cancel,
// Abort + Retry + Ignore, Retry + Cancel; any other raises EInvalidOperation.
TModalResult MessageDlg(const std::string &Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                        int HelpCtx);
