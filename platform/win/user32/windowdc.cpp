#include "platform/win/user32/windowdc.h"

#include "platform/win/gdi32/clip.h"
#include "platform/win/gdi32/gdiobject.h"
#include "platform/win/user32/window.h"
#include "platform/win/user32/windowtable.h"

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

// The backings alive, by the handle of their window in user32's window table.
struct Registry
{
    std::mutex mutex;
    std::unordered_map<HWND, WindowBacking *> backings;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

// The live backing of a handle, or nullptr; the registry lock must be held.
WindowBacking *find(HWND hWnd)
{
    const auto found = registry().backings.find(hWnd);
    return found == registry().backings.end() ? nullptr : found->second;
}

void forget(HWND hWnd)
{
    std::lock_guard lock(registry().mutex);
    registry().backings.erase(hWnd);
}

// Told by the window table when the window goes, also when someone else destroys it: from then
// on its handle has no DC.
class BackingHost : public user32::WindowHost
{
public:
    HWND handle = nullptr;
    void windowDestroyed() override { forget(handle); }
};

std::shared_ptr<gdi::PixelBuffer> blackBuffer(int width, int height)
{
    auto pixels = gdi::PixelBuffer::create(std::max(width, 1), std::max(height, 1), 32, false);
    if (pixels)
        pixels->fill(pixels->bounds(), 0);
    return pixels;
}

QRect toQRect(const RECT &area)
{
    return QRect(area.left, area.top, area.right - area.left, area.bottom - area.top);
}

// The area as Qt keeps a region: bands of equal rows, each a row of rectangles sorted left to
// right that neither overlap nor touch, bands top to bottom and none the same as the one just
// above it. Built at once from the rectangles, which lie apart, so that the widget is asked once
// for the whole area rather than once for each rectangle.
QRegion toQRegion(const gdi::Region &area)
{
    const std::vector<RECT> &rects = area.rects();
    if (rects.size() == 1)
        return QRegion(toQRect(rects.front()));
    struct Span
    {
        LONG left, right;
    };
    // Kept from frame to frame: a flush comes at every frame of every window drawn.
    thread_local std::vector<LONG> edges;
    thread_local std::vector<QRect> bands;
    thread_local std::vector<Span> previous, spans;
    edges.clear();
    bands.clear();
    previous.clear();
    for (const RECT &r : rects) {
        edges.push_back(r.top);
        edges.push_back(r.bottom);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    std::size_t previousStart = 0;
    LONG previousBottom = 0;
    for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
        const LONG top = edges[e];
        const LONG bottom = edges[e + 1];
        // Between two neighbouring edges a rectangle spans the band whole or not at all.
        spans.clear();
        for (const RECT &r : rects)
            if (r.left < r.right && r.top <= top && r.bottom >= bottom)
                spans.push_back(Span{r.left, r.right});
        std::sort(spans.begin(), spans.end(),
                  [](const Span &a, const Span &b) { return a.left < b.left; });
        std::size_t kept = 0;
        for (const Span &s : spans) {
            if (kept > 0 && spans[kept - 1].right == s.left)
                spans[kept - 1].right = s.right;
            else
                spans[kept++] = s;
        }
        spans.resize(kept);
        if (spans.empty())
            continue;
        const bool same = previousBottom == top && previous.size() == spans.size() &&
                          std::equal(spans.begin(), spans.end(), previous.begin(),
                                     [](const Span &a, const Span &b) {
                                         return a.left == b.left && a.right == b.right;
                                     });
        if (same) {
            for (std::size_t i = previousStart; i < bands.size(); ++i)
                bands[i].setBottom(bottom - 1);
        } else {
            previousStart = bands.size();
            for (const Span &s : spans)
                bands.emplace_back(s.left, top, s.right - s.left, bottom - top);
            previous.swap(spans);
        }
        previousBottom = bottom;
    }
    QRegion region;
    region.setRects(bands.data(), static_cast<int>(bands.size()));
    return region;
}

bool onWidgetThread(const QWidget *widget)
{
    return widget && QThread::currentThread() == widget->thread();
}

// Asks the widget to show a changed area, on its own thread.
void showChange(QWidget *widget, const RECT &area)
{
    if (!widget || gdi::isEmpty(area))
        return;
    const QRect rect = toQRect(area);
    if (QThread::currentThread() == widget->thread()) {
        widget->update(rect);
        return;
    }
    QPointer<QWidget> target(widget);
    QMetaObject::invokeMethod(
        widget,
        [target, rect] {
            if (target)
                target->update(rect);
        },
        Qt::QueuedConnection);
}

} // namespace

// A display drawn a thousand times a second would be repainted on screen as often; the screen
// shows no more than its refresh rate, so the areas drawn within a frame are shown together.
// Main thread only.
class WindowBacking::ScreenUpdates
{
public:
    using Clock = std::chrono::steady_clock;

    explicit ScreenUpdates(QWidget *widget) : widget_(widget) {}
    ~ScreenUpdates();

    ScreenUpdates(const ScreenUpdates &) = delete;
    ScreenUpdates &operator=(const ScreenUpdates &) = delete;

    // An area drawn: shown when the frame under way ends.
    void drawn(const RECT &area);

    // Areas painted now (by UpdateWindow) take the drawn ones with them.
    void now(const gdi::Region &areas)
    {
        for (const RECT &area : areas.rects())
            pending_.add(area);
        flush();
    }

    bool pending(std::chrono::milliseconds *due) const;

    // A wait that goes on finds nothing left when its frame ends: leaving the beat and joining
    // it again for every invalidated area would cost more than the update itself.
    void flush()
    {
        if (pending_.empty())
            return;
        if (widget_)
            widget_->update(toQRegion(pending_));
        pending_.clear();
    }

private:
    Clock::duration frame() const
    {
        const QScreen *screen = widget_ ? widget_->screen() : nullptr;
        const double rate = screen ? std::min(screen->refreshRate(), maximumFrameRate) : 0.0;
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / (rate >= 1.0 ? rate : maximumFrameRate)));
    }

    static constexpr double maximumFrameRate = 60.0;

    QPointer<QWidget> widget_;
    // The areas waiting, a few rectangles apart: the screen copies and sends only them (ten
    // thin bars one above the other are not sent as the block around them).
    gdi::Region pending_;
};

namespace {

// The end of every window's frame, counted from the clock's own start, so that every window
// shows on the same beat: windows drawn within one frame are repainted in one pass of the loop
// and sent to the window system together, which then wakes once for all of them. One timer
// serves them all. Main thread only; never destroyed, as timers may outlive static objects.
class FrameBeat
{
    using Clock = WindowBacking::ScreenUpdates::Clock;

public:
    static FrameBeat &instance()
    {
        static FrameBeat *beat = new FrameBeat;
        return *beat;
    }

    // The end of the frame under way, for frames of the given length.
    static Clock::time_point frameEnd(Clock::duration frame)
    {
        const Clock::duration now = Clock::now().time_since_epoch();
        return Clock::time_point((now / frame + 1) * frame);
    }

    void join(WindowBacking::ScreenUpdates *window, Clock::time_point due)
    {
        waiting_.push_back(Waiting{window, due});
        arm();
    }

    void leave(const WindowBacking::ScreenUpdates *window)
    {
        std::erase_if(waiting_, [window](const Waiting &w) { return w.window == window; });
        arm();
    }

    // When the window's frame ends, if it waits.
    std::optional<Clock::time_point> due(const WindowBacking::ScreenUpdates *window) const
    {
        for (const Waiting &w : waiting_)
            if (w.window == window)
                return w.due;
        return std::nullopt;
    }

private:
    struct Waiting
    {
        WindowBacking::ScreenUpdates *window;
        Clock::time_point due;
    };

    FrameBeat()
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { beat(); });
    }

    // The timer counts whole milliseconds: what is due within the next one shows now.
    void beat()
    {
        const Clock::time_point reached = Clock::now() + std::chrono::milliseconds(1);
        std::vector<WindowBacking::ScreenUpdates *> shown;
        std::erase_if(waiting_, [&](const Waiting &w) {
            if (w.due > reached)
                return false;
            shown.push_back(w.window);
            return true;
        });
        for (WindowBacking::ScreenUpdates *window : shown)
            window->flush();
        arm();
    }

    void arm()
    {
        if (waiting_.empty()) {
            timer_.stop();
            return;
        }
        Clock::time_point next = waiting_.front().due;
        for (const Waiting &w : waiting_)
            next = std::min(next, w.due);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
        const auto interval = std::max(wait, std::chrono::milliseconds(0));
        if (timer_.isActive() && std::chrono::milliseconds(timer_.remainingTime()) <= interval)
            return;
        timer_.start(interval);
    }

    std::vector<Waiting> waiting_;
    QTimer timer_;
};

} // namespace

WindowBacking::ScreenUpdates::~ScreenUpdates()
{
    FrameBeat::instance().leave(this);
}

void WindowBacking::ScreenUpdates::drawn(const RECT &area)
{
    pending_.add(area);
    FrameBeat &beat = FrameBeat::instance();
    if (!beat.due(this))
        beat.join(this, FrameBeat::frameEnd(frame()));
}

bool WindowBacking::ScreenUpdates::pending(std::chrono::milliseconds *due) const
{
    if (due) {
        const auto end = FrameBeat::instance().due(this);
        *due = end ? std::max(std::chrono::ceil<std::chrono::milliseconds>(*end - Clock::now()),
                              std::chrono::milliseconds(0))
                   : std::chrono::milliseconds(0);
    }
    return !pending_.empty();
}

WindowBacking::WindowBacking(QWidget *widget)
    : widget_(widget), screen_(std::make_unique<ScreenUpdates>(widget)), pixels_(blackBuffer(1, 1))
{
    auto host = std::make_shared<BackingHost>();
    auto window = std::make_shared<user32::Window>();
    window->className = "TWinControl";
    window->procedure = DefWindowProcA;
    window->host = host;
    handle_ = user32::insertWindow(window);
    host->handle = handle_;
    std::lock_guard lock(registry().mutex);
    registry().backings[handle_] = this;
}

WindowBacking::~WindowBacking()
{
    forget(handle_);
    if (IsWindow(handle_))
        DestroyWindow(handle_);
}

HWND WindowBacking::Handle() const
{
    return handle_;
}

int WindowBacking::Width() const
{
    return pixels_ ? pixels_->width() : 0;
}
int WindowBacking::Height() const
{
    return pixels_ ? pixels_->height() : 0;
}

void WindowBacking::Resize(int width, int height)
{
    if (width == Width() && height == Height())
        return;
    auto resized = blackBuffer(width, height);
    if (!resized)
        throw std::bad_alloc();
    const int columns = std::min(Width(), resized->width());
    const int rows = std::min(Height(), resized->height());
    for (int y = 0; y < rows; ++y)
        std::memcpy(resized->row(y), pixels_->row(y), static_cast<std::size_t>(columns) * 4);
    pixels_ = std::move(resized);
}

bool WindowBacking::ScreenUpdatePending(std::chrono::milliseconds *due) const
{
    return screen_->pending(due);
}

QImage WindowBacking::Image() const
{
    return QImage(pixels_->bits(), pixels_->width(), pixels_->height(), pixels_->pitch(),
                  QImage::Format_RGB32);
}

// GetDC
HDC GetDC(HWND hWnd)
{
    if (!hWnd) {
        auto lock = gdi::lockTable();
        return gdi::createDisplayDC();
    }
    std::shared_ptr<gdi::PixelBuffer> pixels;
    RECT visible{0, 0, 0, 0};
    {
        std::lock_guard lock(registry().mutex);
        const WindowBacking *backing = find(hWnd);
        if (!backing)
            return gdi::fail(ERROR_INVALID_WINDOW_HANDLE, nullptr);
        pixels = backing->pixels_;
        if (backing->widget_ && backing->widget_->isVisible())
            visible = pixels->bounds();
    }
    auto lock = gdi::lockTable();
    return gdi::createWindowDC(std::move(pixels), visible);
}

// ReleaseDC
int ReleaseDC(HWND hWnd, HDC hDC)
{
    RECT drawn;
    {
        auto lock = gdi::lockTable();
        drawn = gdi::takeDirtyArea(hDC);
        if (!gdi::releaseDeviceDC(hDC))
            return 0;
    }
    if (hWnd && !gdi::isEmpty(drawn)) {
        std::lock_guard lock(registry().mutex);
        if (WindowBacking *backing = find(hWnd)) {
            if (onWidgetThread(backing->widget_))
                backing->screen_->drawn(drawn);
            else
                showChange(backing->widget_, drawn);
        }
    }
    return 1;
}

// IsWindowVisible
BOOL IsWindowVisible(HWND hWnd)
{
    std::lock_guard lock(registry().mutex);
    const WindowBacking *backing = find(hWnd);
    return backing && backing->widget_ && backing->widget_->isVisible() ? TRUE : FALSE;
}

// InvalidateRect
BOOL InvalidateRect(HWND hWnd, const RECT *lpRect, BOOL bErase)
{
    QWidget *widget = nullptr;
    RECT area;
    {
        std::lock_guard lock(registry().mutex);
        WindowBacking *backing = find(hWnd);
        if (!backing)
            return gdi::fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
        const RECT client = backing->pixels_->bounds();
        area = lpRect ? gdi::intersect(*lpRect, client) : client;
        if (gdi::isEmpty(area))
            return TRUE;
        backing->update_.add(area);
        backing->erase_ = backing->erase_ || bErase;
        widget = backing->widget_;
        // Painted when the screen shows its next frame, as Windows paints when the queue is
        // empty: a display invalidated at every step of the loop is painted once a frame.
        if (onWidgetThread(widget)) {
            backing->screen_->drawn(area);
            return TRUE;
        }
    }
    showChange(widget, area);
    return TRUE;
}

// ValidateRect
BOOL ValidateRect(HWND hWnd, const RECT *lpRect)
{
    std::lock_guard lock(registry().mutex);
    WindowBacking *backing = find(hWnd);
    if (!backing)
        return gdi::fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    if (lpRect)
        backing->update_.subtract(*lpRect);
    else
        backing->update_.clear();
    if (backing->update_.empty())
        backing->erase_ = false;
    return TRUE;
}

// GetUpdateRect
// The box around the update area.
BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL)
{
    std::lock_guard lock(registry().mutex);
    WindowBacking *backing = find(hWnd);
    if (!backing)
        return FALSE;
    if (lpRect)
        *lpRect = backing->update_.bounds();
    return backing->update_.empty() ? FALSE : TRUE;
}

// BeginPaint
// The DC draws in the update area only, which it validates; rcPaint and its clip box are the
// box around that area.
HDC BeginPaint(HWND hWnd, PAINTSTRUCT *lpPaint)
{
    if (!lpPaint)
        return gdi::fail(ERROR_INVALID_PARAMETER, nullptr);
    std::shared_ptr<gdi::PixelBuffer> pixels;
    gdi::Region area;
    bool shown = false;
    bool erase;
    {
        std::lock_guard lock(registry().mutex);
        WindowBacking *backing = find(hWnd);
        if (!backing)
            return gdi::fail(ERROR_INVALID_WINDOW_HANDLE, nullptr);
        area = std::move(backing->update_);
        erase = backing->erase_;
        backing->update_.clear();
        backing->erase_ = false;
        pixels = backing->pixels_;
        shown = backing->widget_ && backing->widget_->isVisible();
    }
    HDC dc;
    {
        auto lock = gdi::lockTable();
        dc = gdi::createWindowDC(std::move(pixels), shown ? area : gdi::Region{});
    }
    *lpPaint = PAINTSTRUCT{dc, erase ? TRUE : FALSE, area.bounds(), FALSE, FALSE, {}};
    return dc;
}

// EndPaint
// The widget is being painted already, so nothing asks it again.
BOOL EndPaint(HWND, const PAINTSTRUCT *lpPaint)
{
    if (!lpPaint)
        return FALSE;
    auto lock = gdi::lockTable();
    gdi::takeDirtyArea(lpPaint->hdc);
    return gdi::releaseDeviceDC(lpPaint->hdc) ? TRUE : FALSE;
}

void WindowBacking::PaintPending()
{
    {
        std::lock_guard lock(registry().mutex);
        // A hidden window is painted when it is shown, as Windows sends it no paint message.
        if (update_.empty() || !widget_ || !widget_->isVisible())
            return;
    }
    if (Paint) {
        Paint();
    } else {
        PAINTSTRUCT ps;
        BeginPaint(Handle(), &ps);
        EndPaint(Handle(), &ps);
    }
}

// UpdateWindow
BOOL UpdateWindow(HWND hWnd)
{
    WindowBacking *backing;
    gdi::Region area;
    {
        std::lock_guard lock(registry().mutex);
        backing = find(hWnd);
        if (!backing)
            return gdi::fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
        area = backing->update_;
    }
    if (area.empty())
        return TRUE;
    backing->PaintPending();
    if (onWidgetThread(backing->widget_)) {
        backing->screen_->now(area);
    } else {
        for (const RECT &part : area.rects())
            showChange(backing->widget_, part);
    }
    return TRUE;
}
