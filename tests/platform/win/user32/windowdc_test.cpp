#include "platform/win/user32/windowdc.h"

#include "platform/win/gdi32/bitblt.h"
#include "platform/win/gdi32/clip.h"
#include "platform/win/gdi32/dc.h"
#include "platform/win/gdi32/paint.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/user32/window.h"
#include "tests/platform/win/gdi32/gdisurface.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string text(const RECT &r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

// The screen DC answers questions about the screen but has nothing to draw on.
TEST(WindowDC, ScreenDCDrawsNothing)
{
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    EXPECT_EQ(PatBlt(screen, 0, 0, 10, 10, WHITENESS), FALSE);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 0) << "a DC is released once";
}

// Drawing through a window's DC lands in its backing image; the visible area is the client
// rectangle while the window is shown, and nothing while it is hidden.
TEST(WindowDC, DrawsIntoTheBackingOfAShownWindow)
{
    QWidget widget;
    widget.resize(20, 10);
    WindowBacking backing(&widget);
    backing.Resize(20, 10);

    HDC hidden = GetDC(backing.Handle());
    const RECT client{0, 0, 20, 10};
    EXPECT_FALSE(RectVisible(hidden, &client));
    ReleaseDC(backing.Handle(), hidden);

    widget.show();
    HDC dc = GetDC(backing.Handle());
    EXPECT_TRUE(RectVisible(dc, &client));
    const RECT outside{20, 0, 30, 10};
    EXPECT_FALSE(RectVisible(dc, &outside));
    EXPECT_EQ(SetPixel(dc, 3, 2, RGB(255, 0, 0)), RGB(255, 0, 0));
    EXPECT_EQ(ReleaseDC(backing.Handle(), dc), 1);
    EXPECT_EQ(backing.Image().pixel(3, 2), qRgb(255, 0, 0));
    EXPECT_EQ(backing.Image().pixel(0, 0), qRgb(0, 0, 0));

    backing.Resize(30, 5);
    EXPECT_EQ(backing.Image().pixel(3, 2), qRgb(255, 0, 0)) << "a resize keeps the top-left";
    EXPECT_EQ(backing.Image().pixel(25, 4), qRgb(0, 0, 0));
}

// Windows: BeginPaint gives a DC that draws in the update area only and validates it; rcPaint,
// GetUpdateRect and the DC's clip box give the box around that area, RectVisible answers for
// the area itself; a hidden window keeps its update area until it is shown.
TEST(WindowDC, PaintHandlerDrawsTheUpdateArea)
{
    QWidget widget;
    WindowBacking backing(&widget);
    backing.Resize(8, 4);
    int paints = 0;
    backing.Paint = [&] {
        ++paints;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(backing.Handle(), &ps);
        EXPECT_EQ(text(ps.rcPaint), "2,0-6,3");
        RECT box{};
        EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
        EXPECT_EQ(text(box), "2,0-6,3");
        const RECT gap{2, 0, 4, 1}, corner{5, 1, 6, 2};
        EXPECT_FALSE(RectVisible(dc, &gap));
        EXPECT_TRUE(RectVisible(dc, &corner));
        EXPECT_EQ(GetPixel(dc, 2, 0), CLR_INVALID);
        const int saved = SaveDC(dc);
        EXPECT_EQ(IntersectClipRect(dc, 0, 0, 4, 4), SIMPLEREGION);
        EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
        EXPECT_EQ(text(box), "2,1-4,3");
        RestoreDC(dc, saved);
        PatBlt(dc, 0, 0, 8, 4, WHITENESS);
        EndPaint(backing.Handle(), &ps);
    };
    const RECT part{2, 1, 4, 3}, other{4, 0, 6, 2};
    InvalidateRect(backing.Handle(), &part, TRUE);
    InvalidateRect(backing.Handle(), &other, FALSE);
    UpdateWindow(backing.Handle());
    EXPECT_EQ(paints, 0) << "hidden";
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(backing.Handle(), &update, FALSE));
    EXPECT_EQ(text(update), "2,0-6,3");

    widget.show();
    UpdateWindow(backing.Handle());
    EXPECT_EQ(paints, 1);
    EXPECT_FALSE(GetUpdateRect(backing.Handle(), &update, FALSE));
    std::vector<std::string> rows;
    const QImage image = backing.Image();
    for (int y = 0; y < 4; ++y) {
        std::string row;
        for (int x = 0; x < 8; ++x)
            row += image.pixel(x, y) == qRgb(255, 255, 255) ? '#' : '.';
        rows.push_back(row);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"....##..", "..####..", "..##....", "........"}));
    UpdateWindow(backing.Handle());
    EXPECT_EQ(paints, 1) << "nothing left to paint";

    // A part validated in the middle leaves the rest of the area to paint.
    InvalidateRect(backing.Handle(), nullptr, FALSE);
    const RECT middle{2, 1, 6, 3};
    ValidateRect(backing.Handle(), &middle);
    EXPECT_TRUE(GetUpdateRect(backing.Handle(), &update, FALSE));
    EXPECT_EQ(text(update), "0,0-8,4");
    ValidateRect(backing.Handle(), nullptr);
    UpdateWindow(backing.Handle());
    EXPECT_EQ(paints, 1);
}

// A window that shows its backing, as a form's widget does, and counts its paints.
class ShowingWidget : public QWidget
{
public:
    WindowBacking *backing = nullptr;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter painter(this);
        painter.drawImage(0, 0, backing->Image());
    }
};

// What the screen shows of the widget.
QImage onScreen(QWidget &widget)
{
    return static_cast<QImage *>(widget.backingStore()->paintDevice())->copy(widget.rect());
}

// Drawing lands in the backing at once, but the screen is repainted at most once a frame; the
// last change is due on screen within a frame and then shows, and an invalidated area is
// repainted at once with whatever waits.
TEST(WindowDC, ScreenShowsDrawnChangesOnceAFrameAndTheLastWithinAFrame)
{
    using namespace std::chrono;
    ShowingWidget widget;
    WindowBacking backing(&widget);
    widget.backing = &backing;
    widget.resize(40, 10);
    backing.Resize(40, 10);
    widget.show();
    QCoreApplication::processEvents();
    const double rate = std::min(widget.screen()->refreshRate(), 60.0);
    const auto frame = duration_cast<milliseconds>(duration<double>(1.0 / rate)) + 1ms;

    const int before = widget.paints;
    const auto start = steady_clock::now();
    for (int x = 0; x < 40; ++x) {
        HDC dc = GetDC(backing.Handle());
        SetPixel(dc, x, 5, RGB(255, 0, 0));
        ReleaseDC(backing.Handle(), dc);
        ASSERT_EQ(backing.Image().pixel(x, 5), qRgb(255, 0, 0)) << "in the backing at once";
        QCoreApplication::processEvents();
    }
    const auto elapsed = steady_clock::now() - start;
    EXPECT_LE(widget.paints - before, 2 + elapsed / frame)
        << "40 draws in " << duration_cast<milliseconds>(elapsed).count() << " ms";

    milliseconds due{};
    if (backing.ScreenUpdatePending(&due)) {
        EXPECT_LE(due, frame);
        const auto deadline = steady_clock::now() + 10s;
        while (backing.ScreenUpdatePending() && steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        ASSERT_FALSE(backing.ScreenUpdatePending()) << "the last change never went to screen";
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(onScreen(widget), backing.Image().copy(widget.rect())) << "the last state shows";

    // An invalidated area waits for the frame as a drawn one does, and shows with it.
    for (int x = 0; x < 40 && !backing.ScreenUpdatePending(); ++x) {
        HDC dc = GetDC(backing.Handle());
        SetPixel(dc, x, 0, RGB(0, 255, 0));
        ReleaseDC(backing.Handle(), dc);
    }
    EXPECT_TRUE(backing.ScreenUpdatePending());
    const int waiting = widget.paints;
    const RECT corner{39, 9, 40, 10};
    InvalidateRect(backing.Handle(), &corner, FALSE);
    EXPECT_TRUE(backing.ScreenUpdatePending());
    QCoreApplication::processEvents();
    const auto deadline = steady_clock::now() + 10s;
    while (backing.ScreenUpdatePending() && steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QCoreApplication::processEvents();
    EXPECT_EQ(widget.paints, waiting + 1) << "one repaint for both";
    EXPECT_EQ(onScreen(widget), backing.Image().copy(widget.rect()));
}

// A backing's window is one of the window table: destroyed from outside, it has no DC.
TEST(WindowDC, BackingWindowBelongsToTheWindowTable)
{
    QWidget widget;
    auto backing = std::make_unique<WindowBacking>(&widget);
    const HWND handle = backing->Handle();
    EXPECT_TRUE(IsWindow(handle));
    EXPECT_TRUE(DestroyWindow(handle));
    SetLastError(0);
    EXPECT_EQ(GetDC(handle), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    backing.reset();

    WindowBacking other(&widget);
    EXPECT_TRUE(IsWindow(other.Handle()));
    const HWND kept = other.Handle();
    {
        WindowBacking third(&widget);
        EXPECT_NE(third.Handle(), kept);
    }
    EXPECT_TRUE(IsWindow(kept));
}

// Shows its backing and keeps the areas it was asked to repaint.
class RecordingWidget : public ShowingWidget
{
public:
    QRegion repainted;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        repainted += event->region();
        ShowingWidget::paintEvent(event);
    }
};

// Lets the screen catch up with what was drawn.
void showWhatWaits(const WindowBacking &backing)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + 10s;
    while (backing.ScreenUpdatePending() && steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QCoreApplication::processEvents();
}

// A recording window of the given size, shown, with nothing left to show.
struct ShownWindow
{
    RecordingWidget widget;
    WindowBacking backing{&widget};

    ShownWindow(int Width, int Height)
    {
        widget.backing = &backing;
        widget.resize(Width, Height);
        backing.Resize(Width, Height);
        widget.show();
        showWhatWaits(backing);
    }
};

// A copy onto a window lands in its backing as any copy does, but the screen is sent only the
// rows whose pixels it changed: a control that copies the same picture at every step onto the
// sliver of it that its window shows leaves the screen alone. The screen then shows what a
// whole repaint shows.
TEST(WindowDC, CopyOntoAWindowSendsTheScreenOnlyTheRowsItChanged)
{
    constexpr COLORREF red = RGB(255, 0, 0), green = RGB(0, 255, 0), blue = RGB(0, 0, 255);
    for (const int bits : {8, 24, 32}) {
        SCOPED_TRACE("a " + std::to_string(bits) + "-bit picture");
        ShownWindow window(20, 12);
        RecordingWidget &widget = window.widget;
        WindowBacking &backing = window.backing;

        GdiSurface picture(16, 8, bits,
                           {RGBQUAD{0, 0, 0, 0}, RGBQUAD{0, 0, 255, 0}, RGBQUAD{0, 255, 0, 0},
                            RGBQUAD{255, 0, 0, 0}});
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                SetPixel(picture.dc, x, y, (x + y) % 3 == 0 ? red : green);
        auto copy = [&] {
            HDC dc = GetDC(backing.Handle());
            BitBlt(dc, 2, 3, 16, 8, picture.dc, 0, 0, SRCCOPY);
            ReleaseDC(backing.Handle(), dc);
        };

        widget.repainted = QRegion();
        copy();
        showWhatWaits(backing);
        EXPECT_EQ(widget.repainted.boundingRect(), QRect(2, 3, 16, 8)) << "a new picture";
        widget.repainted = QRegion();
        copy();
        showWhatWaits(backing);
        EXPECT_TRUE(widget.repainted.isEmpty()) << "the same pixels again";

        SetPixel(picture.dc, 5, 4, blue);
        SetPixel(picture.dc, 9, 6, blue);
        widget.repainted = QRegion();
        copy();
        EXPECT_EQ(backing.Image().pixel(7, 7), qRgb(0, 0, 255)) << "in the backing at once";
        EXPECT_EQ(backing.Image().pixel(11, 9), qRgb(0, 0, 255));
        showWhatWaits(backing);
        EXPECT_EQ(widget.repainted.boundingRect(), QRect(2, 7, 16, 3)) << "rows 4 to 6 only";

        const QImage shown = onScreen(widget);
        EXPECT_EQ(shown, backing.Image().copy(widget.rect()));
        widget.repaint();
        EXPECT_EQ(onScreen(widget), shown) << "a whole repaint shows the same";
    }
}

// Two 8-bit pictures of the same indexes and different colour tables, in turn, at widths that
// do not divide into groups of four pixels: each copy shows its own colours (an index beyond
// the table shows black), and only a copy that changes pixels reaches the screen.
TEST(WindowDC, EightBitCopiesShowTheirOwnColourTables)
{
    const std::vector<RGBQUAD> warm = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{0, 0, 255, 0},
                                       RGBQUAD{0, 255, 0, 0}};
    const std::vector<RGBQUAD> cold = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 0, 0, 0}};
    for (const int width : {7, 9}) {
        SCOPED_TRACE("width " + std::to_string(width));
        ShownWindow window(12, 8);
        RecordingWidget &widget = window.widget;
        WindowBacking &backing = window.backing;

        GdiSurface first(width, 5, 8, warm), second(width, 5, 8, cold);
        for (GdiSurface *picture : {&first, &second})
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < width; ++x)
                    *picture->at(x, y, 1) = static_cast<BYTE>((x + y) % 3);
        struct Step
        {
            GdiSurface *picture;
            const std::vector<RGBQUAD> *colors;
            bool changes;
        };
        const Step steps[] = {{&first, &warm, true},
                              {&second, &cold, true},
                              {&second, &cold, false},
                              {&first, &warm, true}};
        for (const Step &step : steps) {
            widget.repainted = QRegion();
            HDC dc = GetDC(backing.Handle());
            BitBlt(dc, 1, 2, width, 5, step.picture->dc, 0, 0, SRCCOPY);
            ReleaseDC(backing.Handle(), dc);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < width; ++x) {
                    const std::size_t index = static_cast<std::size_t>((x + y) % 3);
                    const RGBQUAD q =
                        index < step.colors->size() ? (*step.colors)[index] : RGBQUAD{0, 0, 0, 0};
                    ASSERT_EQ(backing.Image().pixel(1 + x, 2 + y),
                              qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue))
                        << x << "," << y;
                }
            showWhatWaits(backing);
            EXPECT_EQ(widget.repainted.boundingRect(),
                      step.changes ? QRect(1, 2, width, 5) : QRect());
        }
    }
}

// The areas drawn within a frame reach the widget as one area: the repainted area is their
// union exactly, whether they overlap, touch, stand in columns of different heights or repeat
// the same rows.
TEST(WindowDC, TheScreenRepaintsTheUnionOfWhatWasDrawn)
{
    const std::vector<std::vector<RECT>> cases = {
        {{2, 10, 6, 40}, {8, 25, 12, 40}, {14, 5, 18, 40}, {20, 30, 24, 40}},
        {{0, 0, 20, 20}, {10, 10, 30, 30}, {5, 15, 25, 35}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {30, 5, 40, 8}},
        {{0, 0, 10, 5}, {20, 0, 30, 5}, {0, 5, 10, 10}, {20, 5, 30, 10}, {40, 2, 45, 9}},
        {{0, 0, 60, 3}, {5, 3, 8, 30}, {50, 3, 55, 30}, {0, 30, 60, 33}},
    };
    std::vector<RECT> grid;
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 4; ++x)
            grid.push_back(RECT{2 + 10 * x, 2 + 9 * y, 7 + 10 * x + y, 6 + 9 * y});
    std::vector<std::vector<RECT>> all = cases;
    all.push_back(grid);

    ShownWindow window(60, 40);
    RecordingWidget &widget = window.widget;
    WindowBacking &backing = window.backing;
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        QRegion expected;
        widget.repainted = QRegion();
        for (const RECT &r : all[i]) {
            HDC dc = GetDC(backing.Handle());
            PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   i % 2 == 0 ? WHITENESS : BLACKNESS);
            ReleaseDC(backing.Handle(), dc);
            expected += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
        showWhatWaits(backing);
        EXPECT_TRUE((widget.repainted - expected).isEmpty()) << "nothing beyond what was drawn";
        EXPECT_TRUE((expected - widget.repainted).isEmpty()) << "all that was drawn";
        EXPECT_EQ(onScreen(widget), backing.Image().copy(widget.rect()));
    }
}

// Windows drawn within one frame of the screen are shown on the same beat, in one pass of the
// loop, so that the window system is sent them together.
TEST(WindowDC, WindowsDrawnWithinOneFrameShowTogether)
{
    using namespace std::chrono;
    ShowingWidget first, second;
    WindowBacking one(&first), other(&second);
    first.backing = &one;
    second.backing = &other;
    for (auto [widget, backing] : {std::pair{&first, &one}, std::pair{&second, &other}}) {
        widget->resize(10, 10);
        backing->Resize(10, 10);
        widget->show();
        showWhatWaits(*backing);
    }
    const double rate = std::min(first.screen()->refreshRate(), 60.0);
    const auto frame = duration_cast<steady_clock::duration>(duration<double>(1.0 / rate));
    auto frameNumber = [&] { return steady_clock::now().time_since_epoch() / frame; };
    auto draw = [](WindowBacking &backing, COLORREF color) {
        HDC dc = GetDC(backing.Handle());
        SetPixel(dc, 1, 1, color);
        ReleaseDC(backing.Handle(), dc);
    };
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 10) << "never drew both within one frame";
        const auto begun = frameNumber();
        draw(one, RGB(255, 0, 0));
        draw(other, RGB(0, 255, 0));
        if (frameNumber() != begun) {
            // A frame ended between the two: each shows with its own frame, as it should.
            showWhatWaits(one);
            showWhatWaits(other);
            continue;
        }
        EXPECT_TRUE(one.ScreenUpdatePending());
        EXPECT_TRUE(other.ScreenUpdatePending());
        const auto deadline = steady_clock::now() + 10s;
        while (one.ScreenUpdatePending() && steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        EXPECT_FALSE(other.ScreenUpdatePending()) << "shown with the first";
        break;
    }
}

// Windows keeps the DCs given back for the next GetDC, so a handle may come back; a DC given
// back draws nothing and is released once, and a DC taken anew starts fresh on its own window,
// whatever the last holder of its handle did with it.
TEST(WindowDC, DCGivenBackStartsAfreshOnTheNextWindow)
{
    QWidget first, second;
    WindowBacking one(&first), other(&second);
    for (auto [widget, backing] : {std::pair{&first, &one}, std::pair{&second, &other}}) {
        widget->resize(10, 10);
        backing->Resize(10, 10);
        widget->show();
    }
    HDC dc = GetDC(one.Handle());
    SetWindowOrgEx(dc, -5, -5, nullptr);
    IntersectClipRect(dc, 0, 0, 2, 2);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    EXPECT_EQ(ReleaseDC(one.Handle(), dc), 1);
    EXPECT_EQ(ReleaseDC(one.Handle(), dc), 0) << "a DC is released once";
    EXPECT_EQ(SetPixel(dc, 0, 0, RGB(255, 0, 0)), static_cast<COLORREF>(CLR_INVALID));
    EXPECT_EQ(one.Image().pixel(5, 5), qRgb(0, 0, 0)) << "a released DC draws nothing";

    HDC fresh = GetDC(other.Handle());
    ASSERT_NE(fresh, nullptr);
    POINT origin{1, 1};
    GetWindowOrgEx(fresh, &origin);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    RECT box{};
    EXPECT_EQ(GetClipBox(fresh, &box), SIMPLEREGION);
    EXPECT_EQ(text(box), "0,0-10,10");
    EXPECT_EQ(SelectObject(fresh, GetStockObject(GRAY_BRUSH)), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(SetPixel(fresh, 7, 7, RGB(0, 255, 0)), RGB(0, 255, 0));
    EXPECT_EQ(other.Image().pixel(7, 7), qRgb(0, 255, 0));
    EXPECT_EQ(one.Image().pixel(2, 2), qRgb(0, 0, 0)) << "on its own window only";
    EXPECT_EQ(ReleaseDC(other.Handle(), fresh), 1);
}

// Windows: a window is visible while it and every parent are shown.
TEST(WindowDC, WindowIsVisibleWhileItAndItsParentsAreShown)
{
    QWidget top;
    QWidget *child = new QWidget(&top);
    WindowBacking topBacking(&top), childBacking(child);
    EXPECT_FALSE(IsWindowVisible(topBacking.Handle()));
    top.show();
    EXPECT_TRUE(IsWindowVisible(topBacking.Handle()));
    EXPECT_TRUE(IsWindowVisible(childBacking.Handle()));
    child->hide();
    EXPECT_FALSE(IsWindowVisible(childBacking.Handle()));
    child->show();
    top.hide();
    EXPECT_FALSE(IsWindowVisible(childBacking.Handle())) << "its parent is hidden";
    int notAWindow = 0;
    EXPECT_FALSE(IsWindowVisible(reinterpret_cast<HWND>(&notAWindow)));
}

TEST(WindowDC, UnknownWindowHasNoDC)
{
    int notAWindow = 0;
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(&notAWindow)), nullptr);
}

} // namespace
