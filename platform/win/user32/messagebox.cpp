#include "platform/win/user32/messagebox.h"

#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/thread.h"
#include "platform/win/user32/displayloss.h"
#include "platform/win/user32/windowtable.h"
#include "platform/win/user32/xstacking.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace user32 {

namespace {

MessageBoxHandler &handler()
{
    static MessageBoxHandler instance;
    return instance;
}

QString latin1(const std::string &text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

struct Button
{
    QMessageBox::StandardButton qt;
    int id;
};

std::vector<Button> buttonsOf(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT},
                {QMessageBox::Retry, IDRETRY},
                {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {
            {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL:
        return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default:
        return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon iconOf(UINT type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// The first byte of every X event the xcb platform hands over is its kind; these are the X
// protocol's numbers for a key going down, a button going down, and an extension's event, whose
// own kind is the 16-bit word at byte 8 (Qt takes the pointer's buttons from the input
// extension, whose button press is 4; the other extensions' events that reach a client here
// number below 4).
constexpr std::uint8_t xKeyPress = 2;
constexpr std::uint8_t xButtonPress = 4;
constexpr std::uint8_t xGenericEvent = 35;
constexpr std::size_t xGenericKindOffset = 8;
constexpr std::uint16_t xInputButtonPress = 4;
constexpr std::uint8_t xSentEventBit = 0x80;

bool isPress(const void *event)
{
    const auto *bytes = static_cast<const std::uint8_t *>(event);
    const auto kind = static_cast<std::uint8_t>(bytes[0] & ~xSentEventBit);
    if (kind == xGenericEvent) {
        std::uint16_t extensionKind = 0;
        std::memcpy(&extensionKind, bytes + xGenericKindOffset, sizeof extensionKind);
        return extensionKind == xInputButtonPress;
    }
    return kind == xButtonPress || kind == xKeyPress;
}

// Windows keeps a modal box above the windows it blocks and brings it forward when one of them is
// clicked. On X a blocked window that the desktop raises (a window manager raises a clicked
// window, or a bare server's client raises it) covers the box, and every click on it is then
// swallowed by a box the user cannot see: so while the box runs, a key or button pressed anywhere
// in the application brings it forward again (the innermost box, where one box's loop shows
// another).
class KeepInFront final : public QAbstractNativeEventFilter
{
public:
    explicit KeepInFront(QWidget &box) : box_(box), outer_(std::exchange(innermost, this))
    {
        qApp->installNativeEventFilter(this);
    }
    ~KeepInFront() override
    {
        qApp->removeNativeEventFilter(this);
        innermost = outer_;
    }
    KeepInFront(const KeepInFront &) = delete;
    KeepInFront &operator=(const KeepInFront &) = delete;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (this != innermost || eventType != "xcb_generic_event_t" || !message)
            return false;
        if (isPress(message)) {
            // After Qt has handled the press, which may raise the window it landed on.
            QMetaObject::invokeMethod(
                &box_,
                [&box = box_] {
                    box.raise();
                    box.activateWindow();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    // Main thread only, as every box.
    static inline KeepInFront *innermost = nullptr;
    QWidget &box_;
    KeepInFront *const outer_;
};

// The role every box carries on the X display, by which a box of another program knows it.
constexpr char boxRole[] = "tarvolin-message-box";

// Windows shows the box of a program that has no window of its own where the user sees it at
// once. On X another program that raises its stay-on-top windows (a running meter putting its
// windows in order) would cover it, and nobody could answer it: so the box stays on top, and
// while it runs it comes up again whenever a window of any other kind is put over it. A window
// that raises itself whenever it is covered would make that a war that burns a processor in
// both programs: a few raises in a short time end in a truce, after which the box looks again.
class StayInFront final : public QAbstractNativeEventFilter
{
public:
    explicit StayInFront(QWidget &box) : box_(box)
    {
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        box.setWindowRole(QString::fromLatin1(boxRole));
        // The window exists from here on, so that its events are chosen before it is mapped.
        window_ = static_cast<std::uint32_t>(box.winId());
        watching_ = xstacking::watchVisibility(window_);
        if (!watching_)
            return;
        truce_.setSingleShot(true);
        QObject::connect(&truce_, &QTimer::timeout, &box, [this] {
            raises_.clear();
            checkSoon();
        });
        qApp->installNativeEventFilter(this);
    }
    ~StayInFront() override
    {
        if (watching_)
            qApp->removeNativeEventFilter(this);
    }
    StayInFront(const StayInFront &) = delete;
    StayInFront &operator=(const StayInFront &) = delete;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        // A box of its kind that it gave way to does not uncover it when it goes, where a third
        // window covers it too: nothing else would tell it to look again.
        if (xstacking::isCovering(message, window_) ||
            (gaveWayTo_ != 0 && xstacking::isRemoval(message, gaveWayTo_)))
            checkSoon();
        return false;
    }

private:
    using Clock = std::chrono::steady_clock;
    // A running meter covers the box once when it restacks its windows, and a user's clicks
    // come seconds apart; this many raises within the span are another program's fight.
    static constexpr std::size_t raisesBeforeTruce = 4;
    static constexpr std::chrono::milliseconds raiseSpan{2000};
    // Long enough that a war costs next to nothing, short enough that the box is back soon
    // after the other window stops.
    static constexpr std::chrono::milliseconds truceTime{5000};

    // Once the events at hand are handled: a restack covers the box window by window.
    void checkSoon()
    {
        if (pending_ || truce_.isActive())
            return;
        pending_ = true;
        QMetaObject::invokeMethod(
            &box_,
            [this] {
                pending_ = false;
                check();
            },
            Qt::QueuedConnection);
    }

    void check()
    {
        const xstacking::Verdict verdict = xstacking::mustRaise(window_, boxRole);
        if (verdict.givesWayTo != gaveWayTo_) {
            gaveWayTo_ = verdict.givesWayTo;
            // Gone already: the next look finds it gone and gives way to nothing.
            if (gaveWayTo_ != 0 && !xstacking::watchRemoval(gaveWayTo_))
                checkSoon();
        }
        if (!verdict.raise)
            return;
        const Clock::time_point now = Clock::now();
        std::erase_if(raises_, [now](Clock::time_point raise) { return now - raise > raiseSpan; });
        if (raises_.size() >= raisesBeforeTruce) {
            truce_.start(truceTime);
            return;
        }
        raises_.push_back(now);
        box_.raise();
    }

    QWidget &box_;
    std::uint32_t window_ = 0;
    bool watching_ = false;
    bool pending_ = false;
    std::uint32_t gaveWayTo_ = 0;
    std::vector<Clock::time_point> raises_;
    QTimer truce_;
};

int showDialog(const MessageBoxRequest &request)
{
    QMessageBox box(iconOf(request.type), latin1(request.caption), latin1(request.text),
                    QMessageBox::NoButton, QApplication::activeWindow());
    const std::vector<Button> buttons = buttonsOf(request.type);
    for (const Button &button : buttons)
        box.addButton(button.qt);
    const std::size_t defaultIndex = (request.type & MB_DEFMASK) >> 8;
    if (defaultIndex < buttons.size())
        box.setDefaultButton(buttons[defaultIndex].qt);
    StayInFront stayInFront(box);
    KeepInFront keepInFront(box);
    const int clicked = box.exec();
    for (const Button &button : buttons)
        if (clicked == button.qt)
            return button.id;
    // Closed without a button: Windows answers Cancel where there is one, else the only button.
    for (const Button &button : buttons)
        if (button.id == IDCANCEL)
            return IDCANCEL;
    return buttons.size() == 1 ? buttons.front().id : IDCANCEL;
}

} // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler replacement)
{
    return std::exchange(handler(), std::move(replacement));
}

} // namespace user32

// MessageBoxA
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType)
{
    if ((uType & MB_TYPEMASK) > MB_RETRYCANCEL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const user32::MessageBoxRequest request{hWnd, lpText ? lpText : "",
                                            lpCaption ? lpCaption : "Error", uType};
    if (user32::handler())
        return user32::handler()(request);
    // After the display is lost, a box's loop would end the process where it stands.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) ||
        !user32::isMainThread(GetCurrentThreadId()) || user32::DisplayLost()) {
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return user32::showDialog(request);
}
