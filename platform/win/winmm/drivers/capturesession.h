#pragma once

// One open wave-in device: the caller's queue of buffers and the capture thread that fills them
// from a driver's stream and hands them back, done, through a notification. A device stream has
// a capture thread of its own; clocked streams share the capture clock's thread.

#include "platform/win/winmm/drivers/capturedevice.h"
#include "platform/win/winmm/wavehdr.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace winmm {

class CaptureSession : public std::enable_shared_from_this<CaptureSession>
{
public:
    // Called once for every buffer that comes back done, in queue order, on the capture thread.
    using Notify = std::function<void(WAVEHDR *header)>;

    static std::shared_ptr<CaptureSession> create(std::unique_ptr<CaptureStream> stream,
                                                  DWORD sampleRate, Notify notify);
    ~CaptureSession();

    CaptureSession(const CaptureSession &) = delete;
    CaptureSession &operator=(const CaptureSession &) = delete;

    // The queue is linked through the headers' lpNext, so queuing allocates nothing.
    MMRESULT addBuffer(WAVEHDR *header);
    MMRESULT start();
    MMRESULT stop();
    MMRESULT reset();
    MMRESULT positionBytes(DWORD &bytes);

    // WAVERR_STILLPLAYING while the header waits in the queue.
    MMRESULT unprepare(WAVEHDR *header);

    // WAVERR_STILLPLAYING while buffers are queued; otherwise ends the capture thread, also
    // when called from inside a notification.
    MMRESULT close();

private:
    friend class CaptureClock;

    enum class Command
    {
        none,
        start,
        stop,
        reset,
        quit
    };

    CaptureSession(std::unique_ptr<CaptureStream> stream, DWORD sampleRate, Notify notify);

    bool onCaptureThread() const;
    void wakeCaptureThread();
    MMRESULT execute(Command command);
    MMRESULT runCommand(std::unique_lock<std::mutex> &lock, Command command);
    void serveCommand(std::unique_lock<std::mutex> &lock);
    void run();
    // On the clock's thread: runs a waiting command and hands back the buffers that are ready;
    // answers when the session next needs serving, or nothing once it has quit.
    std::optional<CaptureStream::Clock::time_point> serveClocked();
    void captureInto(std::unique_lock<std::mutex> &lock, WAVEHDR *header);
    void returnBuffer(std::unique_lock<std::mutex> &lock, WAVEHDR *header);
    void returnAll(std::unique_lock<std::mutex> &lock);
    WAVEHDR *popFront();

    std::unique_ptr<CaptureStream> stream_;
    const bool clocked_;
    const DWORD sampleRate_;
    const Notify notify_;

    // Serialises commands from threads other than the capture thread.
    std::mutex commandMutex_;

    // Guards everything below; the capture thread drops it while it reads and notifies.
    std::mutex mutex_;
    std::condition_variable threadWake_;
    std::condition_variable commandDone_;
    Command command_ = Command::none;
    bool commandFinished_ = false;
    MMRESULT commandResult_ = 0;
    WAVEHDR *head_ = nullptr;
    WAVEHDR *tail_ = nullptr;
    bool started_ = false;
    bool failed_ = false;
    bool quit_ = false;
    std::uint64_t positionFrames_ = 0;

    std::thread thread_;
    std::thread::id threadId_;
};

} // namespace winmm
