// A second start's refusal is seen: its box shows above every window of the meter that runs, the
// stay-on-top ones included, on a desktop without a window manager and under openbox, and it
// stays there when the running meter puts its own stay-on-top windows in order again. Beside a
// window of another program that raises itself whenever it is covered, the box gives up the
// fight for a while and comes back once the other stops; a box that gave way to a later one
// comes back when that one closes.

#include "tests/e2e/meter_desktop.h"
#include "tests/e2e/polling.h"

#include "meter/Settings.h"
#include "tests/support/screenshots.h"

#include <QImage>
#include <QRect>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <sys/wait.h>
#include <thread>

namespace refusal_box_test {

using namespace e2e;
using namespace std::chrono_literals;

constexpr auto startUpTime = 90s;
// How long the box may take to be painted, or to come back in front, once it is on the screen.
constexpr auto paintTime = 20s;
// Each look at the screen reads the whole frame buffer.
constexpr auto screenPollTime = 100ms;
constexpr auto facePollTime = 250ms;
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

// The other program's window (tests/helpers/self_raising_window.cpp), which covers the boxes
// with a margin wider than a window manager's frame.
constexpr const char *selfRaisingTitle = "^self-raising window$";
constexpr int coverMargin = 40;
// How long the fight is watched, and the most raises the other window may make in that time: a
// box that fights back without end makes it raise itself hundreds of times a second.
constexpr auto warTime = 6s;
constexpr int mostRaisesInWar = 25;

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

int raisesIn(const std::string &Log)
{
    int raises = 0;
    for (std::size_t at = Log.find("raised"); at != std::string::npos;
         at = Log.find("raised", at + 1))
        ++raises;
    return raises;
}

class RefusalBox : public MeterDesktop, public testing::WithParamInterface<DesktopCase>
{
protected:
    // The display, with openbox where the case asks for it, and the first meter, which has run
    // before and starts at once with its level, correlation and scope windows. Both starts share
    // the test's own settings store, and with it the single-instance lock.
    void StartFirstMeter()
    {
        StartDisplay();
        if (IsSkipped())
            return;
        if (GetParam().windowManager) {
            const std::string missing = display->startWindowManager(work.path());
            if (!missing.empty())
                GTEST_SKIP() << "no window manager: " << missing;
        }
        WriteSetting("first", true);
        first = StartMeter("first");
        main = WaitForStartUp();
        ASSERT_FALSE(main.empty()) << first->log();
        level = display->waitForWindow(LevelTitle, startUpTime);
        ASSERT_TRUE(level) << first->log();
    }

    // A window of another program over Boxes (their rectangles and a margin), raising itself
    // whenever it is covered unless Still.
    std::unique_ptr<ChildProcess> StartSelfRaisingWindow(const std::vector<std::string> &Boxes,
                                                         bool Still, const std::string &LogName)
    {
        QRect over;
        for (const std::string &box : Boxes) {
            const auto geometry = display->geometry(box);
            EXPECT_TRUE(geometry) << "box " << box << " has no place";
            if (geometry)
                over |= rectangleOf(*geometry);
        }
        over.adjust(-coverMargin, -coverMargin, coverMargin, coverMargin);
        std::vector<std::string> arguments = {
            SELF_RAISING_WINDOW, std::to_string(over.x()), std::to_string(over.y()),
            std::to_string(over.width()), std::to_string(over.height())};
        if (Still)
            arguments.push_back("--still");
        auto window = std::make_unique<ChildProcess>(
            arguments, Environment{{"DISPLAY", display->name()}}, work.path() / (LogName + ".log"));
        EXPECT_TRUE(display->waitForWindow(selfRaisingTitle, startUpTime))
            << "the other program's window does not show: " << window->log();
        return window;
    }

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
        ExpectBoxFace(Box, Name);
    }

    // Waits until the screen shows the box's face in front of whatever lies under it; the last
    // screen is saved as Name.png.
    void ExpectBoxFace(const std::string &Box, const std::string &Name)
    {
        const auto box = display->geometry(Box);
        ASSERT_TRUE(box) << "box " << Box << " has no place";
        const QRect face = rectangleOf(*box).adjusted(0, 0, -frameMargin, -frameMargin);
        QImage screen;
        BoxFace shown;
        waitUntil(
            [&] {
                screen = display->screen();
                shown = screen.isNull() ? BoxFace{} : faceOf(screen, face);
                return screen.isNull() || shown.shown();
            },
            paintTime, facePollTime);
        ASSERT_FALSE(screen.isNull()) << "the display's frame buffer cannot be read";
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
        return waitUntil(
            [&] {
                const QImage now = display->screen();
                int changed = 0;
                for (int y = Part.top(); y <= Part.bottom(); ++y)
                    for (int x = Part.left(); x <= Part.right(); ++x)
                        changed += now.pixel(x, y) != Before.pixel(x, y) ? 1 : 0;
                return changed >= fewestChangedPixels;
            },
            paintTime, screenPollTime);
    }

    // The refused start's box and its program.
    void ExpectRefusedStartEnds(ChildProcess &Start, const std::string &Box)
    {
        display->key(Box, "Return");
        const std::optional<int> status = Start.waitForExit(startUpTime);
        ASSERT_TRUE(status) << "the refused start does not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describeStatus(*status);
    }

    void ExpectFirstMeterUntouched()
    {
        EXPECT_TRUE(first->running()) << "the running meter is not touched";
        ClickExit(main);
        ExpectNormalExit(*first);
    }

    Screenshots pictures;
    std::unique_ptr<ChildProcess> first;
    std::string main;
    std::optional<std::string> level;
};

TEST_P(RefusalBox, ShowsAboveTheRunningMetersWindows)
{
    StartFirstMeter();
    if (IsSkipped() || HasFatalFailure())
        return;

    auto second = StartMeter("second");
    const auto box = display->waitForWindow(RefusalTitle, startUpTime);
    ASSERT_TRUE(box) << "the second start shows no refusal; its output:\n" << second->log();
    const std::string name = GetParam().name;
    ExpectBoxInFront(*box, *level, name + "-shown");

    // Showing its menu, the running meter raises its stay-on-top windows again.
    const QImage before = display->screen();
    ASSERT_FALSE(before.isNull()) << "the display's frame buffer cannot be read";
    display->click(main, menuX, menuY);
    ASSERT_TRUE(WaitForChange(before, menuPlace)) << "the menu does not show";
    ExpectBoxInFront(*box, *level, name + "-after-menu");

    ExpectRefusedStartEnds(*second, *box);
    ExpectFirstMeterUntouched();
}

TEST_P(RefusalBox, GivesUpARaiseWarAndComesBackWhenTheOtherWindowStops)
{
    StartFirstMeter();
    if (IsSkipped() || HasFatalFailure())
        return;
    auto second = StartMeter("second");
    const auto box = display->waitForWindow(RefusalTitle, startUpTime);
    ASSERT_TRUE(box) << "the second start shows no refusal; its output:\n" << second->log();

    auto raiser = StartSelfRaisingWindow({*box}, false, "self-raising");
    // A span of time is what is measured here: the fight is watched for that long.
    std::this_thread::sleep_for(warTime);
    const int raises = raisesIn(raiser->log());
    EXPECT_LE(raises, mostRaisesInWar)
        << "the other window raised itself " << raises << " times in " << warTime.count()
        << " s: the box keeps fighting";

    raiser->signal(SIGUSR1);
    ExpectBoxFace(*box, std::string(GetParam().name) + "-after-war");

    ExpectRefusedStartEnds(*second, *box);
    ExpectFirstMeterUntouched();
}

TEST_P(RefusalBox, ComesBackWhenTheBoxItGaveWayToCloses)
{
    StartFirstMeter();
    if (IsSkipped() || HasFatalFailure())
        return;
    auto second = StartMeter("second");
    const auto lower = display->waitForWindow(RefusalTitle, startUpTime);
    ASSERT_TRUE(lower) << "the second start shows no refusal; its output:\n" << second->log();
    auto third = StartMeter("third");
    std::optional<std::string> upper;
    waitUntil(
        [&] {
            for (const std::string &box : display->windows(RefusalTitle))
                if (box != *lower)
                    upper = box;
            return upper.has_value();
        },
        startUpTime);
    ASSERT_TRUE(upper) << "the third start shows no refusal; its output:\n" << third->log();

    // A stay-on-top window of another program over both: the later box comes up over it, and
    // the earlier one gives way to the later.
    auto cover = StartSelfRaisingWindow({*lower, *upper}, true, "cover");
    const std::string name = GetParam().name;
    ExpectBoxFace(*upper, name + "-upper-box");

    ExpectRefusedStartEnds(*third, *upper);
    ExpectBoxFace(*lower, name + "-lower-box-after");

    ExpectRefusedStartEnds(*second, *lower);
    ExpectFirstMeterUntouched();
}

INSTANTIATE_TEST_SUITE_P(Desktops, RefusalBox,
                         testing::Values(DesktopCase{"noWindowManager", false},
                                         DesktopCase{"openbox", true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace refusal_box_test
