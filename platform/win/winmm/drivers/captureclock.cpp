#include "platform/win/winmm/drivers/captureclock.h"

#include "platform/win/winmm/drivers/capturesession.h"

#include <algorithm>
#include <thread>

namespace winmm {

namespace {

thread_local bool isClockThread = false;

} // namespace

CaptureClock &CaptureClock::instance()
{
    // Never destroyed: a thread that ends as the process exits may still leave it.
    static CaptureClock *const clock = new CaptureClock;
    return *clock;
}

bool CaptureClock::onClockThread()
{
    return isClockThread;
}

void CaptureClock::add(std::shared_ptr<CaptureSession> session)
{
    std::lock_guard lock(mutex_);
    sessions_.push_back(std::move(session));
    woken_ = true;
    if (running_) {
        wakeUp_.notify_one();
        return;
    }
    running_ = true;
    std::thread([this] { run(); }).detach();
}

void CaptureClock::wake()
{
    std::lock_guard lock(mutex_);
    if (!woken_) {
        woken_ = true;
        wakeUp_.notify_one();
    }
}

void CaptureClock::run()
{
    isClockThread = true;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (sessions_.empty()) {
            running_ = false;
            return;
        }
        round_ = sessions_;
        woken_ = false;
        lock.unlock();

        // Each session is asked in turn, so what one notification queues or commands for another
        // session is seen in this round or, through woken_, the next.
        Clock::time_point next = Clock::time_point::max();
        std::vector<CaptureSession *> finished;
        for (const std::shared_ptr<CaptureSession> &session : round_) {
            if (std::optional<Clock::time_point> due = session->serveClocked()) {
                next = std::min(next, *due);
            } else {
                finished.push_back(session.get());
            }
        }

        lock.lock();
        std::erase_if(sessions_, [&](const std::shared_ptr<CaptureSession> &session) {
            return std::find(finished.begin(), finished.end(), session.get()) != finished.end();
        });
        // A session that ends drops its last owner outside the lock.
        lock.unlock();
        round_.clear();
        lock.lock();
        if (woken_ || sessions_.empty()) {
            continue;
        }
        if (next == Clock::time_point::max()) {
            wakeUp_.wait(lock, [this] { return woken_; });
        } else {
            wakeUp_.wait_until(lock, next, [this] { return woken_; });
        }
    }
}

} // namespace winmm
