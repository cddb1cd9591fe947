#include "platform/win/user32/displayloss.h"

#include "platform/win/kernel32/thread.h"
#include "platform/win/user32/windowtable.h"
#include "platform/win/user32/xconnection.h"

#include <QAbstractEventDispatcher>
#include <QPointer>

#include <cxxabi.h>

#include <atomic>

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
// process over the lost display, or the program ending after it. The last resort: the main
// thread's own objects made since the watch was set are gone by now.
void atMainThreadExit(void *)
{
    endOverTheLoss();
}

// Xlib's handler of the broken connection that Qt's X backend installed; it ends the process.
user32::xconnection::XlibIOErrorHandler replacedXlibHandler = nullptr;

// Xlib met the broken connection, on whichever thread called it.
int atXlibLoss(void *Display)
{
    endOverTheLoss();
    return replacedXlibHandler ? replacedXlibHandler(Display) : 0;
}

// Before each pass of Qt's loop and each wait: the loss is met before Qt's event processing
// meets it and ends the process, in most cases.
void hookLoop()
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    static QPointer<QAbstractEventDispatcher> hooked;
    if (!dispatcher || hooked == dispatcher)
        return;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, &endOverTheLoss,
                     Qt::DirectConnection);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                     &endOverTheLoss, Qt::DirectConnection);
    hooked = dispatcher;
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
    hookLoop();
    static const bool xlibWatched =
        xconnection::ReplaceXlibIOErrorHandler(&atXlibLoss, replacedXlibHandler);
    (void)xlibWatched;
    // A thread's exit functions run last made first, and all of them before exit() destroys any
    // static object, whenever that object was made.
    // Any object of this module names the module that the function belongs to.
    abi::__cxa_thread_atexit(&atMainThreadExit, nullptr, &lost);
}

bool DisplayLost()
{
    return displayLossWatch::lost;
}

} // namespace user32
