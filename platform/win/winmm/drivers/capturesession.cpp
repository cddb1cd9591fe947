#include "platform/win/winmm/drivers/capturesession.h"

#include "platform/win/winmm/drivers/captureclock.h"
#include "platform/win/winmm/mmresult.h"

#include <atomic>

namespace winmm {

namespace {

// Without periods from a queued buffer, the device runs in 20 ms periods.
constexpr DWORD defaultPeriodsPerSecond = 50;

DWORD capacityFrames(const WAVEHDR *header)
{
    return header->dwBufferLength / captureFrameBytes;
}

// The caller polls WHDR_DONE without a lock, so the flags are published with release order.
void setFlags(WAVEHDR *header, DWORD set, DWORD clear)
{
    std::atomic_ref<DWORD> flags(header->dwFlags);
    flags.store((flags.load(std::memory_order_relaxed) & ~clear) | set, std::memory_order_release);
}

} // namespace

std::shared_ptr<CaptureSession> CaptureSession::create(std::unique_ptr<CaptureStream> stream,
                                                       DWORD sampleRate, Notify notify)
{
    std::shared_ptr<CaptureSession> session(
        new CaptureSession(std::move(stream), sampleRate, std::move(notify)));
    if (session->clocked_) {
        CaptureClock::instance().add(session);
        return session;
    }
    // The thread keeps the session alive, so a close from inside a notification can let it
    // run out on its own.
    session->thread_ = std::thread([self = session] { self->run(); });
    session->threadId_ = session->thread_.get_id();
    return session;
}

CaptureSession::CaptureSession(std::unique_ptr<CaptureStream> stream, DWORD sampleRate,
                               Notify notify)
    : stream_(std::move(stream)), clocked_(stream_->clocked()), sampleRate_(sampleRate),
      notify_(std::move(notify))
{
}

CaptureSession::~CaptureSession()
{
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

MMRESULT CaptureSession::addBuffer(WAVEHDR *header)
{
    std::unique_lock lock(mutex_);
    if (failed_) {
        return MMSYSERR_NODRIVER;
    }
    if (quit_) {
        return MMSYSERR_INVALHANDLE;
    }
    DWORD flags = std::atomic_ref<DWORD>(header->dwFlags).load(std::memory_order_acquire);
    if (!(flags & WHDR_PREPARED)) {
        return WAVERR_UNPREPARED;
    }
    if (flags & WHDR_INQUEUE) {
        return WAVERR_STILLPLAYING;
    }
    header->dwBytesRecorded = 0;
    header->lpNext = nullptr;
    setFlags(header, WHDR_INQUEUE, WHDR_DONE);
    if (tail_) {
        tail_->lpNext = header;
    } else {
        head_ = header;
    }
    tail_ = header;
    // The clock's thread learns of a buffer when it serves the session; it is woken only for a
    // buffer that gives a started session something to fill again.
    if (!clocked_) {
        threadWake_.notify_one();
    } else if (head_ == header && started_ && !CaptureClock::onClockThread()) {
        CaptureClock::instance().wake();
    }
    return MMSYSERR_NOERROR;
}

MMRESULT CaptureSession::start()
{
    return execute(Command::start);
}

MMRESULT CaptureSession::stop()
{
    return execute(Command::stop);
}

MMRESULT CaptureSession::reset()
{
    return execute(Command::reset);
}

MMRESULT CaptureSession::positionBytes(DWORD &bytes)
{
    std::lock_guard lock(mutex_);
    if (failed_) {
        return MMSYSERR_NODRIVER;
    }
    // The byte count wraps at 2^32 as Windows' does.
    bytes = static_cast<DWORD>(positionFrames_ * captureFrameBytes);
    return MMSYSERR_NOERROR;
}

MMRESULT CaptureSession::unprepare(WAVEHDR *header)
{
    std::lock_guard lock(mutex_);
    if (std::atomic_ref<DWORD>(header->dwFlags).load(std::memory_order_acquire) & WHDR_INQUEUE) {
        return WAVERR_STILLPLAYING;
    }
    setFlags(header, 0, WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT CaptureSession::close()
{
    {
        std::lock_guard lock(mutex_);
        if (head_) {
            return WAVERR_STILLPLAYING;
        }
    }
    MMRESULT result = execute(Command::quit);
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
    return result;
}

bool CaptureSession::onCaptureThread() const
{
    return clocked_ ? CaptureClock::onClockThread() : std::this_thread::get_id() == threadId_;
}

void CaptureSession::wakeCaptureThread()
{
    if (clocked_) {
        CaptureClock::instance().wake();
    } else {
        threadWake_.notify_one();
        stream_->wake();
    }
}

MMRESULT CaptureSession::execute(Command command)
{
    if (onCaptureThread()) {
        // From inside a notification the thread is between reads, so it runs the command itself.
        std::unique_lock lock(mutex_);
        return runCommand(lock, command);
    }
    std::lock_guard serial(commandMutex_);
    std::unique_lock lock(mutex_);
    if (quit_) {
        return MMSYSERR_INVALHANDLE;
    }
    command_ = command;
    commandFinished_ = false;
    wakeCaptureThread();
    commandDone_.wait(lock, [this] { return commandFinished_; });
    return commandResult_;
}

MMRESULT CaptureSession::runCommand(std::unique_lock<std::mutex> &lock, Command command)
{
    switch (command) {
    case Command::none:
        return MMSYSERR_NOERROR;
    case Command::start: {
        if (failed_) {
            return MMSYSERR_NODRIVER;
        }
        if (started_) {
            return MMSYSERR_NOERROR;
        }
        DWORD period = head_ ? capacityFrames(head_) : sampleRate_ / defaultPeriodsPerSecond;
        MMRESULT result = stream_->start(period > 0 ? period : 1);
        started_ = result == MMSYSERR_NOERROR;
        return result;
    }
    case Command::stop:
        // The buffer being filled comes back with what it holds; empty ones stay queued.
        if (started_) {
            stream_->stop();
            started_ = false;
        }
        if (head_ && head_->dwBytesRecorded > 0) {
            returnBuffer(lock, popFront());
        }
        return MMSYSERR_NOERROR;
    case Command::reset:
        if (started_) {
            stream_->stop();
            started_ = false;
        }
        positionFrames_ = 0;
        returnAll(lock);
        return MMSYSERR_NOERROR;
    case Command::quit:
        if (started_) {
            stream_->stop();
            started_ = false;
        }
        quit_ = true;
        return MMSYSERR_NOERROR;
    }
    return MMSYSERR_ERROR;
}

// Runs the command waiting for this thread and hands its result to the caller.
void CaptureSession::serveCommand(std::unique_lock<std::mutex> &lock)
{
    Command command = command_;
    command_ = Command::none;
    commandResult_ = runCommand(lock, command);
    commandFinished_ = true;
    commandDone_.notify_all();
}

void CaptureSession::run()
{
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (command_ != Command::none) {
            serveCommand(lock);
        } else if (started_ && head_) {
            captureInto(lock, head_);
        } else {
            threadWake_.wait(lock);
        }
    }
}

std::optional<CaptureStream::Clock::time_point> CaptureSession::serveClocked()
{
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (command_ != Command::none) {
            // A command finds the buffer being filled holding what is due so far, as a device
            // thread's read woken for it would.
            if (started_ && head_) {
                captureInto(lock, head_);
            }
            serveCommand(lock);
        } else if (started_ && head_) {
            const CaptureStream::Clock::time_point ready = stream_->readyAt(
                capacityFrames(head_) - head_->dwBytesRecorded / captureFrameBytes);
            if (ready > CaptureStream::Clock::now()) {
                return ready;
            }
            captureInto(lock, head_);
        } else {
            return CaptureStream::Clock::time_point::max();
        }
    }
    return std::nullopt;
}

void CaptureSession::captureInto(std::unique_lock<std::mutex> &lock, WAVEHDR *header)
{
    DWORD capacity = capacityFrames(header);
    DWORD filled = header->dwBytesRecorded / captureFrameBytes;
    auto *samples = reinterpret_cast<std::int16_t *>(header->lpData) + filled * 2;

    lock.unlock();
    DWORD got = 0;
    MMRESULT result =
        capacity > filled ? stream_->read(samples, capacity - filled, got) : MMSYSERR_NOERROR;
    lock.lock();

    header->dwBytesRecorded += got * captureFrameBytes;
    positionFrames_ += got;
    if (result != MMSYSERR_NOERROR) {
        // A device that failed or went away hands back everything it holds; later calls report
        // the failure, as a Windows driver does for a removed device.
        stream_->stop();
        started_ = false;
        failed_ = true;
        returnAll(lock);
        return;
    }
    if (header->dwBytesRecorded / captureFrameBytes >= capacity && head_ == header) {
        returnBuffer(lock, popFront());
    }
}

WAVEHDR *CaptureSession::popFront()
{
    WAVEHDR *header = head_;
    head_ = header->lpNext;
    if (!head_) {
        tail_ = nullptr;
    }
    header->lpNext = nullptr;
    return header;
}

void CaptureSession::returnBuffer(std::unique_lock<std::mutex> &lock, WAVEHDR *header)
{
    setFlags(header, WHDR_DONE, WHDR_INQUEUE);
    lock.unlock();
    notify_(header);
    lock.lock();
}

void CaptureSession::returnAll(std::unique_lock<std::mutex> &lock)
{
    // Detach the whole queue first: a notification may queue buffers again.
    WAVEHDR *next = head_;
    head_ = tail_ = nullptr;
    while (next) {
        WAVEHDR *header = next;
        next = header->lpNext;
        header->lpNext = nullptr;
        returnBuffer(lock, header);
    }
}

} // namespace winmm
