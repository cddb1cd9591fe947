#include "meter_fixture.h"

namespace {

using namespace metertest;

using SettingsTest = MeterFixture;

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

} // namespace
