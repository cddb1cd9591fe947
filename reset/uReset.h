/*
 * Declares the reset window's class and the text shown for each outcome of a reset. The class
 * exposes its parts as public pointer fields, which start null, and its two click handlers.
 * StaticClass and ClassType give the class library the description it uses to bind those names
 * from the window's definition.
 */
#pragma once

// Brundle's one window: a picture, two lines of advice, the reset button and the close button.

#include "platform/classlib/extctrls.h"
#include "platform/classlib/forms.h"
#include "platform/classlib/stdctrls.h"
#include "platform/widgets/skindata.h"

#include <string_view>

inline constexpr std::string_view ResetDoneText =
    "All settings are reset successfully. Please start the Velmor application again.";
// Shown for ResetResult::failed, when the store took the change neither wholly nor at all.
inline constexpr std::string_view ResetFailedText =
    "The settings could not be reset: the settings store could not be written. "
    "The stored settings are left as they were.";
// Shown for ResetResult::storeBusy, when another process held the store.
inline constexpr std::string_view ResetBusyText =
    "The settings could not be reset: the settings store is busy, held by another program. "
    "The stored settings are left as they were; please try again in a moment.";
inline constexpr std::string_view ResetMeterRunningText =
    "The settings could not be reset: Tarvolin is running, and it writes its settings back when "
    "it closes. Please close Tarvolin first, then reset.";
// Followed by the places of the lock and why each cannot be used.
inline constexpr std::string_view ResetMeterUnknownText =
    "The settings could not be reset: whether Tarvolin is running cannot be told, as its lock "
    "cannot be taken, and a running Tarvolin writes its settings back when it closes. The stored "
    "settings are left as they were.\n\nWhy: ";

class TForm1 : public TForm
{
public:
    explicit TForm1(TComponent *AOwner);

    static TClass StaticClass();
    // Returns the shared static description, so a TForm pointer to this window reports the derived
    // class.
    TClass ClassType() const override { return StaticClass(); }

    TImage *Image1 = nullptr;
    TLabel *Label1 = nullptr;
    TLabel *Label2 = nullptr;
    TButton *btnReset = nullptr;
    TButton *Button1 = nullptr;
    TSkinData *SkinData1 = nullptr;

    void btnResetClick(TObject *Sender);
    void Button1Click(TObject *Sender);
};

extern TForm1 *Form1;
