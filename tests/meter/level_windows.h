#pragma once

// The main window, the level window and the level settings dialog made as the program makes
// them, for the level tests.

#include "meter/uLevel.h"
#include "meter/uMain.h"
#include "meter/uSet_Level.h"
#include "tests/meter/meter_fixture.h"

#include <array>

namespace level_windows {

// The scale colour the main window's start-up sets.
constexpr TColor scaleColor = 0xF0FBFF;

struct LevelWindows : metertest::MeterFixture
{
    LevelWindows() { Create(); }

    void Create()
    {
        CreateWindows();
        Form1->ScaleColor = scaleColor;
    }

    // The windows made anew over the same settings store, as on the next start.
    void Restart()
    {
        DestroyWindows();
        Create();
    }

    static std::array<TMMPeakDetect *, 3> detectors()
    {
        return {Form1->MMPeakDetect1, Form1->MMPeakDetect2, Form1->MMPeakDetect3};
    }
};

} // namespace level_windows
