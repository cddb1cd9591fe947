/*
 * Declares the level dialog, whose handlers push each control's value into the level window's
 * bars. The field and method names match those that StaticClass registers and that the
 * constructor's ReadDefinition binds.
 */
#pragma once

// The level settings dialog: meter standard, reference level, integration time, overload
// points, fall-down speed, spot spacing, bar colours and peak hold of the level window's bars.
// Every control acts at once through its handler; the controls hold the settings.

#include "platform/classlib/extctrls.h"
#include "platform/classlib/forms.h"
#include "platform/classlib/stdctrls.h"
#include "platform/widgets/mmcolorbutton.h"
#include "platform/widgets/mmledspin.h"
#include "platform/widgets/movablepanel.h"

class TfSet_Level : public TForm
{
public:
    explicit TfSet_Level(TComponent *AOwner) : TForm(AOwner) { ReadDefinition(); }

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    void MMColorButton1Change(TObject *Sender);
    void MMColorButton2Change(TObject *Sender);
    void MMColorButton3Change(TObject *Sender);
    void color_rmsbChange(TObject *Sender);
    void ColorRmsMChange(TObject *Sender);
    void Color_rmsHChange(TObject *Sender);
    void MMLEDSpin1Change(TObject *Sender);
    void MMLEDSpin55Change(TObject *Sender);
    void MMLEDSpin5Change(TObject *Sender);
    void MMLEDSpin2Change(TObject *Sender);
    void CheckBox2Click(TObject *Sender);
    void rg_MeterClick(TObject *Sender);
    void rg_integralClick(TObject *Sender);
    void rg_referenzClick(TObject *Sender);
    void FormShow(TObject *Sender);
    void Image2Click(TObject *Sender);

    TabfMovablePanel *pp_level = nullptr;
    TImage *Image1 = nullptr;
    TLabel *Label13 = nullptr;
    // Point1 of all twelve bars; rg_MeterClick resets it from Level1 after a standard is chosen.
    TMMLEDSpin *MMLEDSpin1 = nullptr;
    TLabel *Label12 = nullptr;
    // Point2 of all twelve bars, reset in the same way as MMLEDSpin1.
    TMMLEDSpin *MMLEDSpin55 = nullptr;
    TLabel *Label21 = nullptr;
    // Fall-down speed of every peak and RMS bar.
    TMMLEDSpin *MMLEDSpin5 = nullptr;
    TLabel *Label16 = nullptr;
    // Spot spacing of the peak bars only.
    TMMLEDSpin *MMLEDSpin2 = nullptr;
    TLabel *Label17 = nullptr;
    TMMColorButton *MMColorButton1 = nullptr;
    TLabel *Label18 = nullptr;
    TMMColorButton *MMColorButton2 = nullptr;
    TLabel *Label19 = nullptr;
    TMMColorButton *MMColorButton3 = nullptr;
    TLabel *Label6 = nullptr;
    TMMColorButton *color_rmsb = nullptr;
    TLabel *Label7 = nullptr;
    TMMColorButton *ColorRmsM = nullptr;
    TLabel *Label10 = nullptr;
    TMMColorButton *Color_rmsH = nullptr;
    // Its items follow the rows of meterStandards, with item 4 as the digital standard.
    TRadioGroup *rg_Meter = nullptr;
    // Item 0 switches integration off; items 1 to 5 choose a length.
    TRadioGroup *rg_integral = nullptr;
    // Items 0, 1 and 2 select the 0, -18 and -20 dBFS references.
    TRadioGroup *rg_referenz = nullptr;
    // Peak hold: when checked, every bar keeps its maximum and shows three peak marks.
    TCheckBox *CheckBox2 = nullptr;
    TCheckBox *cb_dBFs = nullptr;
    // The close area.
    TImage *Image2 = nullptr;
};

extern TfSet_Level *fSet_Level;
