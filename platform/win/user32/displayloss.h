#pragma once

// The X server can go away under a running program: a log-out that ends the display first, a
// server that is killed. Qt's X backend finds the connection broken in one place, on the main
// thread: its event processing asks libxcb whether the connection has failed, and on a failure
// warns and ends the process with exit(1) (Xlib's handler of a broken connection, which the
// backend installs, asks the same before it warns). exit() would destroy the program's static
// objects while its other threads (capture, timers) still use them, and a warning may abort the
// process (QT_FATAL_WARNINGS) or be dropped by the user's logging rules. So the program answers
// that question itself: it exports its own xcb_connection_has_error, which the backend's calls
// reach before libxcb's, and the first time the answer is "failed" for Qt's connection on the
// main thread, the handler runs there, before Qt's warning, with every object alive. Answers on
// other threads are only answers. Once the loss is met the program ends its own way, and its own
// pumps keep out of Qt's event processing.

struct xcb_connection_t;

namespace user32 {

// Runs on the main thread once the display is lost, from within Qt's check of its connection.
// It may do what needs no display (store settings, stop devices) and should end the process
// itself (_exit); where it returns, Qt goes on to warn and exit().
using DisplayLostHandler = void (*)();

// Runs Handler when Qt's X connection is found broken; a later call replaces the handler. Main
// thread, with Qt's GUI application; does nothing on a platform other than X.
void WatchDisplayConnection(DisplayLostHandler Handler);

// True once the display has been lost: the main thread's pumps then drain the message queue
// without passing through Qt's event loop, and message boxes are said on stderr.
bool DisplayLost();

namespace displayloss {

// Marks the display lost, or not, as the watch does but without running the handler: for tests
// of what the pumps and boxes do after the loss.
void setLost(bool Lost);

// Watches Connection (null: none) with Handler, as WatchDisplayConnection does with Qt's.
void watch(xcb_connection_t *Connection, DisplayLostHandler Handler);

// The rule of the program's check, with libxcb's answer (Error, 0 for a sound connection) for
// Connection on the calling thread: the first failure of the watched connection on the main
// thread marks the display lost and runs the handler.
void connectionChecked(xcb_connection_t *Connection, int Error);

} // namespace displayloss

} // namespace user32
