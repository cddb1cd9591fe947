#pragma once

// The refresh steps the meter's analysis has had on the signal: from the moment every hidden
// scope has recorded a trace and every main channel's peak bar reads above 1. Until each
// connector has had more of them than the longest averaging, the correlation bars and the ball
// still average in the silence before the signal came (the bars near 0, the ball short of its
// place): under load the loop steps slowly and the capture starts late, so a fixed time after
// the start does not say that the windows show the signal.

#include "meter/uLevel.h"
#include "meter/uMain.h"

#include <algorithm>
#include <array>
#include <memory>

namespace metertest {

class AnalysisSteps
{
public:
    // Counts the steps of the main window's three connectors from now on.
    AnalysisSteps()
    {
        count(Form1->MMConnector1, 0);
        count(Form1->mmConnector2, 1);
        count(Form1->MMConnector3, 2);
    }

    // Each connector has had steps on the signal beyond the correlations' and the ball's
    // averaging lengths, so that no step before the signal is averaged in any more.
    bool Settled() const
    {
        const int needed = std::max(Form1->CorrelationAverage, Form1->BallAverage) + 1;
        return std::all_of(steps_->begin(), steps_->end(),
                           [needed](int Steps) { return Steps > needed; });
    }

private:
    static bool onSignal()
    {
        for (const TMMOscope *scope :
             {Form1->os_L, Form1->Os_R, Form1->Os_C, Form1->os_S_L, Form1->Os_S_R})
            if (std::all_of(scope->PointValues.begin(), scope->PointValues.end(),
                            [](long double Value) { return Value == 0; }))
                return false;
        for (const TMMLevel *level : {fLevel->MMLevel1, fLevel->MMLevel2, fLevel->MMLevel3,
                                      fLevel->MMLevel4, fLevel->MMLevel5})
            if (level->LastValue <= 1)
                return false;
        return true;
    }

    void count(TMMConnector *Connector, std::size_t Index)
    {
        Connector->OnTrigger = [steps = steps_, Index,
                                bound = Connector->OnTrigger](TObject *Sender) {
            if (onSignal())
                ++(*steps)[Index];
            bound(Sender);
        };
    }

    std::shared_ptr<std::array<int, 3>> steps_ = std::make_shared<std::array<int, 3>>();
};

} // namespace metertest
