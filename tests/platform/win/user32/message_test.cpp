#include "platform/win/kernel32/handle.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/module.h"
#include "platform/win/kernel32/sync.h"
#include "platform/win/kernel32/thread.h"
#include "platform/win/kernel32/time.h"
#include "platform/win/user32/message.h"
#include "platform/win/user32/window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <thread>
#include <vector>

namespace {

constexpr UINT WM_PROBE = WM_USER + 1;

// Messages a probe window received, in order.
std::vector<MSG> received;

LRESULT probeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message >= WM_USER)
        received.push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
    return DefWindowProcA(window, message, wParam, lParam);
}

// A hidden window of the test's thread with the probe procedure.
class ProbeWindow
{
public:
    ProbeWindow()
    {
        WNDCLASSA probeClass{};
        probeClass.lpfnWndProc = probeProc;
        probeClass.hInstance = GetModuleHandleA(nullptr);
        probeClass.lpszClassName = "MessageProbe";
        RegisterClassA(&probeClass); // already there after the first test
        handle = CreateWindowExA(0, "MessageProbe", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        received.clear();
    }
    ~ProbeWindow()
    {
        if (IsWindow(handle))
            DestroyWindow(handle);
    }
    HWND handle;
};

// Windows: messages posted to a window of the main thread from other threads are dispatched on
// the main thread, each poster's in the order it posted them. Here Qt's loop drains the queue.
TEST(MessageQueue, PostsFromOtherThreadsArriveOnTheMainThreadInOrder)
{
    ProbeWindow window;
    constexpr int posters = 3;
    constexpr int perPoster = 500;
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < perPoster; ++i)
                ASSERT_TRUE(PostMessageA(window.handle, WM_PROBE, p, i));
        });
    for (auto &thread : threads)
        thread.join();

    const DWORD start = GetTickCount();
    while (received.size() < posters * perPoster && GetTickCount() - start < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);

    ASSERT_EQ(received.size(), static_cast<std::size_t>(posters * perPoster));
    std::vector<LPARAM> next(posters, 0);
    for (const MSG &message : received) {
        EXPECT_EQ(message.hwnd, window.handle);
        ASSERT_EQ(message.lParam, next[message.wParam]) << "poster " << message.wParam;
        ++next[message.wParam];
    }
}

// Windows: PeekMessage with a range takes the first message inside it and leaves the others in
// their order; PM_NOREMOVE only looks.
// Windows: a message a thread posts to its own window waits until the thread next looks at its
// queue. On the main thread that is whichever loop runs next, Qt's included: one pass that only
// polls, one that may block, and a loop (a modal dialog's, say) that a Qt handler posted from.
TEST(MessageQueue, APostOfTheMainThreadToItselfReachesWhicheverLoopRunsNext)
{
    ProbeWindow window;
    const auto post = [&] { ASSERT_TRUE(PostMessageA(window.handle, WM_PROBE, 0, 0)); };

    post();
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 1u) << "a polling pass";

    post();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(received.size(), 2u) << "a pass that may block";

    QEventLoop loop;
    QTimer::singleShot(0, &loop, post);
    QTimer check;
    check.callOnTimeout([&] {
        if (received.size() == 3)
            loop.quit();
    });
    check.start(1);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(received.size(), 3u) << "a loop that a Qt handler posted from";
}

TEST(MessageQueue, PeekWithARangeRemovesOnlyThoseMessages)
{
    ProbeWindow window;
    for (UINT id : {WM_USER + 1, WM_USER + 5, WM_USER + 9, WM_USER + 6})
        PostMessageA(window.handle, id, 0, 0);

    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, window.handle, WM_USER + 4, WM_USER + 6, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_USER + 5);
    ASSERT_TRUE(PeekMessageA(&message, window.handle, WM_USER + 4, WM_USER + 6, PM_REMOVE));
    EXPECT_EQ(message.message, WM_USER + 5);
    ASSERT_TRUE(PeekMessageA(&message, window.handle, WM_USER + 4, WM_USER + 6, PM_REMOVE));
    EXPECT_EQ(message.message, WM_USER + 6);
    EXPECT_FALSE(PeekMessageA(&message, window.handle, WM_USER + 4, WM_USER + 6, PM_REMOVE));

    std::vector<UINT> rest;
    while (PeekMessageA(&message, window.handle, 0, 0, PM_REMOVE))
        rest.push_back(message.message);
    EXPECT_EQ(rest, (std::vector<UINT>{WM_USER + 1, WM_USER + 9}));
}

// Windows: the posted messages of a destroyed window are dropped, and posting to it fails.
TEST(MessageQueue, DestroyingAWindowDropsItsQueuedMessages)
{
    ProbeWindow doomed;
    ProbeWindow kept;
    PostMessageA(doomed.handle, WM_USER + 1, 0, 0);
    PostMessageA(kept.handle, WM_USER + 2, 0, 0);
    PostMessageA(doomed.handle, WM_USER + 3, 0, 0);
    ASSERT_TRUE(DestroyWindow(doomed.handle));
    EXPECT_FALSE(IsWindow(doomed.handle));
    EXPECT_FALSE(PostMessageA(doomed.handle, WM_USER + 4, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));

    std::vector<MSG> left;
    MSG message;
    while (PeekMessageA(&message, nullptr, WM_USER, WM_USER + 10, PM_REMOVE))
        left.push_back(message);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].hwnd, kept.handle);
}

// Windows: MsgWaitForMultipleObjects returns WAIT_OBJECT_0 + nCount for a message posted while it
// waits, the object's index when an object is signalled, and WAIT_TIMEOUT otherwise.
TEST(MsgWaitForMultipleObjects, ReturnsOnAPostedMessageAnObjectOrItsTimeout)
{
    ProbeWindow window;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }

    const DWORD start = GetTickCount();
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, TRUE, 60, QS_ALLEVENTS), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount() - start, 59u);

    std::thread poster([&] {
        Sleep(30);
        PostMessageA(window.handle, WM_PROBE, 0, 0);
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, TRUE, 10000, QS_ALLEVENTS), WAIT_OBJECT_0);
    poster.join();
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, TRUE, 20, QS_ALLEVENTS), WAIT_TIMEOUT)
        << "a message already reported does not wake the wait again";
    EXPECT_TRUE(PeekMessageA(&message, window.handle, 0, 0, PM_REMOVE));

    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::thread setter([&] {
        Sleep(30);
        SetEvent(event);
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 10000, QS_ALLEVENTS), WAIT_OBJECT_0);
    setter.join();
    PostMessageA(window.handle, WM_PROBE, 0, 0);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 10000, QS_ALLEVENTS), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_SENDMESSAGE), WAIT_TIMEOUT)
        << "posted messages wake only a wait that asks for them";
    CloseHandle(event);
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// Windows: a worker thread has a queue of its own once it looked at it; GetMessage returns FALSE
// for WM_QUIT. A thread without a queue cannot be posted to.
TEST(MessageQueue, WorkerThreadServesItsOwnQueue)
{
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<UINT> got;
    DWORD workerId = 0;
    std::thread worker([&] {
        workerId = GetCurrentThreadId();
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE); // makes the queue
        SetEvent(ready);
        while (GetMessageA(&message, nullptr, 0, 0))
            got.push_back(message.message);
    });
    WaitForSingleObject(ready, INFINITE);
    EXPECT_TRUE(PostThreadMessageA(workerId, WM_USER + 7, 0, 0));
    EXPECT_TRUE(PostThreadMessageA(workerId, WM_USER + 8, 0, 0));
    EXPECT_TRUE(PostThreadMessageA(workerId, WM_QUIT, 0, 0));
    worker.join();
    EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 7, WM_USER + 8}));
    EXPECT_FALSE(PostThreadMessageA(workerId, WM_USER, 0, 0)) << "the thread has ended";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
    CloseHandle(ready);
}

TEST(MessageQueue, QuitIsRetrievedAfterTheOtherMessages)
{
    PostQuitMessage(3);
    PostMessageA(nullptr, WM_USER + 1, 0, 0);
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_USER + 1);
    ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_REMOVE))
        << "WM_QUIT ignores the range";
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessageQueue, AFullQueueRefusesFurtherPosts)
{
    ProbeWindow window;
    for (int i = 0; i < POSTED_MESSAGE_LIMIT; ++i)
        ASSERT_TRUE(PostMessageA(window.handle, WM_PROBE, 0, i));
    EXPECT_FALSE(PostMessageA(window.handle, WM_PROBE, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
    DestroyWindow(window.handle);
}

// Windows: a class name is registered once per module, cannot go while windows of it exist, and
// an unknown class makes no window.
TEST(WindowClass, RegistrationRules)
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA classInfo{};
    classInfo.lpfnWndProc = probeProc;
    classInfo.hInstance = instance;
    classInfo.lpszClassName = "RulesProbe";
    ASSERT_NE(RegisterClassA(&classInfo), 0);
    EXPECT_EQ(RegisterClassA(&classInfo), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    WNDCLASSA found{};
    ASSERT_TRUE(GetClassInfoA(instance, "rulesprobe", &found));
    EXPECT_EQ(found.lpfnWndProc, &probeProc);

    HWND window =
        CreateWindowA("RulesProbe", "", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(UnregisterClassA("RulesProbe", instance));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    DestroyWindow(window);
    EXPECT_TRUE(UnregisterClassA("RulesProbe", instance));
    EXPECT_FALSE(GetClassInfoA(instance, "RulesProbe", &found));

    EXPECT_EQ(CreateWindowA("RulesProbe", "", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST(Window, OnlyItsOwnThreadDestroysIt)
{
    ProbeWindow window;
    BOOL destroyed = TRUE;
    std::thread([&] { destroyed = DestroyWindow(window.handle); }).join();
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(IsWindow(window.handle));
}

} // namespace
