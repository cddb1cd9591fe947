#pragma once

// The bridge between the main thread's message queue and Qt's event loop: a post to the main
// thread asks Qt's loop to drain the queue, so that posted messages are dispatched whichever
// loop runs (the application's, a modal dialog's, or a handler that pumps).

#include "platform/win/user32/message.h"

namespace user32 {

// Handles one message taken from the main queue by a drain. The default translates and
// dispatches it, and ends Qt's loops on WM_QUIT; the application object installs its own.
using MainLoopHandler = void (*)(MSG &message);
void SetMainLoopHandler(MainLoopHandler handler);

// One pass of Qt's event loop on the main thread (QCoreApplication::processEvents) for a caller
// that drains the main queue itself right after it, as Application.ProcessMessages does: the pass
// does not ask Qt's loop to drain the queue as well. Does nothing on other threads.
void ProcessQtEventsBeforeDrain();

// Handles the messages that the main queue held when the drain began (later posts wake the loop
// again, so that Qt's own events are served between them). Main thread only.
void DrainMainQueue();

} // namespace user32
