// The millisecond delay: asleep, or handling the thread's messages until the time is up.

#include "engine/MMUtils.h"

#include "platform/classlib/application.h"
#include "platform/win/user32/message.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr UINT WM_PING = WM_USER + 1;

using Clock = std::chrono::steady_clock;

std::int64_t millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A hidden window that counts the messages it gets and runs an action for each.
class PingWindow
{
public:
    PingWindow()
    {
        handle = AllocateHWnd([this](TMessage &message) {
            if (message.Msg == WM_PING) {
                ++pings;
                if (onPing)
                    onPing();
            }
        });
    }
    ~PingWindow() { DeallocateHWnd(handle); }

    HWND handle;
    int pings = 0;
    std::function<void()> onPing;
};

} // namespace

TEST(DelayMs, ZeroReturnsAtOnceWithoutHandlingMessages)
{
    PingWindow window;
    PostMessageA(window.handle, WM_PING, 0, 0);
    DelayMs(0, true);
    DelayMs(0, false);
    EXPECT_EQ(window.pings, 0);
    Application->ProcessMessages();
    EXPECT_EQ(window.pings, 1);
}

TEST(DelayMs, AsleepHandlesNothing)
{
    PingWindow window;
    PostMessageA(window.handle, WM_PING, 0, 0);
    const auto start = Clock::now();
    DelayMs(30, false);
    EXPECT_GE(millisecondsSince(start), 29);
    EXPECT_EQ(window.pings, 0);
    Application->ProcessMessages();
}

TEST(DelayMs, PumpingHandlesMessagesAndStillWaitsTheWholeTime)
{
    PingWindow window;
    PostMessageA(window.handle, WM_PING, 0, 0);
    std::thread poster([&window] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostMessageA(window.handle, WM_PING, 0, 0);
    });
    const auto start = Clock::now();
    DelayMs(100, true);
    const std::int64_t waited = millisecondsSince(start);
    poster.join();
    EXPECT_EQ(window.pings, 2) << "the waiting message and the one posted meanwhile";
    EXPECT_GE(waited, 99);
}

// A wait that comes due while it handles messages leaves the rest queued; they are no new input
// to the next wait, which must handle them all the same (a close message left so was never seen
// by the hundred waits for it). The first wait is a few ticks long: a one-tick wait may see the
// millisecond tick turn before it looks at the queue, and then rightly returns without a message.
TEST(DelayMs, APumpingWaitHandlesWhatAnEarlierWaitLeftQueued)
{
    PingWindow window;
    window.onPing = [&] {
        if (window.pings == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    PostMessageA(window.handle, WM_PING, 0, 0);
    PostMessageA(window.handle, WM_PING, 0, 0);
    PostMessageA(window.handle, WM_PING, 0, 0);
    DelayMs(5, true);
    ASSERT_EQ(window.pings, 1) << "the first wait comes due in its first message";
    DelayMs(20, true);
    EXPECT_EQ(window.pings, 3);
    Application->ProcessMessages();
}

// Two messages that post themselves again after every cycle and pump inside it, as the
// connectors' refresh loop does: the queue is never empty, and the second message cycles inside
// the first one's pump.
TEST(DelayMs, PumpingEndsOnTimeWhileSelfPostingHandlersPumpInsideIt)
{
    constexpr UINT WM_CYCLE = WM_USER + 2;
    const auto testStart = Clock::now();
    // Past this the messages stop posting themselves, so that a wait that does not end on its
    // own fails the test instead of hanging it.
    constexpr std::int64_t giveUpMs = 5000;
    std::array<int, 2> cycles{};
    HWND window = nullptr;
    window = AllocateHWnd([&](TMessage &message) {
        if (message.Msg != WM_CYCLE)
            return;
        ProcessMessagesWithinWaits();
        ++cycles[static_cast<std::size_t>(message.WParam)];
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (millisecondsSince(testStart) < giveUpMs)
            PostMessageA(window, WM_CYCLE, message.WParam, 0);
    });
    PostMessageA(window, WM_CYCLE, 0, 0);
    PostMessageA(window, WM_CYCLE, 1, 0);

    const auto start = Clock::now();
    DelayMs(30, true);
    const std::int64_t waited = millisecondsSince(start);
    const std::array<int, 2> inside = cycles;

    EXPECT_GE(waited, 29);
    EXPECT_LT(waited, 1000) << "the wait must end by its time, give or take a cycle";
    EXPECT_GE(inside[0], 1) << "the outer message finishes its cycle before the wait returns";
    EXPECT_GE(inside[1], 1) << "the inner message cycles inside the outer one's pump";
    DeallocateHWnd(window);
    Application->ProcessMessages();
}

TEST(DelayMs, PumpingEndsEarlyOnceTheApplicationIsBeingDestroyed)
{
    PingWindow window;
    // The application's end cannot be undone, so it happens in a child process.
    pid_t child = ::fork();
    if (child == 0) {
        window.onPing = [] { Application->Destroying(); };
        PostMessageA(window.handle, WM_PING, 0, 0);
        const auto start = Clock::now();
        DelayMs(10000, true);
        const bool early = window.pings == 1 && millisecondsSince(start) < 5000;
        DelayMs(10000, true);
        ::_exit(early && millisecondsSince(start) < 5000 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
