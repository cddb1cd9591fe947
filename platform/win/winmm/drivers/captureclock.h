#pragma once

// The one capture thread that serves every open session of a clocked stream (the test-signal
// devices). It sleeps until the earliest moment one of them has a buffer ready or a command
// waits, then serves all of them, so that devices whose buffers fall due together cost one
// wake-up. The thread runs while such sessions are open.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace winmm {

class CaptureSession;

class CaptureClock
{
public:
    using Clock = std::chrono::steady_clock;

    static CaptureClock &instance();

    // True on the clock's thread, for example inside a notification it delivers.
    static bool onClockThread();

    // Serves the session from now on, until the session quits.
    void add(std::shared_ptr<CaptureSession> session);

    // Makes the thread serve every session again soon: a command waits, or a buffer was queued.
    void wake();

private:
    CaptureClock() = default;

    void run();

    std::mutex mutex_;
    std::condition_variable wakeUp_;
    std::vector<std::shared_ptr<CaptureSession>> sessions_;
    bool woken_ = false;
    bool running_ = false;

    // The sessions of one round, touched by the thread alone.
    std::vector<std::shared_ptr<CaptureSession>> round_;
};

} // namespace winmm
