#pragma once

// The key map that the main, level and correlation windows share: Esc clears the overflow
// counters, the maximum-peak readouts and the correlation holds; F1..F8 choose the meter
// standard; the keypad's 0 and 1 the reference level; F7 also flips the hidden "Display down.
// Levels" box and F8 also toggles the correlation bars between bars and lines.

#include "platform/win/user32/keys.h"
#include "platform/win/windef.h"

enum class KeyAction
{
    resetReadouts,
    selectMeterStandard,
    selectReference,
    toggleDownLevels,
    toggleCorrelationDisplay
};

struct KeyMapRow
{
    WORD key;
    KeyAction action;
    // The radio group item the row selects.
    int item = 0;
};

// Tested in this order; several rows can serve one key.
inline constexpr KeyMapRow keyMapRows[] = {
    {VK_ESCAPE, KeyAction::resetReadouts},        {VK_F1, KeyAction::selectMeterStandard, 0},
    {VK_F2, KeyAction::selectMeterStandard, 1},   {VK_F3, KeyAction::selectMeterStandard, 2},
    {VK_F4, KeyAction::selectMeterStandard, 3},   {VK_F5, KeyAction::selectMeterStandard, 4},
    {VK_F6, KeyAction::selectMeterStandard, 5},   {VK_F7, KeyAction::selectMeterStandard, 6},
    {VK_F8, KeyAction::selectMeterStandard, 7},   {VK_NUMPAD0, KeyAction::selectReference, 0},
    {VK_NUMPAD1, KeyAction::selectReference, 1},  {VK_F7, KeyAction::toggleDownLevels},
    {VK_F8, KeyAction::toggleCorrelationDisplay},
};

// What the rows act on: the meter's windows, or a recorder in tests.
class KeyMapTargets
{
public:
    virtual ~KeyMapTargets() = default;
    virtual void resetReadouts() = 0;
    virtual void selectMeterStandard(int item) = 0;
    virtual void selectReference(int item) = 0;
    virtual void toggleDownLevels() = 0;
    virtual void toggleCorrelationDisplay() = 0;
};

// Runs every row of Key in the map's order. The shift state plays no part.
void applyKeyMap(WORD Key, KeyMapTargets &Targets);

// The key map on the meter's windows, for the windows' FormKeyDown handlers. Key is left as it
// is, so the focused control still gets it.
void CommonKeyDown(WORD &Key);
