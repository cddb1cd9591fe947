/*
 * Wraps the system message box for the class library. ShowMessage shows a plain OK box under the
 * application's title. MessageDlg turns a button set and a dialog type into the box's style flags
 * and caption, and returns the ID of the button that was pressed.
 */
#include "platform/classlib/dialogs.h"

#include "platform/classlib/application.h"
#include "platform/classlib/controls.h"
#include "platform/win/user32/messagebox.h"

void ShowMessage(const std::string &Msg)
{
    // A unit may show a message while the program starts, before any window exists.
    EnsureGuiApplication();
    MessageBoxA(nullptr, Msg.c_str(), Application->Title().c_str(), MB_OK);
}

TModalResult MessageDlg(const std::string &Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int)
{
    using B = TMsgDlgBtn;
    // The help button has no place in the system's box; it is left out.
    Buttons.Exclude(B::mbHelp);
    struct Shape
    {
        TMsgDlgButtons buttons;
        UINT type;
    };
    // Buttons must equal one of these sets exactly. With help dropped, {mbYes, mbNo, mbHelp} is
    // served as MB_YESNO, but {mbOK, mbYes} matches nothing.
    const Shape shapes[] = {
        {{B::mbOK}, MB_OK},
        {{B::mbOK, B::mbCancel}, MB_OKCANCEL},
        {{B::mbYes, B::mbNo}, MB_YESNO},
        {{B::mbYes, B::mbNo, B::mbCancel}, MB_YESNOCANCEL},
        {{B::mbAbort, B::mbRetry, B::mbIgnore}, MB_ABORTRETRYIGNORE},
        {{B::mbRetry, B::mbCancel}, MB_RETRYCANCEL},
    };
    UINT type = 0;
    bool served = false;
    for (const Shape &shape : shapes) {
        if (shape.buttons == Buttons) {
            type = shape.type;
            served = true;
        }
    }
    // This throws before EnsureGuiApplication, so an unsupported set fails without bringing up the
    // GUI.
    if (!served)
        throw EInvalidOperation("This set of message buttons is not supported");
    EnsureGuiApplication();
    switch (DlgType) {
    case TMsgDlgType::mtWarning:
        type |= MB_ICONWARNING;
        break;
    case TMsgDlgType::mtError:
        type |= MB_ICONERROR;
        break;
    case TMsgDlgType::mtInformation:
        type |= MB_ICONINFORMATION;
        break;
    case TMsgDlgType::mtConfirmation:
        type |= MB_ICONQUESTION;
        break;
    case TMsgDlgType::mtCustom:
        break;
    }
    // Indexed by the order of TMsgDlgType; the last entry is never read, because mtCustom takes
    // the application's title instead.
    static constexpr const char *captions[] = {"Warning", "Error", "Information", "Confirm", ""};
    const char *caption = DlgType == TMsgDlgType::mtCustom ? Application->Title().c_str()
                                                           : captions[static_cast<int>(DlgType)];
    // The box returns IDOK, IDCANCEL and the other button IDs, which share their numbers with the
    // mr constants.
    return MessageBoxA(nullptr, Msg.c_str(), caption, type);
}
