#include "platform/win/user32/loopbridge.h"

#include "platform/win/kernel32/thread.h"
#include "platform/win/user32/displayloss.h"
#include "platform/win/user32/windowtable.h"
#include "platform/win/user32/xflush.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <utility>

namespace user32 {

namespace {

void defaultHandler(MSG &message)
{
    if (message.message == WM_QUIT) {
        QCoreApplication::exit(static_cast<int>(message.wParam));
        return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
}

std::atomic<MainLoopHandler> handler{defaultHandler};

// Set by ProcessQtEventsBeforeDrain for the one pass of Qt's loop that it runs. Main thread only.
bool drainFollowsPass = false;

// Asks Qt's loop for a drain when the main queue holds messages and no drain is asked yet.
// Called with kernelLock held; true when wakeMainLoop must follow once it is released.
bool askForDrainLocked(MessageQueue &queue)
{
    queue.postsUnwoken = false;
    if ((queue.posted.empty() && !queue.quitPosted) || queue.loopWakePending)
        return false;
    queue.loopWakePending = true;
    return true;
}

// Runs on the main thread when a pass of Qt's loop begins that will not wait, or after a wait has
// ended: until Qt's loop next waits, posts need not wake it. What posts left unwoken is drained in
// this pass, unless the caller drains the queue itself right after it.
void mainLoopAwake()
{
    auto queue = currentQueue();
    queue->qtMayBlock = false;
    if (std::exchange(drainFollowsPass, false) || !queue->postsUnwoken)
        return;
    bool wake;
    {
        std::lock_guard lock(kernel32::kernelLock());
        wake = askForDrainLocked(*queue);
    }
    if (wake)
        wakeMainLoop();
}

// Runs on the main thread before Qt's loop waits for events: from now on every post wakes it,
// and what posts left unwoken is drained before it waits.
void mainLoopAboutToBlock()
{
    auto queue = currentQueue();
    bool wake;
    {
        std::lock_guard lock(kernel32::kernelLock());
        queue->qtMayBlock = true;
        wake = askForDrainLocked(*queue);
    }
    if (wake)
        wakeMainLoop();
}

// A dispatcher that goes takes its signals along: until the next one is hooked, every post
// wakes the loop.
void mainLoopDispatcherGone()
{
    auto queue = currentQueue();
    std::lock_guard lock(kernel32::kernelLock());
    queue->qtMayBlock = true;
}

} // namespace

bool deferMainLoopWake()
{
    if (!QCoreApplication::instance())
        return false;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return false;
    // A new application brings a new dispatcher, which is hooked anew.
    static QPointer<QAbstractEventDispatcher> hooked;
    if (hooked != dispatcher) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, &mainLoopAwake,
                         Qt::DirectConnection);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                         &mainLoopAboutToBlock, Qt::DirectConnection);
        QObject::connect(dispatcher, &QObject::destroyed, &mainLoopDispatcherGone);
        hooked = dispatcher;
    }
    return true;
}

void ProcessQtEventsBeforeDrain()
{
    // Once the display is gone, a pass of Qt's loop would end the process where it stands.
    if (!QCoreApplication::instance() || !isMainThread(GetCurrentThreadId()) || DisplayLost())
        return;
    drainFollowsPass = deferMainLoopWake();
    QCoreApplication::processEvents();
    drainFollowsPass = false;
    // The windows this pass repainted go to the X server together.
    SendHeldXFlushes();
}

void SetMainLoopHandler(MainLoopHandler newHandler)
{
    handler = newHandler ? newHandler : defaultHandler;
}

void wakeMainLoop()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, &DrainMainQueue, Qt::QueuedConnection);
}

void DrainMainQueue()
{
    if (!isMainThread(GetCurrentThreadId()))
        return;
    auto queue = currentQueue();
    std::size_t held;
    {
        std::lock_guard lock(kernel32::kernelLock());
        queue->loopWakePending = false;
        held = queue->posted.size() + (queue->quitPosted ? 1 : 0);
    }
    MSG message;
    for (; held > 0 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); --held)
        handler.load()(message);

    bool wake = false;
    {
        std::lock_guard lock(kernel32::kernelLock());
        if ((!queue->posted.empty() || queue->quitPosted) && !queue->loopWakePending) {
            queue->loopWakePending = true;
            wake = true;
        }
    }
    if (wake)
        wakeMainLoop();
}

} // namespace user32
