#include "platform/win/user32/loopbridge.h"

#include "platform/win/kernel32/thread.h"
#include "platform/win/user32/windowtable.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <atomic>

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

// Runs on the main thread each time Qt's loop looks for events, before it handles any: what the
// thread posted to itself and has not yet taken is drained in this pass.
void wakeForSelfPosts()
{
    auto queue = currentQueue();
    if (!queue->selfPostUnwoken)
        return;
    bool wake = false;
    {
        std::lock_guard lock(kernel32::kernelLock());
        queue->selfPostUnwoken = false;
        if ((!queue->posted.empty() || queue->quitPosted) && !queue->loopWakePending) {
            queue->loopWakePending = true;
            wake = true;
        }
    }
    if (wake)
        wakeMainLoop();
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
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher,
                         &wakeForSelfPosts, Qt::DirectConnection);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                         &wakeForSelfPosts, Qt::DirectConnection);
        hooked = dispatcher;
    }
    return true;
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
