// The correlation settings dialog as its definition makes it: the ball's choices side by side,
// the averaging and the bar style one under the other, and the hold markers' check box.

#include "tests/meter/meter_windows.h"

#include <gtest/gtest.h>

#include <QRadioButton>

#include <string>
#include <vector>

namespace set_corre_test {

using CorrelationSettings = MeterWindows;

std::vector<std::string> itemsOf(const TRadioGroup &Group)
{
    std::vector<std::string> items;
    for (int i = 0; i < Group.Items()->Count(); ++i)
        items.push_back(Group.Items()->Strings(i));
    return items;
}

TEST_F(CorrelationSettings, OnlyTheBallsChoicesStandInColumns)
{
    CreateWindows();
    const std::vector<std::string> speeds = {" FAST", " MIDDEL", " SLOW"};
    struct Group
    {
        const TRadioGroup *group;
        int columns;
        std::vector<std::string> items;
        int itemIndex;
    };
    const Group groups[] = {{fSet_corre->rg_ball, 3, speeds, 1},
                            {fSet_corre->rg_correlation, 1, speeds, 2},
                            {fSet_corre->rg_corre, 1, {" BARS", " LINES"}, 0}};
    for (const Group &expected : groups) {
        SCOPED_TRACE(expected.group->Name());
        EXPECT_EQ(expected.group->Columns(), expected.columns);
        EXPECT_EQ(itemsOf(*expected.group), expected.items);
        EXPECT_EQ(expected.group->ItemIndex(), expected.itemIndex);
        // Every item has room on the dialog, above the next control.
        for (int i = 0; i < expected.group->Items()->Count(); ++i) {
            const QRadioButton *button = expected.group->Button(i);
            ASSERT_NE(button, nullptr);
            EXPECT_GE(button->height(), button->sizeHint().height()) << "item " << i;
        }
    }
    EXPECT_EQ(fSet_corre->peak_hold->Caption(), "PEAK HOLD");
    EXPECT_FALSE(fSet_corre->peak_hold->Checked());
    // The groups, the check box and the close area one under the other, none over the next.
    const TControl *column[] = {fSet_corre->rg_ball, fSet_corre->rg_correlation,
                                fSet_corre->rg_corre, fSet_corre->peak_hold, fSet_corre->Image2};
    for (std::size_t i = 1; i < std::size(column); ++i)
        EXPECT_GE(column[i]->Top(), column[i - 1]->Top() + column[i - 1]->Height())
            << column[i]->Name() << " under " << column[i - 1]->Name();
    EXPECT_LE(fSet_corre->Image2->Top() + fSet_corre->Image2->Height(), fSet_corre->ClientHeight());
}

} // namespace set_corre_test
