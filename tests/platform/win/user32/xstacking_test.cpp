// Windows keeps the message box of a program without windows in front of the user; on X the box
// comes up again when another window is put over it, but two boxes must never take turns.

#include "platform/win/user32/xstacking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xstacking_test {

using user32::xstacking::givesWayTo;
using user32::xstacking::mustRaise;
using user32::xstacking::Stacked;

// The box in the middle of the screen, and windows around it.
const Stacked box{true, 500, 400, 230, 90, true};
const Stacked levelWindow{true, 530, 60, 650, 770, false};
const Stacked menuWindow{true, 1150, 0, 140, 180, false};
const Stacked hiddenLevelWindow{false, 0, 0, 0, 0, false};
const Stacked otherBox{true, 510, 410, 230, 90, true};
const Stacked otherBoxAside{true, 0, 0, 230, 90, true};
// A window that ends where the box begins.
const Stacked besideBox{true, 270, 400, 230, 90, false};

struct StackCase
{
    const char *name;
    // Bottom first; the box is the first.
    std::vector<Stacked> windows;
    bool raise;
};

TEST(XStacking, TheBoxComesUpOnlyOverWindowsOfOtherKindsThatCoverIt)
{
    const StackCase cases[] = {
        {"alone", {box}, false},
        {"on top", {levelWindow, box}, false},
        {"under the level window", {box, levelWindow}, true},
        {"under the level window and the menu", {box, levelWindow, menuWindow}, true},
        {"under the menu, which lies elsewhere", {box, menuWindow}, false},
        {"under a window that ends where it begins", {box, besideBox}, false},
        {"under a hidden window", {box, hiddenLevelWindow}, false},
        {"under a newer box", {box, otherBox}, false},
        {"under a newer box, both under the level window", {box, otherBox, levelWindow}, false},
        {"under a newer box elsewhere and the level window",
         {box, otherBoxAside, levelWindow},
         true},
    };
    for (const StackCase &c : cases)
        EXPECT_EQ(mustRaise(c.windows, 0), c.raise) << c.name;
}

TEST(XStacking, TwoBoxesUnderAWindowNeverTakeTurns)
{
    // Each raise puts a box on top; raising goes on while one of them must come up.
    std::vector<Stacked> windows = {box, otherBox, levelWindow};
    int raises = 0;
    for (bool moved = true; moved && raises < 10;) {
        moved = false;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            if (windows[i].ofKind && mustRaise(windows, i)) {
                const Stacked raised = windows[i];
                windows.erase(windows.begin() + static_cast<std::ptrdiff_t>(i));
                windows.push_back(raised);
                ++raises;
                moved = true;
                break;
            }
        }
    }
    EXPECT_EQ(raises, 1) << "the upper box comes up and the lower one stays under it";
    EXPECT_TRUE(windows.back().ofKind);
}

// A box that gives way watches the box it gives way to, and looks again when that one goes.
TEST(XStacking, TheBoxGivesWayToTheFirstBoxOfItsKindThatCoversIt)
{
    const struct
    {
        const char *name;
        std::vector<Stacked> windows;
        std::size_t givenWayTo;
    } cases[] = {
        {"alone", {box}, 1},
        {"under the level window", {box, levelWindow}, 2},
        {"under a newer box", {box, otherBox}, 1},
        {"under a newer box under the level window", {box, otherBox, levelWindow}, 1},
        {"under the level window and a newer box over it", {box, levelWindow, otherBox}, 2},
        {"under a newer box elsewhere", {box, otherBoxAside, levelWindow}, 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(givesWayTo(c.windows, 0), c.givenWayTo) << c.name;
}

} // namespace xstacking_test
