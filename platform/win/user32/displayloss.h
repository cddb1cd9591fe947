#pragma once

// The X server can go away under a running program: a log-out that ends the display first, a
// server that is killed. Qt's X backend then says so and ends the process with exit(1) from the
// main thread's event processing, and exit() destroys the program's static objects while its
// other threads (capture, timers) still use them. The watch lets the program end its own way
// first, and keeps the program's own pumps out of Qt's event processing from then on, since any
// further pass would end the process where it stands.

namespace user32 {

// Runs on the main thread once the display is lost, before Qt ends the process. It may do what
// needs no display (store settings, stop devices) and should end the process itself.
using DisplayLostHandler = void (*)();

// Installs the watch on Qt's messages (once per process; a later call replaces the handler).
// Needs Qt's GUI application; on a platform other than X it never fires.
void WatchDisplayConnection(DisplayLostHandler Handler);

// True once the display has been lost: the main thread's pumps then drain the message queue
// without passing through Qt's event loop.
bool DisplayLost();

namespace displayloss {

// Whether a message of Qt's is the one its X backend gives just before it ends the process.
bool isConnectionBrokenMessage(const char *Text);

} // namespace displayloss

} // namespace user32
