#pragma once

// The X server can go away under a running program: a log-out that ends the display first, a
// server that is killed. Qt's X backend then ends the process with exit(1) on the main thread
// (from its event processing, or from Xlib's error path), and exit() destroys the program's
// static objects while its other threads (capture, timers) still use them. What Qt prints on
// the way may be dropped by the user's logging rules, so the watch looks at the connection
// itself: before each pass of Qt's loop and each wait, in Xlib's handler of a broken
// connection, and, as the last resort, among the first things exit() runs on the main thread
// (before any static object is destroyed). Once the loss is met the program ends its own way,
// and its own pumps keep out of Qt's event processing.

namespace user32 {

// Runs on the main thread once the display is lost, before Qt's end of the process has
// destroyed any static object. It may do what needs no display (store settings, stop devices) and
// should end the process itself (_exit), or exit() goes on.
using DisplayLostHandler = void (*)();

// Watches Qt's X connection, and runs Handler when it is found broken. Where only exit() meets
// the loss, objects of the main thread's own (thread_local) made after the call are destroyed
// before Handler runs, so a program calls it again once its start-up has made what its handler
// uses; a later call replaces the handler. Main thread, with Qt's GUI application; does nothing on
// a platform other than X.
void WatchDisplayConnection(DisplayLostHandler Handler);

// True once the display has been lost: the main thread's pumps then drain the message queue
// without passing through Qt's event loop, and message boxes are said on stderr.
bool DisplayLost();

namespace displayloss {

// Marks the display lost, or not, as the watch does but without running the handler: for tests
// of what the pumps and boxes do after the loss.
void setLost(bool Lost);

} // namespace displayloss

} // namespace user32
