// What resets the level window's indications: Esc, the two timers that switch the overflow LEDs
// off; and the splash's own click.

#include "tests/meter/meter_windows.h"

#include "meter/uCorre.h"
#include "meter/uLevel.h"
#include "platform/widgets/mmled.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <array>
#include <functional>
#include <string>

namespace {

class LevelResets : public MeterWindows
{
protected:
    LevelResets()
    {
        CreateWindows();
        Form1->Show();
    }

    // Every readout showing a peak, every LED lit, every counter counting.
    static void Indicate()
    {
        for (std::int32_t *tracker : trackers())
            *tracker = 20000;
        for (TLabel *readout : fLevel->MaxPeakReadouts())
            readout->SetCaption("-4,30 dB");
        for (TMMLED *led : fLevel->Leds())
            led->SetEnabled(true);
        fLevel->OverflowCount.fill(3);
        for (TLabel *counter : fLevel->OverflowCounters())
            counter->SetVisible(true);
    }

    static std::array<std::int32_t *, 6> trackers()
    {
        return {&Form1->MaxPeakL,   &Form1->MaxPeakR,  &Form1->MaxPeakC,
                &Form1->MaxPeakLfe, &Form1->MaxPeakLs, &Form1->MaxPeakRs};
    }

    static void ExpectReadouts(const std::string &Caption, std::int32_t Tracker)
    {
        for (TLabel *readout : fLevel->MaxPeakReadouts())
            EXPECT_EQ(readout->Caption(), Caption) << readout->Name();
        for (std::int32_t *tracker : trackers())
            EXPECT_EQ(*tracker, Tracker);
    }

    static void ExpectLeds(bool Lit)
    {
        for (TMMLED *led : fLevel->Leds())
            EXPECT_EQ(led->Enabled(), Lit) << led->Name();
    }
};

// Esc clears the readouts (and the counters and holds) in the main and the correlation window,
// but leaves the LEDs to their timers. (The level window's own key map is tested with it.)
TEST_F(LevelResets, EscClearsTheReadoutsInEachWindowButNotTheLeds)
{
    const struct
    {
        const char *window;
        std::function<QWidget *()> widget;
    } windows[] = {
        {"main window", [] { return Form1->cb_downLevels->Widget(); }},
        {"correlation window", [] { return fCorre->Widget(); }},
    };
    for (const auto &w : windows) {
        SCOPED_TRACE(w.window);
        Indicate();
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(w.widget(), &event);
        ExpectReadouts("-00,00 dB", 0);
        ExpectLeds(true);
        EXPECT_EQ(fLevel->OverflowCount, (std::array<std::int32_t, 6>{}));
        for (TLabel *counter : fLevel->OverflowCounters())
            EXPECT_FALSE(counter->Visible()) << counter->Name();
    }
}

// The level window's reset timer switches all six LEDs off and clears the readouts; the main
// window's overflow timer, started by the start-up, switches the LEDs off alone. Each runs once.
TEST_F(LevelResets, TheOverflowTimersSwitchEveryLedOff)
{
    const struct
    {
        const char *name;
        TTimer *timer;
        bool clearsReadouts;
    } timers[] = {
        {"Timer_reset", fLevel->Timer_reset, true},
        {"TimerOver", Form1->TimerOver, false},
    };
    for (const auto &t : timers) {
        SCOPED_TRACE(t.name);
        Indicate();
        t.timer->SetEnabled(true);
        t.timer->GetOnTimer()(t.timer);
        ExpectLeds(false);
        if (t.clearsReadouts)
            ExpectReadouts("-00,00 dB", 0);
        else
            ExpectReadouts("-4,30 dB", 20000);
        EXPECT_FALSE(t.timer->Enabled());
        EXPECT_EQ(fLevel->OverflowCount[0], 3) << "the counters stay";
    }
}

// A click on the splash's picture hides it, also before the main window's show handler would.
TEST(Splash, AClickOnItsPictureHidesIt)
{
    ScopedConfigHome store;
    RegisterMeterClasses();
    TFrmInfo splash(nullptr);
    splash.Show();
    ASSERT_TRUE(splash.Visible());
    QWidget *widget = splash.Widget();
    const QPoint middle(splash.Image1->Left() + splash.Image1->Width() / 2,
                        splash.Image1->Top() + splash.Image1->Height() / 2);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, middle, widget->mapToGlobal(middle), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
    EXPECT_FALSE(splash.Visible());
}

} // namespace
