#pragma once

// The menu that drops from the top edge of the screen under the main window's menu button: a
// picture of five items with a click area over each.

#include "platform/classlib/extctrls.h"
#include "platform/classlib/forms.h"
#include "platform/widgets/movablepanel.h"

// The help file, opened from the folder the meter was started in.
inline constexpr const char *HelpFileName = "TARVOLIN.hlp";

class TfMenu : public TForm
{
public:
    explicit TfMenu(TComponent *AOwner) : TForm(AOwner) { ReadDefinition(); }

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    TabfMovablePanel *ps_menue = nullptr;
    TImage *Image2 = nullptr;
    TImage *Ima_info = nullptr;
    TImage *Ima_help = nullptr;
    TImage *Ima_level = nullptr;
    TImage *Image3 = nullptr;
    TImage *Ima_sound = nullptr;
    TImage *Ima_prefer = nullptr;

    void FormShow(TObject *Sender);
    void Ima_infoClick(TObject *Sender);
    void Ima_helpClick(TObject *Sender);
    void Ima_levelClick(TObject *Sender);
    void Image3Click(TObject *Sender);
    // Stops the capture and shows the sound-driver dialog on top; also the first run's start.
    void Ima_soundClick(TObject *Sender);
};

extern TfMenu *fMenu;
