/*
 * Tests CaptureSession, which fills queued WAVEHDR buffers from a CaptureStream and hands each one
 * back through a callback. ScriptedStream plays the stream: it numbers its frames, and it can be
 * scripted to stall, fail or follow a clock. SessionTest owns the headers and their sample arrays,
 * opens a session over a fresh ScriptedStream, and records each returned header under a mutex so a
 * test can wait for a count. Every SessionTest case runs twice: once unclocked, on a capture
 * thread of the session's own, and once clocked, on the shared thread. The usual order is
 * addBuffer, start, wait for returns, then stop, reset or close.
 */
#include "platform/win/winmm/drivers/capturesession.h"

#include "platform/win/winmm/mmresult.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using winmm::CaptureSession;

// A stream that hands out frames numbered from 0 (both samples carry the number), a few per
// read, and can be told to stall (every read waits for wake) or to fail once it has given a
// set count. A clocked one never waits: it is ready at once, or once per frame time after its
// start, and a stalled one is never ready.
class ScriptedStream final : public winmm::CaptureStream
{
public:
    struct Script
    {
        DWORD framesPerRead = 16;
        // ~0u is never reached by the frame count, so by default the stream never stalls;
        // failAfterFrames uses the same default.
        DWORD stallAfterFrames = ~0u;
        DWORD failAfterFrames = ~0u;
        bool clocked = false;
        // Zero keeps reads unpaced, and readyAt then answers started_, so the stream is ready at
        // once.
        std::chrono::microseconds frameTime{0};
    };

    explicit ScriptedStream(Script script) : script_(script) {}

    bool clocked() const override { return script_.clocked; }

    // Counts from the last start. With a frameTime of 1 ms, 16 frames produced since start and 16
    // asked for, the answer is started_ + 32 ms. A stalled stream answers max, so it is never
    // ready.
    Clock::time_point readyAt(DWORD frames) const override
    {
        std::lock_guard lock(mutex_);
        if (produced_ >= script_.stallAfterFrames) {
            return Clock::time_point::max();
        }
        return started_ + (produced_ - producedAtStart_ + frames) * script_.frameTime;
    }

    // Saves the frame count at this start so that pacing in readyAt and read counts only frames
    // produced since then. lastPeriod lets a test check the period the session asked for.
    MMRESULT start(DWORD periodFrames) override
    {
        std::lock_guard lock(mutex_);
        started_ = Clock::now();
        producedAtStart_ = produced_;
        lastPeriod = periodFrames;
        ++starts;
        return MMSYSERR_NOERROR;
    }

    void stop() override { ++stops; }

    MMRESULT read(std::int16_t *frames, DWORD maxFrames, DWORD &framesRead) override
    {
        framesRead = 0;
        std::unique_lock lock(mutex_);
        // A stalled unclocked stream blocks until wake() and then returns no frames without error.
        // A clocked one returns empty at once, because its readiness is already reported as never.
        if (produced_ >= script_.stallAfterFrames) {
            if (!script_.clocked) {
                woken_.wait(lock, [this] { return wakeRequested_; });
                wakeRequested_ = false;
            }
            return MMSYSERR_NOERROR;
        }
        if (produced_ >= script_.failAfterFrames) {
            return MMSYSERR_NODRIVER;
        }
        // The count stops exactly at the stall or fail point. Once produced_ reaches
        // failAfterFrames, the next read answers NODRIVER.
        DWORD count =
            std::min({maxFrames, script_.framesPerRead, script_.failAfterFrames - produced_,
                      script_.stallAfterFrames - produced_});
        if (script_.frameTime.count() > 0) {
            const auto due = static_cast<DWORD>((Clock::now() - started_) / script_.frameTime);
            // Limits the read to frames already due. For example, 5 ms after start at 1 ms per
            // frame with 3 frames produced, at most 2 more are given. The inner min keeps the
            // subtraction from wrapping below zero.
            count = std::min(count, due - std::min(due, produced_ - producedAtStart_));
        }
        // Records the reading thread so the shared-thread test can compare readers with the
        // threads that notified.
        readers.insert(std::this_thread::get_id());
        for (DWORD i = 0; i < count; ++i) {
            // Both samples of a frame carry the low 16 bits of its running number, so a test can
            // check continuity across buffers.
            frames[2 * i] = frames[2 * i + 1] = static_cast<std::int16_t>(produced_ + i);
        }
        produced_ += count;
        framesRead = count;
        return MMSYSERR_NOERROR;
    }

    void wake() override
    {
        std::lock_guard lock(mutex_);
        // The flag outlives a wake that arrives before read waits, so that wake is not lost. The
        // read it releases clears it.
        wakeRequested_ = true;
        woken_.notify_all();
    }

    // These are atomic because the session's thread writes them while the test thread reads them.
    std::atomic<DWORD> lastPeriod{0};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::set<std::thread::id> readers; // the threads that read frames, under the lock

private:
    Script script_;
    mutable std::mutex mutex_;
    std::condition_variable woken_;
    bool wakeRequested_ = false;
    // This is the total handed out across all starts. producedAtStart_ is its value at the latest
    // start.
    DWORD produced_ = 0;
    Clock::time_point started_;
    DWORD producedAtStart_ = 0;
};

// Buffers of a test, with the order in which they came back; each test runs with a stream that
// has a capture thread of its own and with a clocked one on the shared thread.
class SessionTest : public ::testing::TestWithParam<bool>
{
protected:
    static constexpr DWORD bufferBytes = 64; // 16 frames

    // The test parameter overrides script.clocked. The session owns the stream, so stream_ is only
    // a view of it. The callback records the header under the lock, then calls onReturn outside
    // the lock, so onReturn may call back into the session.
    std::shared_ptr<CaptureSession> open(ScriptedStream::Script script = {},
                                         std::function<void(WAVEHDR *)> onReturn = {})
    {
        script.clocked = GetParam();
        auto stream = std::make_unique<ScriptedStream>(script);
        stream_ = stream.get();
        onReturn_ = std::move(onReturn);
        return CaptureSession::create(std::move(stream), 48000, [this](WAVEHDR *header) {
            {
                std::lock_guard lock(mutex_);
                returned_.push_back(header);
            }
            returnedSignal_.notify_all();
            if (onReturn_) {
                onReturn_(header);
            }
        });
    }

    // Each call resets slot i to a fresh prepared 64-byte header over data_[i], which wipes any
    // earlier state of that slot.
    WAVEHDR *header(std::size_t i)
    {
        WAVEHDR &h = headers_[i];
        h = {};
        h.lpData = reinterpret_cast<LPSTR>(data_[i].data());
        h.dwBufferLength = bufferBytes;
        h.dwFlags = WHDR_PREPARED;
        return &h;
    }

    bool waitForReturned(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        // Returns false after 5 s, so a session that never returns buffers fails the test instead
        // of hanging it.
        return returnedSignal_.wait_for(lock, 5s, [&] { return returned_.size() >= count; });
    }

    std::vector<WAVEHDR *> returned()
    {
        std::lock_guard lock(mutex_);
        return returned_;
    }

    ScriptedStream *stream_ = nullptr;
    std::array<WAVEHDR, 4> headers_{};
    std::array<std::array<std::int16_t, bufferBytes / 2>, 4> data_{};

private:
    std::function<void(WAVEHDR *)> onReturn_;
    std::mutex mutex_;
    std::condition_variable returnedSignal_;
    std::vector<WAVEHDR *> returned_;
};

// Windows returns filled buffers in the order they were queued, marked done and no longer
// queued, with dwBytesRecorded the whole buffer.
TEST_P(SessionTest, FilledBuffersComeBackInQueueOrderWithContinuousFrames)
{
    // Five frames per read does not divide the 16 frames of a buffer, so reads straddle buffer
    // boundaries. Buffer i must still begin at frame 16·i.
    auto session = open({.framesPerRead = 5});
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(session->addBuffer(header(i)), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(session->start(), MMSYSERR_NOERROR);
    ASSERT_TRUE(waitForReturned(3));
    EXPECT_EQ(stream_->lastPeriod, bufferBytes / 4) << "periods take the buffer's size";

    std::vector<WAVEHDR *> back = returned();
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i], &headers_[i]);
        EXPECT_EQ(back[i]->dwBytesRecorded, bufferBytes);
        EXPECT_EQ(back[i]->dwFlags, WHDR_PREPARED | WHDR_DONE);
        EXPECT_EQ(data_[i][0], static_cast<std::int16_t>(16 * i));
        // Sample 31 is the second channel of frame 15, the last frame of the buffer.
        EXPECT_EQ(data_[i][31], static_cast<std::int16_t>(16 * i + 15));
    }
    DWORD bytes = 0;
    ASSERT_EQ(session->positionBytes(bytes), MMSYSERR_NOERROR);
    // Three full buffers make 3 × 64 = 192 bytes.
    EXPECT_EQ(bytes, 3 * bufferBytes);
    EXPECT_EQ(session->close(), MMSYSERR_NOERROR);
}

// waveInStop returns the buffer being filled with what it holds and keeps the empty ones;
// waveInReset returns every queued buffer and sets the position back to 0.
TEST_P(SessionTest, StopReturnsThePartialBufferAndResetReturnsTheRest)
{
    // Eight frames at 4 bytes each put 32 bytes into buffer 0, and then the stream stalls. The
    // loop waits until the position shows all 32.
    auto session = open({.framesPerRead = 8, .stallAfterFrames = 8});
    ASSERT_EQ(session->addBuffer(header(0)), MMSYSERR_NOERROR);
    ASSERT_EQ(session->addBuffer(header(1)), MMSYSERR_NOERROR);
    ASSERT_EQ(session->start(), MMSYSERR_NOERROR);
    DWORD bytes = 0;
    while (session->positionBytes(bytes) == MMSYSERR_NOERROR && bytes < 32) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(session->stop(), MMSYSERR_NOERROR);
    std::vector<WAVEHDR *> back = returned();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], &headers_[0]);
    EXPECT_EQ(headers_[0].dwBytesRecorded, 32u);
    EXPECT_EQ(stream_->stops, 1);

    ASSERT_EQ(session->stop(), MMSYSERR_NOERROR);
    EXPECT_EQ(returned().size(), 1u) << "an empty buffer stays queued";
    // Buffer 1 is still queued, so close and unprepare both refuse.
    EXPECT_EQ(session->close(), WAVERR_STILLPLAYING);
    EXPECT_EQ(session->unprepare(&headers_[1]), WAVERR_STILLPLAYING);

    ASSERT_EQ(session->reset(), MMSYSERR_NOERROR);
    back = returned();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1], &headers_[1]);
    EXPECT_EQ(headers_[1].dwBytesRecorded, 0u);
    EXPECT_EQ(headers_[1].dwFlags, WHDR_PREPARED | WHDR_DONE);
    ASSERT_EQ(session->positionBytes(bytes), MMSYSERR_NOERROR);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(session->unprepare(&headers_[1]), MMSYSERR_NOERROR);
    // After unprepare only WHDR_DONE is left.
    EXPECT_EQ(headers_[1].dwFlags, WHDR_DONE);
    EXPECT_EQ(session->close(), MMSYSERR_NOERROR);
}

// A device that fails while capturing hands back everything queued; from then on the calls
// that need the device answer MMSYSERR_NODRIVER and the ones that release it succeed.
TEST_P(SessionTest, FailedDeviceReturnsQueuedBuffersAndReportsNoDriver)
{
    // With 8 frames per read, buffer 0 gets frames 0–15 and buffer 1 gets 16–23. The read after
    // that fails, so buffer 2 comes back empty.
    auto session = open({.framesPerRead = 8, .failAfterFrames = 24});
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(session->addBuffer(header(i)), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(session->start(), MMSYSERR_NOERROR);
    ASSERT_TRUE(waitForReturned(3));
    EXPECT_EQ(headers_[0].dwBytesRecorded, bufferBytes);
    EXPECT_EQ(headers_[1].dwBytesRecorded, 8 * 4u) << "the partial buffer keeps its frames";
    EXPECT_EQ(headers_[2].dwBytesRecorded, 0u);

    // Restores only the prepared flag, so addBuffer gets past its flag checks and answers with the
    // session's failed state.
    headers_[0].dwFlags = WHDR_PREPARED;
    EXPECT_EQ(session->addBuffer(&headers_[0]), MMSYSERR_NODRIVER);
    EXPECT_EQ(session->start(), MMSYSERR_NODRIVER);
    DWORD bytes = 0;
    EXPECT_EQ(session->positionBytes(bytes), MMSYSERR_NODRIVER);
    EXPECT_EQ(session->stop(), MMSYSERR_NOERROR);
    EXPECT_EQ(session->reset(), MMSYSERR_NOERROR);
    EXPECT_EQ(session->close(), MMSYSERR_NOERROR);
}

TEST_P(SessionTest, AddBufferChecksThePreparedAndQueuedFlags)
{
    // A stall at 0 produces no frames, so the queued header stays queued until reset.
    auto session = open({.stallAfterFrames = 0});
    WAVEHDR *h = header(0);
    h->dwFlags = 0;
    EXPECT_EQ(session->addBuffer(h), WAVERR_UNPREPARED);
    h->dwFlags = WHDR_PREPARED;
    EXPECT_EQ(session->addBuffer(h), MMSYSERR_NOERROR);
    EXPECT_EQ(session->addBuffer(h), WAVERR_STILLPLAYING);
    EXPECT_EQ(session->reset(), MMSYSERR_NOERROR);
    EXPECT_EQ(session->close(), MMSYSERR_NOERROR);
}

// A caller may re-queue, reset and close from inside its notification, as a Windows 95
// callback did; the capture thread runs those commands itself instead of waiting for itself.
TEST_P(SessionTest, CommandsFromInsideANotificationDoNotDeadlock)
{
    // The session is declared before open so the callback can capture it by reference. It is
    // assigned before start, so no callback sees it empty.
    std::shared_ptr<CaptureSession> session;
    std::promise<void> closed;
    int calls = 0;
    // The first return re-queues header 0 behind header 1. The second return resets and closes.
    // The third call, for header 0 handed back by that reset, does nothing.
    session = open({.framesPerRead = 16}, [&](WAVEHDR *h) {
        ++calls;
        if (calls == 1) {
            EXPECT_EQ(session->addBuffer(h), MMSYSERR_NOERROR);
        } else if (calls == 2) {
            // Hands back the re-queued first buffer from inside this notification.
            EXPECT_EQ(session->reset(), MMSYSERR_NOERROR);
            EXPECT_EQ(session->close(), MMSYSERR_NOERROR);
            closed.set_value();
        }
    });
    ASSERT_EQ(session->addBuffer(header(0)), MMSYSERR_NOERROR);
    ASSERT_EQ(session->addBuffer(header(1)), MMSYSERR_NOERROR);
    ASSERT_EQ(session->start(), MMSYSERR_NOERROR);
    ASSERT_EQ(closed.get_future().wait_for(5s), std::future_status::ready);
    std::vector<WAVEHDR *> back = returned();
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], &headers_[0]);
    EXPECT_EQ(back[1], &headers_[1]);
    EXPECT_EQ(back[2], &headers_[0]);
    EXPECT_EQ(session->start(), MMSYSERR_INVALHANDLE) << "the session is closed";
}

// Clocked streams share one capture thread, which hands each buffer back in queue order and no
// earlier than its stream said the buffer would be ready.
TEST(ClockedSessions, ShareOneThreadAndHandBackNoBufferEarly)
{
    // Three devices, each with three 16-frame buffers at 1 ms per frame. Buffer k may come back no
    // earlier than start + (k+1)·16 ms; for k = 2 that is 48 ms.
    constexpr DWORD frames = 16;
    constexpr auto frameTime = 1ms;
    struct Device
    {
        std::array<WAVEHDR, 3> headers{};
        std::array<std::array<std::int16_t, 2 * frames>, 3> data{};
        ScriptedStream *stream = nullptr;
        std::shared_ptr<CaptureSession> session;
        std::vector<std::pair<WAVEHDR *, std::chrono::steady_clock::time_point>> back;
        std::chrono::steady_clock::time_point started;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::thread::id> notifiers;
    std::array<Device, 3> devices;
    for (Device &device : devices) {
        auto stream = std::make_unique<ScriptedStream>(ScriptedStream::Script{
            .framesPerRead = frames, .clocked = true, .frameTime = frameTime});
        device.stream = stream.get();
        // The lambda captures device by reference, which holds because devices is a std::array
        // that never moves.
        device.session = CaptureSession::create(std::move(stream), 48000, [&](WAVEHDR *h) {
            std::lock_guard lock(mutex);
            device.back.emplace_back(h, std::chrono::steady_clock::now());
            notifiers.insert(std::this_thread::get_id());
            changed.notify_all();
        });
        for (std::size_t i = 0; i < device.headers.size(); ++i) {
            WAVEHDR &h = device.headers[i];
            h.lpData = reinterpret_cast<LPSTR>(device.data[i].data());
            h.dwBufferLength = frames * 4;
            h.dwFlags = WHDR_PREPARED;
            ASSERT_EQ(device.session->addBuffer(&h), MMSYSERR_NOERROR);
        }
    }
    for (Device &device : devices) {
        // started is read before start(), so it is no later than the stream's own start time, and
        // the lower bound below stays conservative.
        device.started = std::chrono::steady_clock::now();
        ASSERT_EQ(device.session->start(), MMSYSERR_NOERROR);
        // The 3 ms gaps give the streams different start times.
        std::this_thread::sleep_for(3ms);
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] {
            return std::all_of(devices.begin(), devices.end(),
                               [](const Device &d) { return d.back.size() == 3; });
        }));
    }
    for (std::size_t d = 0; d < devices.size(); ++d) {
        const Device &device = devices[d];
        for (std::size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(testing::Message() << "device " << d << ", buffer " << k);
            EXPECT_EQ(device.back[k].first, &device.headers[k]);
            EXPECT_GE(device.back[k].second, device.started + (k + 1) * frames * frameTime);
            EXPECT_EQ(device.data[k][0], static_cast<std::int16_t>(frames * k));
        }
        // Equal sets show that the one thread which read each stream's frames also delivered every
        // notification.
        EXPECT_EQ(device.stream->readers, notifiers);
    }
    EXPECT_EQ(notifiers.size(), 1u);
    EXPECT_EQ(notifiers.count(std::this_thread::get_id()), 0u);
    for (Device &device : devices) {
        EXPECT_EQ(device.session->close(), MMSYSERR_NOERROR);
    }
}

// false names the instance OwnThread and true names it Clocked, following how open sets
// script.clocked.
INSTANTIATE_TEST_SUITE_P(CaptureSession, SessionTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? "Clocked" : "OwnThread";
                         });

} // namespace
