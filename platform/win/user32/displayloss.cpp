#include "platform/win/user32/displayloss.h"

#include "platform/win/kernel32/thread.h"
#include "platform/win/user32/windowtable.h"
#include "platform/win/user32/xconnection.h"

#include <atomic>

// Its own namespace keeps its file-local names apart in a unity build.
namespace displayLossCheck {

namespace {

std::atomic<xcb_connection_t *> watched{nullptr};
std::atomic<user32::DisplayLostHandler> lostHandler{nullptr};
std::atomic<bool> lost{false};

// libxcb's answer; a connection that cannot be asked (the library is not where the backend
// loads it from) counts as failed, as libxcb counts a connection it could not make.
int realConnectionHasError(xcb_connection_t *connection)
{
    const user32::xconnection::HasError hasError = user32::xconnection::realConnectionHasError();
    return hasError ? hasError(connection) : XCB_CONN_ERROR;
}

} // namespace

} // namespace displayLossCheck

// xcb_connection_has_error
// Takes the place of libxcb's check for the whole program (the executable exports it, so the X
// backend's calls and Xlib's come here); the answer is libxcb's own.
extern "C" int xcb_connection_has_error(xcb_connection_t *c)
{
    const int error = displayLossCheck::realConnectionHasError(c);
    if (error != 0)
        user32::displayloss::connectionChecked(c, error);
    return error;
}

namespace user32 {

void WatchDisplayConnection(DisplayLostHandler Handler)
{
    if (!isMainThread(GetCurrentThreadId()))
        return;
    if (xcb_connection_t *connection = xconnection::connection())
        displayloss::watch(connection, Handler);
}

bool DisplayLost()
{
    return displayLossCheck::lost;
}

namespace displayloss {

using namespace displayLossCheck;

void setLost(bool Lost)
{
    lost = Lost;
}

void watch(xcb_connection_t *Connection, DisplayLostHandler Handler)
{
    lostHandler = Handler;
    watched = Connection;
}

void connectionChecked(xcb_connection_t *Connection, int Error)
{
    if (Error == 0 || Connection == nullptr || Connection != watched ||
        !isMainThread(GetCurrentThreadId()) || lost.exchange(true))
        return;
    if (DisplayLostHandler handler = lostHandler)
        handler();
}

} // namespace displayloss

} // namespace user32
