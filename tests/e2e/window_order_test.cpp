// The meter on an X display without any window manager keeps its windows in the order Windows
// keeps them: the stay-on-top windows above the full-screen main window, which the program shows
// last. A first run shows the sound dialog on the screen; after its OK the level, correlation and
// scope windows are there.

#include "tests/e2e/meter_desktop.h"
#include "tests/e2e/polling.h"

#include "meter/registration.h"
#include "platform/classlib/resources.h"
#include "tests/support/screenshots.h"

#include <QImage>
#include <QRect>

#include <optional>
#include <string>

namespace window_order_test {

using namespace e2e;
using namespace std::chrono_literals;

using WindowOrder = MeterDesktop;

constexpr std::array<const char *, 3> testSignalDevices = {"Test Signal L/R", "Test Signal C/LFE",
                                                           "Test Signal LS/RS"};
// How long a window may take to be painted once it is on the screen.
constexpr auto paintTime = 20s;
// How often the screen is looked at meanwhile: each look reads the whole frame buffer.
constexpr auto screenPollTime = 250ms;

// Where a picture has lines or text: the pixels the window's own picture makes stand out.
constexpr int brightGrey = 110;
// How far a shown pixel may lie from its picture's (compression of the picture, scaling none).
constexpr int greyTolerance = 48;
// The share of those pixels the screen must show, where controls cover some of the picture.
constexpr double shownShare = 0.8;
constexpr int fewestBrightPixels = 100;

QImage storedPicture(const std::string &Path)
{
    RegisterMeterClasses();
    const auto stored = FindEmbeddedFile("forms/" + Path);
    if (!stored)
        return {};
    return QImage::fromData(reinterpret_cast<const uchar *>(stored->data()),
                            static_cast<int>(stored->size()), "JPG");
}

// The share of the picture's bright pixels within Part (picture coordinates) that the screen
// shows where the window's client area puts them.
double brightPixelsShown(const QImage &Screen, const WindowGeometry &Client, const QImage &Picture,
                         QPoint PicturePlace, const QRect &Part, int &Bright)
{
    Bright = 0;
    int shown = 0;
    const QRect part = Part & Picture.rect();
    for (int y = part.top(); y <= part.bottom(); ++y) {
        for (int x = part.left(); x <= part.right(); ++x) {
            const int grey = qGray(Picture.pixel(x, y));
            const QPoint onScreen = QPoint(Client.x + x, Client.y + y) + PicturePlace;
            if (grey < brightGrey || !Screen.rect().contains(onScreen))
                continue;
            ++Bright;
            if (std::abs(qGray(Screen.pixel(onScreen)) - grey) <= greyTolerance)
                ++shown;
        }
    }
    return Bright == 0 ? 0.0 : static_cast<double>(shown) / Bright;
}

struct ShownWindow
{
    const char *title;
    const char *picture;
    // Where the window places the picture in its client area.
    QPoint place;
    // A part of the picture no control of the window covers.
    QRect part;
};

class WindowsOnTheScreen : public WindowOrder
{
protected:
    // Waits until every window shows its picture on the screen; the last screen is saved as
    // Name.png and each window's share is reported where one is missing.
    void ExpectShown(const std::vector<ShownWindow> &Windows, const std::string &Name)
    {
        std::vector<double> shares(Windows.size());
        std::vector<int> brights(Windows.size());
        QImage screen;
        // What keeps the screen from being judged at all; the wait ends with it.
        std::string unjudged;
        waitUntil(
            [&] {
                screen = display->screen();
                if (screen.isNull()) {
                    unjudged = "the display's frame buffer cannot be read";
                    return true;
                }
                bool all = true;
                for (std::size_t i = 0; i < Windows.size(); ++i) {
                    const auto window = display->waitForWindow(Windows[i].title, 10s);
                    const auto client = window ? display->geometry(*window) : std::nullopt;
                    const QImage picture = storedPicture(Windows[i].picture);
                    if (!window)
                        unjudged = std::string(Windows[i].title) + " is not mapped";
                    else if (!client)
                        unjudged = std::string(Windows[i].title) + " has no place on the screen";
                    else if (picture.isNull())
                        unjudged = std::string("no picture ") + Windows[i].picture;
                    if (!unjudged.empty())
                        return true;
                    shares[i] = brightPixelsShown(screen, *client, picture, Windows[i].place,
                                                  Windows[i].part, brights[i]);
                    all = all && shares[i] >= shownShare;
                }
                return all;
            },
            paintTime, screenPollTime);
        ASSERT_EQ(unjudged, "");
        screen.save(QString::fromStdString((pictures.Folder() / (Name + ".png")).string()));
        for (std::size_t i = 0; i < Windows.size(); ++i) {
            EXPECT_GE(brights[i], fewestBrightPixels) << Windows[i].title << ": too plain a part";
            EXPECT_GE(shares[i], shownShare)
                << Windows[i].title << " is covered; "
                << (Screenshots::Chosen()
                        ? "the screen is in " + (pictures.Folder() / (Name + ".png")).string()
                        : std::string("TARVOLIN_SCREENSHOTS=<folder> keeps the screen's picture"));
        }
    }

    Screenshots pictures;
};

TEST_F(WindowsOnTheScreen, AFirstRunShowsTheSoundDialogAndItsOkTheThreeSatellites)
{
    StartDisplay();
    if (IsSkipped())
        return;
    auto meter = StartMeter("first-run");
    const std::string main = WaitForStartUp();
    const auto dialog = display->waitForWindow(SoundTitle, 10s);
    ASSERT_TRUE(dialog) << "a first run asks for the devices";

    // The dialog's title band, above its lists.
    ExpectShown({{SoundTitle, "pictures/sound-background.jpg", {0, 0}, QRect(0, 0, 401, 60)}},
                "first-run");

    ChooseDevices(*dialog, testSignalDevices);
    ClickOk(*dialog);
    ASSERT_TRUE(display->waitForNoWindow(SoundTitle, 10s)) << "OK closes the dialog";

    ExpectShown(
        {{LevelTitle, "pictures/level-background.jpg", {0, 0}, QRect(0, 40, 649, 30)},
         {CorrelationTitle, "pictures/correlation-background.jpg", {-1, 0}, QRect(0, 0, 401, 66)},
         {ScopeTitle, "pictures/surround-scope-background.jpg", {0, 0}, QRect(0, 0, 399, 299)}},
        "after-ok");

    ClickExit(main);
    ExpectNormalExit(*meter);
}

} // namespace window_order_test
