// A second start's refusal is seen: its box shows above every window of the meter that runs, the
// stay-on-top ones included, on a desktop without a window manager and under openbox, and it
// stays there when the running meter puts its own stay-on-top windows in order again.

#include "tests/e2e/meter_desktop.h"

#include "meter/Settings.h"
#include "tests/support/screenshots.h"

#include <QImage>
#include <QRect>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <sys/wait.h>
#include <thread>

namespace refusal_box_test {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto startUpTime = 90s;
// How long the box may take to be painted, or to come back in front, once it is on the screen.
constexpr auto paintTime = 20s;
// The box the refused start shows: the program's name is its title until the title is set.
constexpr const char *refusalTitle = "^tarvolin$";
// The main window's menu button (client coordinates), which shows the stay-on-top menu, and the
// part of the screen the menu drops into below it (the menu has no title to find it by).
constexpr int menuX = 1200;
constexpr int menuY = 10;
const QRect menuPlace(1160, 0, 120, 170);
constexpr int fewestChangedPixels = 2000;

// xdotool places a managed window off by the window's place in its frame (at most a title
// bar): the part of its rectangle short of this margin on the right and at the bottom is the
// window's own either way.
constexpr int frameMargin = 24;
// The box's face: the light grey ground of its text (not the level bars' yellow), and the dark
// strokes of the text.
constexpr int lightGrey = 200;
constexpr int greyness = 16;
constexpr int darkGrey = 80;
constexpr double lightShare = 0.6;
constexpr int fewestTextPixels = 60;

struct DesktopCase
{
    const char *name;
    bool windowManager;
};

// A case reads in the test's name as its own name.
void PrintTo(const DesktopCase &Case, std::ostream *Out)
{
    *Out << Case.name;
}

struct BoxFace
{
    double light = 0;
    int text = 0;
    bool shown() const { return light >= lightShare && text >= fewestTextPixels; }
};

// What the screen shows in the box's rectangle.
BoxFace faceOf(const QImage &Screen, const QRect &Box)
{
    BoxFace face;
    const QRect part = Box & Screen.rect();
    int light = 0;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        for (int x = part.left(); x <= part.right(); ++x) {
            const QRgb pixel = Screen.pixel(x, y);
            const int grey = qGray(pixel);
            const bool neutral = std::abs(qRed(pixel) - qGreen(pixel)) <= greyness &&
                                 std::abs(qGreen(pixel) - qBlue(pixel)) <= greyness;
            light += grey >= lightGrey && neutral ? 1 : 0;
            face.text += grey <= darkGrey ? 1 : 0;
        }
    }
    face.light = part.isEmpty() ? 0.0 : static_cast<double>(light) / (part.width() * part.height());
    return face;
}

QRect rectangleOf(const WindowGeometry &Window)
{
    return QRect(Window.x, Window.y, Window.width, Window.height);
}

class RefusalBox : public MeterDesktop, public testing::WithParamInterface<DesktopCase>
{
protected:
    // Waits until the screen shows the box in front of the level window; the last screen is
    // saved as Name.png.
    void ExpectBoxInFront(const std::string &Box, const std::string &Level, const std::string &Name)
    {
        const auto box = display->geometry(Box);
        const auto level = display->geometry(Level);
        ASSERT_TRUE(box && level);
        const QRect face = rectangleOf(*box).adjusted(0, 0, -frameMargin, -frameMargin);
        ASSERT_TRUE(rectangleOf(*level).contains(face.center()))
            << "the box does not lie over the level window: nothing to show";
        QImage screen;
        BoxFace shown;
        const auto end = Clock::now() + paintTime;
        do {
            std::this_thread::sleep_for(250ms);
            screen = display->screen();
            ASSERT_FALSE(screen.isNull()) << "the display's frame buffer cannot be read";
            shown = faceOf(screen, face);
        } while (!shown.shown() && Clock::now() < end);
        const std::filesystem::path file = pictures.Folder() / (Name + ".png");
        screen.save(QString::fromStdString(file.string()));
        EXPECT_TRUE(shown.shown())
            << "the box is covered: " << shown.light << " of its face light (" << lightShare
            << " expected), " << shown.text << " pixels of text (" << fewestTextPixels
            << " expected); "
            << (Screenshots::Chosen() ? "the screen is in " + file.string()
                                      : "TARVOLIN_SCREENSHOTS=<folder> keeps the screen's picture");
    }

    // Waits until the screen's Part differs from Before's.
    bool WaitForChange(const QImage &Before, const QRect &Part) const
    {
        const auto end = Clock::now() + paintTime;
        while (Clock::now() < end) {
            const QImage now = display->screen();
            int changed = 0;
            for (int y = Part.top(); y <= Part.bottom(); ++y)
                for (int x = Part.left(); x <= Part.right(); ++x)
                    changed += now.pixel(x, y) != Before.pixel(x, y) ? 1 : 0;
            if (changed >= fewestChangedPixels)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    Screenshots pictures;
};

TEST_P(RefusalBox, ShowsAboveTheRunningMetersWindows)
{
    StartDisplay();
    if (IsSkipped())
        return;
    if (GetParam().windowManager) {
        const std::string missing = display->startWindowManager(work.path());
        if (!missing.empty())
            GTEST_SKIP() << "no window manager: " << missing;
    }

    // A meter that has run before starts at once with its level, correlation and scope windows.
    // Both starts share the test's own settings store, and with it the single-instance lock.
    WriteSetting("first", true);
    auto first = StartMeter("first");
    const std::string main = WaitForStartUp();
    ASSERT_FALSE(main.empty()) << first->log();
    const auto level = display->waitForWindow(LevelTitle, startUpTime);
    ASSERT_TRUE(level) << first->log();

    auto second = StartMeter("second");
    const auto box = display->waitForWindow(refusalTitle, startUpTime);
    ASSERT_TRUE(box) << "the second start shows no refusal; its output:\n" << second->log();
    const std::string name = GetParam().name;
    ExpectBoxInFront(*box, *level, name + "-shown");

    // Showing its menu, the running meter raises its stay-on-top windows again.
    const QImage before = display->screen();
    ASSERT_FALSE(before.isNull()) << "the display's frame buffer cannot be read";
    display->click(main, menuX, menuY);
    ASSERT_TRUE(WaitForChange(before, menuPlace)) << "the menu does not show";
    ExpectBoxInFront(*box, *level, name + "-after-menu");

    display->key(*box, "Return");
    const std::optional<int> status = second->waitForExit(startUpTime);
    ASSERT_TRUE(status) << "the refused start does not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describeStatus(*status);
    EXPECT_TRUE(first->running()) << "the running meter is not touched";
    ClickExit(main);
    ExpectNormalExit(*first);
}

INSTANTIATE_TEST_SUITE_P(Desktops, RefusalBox,
                         testing::Values(DesktopCase{"noWindowManager", false},
                                         DesktopCase{"openbox", true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace refusal_box_test
