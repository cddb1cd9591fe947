#include "controls/MMOscope.h"

#include "tests/controls/MMOscope_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace oscope_fixtures;

using Range = std::pair<std::int32_t, std::int32_t>;

// A scope 40 x 20 without a bevel that takes selections and notes what it reports.
class SelectionFixture
{
public:
    SelectionFixture() : fixture_(TraceSize{40, 20})
    {
        Scope().UseSelection = true;
        Scope().OnSelecting = [this](TObject *, std::int32_t Min, std::int32_t Max) {
            Selecting.emplace_back(Min, Max);
        };
        Scope().OnSelectEnd = [this](TObject *, std::int32_t Min, std::int32_t Max) {
            Ends.emplace_back(Min, Max);
        };
    }

    TMMOscope &Scope() { return fixture_.Scope(); }
    Range Selection() { return {Scope().GetSelStart(), Scope().GetSelEnd()}; }
    // Drags with the right button from one column to the others and lets go at the last.
    void Drag(std::vector<std::int32_t> Xs)
    {
        Press(Scope(), TMouseButton::mbRight, Xs.front(), 5);
        for (std::size_t i = 1; i < Xs.size(); ++i)
            Move(Scope(), Xs[i], 5);
        Release(Scope(), TMouseButton::mbRight, Xs.back(), 5);
    }
    void Forget()
    {
        Selecting.clear();
        Ends.clear();
    }

    std::vector<Range> Selecting;
    std::vector<Range> Ends;

private:
    PlainScopeFixture fixture_;
};

TEST(MMOscopeSelection, AClickWithoutAMoveLeavesNoSelection)
{
    SelectionFixture f;
    f.Drag({12});
    EXPECT_EQ(f.Selecting, (std::vector<Range>{{-1, -1}, {12, 13}, {-1, -1}}));
    EXPECT_EQ(f.Ends, (std::vector<Range>{{-1, -1}}));
    EXPECT_EQ(f.Selection(), (Range{-1, -1}));
}

TEST(MMOscopeSelection, ADragReportsItsEndsAsPassedAndKeepsThemOrdered)
{
    SelectionFixture f;
    // From right to left: Min is greater than Max in the events, the selection stays ordered.
    f.Drag({30, 20, 10});
    EXPECT_EQ(f.Selecting, (std::vector<Range>{{-1, -1}, {30, 31}, {30, 20}, {30, 10}}));
    EXPECT_EQ(f.Ends, (std::vector<Range>{{10, 30}}));
    EXPECT_EQ(f.Selection(), (Range{10, 30}));

    // A drag beyond the control stops at its last column.
    f.Forget();
    f.Drag({5, 100});
    EXPECT_EQ(f.Selecting.back(), (Range{5, 39}));
    EXPECT_EQ(f.Selection(), (Range{5, 39}));
}

TEST(MMOscopeSelection, PressingInsideMovesTheSelectionWithinTheTrace)
{
    SelectionFixture f;
    f.Drag({10, 20});
    f.Forget();
    // Room: 10 columns to the left, 40 - 20 - 1 = 19 to the right.
    Press(f.Scope(), TMouseButton::mbRight, 15, 5);
    Move(f.Scope(), 25, 5);
    Move(f.Scope(), 60, 5);
    Release(f.Scope(), TMouseButton::mbRight, 60, 5);
    EXPECT_EQ(f.Selecting, (std::vector<Range>{{20, 30}, {29, 39}}));
    EXPECT_EQ(f.Ends, (std::vector<Range>{{29, 39}}));
}

TEST(MMOscopeSelection, PressingAtAnEdgeMovesThatEdge)
{
    SelectionFixture f;
    f.Drag({10, 20});
    f.Forget();
    f.Drag({9, 5});
    EXPECT_EQ(f.Selecting, (std::vector<Range>{{20, 5}}));
    EXPECT_EQ(f.Selection(), (Range{5, 20}));
    f.Forget();
    f.Drag({22, 30});
    EXPECT_EQ(f.Selecting, (std::vector<Range>{{5, 30}}));
    EXPECT_EQ(f.Selection(), (Range{5, 30}));
}

TEST(MMOscopeSelection, TheCursorShowsWhatAPressWouldDo)
{
    SelectionFixture f;
    f.Drag({10, 20});
    struct Case
    {
        std::int32_t X;
        TCursor Expected;
    };
    // Over an edge, inside, then outside (back to the default from a selection cursor).
    for (const Case c : {Case{8, crSizeWE}, Case{15, 2003}, Case{23, crSizeWE}, Case{30, crDefault},
                         Case{35, crDefault}}) {
        Move(f.Scope(), c.X, 5);
        EXPECT_EQ(f.Scope().Cursor(), c.Expected) << "at " << c.X;
    }
    // A cursor that is not a selection cursor stays as it is outside the selection.
    f.Scope().SetCursor(crHourGlass);
    Move(f.Scope(), 30, 5);
    EXPECT_EQ(f.Scope().Cursor(), crHourGlass);
}

TEST(MMOscopeSelection, ALockedScopeIgnoresTheRightButtonAndResetsItsCursor)
{
    SelectionFixture f;
    f.Scope().Locked = true;
    f.Drag({10, 20});
    EXPECT_TRUE(f.Selecting.empty());
    EXPECT_TRUE(f.Ends.empty());
    f.Scope().SetCursor(2003);
    Move(f.Scope(), 15, 5);
    EXPECT_EQ(f.Scope().Cursor(), crDefault);
    for (const TCursor kept : {crCross, crHourGlass}) {
        f.Scope().SetCursor(kept);
        Move(f.Scope(), 16, 5);
        EXPECT_EQ(f.Scope().Cursor(), kept);
    }
}

TEST(MMOscopeSelection, TheSelectionIsDrawnBehindTheTraceAndOutlined)
{
    SelectionFixture f;
    f.Scope().SetSelectionDotColor(clLime);
    f.Drag({2, 5});
    // The selection's repaint: columns 2 to 5 filled, dashes (4 on, 4 off) along the top and
    // bottom rows and down columns 2 and 5 over the silent trace on row 10.
    const std::map<TColor, char> legend = {
        {clBlack, '.'}, {clAqua, 'F'}, {clRed, 'E'}, {clLime, 'S'}};
    const auto picture = TracePicture(f.Scope(), legend);
    EXPECT_EQ(picture[0].substr(0, 8), "..SSSS..");
    EXPECT_EQ(picture[2].substr(0, 8), "..SEES..");
    EXPECT_EQ(picture[5].substr(0, 8), "..EEEE..");
    EXPECT_EQ(picture[10].substr(0, 8), "FFSFFSFF");
    EXPECT_EQ(picture[19].substr(0, 8), "..SSSS..");
}

// ------------------------------------------------------------------------------------------------
// The left-button read-out

TEST(MMOscopeReadOut, TheTraceStaysFrozenWhileTheButtonIsDown)
{
    PlainScopeFixture fixture(TraceSize{200, 60});
    TMMOscope &scope = fixture.Scope();
    scope.SetShowHint(true);
    scope.ProcessSamples(std::vector<std::int16_t>(200, 1000).data());
    Press(scope, TMouseButton::mbLeft, 50, 10);
    EXPECT_TRUE(scope.GetInfoActive());
    EXPECT_FALSE(scope.ShowHint()) << "no hint over the read-out";

    std::int32_t passes = 0;
    scope.OnPostPaint = [&](TObject *) { ++passes; };
    scope.ProcessSamples(std::vector<std::int16_t>(200, -1000).data());
    EXPECT_EQ(passes, 0);
    EXPECT_EQ(scope.GetSampleBuffer()[7], 1000);

    // The box below and right of the pointer: white inside a black frame.
    EXPECT_EQ(TraceColor(scope, 50, 25), clBlack);
    EXPECT_EQ(TraceColor(scope, 51, 26), clWhite);

    Move(scope, 60, 12);
    Release(scope, TMouseButton::mbLeft, 60, 12);
    EXPECT_FALSE(scope.GetInfoActive());
    EXPECT_TRUE(scope.ShowHint());
    // The box is gone: what it covered is back.
    EXPECT_EQ(TraceColor(scope, 62, 28), clBlack);
    scope.ProcessSamples(std::vector<std::int16_t>(200, -1000).data());
    EXPECT_EQ(passes, 1);
}

TEST(MMOscopeReadOut, NearTheBottomRightTheBoxMovesUpAndLeft)
{
    PlainScopeFixture fixture(TraceSize{200, 60});
    TMMOscope &scope = fixture.Scope();
    scope.SetColor(clNavy);
    scope.ProcessSamples(std::vector<std::int16_t>(200, 0).data());
    Press(scope, TMouseButton::mbLeft, 195, 55);
    // Below the pointer the box would start at row 70, past the bottom: 40 rows up puts its top
    // frame on row 30. Its right frame is moved onto the last column, 199.
    EXPECT_EQ(TraceColor(scope, 199, 29), clNavy);
    EXPECT_EQ(TraceColor(scope, 199, 30), clBlack);
    EXPECT_EQ(TraceColor(scope, 198, 31), clWhite);
    std::int32_t bottom = 30;
    while (bottom < 60 && TraceColor(scope, 199, bottom) == clBlack)
        ++bottom;
    EXPECT_GT(bottom, 35) << "the box is as high as a line of text";
    EXPECT_EQ(TraceColor(scope, 198, bottom - 1), clBlack) << "bottom frame";
    EXPECT_EQ(TraceColor(scope, 199, bottom), clNavy);
    // The top frame covers the trace on row 30 from the box's left edge on.
    std::int32_t left = 199;
    while (left > 0 && TraceColor(scope, left - 1, 30) == clBlack)
        --left;
    EXPECT_EQ(TraceColor(scope, left - 1, 30), clAqua);
    EXPECT_GT(left, 100) << "a box as wide as its text";
    EXPECT_LT(left, 195) << "moved left of the pointer";
    Release(scope, TMouseButton::mbLeft, 195, 55);
}

TEST(MMOscopeReadOut, AResetEndsTheReadOutAsAButtonRelease)
{
    PlainScopeFixture fixture(TraceSize{200, 60});
    TMMOscope &scope = fixture.Scope();
    std::int32_t releases = 0;
    scope.OnMouseUp = [&](TObject *, TMouseButton button, TShiftState, std::int32_t, std::int32_t) {
        EXPECT_EQ(button, TMouseButton::mbLeft);
        ++releases;
    };
    Press(scope, TMouseButton::mbLeft, 50, 10);
    scope.ResetOscope();
    EXPECT_FALSE(scope.GetInfoActive());
    EXPECT_EQ(releases, 1);
}

TEST(MMOscopeReadOut, TimeAndAmplitudeUnderThePointer)
{
    HiddenScopeFixture fixture(ParentSize{400, 400});
    TMMOscope &scope = fixture.Scope();
    // One block of 298 frames at 44100 Hz lasts BytesToMs(1192) = 7 ms.
    const TRect trace = scope.GetTraceRect();
    EXPECT_EQ(scope.PointToTime(TPoint{trace.left, trace.top}), static_cast<float>(7.0L / 298));
    EXPECT_EQ(scope.PointToTime(TPoint{trace.right - 1, trace.top}), 7.0f);
    EXPECT_EQ(scope.PointToTime(TPoint{trace.right, trace.top}), 0.0f);
    EXPECT_EQ(scope.PointToAmplitude(TPoint{trace.left, trace.top}), 1.0f);

    scope.SetKind(TMMOscopeKind::okSpikes);
    EXPECT_EQ(scope.PointToAmplitude(TPoint{trace.left, trace.top}), 1.0f);
    EXPECT_EQ(scope.PointToAmplitude(TPoint{trace.left, trace.bottom - 1}), 0.0f);
}

} // namespace
