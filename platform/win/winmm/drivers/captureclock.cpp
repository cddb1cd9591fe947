#include "platform/win/winmm/drivers/captureclock.h"

#include "platform/win/winmm/drivers/capturesession.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <thread>

#include <pthread.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace winmm {

namespace {

thread_local bool isClockThread = false;

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the wake word is a plain 32-bit word that the kernel can wait on");

std::uint32_t *word(std::atomic<std::uint32_t> &atomic)
{
    return reinterpret_cast<std::uint32_t *>(&atomic);
}

} // namespace

CaptureClock &CaptureClock::instance()
{
    // Never destroyed: a thread that ends as the process exits may still leave it.
    static CaptureClock *const clock = [] {
        auto *made = new CaptureClock;
        // A child of fork has no clock thread and none of its parent's devices: it starts afresh.
        // The lock is held across the fork so that the child finds it free.
        pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                       [] {
                           CaptureClock &child = instance();
                           child.running_ = false;
                           // The parent's sessions are left as they are, never served nor freed.
                           static auto *const leftBehind =
                               new std::vector<std::shared_ptr<CaptureSession>>;
                           leftBehind->insert(leftBehind->end(), child.sessions_.begin(),
                                              child.sessions_.end());
                           child.sessions_.clear();
                           child.mutex_.unlock();
                       });
        return made;
    }();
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
    if (running_) {
        wake();
        return;
    }
    running_ = true;
    std::thread([this] { run(); }).detach();
}

void CaptureClock::wake()
{
    if (woken_.exchange(1, std::memory_order_acq_rel) == 0) {
        syscall(SYS_futex, word(woken_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
}

// Sleeps until moment (steady_clock is CLOCK_MONOTONIC), or until woken.
void CaptureClock::sleepUntil(Clock::time_point moment)
{
    if (moment == Clock::time_point::max()) {
        syscall(SYS_futex, word(woken_), FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
        return;
    }
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch()).count();
    timespec until{};
    until.tv_sec = static_cast<time_t>(nanos / 1'000'000'000);
    until.tv_nsec = static_cast<long>(nanos % 1'000'000'000);
    syscall(SYS_futex, word(woken_), FUTEX_WAIT_BITSET_PRIVATE, 0, &until, nullptr,
            FUTEX_BITSET_MATCH_ANY);
}

void CaptureClock::run()
{
    isClockThread = true;
    for (;;) {
        woken_.store(0, std::memory_order_seq_cst);
        {
            std::lock_guard lock(mutex_);
            if (sessions_.empty()) {
                running_ = false;
                return;
            }
            round_ = sessions_;
        }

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
        if (!finished.empty()) {
            std::lock_guard lock(mutex_);
            std::erase_if(sessions_, [&](const std::shared_ptr<CaptureSession> &session) {
                return std::find(finished.begin(), finished.end(), session.get()) != finished.end();
            });
        }
        // A session that ended drops its last owner here, outside the lock.
        round_.clear();

        if (woken_.load(std::memory_order_seq_cst) == 0 && next > Clock::now()) {
            sleepUntil(next);
        }
    }
}

} // namespace winmm
