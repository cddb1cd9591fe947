/*
 * Drives the real meter windows with key events to check the key map end to end. The fixture
 * builds the windows, shows the main form and runs the event loop briefly; each test then sends
 * key presses to a window's widget and reads back the settings controls and the shared state of
 * the main and level windows that the keys change. Keys sent to the correlation and level windows
 * show that those windows act on the same controls as the main window.
 */
#include "tests/meter/meter_windows.h"

#include "meter/uCorre.h"
#include "meter/uLevel.h"
#include "meter/uSet_Level.h"
#include "meter/uSet_corre.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace {

class KeysOnTheWindows : public MeterWindows
{
protected:
    KeysOnTheWindows()
    {
        CreateWindows();
        Form1->Show();
        // Running the loop for a moment after showing the form lets its pending events be handled
        // before the first key arrives.
        RunFor(std::chrono::milliseconds(100));
    }

    // A key pressed while a control of the main window has the focus: the window previews it.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        // The event goes to a child control rather than to the form, so it reaches the form only
        // through the preview path.
        QApplication::sendEvent(Form1->cb_downLevels->Widget(), &event);
    }
};

TEST_F(KeysOnTheWindows, FunctionKeysChooseTheMeterStandardAndF7FlipsTheHiddenBox)
{
    // Kept so the later checks compare against the start state instead of assuming the box's
    // initial value.
    const bool downLevels = Form1->cb_downLevels->Checked();
    const Qt::Key keys[] = {Qt::Key_F1, Qt::Key_F2, Qt::Key_F3, Qt::Key_F4,
                            Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8};
    // F1 to F8 select items 0 to 7 in turn; along the way F7 flips the box once.
    for (int item = 0; item < 8; ++item) {
        press(keys[item]);
        EXPECT_EQ(fSet_Level->rg_Meter->ItemIndex(), item);
    }
    EXPECT_NE(Form1->cb_downLevels->Checked(), downLevels) << "F7 once";
    press(Qt::Key_F7);
    press(Qt::Key_F7);
    // Three flips in all leave the box opposite its start, just as one flip does.
    EXPECT_NE(Form1->cb_downLevels->Checked(), downLevels) << "F7 three times";
    // The two extra F7 presses each reselect item 6, replacing the 7 that F8 left.
    EXPECT_EQ(fSet_Level->rg_Meter->ItemIndex(), 6) << "K-14 stays";
}

TEST_F(KeysOnTheWindows, F8TogglesTheCorrelationBarsBetweenBarsAndLines)
{
    // Starting from item 0 lets two presses show the toggle going to 1 and back.
    ASSERT_EQ(fSet_corre->rg_corre->ItemIndex(), 0);
    press(Qt::Key_F8);
    EXPECT_EQ(fSet_corre->rg_corre->ItemIndex(), 1);
    // F8 also selects meter standard 7.
    EXPECT_EQ(fSet_Level->rg_Meter->ItemIndex(), 7);
    press(Qt::Key_F8);
    EXPECT_EQ(fSet_corre->rg_corre->ItemIndex(), 0) << "back; K-12 stays";
    EXPECT_EQ(fSet_Level->rg_Meter->ItemIndex(), 7);

    // The correlation window carries the same map.
    QKeyEvent event(QEvent::KeyPress, Qt::Key_F8, Qt::NoModifier);
    // A third toggle, this time sent to the correlation window, moves 0 back to 1.
    QApplication::sendEvent(fCorre->Widget(), &event);
    EXPECT_EQ(fSet_corre->rg_corre->ItemIndex(), 1);
}

TEST_F(KeysOnTheWindows, KeypadZeroAndOneChooseTheReferenceTheMainKeyboardsDoNot)
{
    // The keypad's 1 is Key_1 with the keypad modifier; without it the key is the main keyboard's.
    press(Qt::Key_1, Qt::KeypadModifier);
    EXPECT_EQ(fSet_Level->rg_referenz->ItemIndex(), 1);
    // The main keyboard's 0 leaves the reference at 1.
    press(Qt::Key_0);
    EXPECT_EQ(fSet_Level->rg_referenz->ItemIndex(), 1);
    press(Qt::Key_0, Qt::KeypadModifier);
    EXPECT_EQ(fSet_Level->rg_referenz->ItemIndex(), 0);
}

TEST_F(KeysOnTheWindows, EscClearsTheCountersReadoutsAndHolds)
{
    // Nonzero counts and holds away from their reset values, so that Esc's reset shows.
    fLevel->OverflowCount.fill(7);
    for (TLabel *counter : fLevel->OverflowCounters())
        counter->SetVisible(true);
    Form1->CorrelationMinHold.fill(40);
    Form1->CorrelationMaxHold.fill(260);
    press(Qt::Key_Escape);
    for (TLabel *counter : fLevel->OverflowCounters())
        EXPECT_FALSE(counter->Visible());
    EXPECT_EQ(fLevel->OverflowCount, (std::array<std::int32_t, 6>{}));
    for (std::int32_t hold : Form1->CorrelationMinHold)
        EXPECT_EQ(hold, 299);
    for (std::int32_t hold : Form1->CorrelationMaxHold)
        EXPECT_EQ(hold, 150);
    EXPECT_EQ(Form1->MaxPeakL, 0) << "the readouts' trackers";
}

// The level window carries the map too: its keys act on every window, as the main window's do.
TEST_F(KeysOnTheWindows, TheLevelWindowTakesTheSameKeys)
{
    // Sends straight to the level window's widget, bypassing the main window.
    const auto pressOnLevel = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(fLevel->Widget(), &event);
    };
    ASSERT_NE(fSet_Level->rg_Meter->ItemIndex(), 2);
    pressOnLevel(Qt::Key_F3);
    EXPECT_EQ(fSet_Level->rg_Meter->ItemIndex(), 2);
    // Choosing item 2 also sets the level window's norm caption.
    EXPECT_EQ(fLevel->lab_norm->Caption(), "BBC");

    ASSERT_EQ(fSet_Level->rg_referenz->ItemIndex(), 0);
    pressOnLevel(Qt::Key_1, Qt::KeypadModifier);
    EXPECT_EQ(fSet_Level->rg_referenz->ItemIndex(), 1);

    // Counters, readouts and holds as a loud passage leaves them.
    fLevel->OverflowCount.fill(7);
    for (TLabel *counter : fLevel->OverflowCounters())
        counter->SetVisible(true);
    for (TLabel *readout : fLevel->MaxPeakReadouts())
        readout->SetCaption("-3,52 dB");
    // Nonzero trackers, so that clearing them to 0 shows.
    Form1->MaxPeakL = Form1->MaxPeakR = Form1->MaxPeakC = 21000;
    Form1->MaxPeakLfe = Form1->MaxPeakLs = Form1->MaxPeakRs = 21000;
    Form1->CorrelationMinHold.fill(40);
    Form1->CorrelationMaxHold.fill(260);
    pressOnLevel(Qt::Key_Escape);
    for (TLabel *counter : fLevel->OverflowCounters())
        EXPECT_FALSE(counter->Visible());
    EXPECT_EQ(fLevel->OverflowCount, (std::array<std::int32_t, 6>{}));
    for (TLabel *readout : fLevel->MaxPeakReadouts())
        EXPECT_EQ(readout->Caption(), ResetReadoutCaption);
    const std::array<std::int32_t, 6> trackers = {Form1->MaxPeakL,  Form1->MaxPeakR,
                                                  Form1->MaxPeakC,  Form1->MaxPeakLfe,
                                                  Form1->MaxPeakLs, Form1->MaxPeakRs};
    EXPECT_EQ(trackers, (std::array<std::int32_t, 6>{}));
    for (std::int32_t hold : Form1->CorrelationMinHold)
        EXPECT_EQ(hold, 299);
    for (std::int32_t hold : Form1->CorrelationMaxHold)
        EXPECT_EQ(hold, 150);
}

} // namespace
