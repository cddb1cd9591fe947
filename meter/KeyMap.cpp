#include "meter/KeyMap.h"

#include "meter/uMain.h"

void applyKeyMap(WORD Key, KeyMapTargets &Targets)
{
    for (const KeyMapRow &row : keyMapRows) {
        if (row.key != Key)
            continue;
        switch (row.action) {
        case KeyAction::resetReadouts:
            Targets.resetReadouts();
            break;
        case KeyAction::selectMeterStandard:
            Targets.selectMeterStandard(row.item);
            break;
        case KeyAction::selectReference:
            Targets.selectReference(row.item);
            break;
        case KeyAction::toggleDownLevels:
            Targets.toggleDownLevels();
            break;
        case KeyAction::toggleCorrelationDisplay:
            Targets.toggleCorrelationDisplay();
            break;
        }
    }
}

namespace {

// The rows' actions on the meter's windows.
class MeterWindows : public KeyMapTargets
{
public:
    void resetReadouts() override {}
    void selectMeterStandard(int) override {}
    void selectReference(int) override {}
    void toggleDownLevels() override
    {
        Form1->cb_downLevels->SetChecked(!Form1->cb_downLevels->Checked());
    }
    void toggleCorrelationDisplay() override {}
};

} // namespace

void CommonKeyDown(WORD &Key)
{
    MeterWindows windows;
    applyKeyMap(Key, windows);
}

void TForm1::FormKeyDown(TObject *, WORD &Key, TShiftState)
{
    CommonKeyDown(Key);
}
