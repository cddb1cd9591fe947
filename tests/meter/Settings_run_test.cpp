// The settings store over whole runs of the meter: a start, a close, a restart.

#include "meter_fixture.h"

namespace {

using namespace metertest;
using namespace std::chrono_literals;

using SettingsRunTest = MeterFixture;

// ReadSetting returns this when a name isn't stored; it differs from every expected value, so a
// missing entry fails.
constexpr std::int32_t absent = -99;

TEST_F(SettingsRunTest, CloseStoresTheControlsAndARestartReadsThemBack)
{
    CreateWindows();
    RunMeter(50ms, [] {
        Form1->cb_downLevels->SetChecked(false);
        Form1->sp_delay->SetValue(7);
        Form1->sp_speed->SetValue(33);
        Form1->rg_down->SetItemIndex(0);
    });

    const struct
    {
        const char *name;
        std::int32_t stored;
    } values[] = {
        {"ShowLevel", 0},  {"ShowRMS", 1}, {"PeakDelay", 7},
        {"Peakspeed", 33}, {"down", 0},    {"first", 1},
    };
    // Read after the run has closed, so these are the values the close wrote.
    for (const auto &v : values)
        EXPECT_EQ(ReadSetting(v.name, absent), v.stored) << v.name;

    // Destroying and recreating the windows stands for a restart of the meter.
    DestroyWindows();
    CreateWindows();
    RunMeter(200ms, [] {
        EXPECT_EQ(Form1->rg_down->ItemIndex(), 0) << "read back into its control";
        EXPECT_EQ(Form1->FirstFlag, 1);
        // The control shows 20, not the stored 7, because the load never reads this value back.
        EXPECT_EQ(Form1->sp_delay->Value(), 20) << "stored, never read";
        EXPECT_TRUE(Form1->cb_downLevels->Checked()) << "stored, never read";
    });
}

} // namespace
