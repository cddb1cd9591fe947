#include "platform/win/user32/displayloss.h"

#include "platform/win/kernel32/thread.h"
#include "platform/win/user32/windowtable.h"
#include "platform/win/user32/xconnection.h"

#include <QAbstractEventDispatcher>
#include <QPointer>
#include <QSocketNotifier>

#include <cxxabi.h>

#include <atomic>
#include <chrono>

namespace displayLossWatch {

namespace {

std::atomic<user32::DisplayLostHandler> lostHandler{nullptr};
std::atomic<bool> lost{false};

// On the main thread, with the connection broken: the loss is met for the first time, and the
// program ends its own way.
void endOverTheLoss()
{
    if (!user32::isMainThread(GetCurrentThreadId()) || lost ||
        !user32::xconnection::connectionBroken())
        return;
    lost = true;
    if (user32::DisplayLostHandler handler = lostHandler)
        handler();
}

// The main thread ends only by exit(): with the X connection broken, that is Qt ending the
// process over the lost display, or the program ending after it. The last resort, for a loss
// that Qt met within a pass that began before it.
void atMainThreadExit(void *)
{
    endOverTheLoss();
}

// A thread's exit functions run last made first, and all of them before exit() destroys any
// static object, whenever that object was made; but the main thread's own objects made after
// the watch's are destroyed before it runs, and the handler's close uses those its windows made
// when they first painted. So the watch is set again, now and then, while they are being made.
using Clock = std::chrono::steady_clock;
constexpr int renewals = 10;
constexpr Clock::duration renewalInterval = std::chrono::seconds(1);
// Main thread only.
int renewalsLeft = 0;
Clock::time_point lastRenewal;

void setExitWatch()
{
    // Any object of this module names the module that the function belongs to.
    abi::__cxa_thread_atexit(&atMainThreadExit, nullptr, &lost);
    lastRenewal = Clock::now();
}

void renewExitWatchIfDue()
{
    if (renewalsLeft == 0 || Clock::now() - lastRenewal < renewalInterval)
        return;
    --renewalsLeft;
    setExitWatch();
}

// At the beginning of each pass of Qt's loop, and before each wait.
void beforeQtsEvents()
{
    endOverTheLoss();
    renewExitWatchIfDue();
}

// Xlib's handler of the broken connection that Qt's X backend installed; it ends the process.
user32::xconnection::XlibIOErrorHandler replacedXlibHandler = nullptr;

// Xlib met the broken connection, on whichever thread called it.
int atXlibLoss(void *Display)
{
    endOverTheLoss();
    return replacedXlibHandler ? replacedXlibHandler(Display) : 0;
}

// Qt's event processing meets the loss after a wait that the connection's end has woken, or
// after a pass that began before it. Ahead of it come the socket notifiers of the same wait (the
// connection's socket reads its end), and each pass's beginning and each wait.
void watchLoop()
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    static QPointer<QAbstractEventDispatcher> hooked;
    if (!dispatcher || hooked == dispatcher)
        return;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, &beforeQtsEvents,
                     Qt::DirectConnection);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                     &beforeQtsEvents, Qt::DirectConnection);
    hooked = dispatcher;
    const user32::xconnection::Xcb *x = user32::xconnection::library();
    xcb_connection_t *c = user32::xconnection::connection();
    if (!x || !c)
        return;
    // Lives as long as the connection it watches, which lives as long as the process.
    auto *socket = new QSocketNotifier(x->getFileDescriptor(c), QSocketNotifier::Read, dispatcher);
    QObject::connect(socket, &QSocketNotifier::activated, socket, &endOverTheLoss);
}

} // namespace

} // namespace displayLossWatch

namespace user32 {

void WatchDisplayConnection(DisplayLostHandler Handler)
{
    using namespace displayLossWatch;
    if (!isMainThread(GetCurrentThreadId()) || xconnection::connection() == nullptr)
        return;
    lostHandler = Handler;
    // The main thread's queue, which the handler's close posts to, is made first, so that its
    // owner is destroyed after the watch has run.
    currentQueue();
    watchLoop();
    static const bool xlibWatched =
        xconnection::ReplaceXlibIOErrorHandler(&atXlibLoss, replacedXlibHandler);
    (void)xlibWatched;
    setExitWatch();
    renewalsLeft = renewals;
}

bool DisplayLost()
{
    return displayLossWatch::lost;
}

namespace displayloss {

void setLost(bool Lost)
{
    displayLossWatch::lost = Lost;
}

} // namespace displayloss

} // namespace user32
