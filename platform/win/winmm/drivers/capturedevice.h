#pragma once

// The contract between the wave-in API and the host backends that capture sound. Every backend
// records 16-bit little-endian stereo frames, the layout of a Windows PCM buffer, so a driver
// writes straight into the caller's buffers.

#include "platform/win/windef.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace winmm {

// Bytes of one captured frame: two 16-bit samples.
constexpr DWORD captureFrameBytes = 4;

// What a device reports for WAVEINCAPSA.
struct CaptureCapabilities
{
    DWORD formats = 0;
    WORD channels = 0;
};

// One opened capture stream. A single capture thread calls start, stop and read; wake may be
// called from any thread.
class CaptureStream
{
public:
    using Clock = std::chrono::steady_clock;

    virtual ~CaptureStream() = default;

    // A stream that only the clock paces, with no device behind it, answers true. Such streams
    // share one capture thread: their reads never wait, and readyAt says when to read.
    virtual bool clocked() const { return false; }

    // For a clocked stream: the moment from which a read returns the next `frames` frames whole;
    // never before the last of them is due.
    virtual Clock::time_point readyAt(DWORD /*frames*/) const { return Clock::time_point::max(); }

    // Starts capturing with periods of about periodFrames frames.
    virtual MMRESULT start(DWORD periodFrames) = 0;

    // Stops capturing and drops what the device still holds.
    virtual void stop() = 0;

    // Waits until frames are due, wake() is called, or the device fails; then copies at most
    // maxFrames frames to frames and says how many. A device that failed or went away answers
    // MMSYSERR_NODRIVER; a wake-up answers success with what was due, possibly nothing.
    virtual MMRESULT read(std::int16_t *frames, DWORD maxFrames, DWORD &framesRead) = 0;

    // Makes the running or the next read return soon.
    virtual void wake() = 0;
};

// One capture device as the wave-in API numbers it.
class CaptureDevice
{
public:
    virtual ~CaptureDevice() = default;

    // The product name, at most 31 characters.
    virtual std::string name() const = 0;

    virtual UINT driverVersion() const = 0;

    // The formats the device accepts; MMSYSERR_NODRIVER when it cannot be reached now.
    virtual MMRESULT capabilities(CaptureCapabilities &caps) = 0;

    // Opens a stream at sampleRate; with stream null only checks that it would open.
    virtual MMRESULT open(DWORD sampleRate, std::unique_ptr<CaptureStream> *stream) = 0;
};

} // namespace winmm
