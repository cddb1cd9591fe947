#include "platform/win/user32/xflush.h"

#include "platform/win/user32/xconnection.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace {

struct Held
{
    int holds = 0;
    std::vector<xcb_connection_t *> connections;
};

thread_local Held held;

// libxcb's own flush, in the library that Qt's X backend loaded (which is loaded whenever the
// backend calls here); it needs none of the library's other functions.
int realFlush(xcb_connection_t *connection)
{
    const user32::xconnection::Flush flush = user32::xconnection::realFlush();
    return flush ? flush(connection) : 0;
}

// Every pass of Qt's loop, and every wait, begins by sending what the pass before held, so that
// a loop other than the pump's (a dialog's, the application's own) leaves nothing unsent.
void hookLoop()
{
    if (!QCoreApplication::instance())
        return;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    static QPointer<QAbstractEventDispatcher> hooked;
    if (!dispatcher || hooked == dispatcher)
        return;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher,
                     &user32::SendHeldXFlushes, Qt::DirectConnection);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                     &user32::SendHeldXFlushes, Qt::DirectConnection);
    hooked = dispatcher;
}

} // namespace

// Takes the place of libxcb's flush for the whole program (the executable exports it, so the
// X backend's calls come here); what is not held goes straight through.
extern "C" int xcb_flush(xcb_connection_t *connection)
{
    return user32::xflush::flushOrHold(connection, &realFlush);
}

namespace user32 {

namespace xflush {

int flushOrHold(xcb_connection_t *connection, Flush real)
{
    if (held.holds == 0)
        return real(connection);
    if (std::find(held.connections.begin(), held.connections.end(), connection) ==
        held.connections.end())
        held.connections.push_back(connection);
    return 1;
}

void sendHeld(Flush real)
{
    // Taken first: a flush that comes back here while sending is sent, not held again.
    std::vector<xcb_connection_t *> connections;
    connections.swap(held.connections);
    for (xcb_connection_t *connection : connections)
        real(connection);
}

} // namespace xflush

RepaintFlushHold::RepaintFlushHold()
{
    hookLoop();
    ++held.holds;
}

RepaintFlushHold::~RepaintFlushHold()
{
    --held.holds;
}

void SendHeldXFlushes()
{
    if (!held.connections.empty())
        xflush::sendHeld(&realFlush);
}

} // namespace user32
