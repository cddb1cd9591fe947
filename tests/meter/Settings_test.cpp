#include "meter_windows.h"

#include <functional>
#include <optional>

namespace {

using namespace metertest;

using SettingsTest = MeterWindows;

// A stored value goes to its control as it stands; the control limits it, and a value of
// another type reads as the control's current value.
TEST_F(SettingsTest, StoredValuesAreLimitedByTheirControls)
{
    const struct
    {
        const char *name;
        Variant stored;
        int itemIndex;
    } cases[] = {
        {"in range", std::int32_t{0}, 0},
        {"beyond the last item", std::int32_t{9}, 1},
        {"below the first", std::int32_t{-5}, -1},
        {"a text", std::string("0"), 1},
        {"a Boolean", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedConfigHome store;
        WriteSetting("down", c.stored);
        CreateWindows();
        Form1->Show();
        EXPECT_EQ(Form1->rg_down->ItemIndex(), c.itemIndex);
        DestroyWindows();
    }
}

// One stored value: its name as the store keeps it, the control it mirrors, a value other than
// the control's first, and what a load with the value absent leaves in the control (none: the
// control's current value).
struct StoredValue
{
    const char *name;
    std::function<int()> get;
    std::function<void(int)> set;
    int value;
    std::optional<int> loadDefault;
    bool loaded = true;
};

std::function<int()> checked(TCheckBox *const &Box)
{
    return [&Box] { return Box->Checked() ? 1 : 0; };
}
std::function<void(int)> check(TCheckBox *const &Box)
{
    return [&Box](int V) { Box->SetChecked(V != 0); };
}
template <class Control> std::function<int()> item(Control *const &C)
{
    return [&C] { return C->ItemIndex(); };
}
template <class Control> std::function<void(int)> choose(Control *const &C)
{
    return [&C](int V) { C->SetItemIndex(V); };
}
template <class Control> std::function<int()> value(Control *const &C)
{
    return [&C] { return static_cast<int>(C->Value()); };
}
template <class Control> std::function<void(int)> give(Control *const &C)
{
    return [&C](int V) { C->SetValue(V); };
}

// The settings key's values in the order SaveSettings writes them. The meter standard and the
// reference come before the overload points, which choosing them overwrites.
std::vector<StoredValue> storedValues()
{
    return {
        {"Meter Mode", item(fSet_Level->rg_Meter), choose(fSet_Level->rg_Meter), 6, {}},
        {"reference level", item(fSet_Level->rg_referenz), choose(fSet_Level->rg_referenz), 2, {}},
        {"ShowLevel", checked(Form1->cb_downLevels), check(Form1->cb_downLevels), 0, {}, false},
        {"ShowRMS", checked(Form1->cb_RMS), check(Form1->cb_RMS), 0, {}, false},
        {"PeakDelay", value(Form1->sp_delay), give(Form1->sp_delay), 7, {}, false},
        {"Peakspeed", value(Form1->sp_speed), give(Form1->sp_speed), 33, {}, false},
        {"Color_1",
         value(fSet_Level->MMColorButton1),
         give(fSet_Level->MMColorButton1),
         0x102030,
         {}},
        {"Color_21",
         value(fSet_Level->MMColorButton2),
         give(fSet_Level->MMColorButton2),
         0x112131,
         {}},
        {"Color_22",
         value(fSet_Level->MMColorButton3),
         give(fSet_Level->MMColorButton3),
         0x122232,
         {}},
        {"RMS Color_1", value(fSet_Level->color_rmsb), give(fSet_Level->color_rmsb), 0x132333, {}},
        {"RMS  Color_2", value(fSet_Level->ColorRmsM), give(fSet_Level->ColorRmsM), 0x142434, {}},
        {"RMS Color_3", value(fSet_Level->Color_rmsH), give(fSet_Level->Color_rmsH), 0x152535, {}},
        {"Ol", value(fSet_Level->MMLEDSpin55), give(fSet_Level->MMLEDSpin55), 91, 86},
        {"Ol_2", value(fSet_Level->MMLEDSpin1), give(fSet_Level->MMLEDSpin1), 44, 58},
        {"decay", value(fSet_Level->MMLEDSpin5), give(fSet_Level->MMLEDSpin5), 13, 9},
        {"space", value(fSet_Level->MMLEDSpin2), give(fSet_Level->MMLEDSpin2), 2, 0},
        {"down", item(Form1->rg_down), choose(Form1->rg_down), 0, {}},
        {"show", checked(fSet_Level->cb_dBFs), check(fSet_Level->cb_dBFs), 1, {}},
        {"Average Ball", item(fSet_corre->rg_ball), choose(fSet_corre->rg_ball), 2, {}},
        {"Average corelation",
         item(fSet_corre->rg_correlation),
         choose(fSet_corre->rg_correlation),
         0,
         {}},
        {"Peak Hold", checked(fSet_corre->peak_hold), check(fSet_corre->peak_hold), 1, 0},
        {"Display Corre", item(fSet_corre->rg_corre), choose(fSet_corre->rg_corre), 1, 0},
        {"Integration time", item(fSet_Level->rg_integral), choose(fSet_Level->rg_integral), 5, {}},
        {"Leave max peak", checked(fSet_Level->CheckBox2), check(fSet_Level->CheckBox2), 0, {}},
    };
}

// Saving writes each control under its own name, spelt as the store keeps it ("RMS  Color_2"
// with two blanks, "Average corelation" with one r), as a REG_DWORD; "first" is written 0.
TEST_F(SettingsTest, SaveWritesEveryControlUnderItsName)
{
    CreateWindows();
    const std::vector<StoredValue> values = storedValues();
    for (const StoredValue &v : values)
        v.set(v.value);
    Form1->SaveSettings();
    for (const StoredValue &v : values) {
        EXPECT_EQ(v.get(), v.value) << v.name << ": the control took the value";
        EXPECT_EQ(stored(v.name), v.value) << '"' << v.name << '"';
    }
    EXPECT_EQ(stored("first"), 0);
    for (const char *misspelt : {"RMS Color_2", "Average correlation"})
        EXPECT_FALSE(stored(misspelt)) << '"' << misspelt << '"';
}

// Loading reads each value under its own name into its control; the four values of the hidden
// panel are stored but never read. With the key empty, a control keeps its value, except the
// five whose default the load gives itself.
TEST_F(SettingsTest, LoadReadsEveryValueUnderItsNameOrItsDefault)
{
    CreateWindows();
    const std::vector<StoredValue> values = storedValues();
    std::vector<int> before;
    for (const StoredValue &v : values)
        before.push_back(v.get());
    for (const StoredValue &v : values)
        WriteSetting(v.name, std::int32_t{v.value});
    Form1->LoadSettings();
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i].get(), values[i].loaded ? values[i].value : before[i])
            << '"' << values[i].name << '"';

    DestroyWindows();
    ScopedConfigHome empty;
    CreateWindows();
    const std::vector<StoredValue> fresh = storedValues();
    // Every control away from its first value, so that a default shows as a change.
    for (const StoredValue &v : fresh)
        v.set(v.value);
    Form1->LoadSettings();
    for (const StoredValue &v : fresh)
        EXPECT_EQ(v.get(), v.loadDefault.value_or(v.value)) << '"' << v.name << '"';
}

} // namespace
