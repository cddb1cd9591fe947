#include "platform/win/user32/displayloss.h"

#include "platform/win/kernel32/thread.h"
#include "platform/win/user32/windowtable.h"

#include <QGuiApplication>
#include <QString>
#include <QtGui/qguiapplication_platform.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>

namespace displayLossWatch {

namespace {

std::atomic<user32::DisplayLostHandler> lostHandler{nullptr};
std::atomic<bool> lost{false};
QtMessageHandler previousHandler = nullptr;

// The text both of Qt's X paths (its own event processing and Xlib's fatal error) begin with.
constexpr const char brokenConnectionText[] = "The X11 connection broke";

bool connectionHasError()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 =
        application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (connection == nullptr)
        return false;
    // libxcb as Qt's X backend loaded it; the program does not link it.
    using HasError = int (*)(xcb_connection_t *);
    static const HasError hasError = [] {
        HasError found = nullptr;
        if (void *library = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD))
            found = reinterpret_cast<HasError>(dlsym(library, "xcb_connection_has_error"));
        return found;
    }();
    return hasError != nullptr && hasError(connection) != 0;
}

void watchMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (previousHandler)
        previousHandler(type, context, text);
    if (!user32::displayloss::isConnectionBrokenMessage(text.toUtf8().constData()))
        return;
    // Qt checks the connection on the main thread; a message from elsewhere is not followed by
    // its end of the process.
    if (!user32::isMainThread(GetCurrentThreadId()) || !connectionHasError() || lost.exchange(true))
        return;
    if (user32::DisplayLostHandler handler = lostHandler)
        handler();
}

} // namespace

} // namespace displayLossWatch

namespace user32 {

void WatchDisplayConnection(DisplayLostHandler Handler)
{
    using namespace displayLossWatch;
    lostHandler = Handler;
    static const bool installed = [] {
        previousHandler = qInstallMessageHandler(&watchMessage);
        return true;
    }();
    (void)installed;
}

bool DisplayLost()
{
    return displayLossWatch::lost;
}

namespace displayloss {

bool isConnectionBrokenMessage(const char *Text)
{
    using displayLossWatch::brokenConnectionText;
    return Text != nullptr &&
           std::strncmp(Text, brokenConnectionText, sizeof brokenConnectionText - 1) == 0;
}

} // namespace displayloss

} // namespace user32
