/*
 * Turns a pressed key into actions on the meter's windows. applyKeyMap walks keyMapRows in table
 * order and hands each row whose key matches to a KeyMapTargets object, which it calls by action
 * and row item. MeterWindows is the object that changes the real windows' controls. CommonKeyDown
 * makes one for each key, and the main window's FormKeyDown passes its key straight to it.
 */
#include "meter/KeyMap.h"

#include "meter/uLevel.h"
#include "meter/uMain.h"
#include "meter/uSet_Level.h"
#include "meter/uSet_corre.h"

#include <cstdint>

void applyKeyMap(WORD Key, KeyMapTargets &Targets)
{
    for (const KeyMapRow &row : keyMapRows) {
        // There is no break after a match, so F7 runs two rows in table order: it selects meter
        // standard item 6, then flips the down-levels box. F8 does the same with item 7 and the
        // display toggle.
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

// Esc puts the lowest correlation hold at the right end, where the next value replaces it, and
// the highest at the centre, where the next value right of the centre replaces it.
constexpr std::int32_t correlationMinHoldReset = 299;
constexpr std::int32_t correlationMaxHoldReset = 150;

// The rows' actions on the meter's windows.
class MeterWindows : public KeyMapTargets
{
public:
    void resetReadouts() override
    {
        // The counters are hidden and their counts zeroed first. Then the level window's own
        // label-click handler is run, with that window as sender.
        for (TLabel *counter : fLevel->OverflowCounters())
            counter->SetVisible(false);
        fLevel->OverflowCount.fill(0);
        fLevel->Lab_LClick(fLevel);
        Form1->CorrelationMinHold.fill(correlationMinHoldReset);
        Form1->CorrelationMaxHold.fill(correlationMaxHoldReset);
    }
    // The change goes through the settings dialog's radio group, not the meter's state, so the
    // group's own handler responds as it would to a click.
    void selectMeterStandard(int item) override { fSet_Level->rg_Meter->SetItemIndex(item); }
    void selectReference(int item) override { fSet_Level->rg_referenz->SetItemIndex(item); }
    void toggleDownLevels() override
    {
        Form1->cb_downLevels->SetChecked(!Form1->cb_downLevels->Checked());
    }
    void toggleCorrelationDisplay() override
    {
        TRadioGroup &style = *fSet_corre->rg_corre;
        // Only item 0 maps to 1, and every other index maps to 0 or 1: 0 becomes 1, 1 becomes 0,
        // and 2 or -1 become 1.
        style.SetItemIndex(style.ItemIndex() == 0 ? 1 : 0);
    }
};

} // namespace

void CommonKeyDown(WORD &Key)
{
    // Holds no state, so a fresh one for each key is enough. Key itself is never written.
    MeterWindows windows;
    applyKeyMap(Key, windows);
}

void TForm1::FormKeyDown(TObject *, WORD &Key, TShiftState)
{
    CommonKeyDown(Key);
}
