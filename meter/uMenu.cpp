/*
 * The meter's menu window, registered with the class library under its field and handler names.
 * When shown it lines up with the main window's ps_menue button and hangs just above the screen's
 * top edge. Each click opens an info, help or settings window and then closes the menu.
 */
#include "meter/uMenu.h"

#include "engine/MMWavIn.h"
#include "meter/uInfo.h"
#include "meter/uMain.h"
#include "meter/uSet_Level.h"
#include "meter/uSet_corre.h"
#include "meter/uSound.h"
#include "platform/win/shell32/shellapi.h"

// Stays null until the menu form is created; TForm1::Ima_preferClick calls Show on it, so it must
// be set before that button can be clicked.
TfMenu *fMenu = nullptr;

namespace {

// The menu hangs this far above the screen's top edge, hiding its frame there.
constexpr int menuTop = -4;

} // namespace

TClass TfMenu::StaticClass()
{
    using F = TfMenu;
    // Built once, on the first call, and the same info is returned on every later call.
    static const TClassInfo info = TClassBuilder<F, TForm>("TfMenu")
                                       .Field("ps_menue", &F::ps_menue)
                                       .Field("Image2", &F::Image2)
                                       .Field("Ima_info", &F::Ima_info)
                                       .Field("Ima_help", &F::Ima_help)
                                       .Field("Ima_level", &F::Ima_level)
                                       .Field("Image3", &F::Image3)
                                       .Field("Ima_sound", &F::Ima_sound)
                                       .Field("Ima_prefer", &F::Ima_prefer)
                                       .Method("FormShow", &F::FormShow)
                                       .Method("Ima_infoClick", &F::Ima_infoClick)
                                       .Method("Ima_helpClick", &F::Ima_helpClick)
                                       .Method("Ima_levelClick", &F::Ima_levelClick)
                                       .Method("Image3Click", &F::Image3Click)
                                       .Method("Ima_soundClick", &F::Ima_soundClick)
                                       .Build();
    return &info;
}

void TfMenu::FormShow(TObject *)
{
    // Takes its left from the left of the main window's ps_menue button.
    SetLeft(Form1->ps_menue->Left());
    SetTop(menuTop);
}

void TfMenu::Ima_infoClick(TObject *)
{
    FrmInfo->Show();
    Close();
}

void TfMenu::Ima_helpClick(TObject *)
{
    // What the opener makes of the file is its own affair; the meter reports nothing.
    ShellExecuteA(Handle(), "open", HelpFileName, nullptr, nullptr, SW_SHOWNORMAL);
    Close();
}

void TfMenu::Ima_levelClick(TObject *)
{
    // Set to stay on top before it is shown, so the settings window stays above other windows.
    fSet_Level->SetFormStyle(TFormStyle::fsStayOnTop);
    fSet_Level->Show();
    Close();
}

void TfMenu::Image3Click(TObject *)
{
    fSet_corre->SetFormStyle(TFormStyle::fsStayOnTop);
    fSet_corre->Show();
    Close();
}

void TfMenu::Ima_soundClick(TObject *)
{
    // All three inputs of the main window are closed before the sound window opens.
    Form1->In_56->Close();
    Form1->In_34->Close();
    Form1->In_12->Close();
    fSound->SetFormStyle(TFormStyle::fsStayOnTop);
    fSound->Show();
    Close();
}

// TForm1's menu button.
void TForm1::Ima_preferClick(TObject *)
{
    fMenu->Show();
}
