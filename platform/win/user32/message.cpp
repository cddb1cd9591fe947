/*
 * Keeps one message queue per thread and implements posting, peeking, getting and waiting on it. A
 * thread's queue is created on first use and dropped from the shared table when the thread ends. A
 * post finds the target queue under the kernel lock, queues the message there, and asks
 * mainLoopNeedsWake whether Qt's loop must be woken; that wake is sent only after the lock is
 * released. A read takes the first posted message matching the window and range filters, and gives
 * out WM_QUIT only when none matches. Waits go through kernel32::waitForSources, with the thread's
 * queue as a wake source.
 */
#include "platform/win/user32/message.h"

#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/sync.h"
#include "platform/win/kernel32/thread.h"
#include "platform/win/kernel32/time.h"
#include "platform/win/user32/windowtable.h"

#include <algorithm>
#include <unordered_map>

namespace user32 {

namespace {

// The filter value -1 for PeekMessageA and GetMessageA: only messages posted without a window
// match it.
const HWND threadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> &queues()
{
    static std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> table;
    return table;
}

// Takes the thread's queue out of the table when the thread ends, as Windows does.
struct QueueOwner
{
    std::shared_ptr<MessageQueue> queue;
    ~QueueOwner()
    {
        if (!queue)
            return;
        std::lock_guard lock(kernel32::kernelLock());
        queues().erase(queue->threadId);
    }
};

// The thread's first call of currentQueue fills this; at thread exit its destructor erases the
// queue from the table, while shared_ptr copies held elsewhere keep the object alive.
thread_local QueueOwner ownQueue;

bool matches(const MSG &message, HWND window, UINT filterMin, UINT filterMax)
{
    if (window == threadMessagesOnly) {
        if (message.hwnd != nullptr)
            return false;
    } else if (window != nullptr && message.hwnd != window) {
        return false;
    }
    // Both bounds 0 means no range filter; otherwise the range is inclusive, so 0x0100 to 0x0100
    // accepts only message 0x0100.
    if (filterMin == 0 && filterMax == 0)
        return true;
    return message.message >= filterMin && message.message <= filterMax;
}

bool postLocked(MessageQueue &queue, const MSG &message, bool selfPost)
{
    queue.post(message);
    return mainLoopNeedsWake(queue, selfPost);
}

BOOL post(DWORD threadId, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only a post from the main thread to its own queue, while Qt's dispatcher exists and is
    // hooked, counts as a self-post; any other post follows the wake rule for posts from another
    // thread.
    const bool selfPost =
        isMainThread(threadId) && threadId == GetCurrentThreadId() && deferMainLoopWake();
    bool wake;
    {
        std::lock_guard lock(kernel32::kernelLock());
        MessageQueue *queue = findQueueLocked(threadId);
        if (!queue) {
            SetLastError(window ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_THREAD_ID);
            return FALSE;
        }
        // A queue already holding POSTED_MESSAGE_LIMIT messages refuses the post with
        // ERROR_NOT_ENOUGH_QUOTA; a pending quit is not counted toward the limit.
        if (queue->posted.size() >= static_cast<std::size_t>(POSTED_MESSAGE_LIMIT)) {
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return FALSE;
        }
        wake = postLocked(*queue, MSG{window, message, wParam, lParam, GetTickCount(), {0, 0}},
                          selfPost);
    }
    // The wake goes out only after the kernel lock is released.
    if (wake)
        wakeMainLoop();
    return TRUE;
}

bool isValidFilterWindow(HWND window)
{
    return window == nullptr || window == threadMessagesOnly || findWindow(window) != nullptr;
}

} // namespace

std::shared_ptr<MessageQueue> currentQueue()
{
    if (!ownQueue.queue) {
        auto queue = std::make_shared<MessageQueue>(GetCurrentThreadId());
        std::lock_guard lock(kernel32::kernelLock());
        queues()[queue->threadId] = queue;
        ownQueue.queue = std::move(queue);
    }
    return ownQueue.queue;
}

MessageQueue *findQueueLocked(DWORD threadId)
{
    auto found = queues().find(threadId);
    return found == queues().end() ? nullptr : found->second.get();
}

bool isMainThread(DWORD threadId)
{
    return threadId == GetCurrentProcessId();
}

// A post of the main thread to itself wakes nothing: the thread is busy, and whatever drains its
// queue next (its own pump, or Qt's loop, which asks for a drain whenever it looks for events)
// takes the message, so that a refresh loop posting to itself costs no system call. A post of
// another thread wakes nothing either while the main thread runs outside Qt's wait (its refresh
// loop, say): it looks at its queue before that wait begins.
bool mainLoopNeedsWake(MessageQueue &queue, bool selfPost)
{
    // A queue that is not the main thread's, or one with a wake already pending, gives false. A
    // self-post, or any post while Qt is not about to block, only sets postsUnwoken for
    // mainLoopAwake or mainLoopAboutToBlock to settle. Only in the remaining case must the caller
    // wake Qt.
    if (!isMainThread(queue.threadId) || queue.loopWakePending)
        return false;
    if (selfPost || !queue.qtMayBlock) {
        queue.postsUnwoken = true;
        return false;
    }
    queue.loopWakePending = true;
    return true;
}

} // namespace user32

// PostMessageA
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (hWnd == nullptr) {
        // Creates the caller's queue if it has none, so a post without a window to the calling
        // thread does not fail with ERROR_INVALID_THREAD_ID.
        user32::currentQueue();
        return user32::post(GetCurrentThreadId(), nullptr, Msg, wParam, lParam);
    }
    std::shared_ptr<user32::Window> window = user32::findWindow(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return user32::post(window->threadId, hWnd, Msg, wParam, lParam);
}

// PostThreadMessageA
BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return user32::post(idThread, nullptr, Msg, wParam, lParam);
}

// PostQuitMessage
void PostQuitMessage(int nExitCode)
{
    auto queue = user32::currentQueue();
    bool wake;
    {
        std::lock_guard lock(kernel32::kernelLock());
        queue->postQuit(nExitCode);
        // Unlike mainLoopNeedsWake, a quit asks for a drain whenever the main queue has no wake
        // pending, even when the main thread posts it to itself.
        wake = user32::isMainThread(queue->threadId) && !queue->loopWakePending;
        if (wake)
            queue->loopWakePending = true;
    }
    if (wake)
        user32::wakeMainLoop();
}

// PeekMessageA
BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    if (!user32::isValidFilterWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto queue = user32::currentQueue();
    std::lock_guard lock(kernel32::kernelLock());
    queue->newInput = false;
    auto &posted = queue->posted;
    auto found = std::find_if(posted.begin(), posted.end(), [&](const MSG &message) {
        return user32::matches(message, hWnd, wMsgFilterMin, wMsgFilterMax);
    });
    if (found != posted.end()) {
        *lpMsg = *found;
        // Without PM_REMOVE the message is copied but stays queued, so the next peek returns it
        // again.
        if (wRemoveMsg & PM_REMOVE)
            posted.erase(found);
        return TRUE;
    }
    // The quit is checked only when no posted message matches and no window filter is given; the
    // range filter does not apply to it.
    if (queue->quitPosted && hWnd == nullptr) {
        *lpMsg =
            MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0, GetTickCount(), {0, 0}};
        if (wRemoveMsg & PM_REMOVE)
            queue->quitPosted = false;
        return TRUE;
    }
    return FALSE;
}

// GetMessageA
BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    if (!user32::isValidFilterWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    auto queue = user32::currentQueue();
    // After each failed peek the thread waits on its queue alone, with no handles and no timeout,
    // then peeks again.
    while (!PeekMessageA(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, PM_REMOVE))
        kernel32::waitForSources({}, false, INFINITE, queue.get());
    return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

// WaitMessage
BOOL WaitMessage()
{
    auto queue = user32::currentQueue();
    kernel32::waitForSources({}, false, INFINITE, queue.get());
    return TRUE;
}

// TranslateMessage
BOOL TranslateMessage(const MSG *)
{
    return FALSE;
}

// DispatchMessageA
LRESULT DispatchMessageA(const MSG *lpMsg)
{
    if (lpMsg->hwnd == nullptr)
        return 0;
    std::shared_ptr<user32::Window> window = user32::findWindow(lpMsg->hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // A window procedure runs only on its owning thread; a message for another thread's window
    // fails with ERROR_WINDOW_OF_OTHER_THREAD and returns 0.
    if (window->threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return 0;
    }
    return window->procedure(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

// MsgWaitForMultipleObjects
DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE *pHandles, BOOL fWaitAll,
                                DWORD dwMilliseconds, DWORD dwWakeMask)
{
    // At most MAXIMUM_WAIT_OBJECTS - 1 handles are accepted, as on Windows; a null array is
    // accepted only with a count of 0.
    if (nCount > MAXIMUM_WAIT_OBJECTS - 1 || (nCount > 0 && pHandles == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    auto queue = user32::currentQueue();
    // Only the posted-message bits make the queue a wake source; with any other mask the call
    // waits on the handles alone.
    const bool wakesOnPosts = (dwWakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) != 0;
    return kernel32::waitForSources({pHandles, nCount}, fWaitAll != FALSE, dwMilliseconds,
                                    wakesOnPosts ? queue.get() : nullptr);
}
