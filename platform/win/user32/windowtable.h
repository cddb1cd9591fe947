#pragma once

// The inside of user32: the window table and the threads' message queues, shared by the window
// and message functions and by the loop bridge. Not part of the Windows API.
//
// Both live under kernel32's lock, so that a post, a destruction and a wait see one state.

#include "platform/win/kernel32/kernelobject.h"
#include "platform/win/user32/message.h"
#include "platform/win/user32/window.h"

#include <atomic>
#include <deque>
#include <memory>
#include <string>

namespace user32 {

// What shows a window that is more than a hidden one (a form's widget); the window table only
// keeps it alive with the window and tells it when the window goes.
class WindowHost
{
public:
    virtual ~WindowHost() = default;
    virtual void windowDestroyed() {}
};

struct Window
{
    HWND handle = nullptr;
    std::string className;
    HINSTANCE instance = nullptr;
    DWORD threadId = 0;
    // Written and read on the window's own thread only.
    WNDPROC procedure = nullptr;
    LONG_PTR userData = 0;
    std::shared_ptr<WindowHost> host;
    // Set once DestroyWindow has begun, so that a second call from WM_DESTROY does nothing.
    bool destroying = false;
};

// Registers a window made elsewhere (a form's window, with a host); the caller's thread owns it.
HWND insertWindow(std::shared_ptr<Window> window);
std::shared_ptr<Window> findWindow(HWND handle);

class MessageQueue : public kernel32::WaitSource
{
public:
    explicit MessageQueue(DWORD threadId) : threadId(threadId) {}

    // All called with kernelLock held.
    bool isSignaled() const override { return newInput; }
    void onWaitSatisfied() override { newInput = false; }
    void post(const MSG &message)
    {
        posted.push_back(message);
        newInput = true;
        wakeWaiters();
    }
    void postQuit(int code)
    {
        quitPosted = true;
        quitCode = code;
        newInput = true;
        wakeWaiters();
    }

    const DWORD threadId;
    std::deque<MSG> posted;
    bool quitPosted = false;
    int quitCode = 0;
    // Input arrived since the thread last looked at its queue.
    bool newInput = false;
    // The main thread's queue only: Qt's loop has been asked to drain it and has not yet begun.
    bool loopWakePending = false;
    // The main thread's queue only. Qt's loop on the main thread may be waiting, or about to
    // wait, for events: a post must wake it. Clear while the thread runs and will look at its
    // queue before Qt's loop next waits (see loopbridge.cpp). Written by the main thread only.
    std::atomic<bool> qtMayBlock{true};
    // The main thread's queue only: a post left it without waking Qt's loop, which is asked for
    // a drain the next time it looks for events unless the queue is drained before.
    std::atomic<bool> postsUnwoken{false};
};

// The calling thread's queue, made on first use; it goes when the thread ends.
std::shared_ptr<MessageQueue> currentQueue();
// The queue of a thread, or nullptr when that thread has none. Called with kernelLock held.
MessageQueue *findQueueLocked(DWORD threadId);

bool isMainThread(DWORD threadId);
// Asks Qt's loop on the main thread to drain the main queue; called without kernelLock.
void wakeMainLoop();
// Main thread only, without kernelLock: true when its posts to itself need not wake Qt's loop at
// once, because the loop asks for a drain of what they left each time it looks for events.
bool deferMainLoopWake();
// Called with kernelLock held after a post to the main queue; true when Qt's loop must be woken
// once the lock is released.
bool mainLoopNeedsWake(MessageQueue &queue, bool selfPost);

} // namespace user32
