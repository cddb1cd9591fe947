#pragma once

// The X server is woken by every send on its connection, and on a machine whose processors are
// shared a wake-up that crosses processors can cost more than the repaint it carries. Qt's X
// backend sends each window's repaint on its own as soon as it is painted: with the meter's
// windows repainted together once a frame, that woke the server once per window. While Qt
// repaints a window on the main thread, its flushes of the connection are held; what is held
// is sent at once when the pass of the event loop ends, so the windows repainted in one pass
// reach the server in one send. Nothing is held on other threads or outside a repaint.

struct xcb_connection_t;

namespace user32 {

// Lives while a window's repaint runs on the main thread (Qt's update request): the connection's
// flushes made meanwhile are held.
class RepaintFlushHold
{
public:
    RepaintFlushHold();
    ~RepaintFlushHold();
    RepaintFlushHold(const RepaintFlushHold &) = delete;
    RepaintFlushHold &operator=(const RepaintFlushHold &) = delete;
};

// Sends what is held, on the calling thread. Called when a pass of the event loop ends or before
// the loop waits; also hooked to Qt's loop, so that no loop leaves a repaint unsent.
void SendHeldXFlushes();

namespace xflush {

// The rule, with the connection's real flush given: on a thread that holds, the connection is
// remembered and the flush counts as made (1); anywhere else the real flush runs.
using Flush = int (*)(xcb_connection_t *);
int flushOrHold(xcb_connection_t *connection, Flush real);
// Makes the held flushes, once per connection, in the order they were first held.
void sendHeld(Flush real);

} // namespace xflush

} // namespace user32
