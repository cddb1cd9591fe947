/*
 * Helpers shared by the wave-in tests: a checking macro that prints result names, a builder for
 * consistent PCM formats, and a lookup of a device by its capability name. Recording opens a
 * device with CALLBACK_FUNCTION, aims the callback at a CallbackLog it holds through a shared
 * pointer, then prepares and queues every buffer. The test calls waveInStart and waits on that
 * log. The destructor resets, unprepares and closes, and channel and peak read the recorded
 * samples back.
 */
#pragma once

// Recording through the wave-in API in tests: open a device with CALLBACK_FUNCTION, queue
// buffers, and read the channels back.

#include "platform/win/winmm/wavein.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace winmmtest {

using namespace std::chrono_literals;

// Each argument is evaluated exactly once into a local, so a call passed as an argument runs once,
// and a mismatch reports both codes by name as well as by number.
#define EXPECT_MMRESULT(got, expected)                                                             \
    do {                                                                                           \
        MMRESULT got_ = (got);                                                                     \
        MMRESULT expected_ = (expected);                                                           \
        EXPECT_EQ(got_, expected_) << "got " << multimediaErrorName(got_) << ", expected "         \
                                   << multimediaErrorName(expected_);                              \
    } while (0)

inline WAVEFORMATEX pcmFormat(DWORD rate, WORD channels = 2, WORD bits = 16)
{
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits;
    // For 44100 Hz stereo at 16 bits, nBlockAlign is 2 * 16 / 8 = 4 and nAvgBytesPerSec is 176400;
    // the open test relies on these two fields agreeing.
    format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    return format;
}

// The number of the device with this name, or -1.
inline int deviceNamed(const std::string &name)
{
    UINT count = waveInGetNumDevs();
    for (UINT id = 0; id < count; ++id) {
        WAVEINCAPSA caps{};
        // The first device whose name matches wins, and a device whose capabilities cannot be read
        // is skipped rather than failing the lookup.
        if (waveInGetDevCapsA(id, &caps, sizeof caps) == MMSYSERR_NOERROR && name == caps.szPname) {
            return static_cast<int>(id);
        }
    }
    return -1;
}

// Counts the notifications of CALLBACK_FUNCTION; the data ones arrive on the capture thread.
struct CallbackLog
{
    std::mutex mutex;
    std::condition_variable changed;
    int opens = 0;
    int closes = 0;
    std::vector<WAVEHDR *> data;
    // When and on which thread each data notification came.
    std::vector<std::chrono::steady_clock::time_point> dataTimes;
    std::set<std::thread::id> dataThreads;

    // The instance value is the CallbackLog pointer given at open. The lock is held while the
    // vectors are touched because WIM_DATA arrives on the capture thread while the test thread
    // reads.
    static void record(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR)
    {
        auto *log = reinterpret_cast<CallbackLog *>(instance);
        std::lock_guard lock(log->mutex);
        if (message == WIM_OPEN) {
            ++log->opens;
        } else if (message == WIM_CLOSE) {
            ++log->closes;
        } else if (message == WIM_DATA) {
            log->data.push_back(reinterpret_cast<WAVEHDR *>(param1));
            log->dataTimes.push_back(std::chrono::steady_clock::now());
            log->dataThreads.insert(std::this_thread::get_id());
        }
        log->changed.notify_all();
    }

    bool waitForData(std::size_t count, std::chrono::milliseconds patience = 5s)
    {
        std::unique_lock lock(mutex);
        // The count is a total over the log's lifetime rather than new arrivals since the last
        // wait; the result is false if the patience runs out first.
        return changed.wait_for(lock, patience, [&] { return data.size() >= count; });
    }
};

// One open device with its buffers, recording through CALLBACK_FUNCTION.
struct Recording
{
    // Each buffer gets bufferBytes / 2 sixteen-bit samples, which is exactly bufferBytes bytes.
    // The headers and samples vectors are sized here and never resized, so the pointers handed to
    // the driver stay valid until the destructor.
    Recording(UINT device, DWORD rate, std::size_t buffers, DWORD bufferBytes)
        : format(pcmFormat(rate)), headers(buffers),
          samples(buffers, std::vector<std::int16_t>(bufferBytes / 2))
    {
        opened =
            waveInOpen(&hwi, device, &format, reinterpret_cast<DWORD_PTR>(&CallbackLog::record),
                       reinterpret_cast<DWORD_PTR>(log.get()), CALLBACK_FUNCTION);
        // When the open fails, no header is prepared and the destructor does nothing; the caller
        // checks opened.
        if (opened != MMSYSERR_NOERROR) {
            return;
        }
        for (std::size_t i = 0; i < buffers; ++i) {
            headers[i].lpData = reinterpret_cast<LPSTR>(samples[i].data());
            headers[i].dwBufferLength = bufferBytes;
            EXPECT_MMRESULT(waveInPrepareHeader(hwi, &headers[i], sizeof(WAVEHDR)),
                            MMSYSERR_NOERROR);
            EXPECT_MMRESULT(waveInAddBuffer(hwi, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
    }

    ~Recording()
    {
        if (opened != MMSYSERR_NOERROR) {
            return;
        }
        // The reset hands back every queued buffer first, because the device refuses to unprepare
        // a queued header or close while it still holds buffers.
        EXPECT_MMRESULT(waveInReset(hwi), MMSYSERR_NOERROR);
        for (WAVEHDR &header : headers) {
            EXPECT_MMRESULT(waveInUnprepareHeader(hwi, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
        EXPECT_MMRESULT(waveInClose(hwi), MMSYSERR_NOERROR);
    }

    // The samples of one channel (0 left, 1 right) of all filled buffers, in order.
    std::vector<double> channel(int side) const
    {
        std::vector<double> out;
        for (std::size_t i = 0; i < headers.size(); ++i) {
            // This assumes interleaved 16-bit stereo: 4 bytes per frame, so an 8192-byte buffer
            // holds 2048 frames. The index 2f + side selects one channel. A buffer with nothing
            // recorded adds no samples.
            for (DWORD f = 0; f < headers[i].dwBytesRecorded / 4; ++f) {
                out.push_back(samples[i][2 * f + side]);
            }
        }
        return out;
    }

    WAVEFORMATEX format;
    HWAVEIN hwi = nullptr;
    MMRESULT opened;
    // This is shared so a test can keep the log after the Recording is destroyed and still see the
    // close notification.
    std::shared_ptr<CallbackLog> log = std::make_shared<CallbackLog>();
    std::vector<WAVEHDR> headers;
    std::vector<std::vector<std::int16_t>> samples;
};

inline double peak(const std::vector<double> &v)
{
    // An empty vector gives 0.
    double p = 0;
    for (double x : v) {
        p = std::max(p, std::abs(x));
    }
    return p;
}

} // namespace winmmtest
