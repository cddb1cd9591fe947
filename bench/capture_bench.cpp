// Cost of the capture path: the meter's three inputs (2 buffers of 8192 bytes each, 16-bit
// stereo at 48000 Hz) recording from the test-signal driver, every filled buffer handed back
// through the callback and queued again at once; and the same from three ALSA devices named by
// TARVOLIN_CAPTURE_BENCH_DEVICES (three names, comma-separated, e.g. the monitors of
// scripts/audio-session's sinks through tests/platform/win/winmm/asoundrc).

#include "platform/win/winmm/drivers/testsignal/programme.h"
#include "platform/win/winmm/wavein.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr DWORD rate = 48000;
constexpr DWORD bufferBytes = 8192;
constexpr int buffersPerDevice = 2;

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int deviceNamed(const std::string &name)
{
    UINT count = waveInGetNumDevs();
    for (UINT id = 0; id < count; ++id) {
        WAVEINCAPSA caps{};
        if (waveInGetDevCapsA(id, &caps, sizeof caps) == MMSYSERR_NOERROR && name == caps.szPname) {
            return static_cast<int>(id);
        }
    }
    return -1;
}

struct Device
{
    HWAVEIN hwi = nullptr;
    std::array<WAVEHDR, buffersPerDevice> headers{};
    std::array<std::array<char, bufferBytes>, buffersPerDevice> data{};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<bool> requeue{true};
};

// Counts the buffer and queues it again, as the meter's chain does once it has delivered it.
void requeue(HWAVEIN hwi, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR)
{
    if (message != WIM_DATA) {
        return;
    }
    auto *device = reinterpret_cast<Device *>(instance);
    auto *header = reinterpret_cast<WAVEHDR *>(param1);
    device->bytes += header->dwBytesRecorded;
    if (device->requeue) {
        waveInAddBuffer(hwi, header, sizeof(WAVEHDR));
    }
}

long voluntarySwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

// CPU time the whole process spends per second of recorded audio (all three devices together)
// while they run: over ten seconds of recording, after half a second to settle, without the
// one-time cost of starting and stopping them; and how often its threads went to sleep.
void recordThreeDevices(benchmark::State &state, const std::array<std::string, 3> &names)
{
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
    auto bytesSoFar = [](const std::array<Device, 3> &devices) {
        std::uint64_t bytes = 0;
        for (const Device &device : devices) {
            bytes += device.bytes;
        }
        return bytes;
    };
    for (auto _ : state) {
        std::array<Device, 3> devices;
        for (std::size_t d = 0; d < devices.size(); ++d) {
            Device &device = devices[d];
            int id = deviceNamed(names[d]);
            if (id < 0 || waveInOpen(&device.hwi, static_cast<UINT>(id), &format,
                                     reinterpret_cast<DWORD_PTR>(&requeue),
                                     reinterpret_cast<DWORD_PTR>(&device),
                                     CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
                state.SkipWithError(("device " + names[d] + " does not open").c_str());
                return;
            }
            for (int b = 0; b < buffersPerDevice; ++b) {
                WAVEHDR &header = device.headers[static_cast<std::size_t>(b)];
                header.lpData = device.data[static_cast<std::size_t>(b)].data();
                header.dwBufferLength = bufferBytes;
                waveInPrepareHeader(device.hwi, &header, sizeof header);
                waveInAddBuffer(device.hwi, &header, sizeof header);
            }
        }
        for (Device &device : devices) {
            waveInStart(device.hwi);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::uint64_t bytesBefore = bytesSoFar(devices);
        const double cpuBefore = processCpuSeconds();
        const long switchesBefore = voluntarySwitches();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double cpuSeconds = processCpuSeconds() - cpuBefore;
        // The main thread sleeps once in between.
        const long sleeps = voluntarySwitches() - switchesBefore - 1;
        const std::uint64_t bytes = bytesSoFar(devices) - bytesBefore;
        for (Device &device : devices) {
            device.requeue = false;
            waveInReset(device.hwi);
        }
        for (Device &device : devices) {
            for (WAVEHDR &header : device.headers) {
                waveInUnprepareHeader(device.hwi, &header, sizeof header);
            }
            waveInClose(device.hwi);
        }
        // One second of audio is one second of all three devices.
        double audioSeconds = static_cast<double>(bytes) / (3.0 * rate * 4);
        state.counters["cpu_ms_per_audio_s"] = 1000.0 * cpuSeconds / audioSeconds;
        state.counters["cpu_share_percent"] = 100.0 * cpuSeconds / audioSeconds;
        state.counters["sleeps_per_audio_s"] = static_cast<double>(sleeps) / audioSeconds;
    }
}

void threeTestSignalDevices(benchmark::State &state)
{
    recordThreeDevices(state, {"Test Signal L/R", "Test Signal C/LFE", "Test Signal LS/RS"});
}
BENCHMARK(threeTestSignalDevices)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void threeAlsaDevices(benchmark::State &state)
{
    const char *named = std::getenv("TARVOLIN_CAPTURE_BENCH_DEVICES");
    std::array<std::string, 3> names;
    std::stringstream list(named ? named : "");
    for (std::string &name : names) {
        std::getline(list, name, ',');
    }
    if (names[2].empty()) {
        state.SkipWithError("TARVOLIN_CAPTURE_BENCH_DEVICES names no three devices");
        for (auto _ : state) {
        }
        return;
    }
    recordThreeDevices(state, names);
}
BENCHMARK(threeAlsaDevices)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor under the figure above: one thread that only wakes on the beat of one buffer
// (2048 frames at 48000 Hz), as the capture clock does for the three devices, over ten seconds.
void oneWakePerBuffer(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::nanoseconds(1'000'000'000LL * (bufferBytes / 4) / rate);
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        const double cpuBefore = processCpuSeconds();
        const auto start = Clock::now();
        std::thread sleeper([&] {
            for (auto due = start + period; !stop; due += period) {
                std::this_thread::sleep_until(due);
            }
        });
        std::this_thread::sleep_for(std::chrono::seconds(10));
        stop = true;
        sleeper.join();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["cpu_share_percent"] = 100.0 * (processCpuSeconds() - cpuBefore) / wall;
    }
}
BENCHMARK(oneWakePerBuffer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rendering one 8192-byte buffer of the built-in programme, the bulk of the driver's work.
void renderOneBuffer(benchmark::State &state)
{
    std::array<std::int16_t, bufferBytes / 2> out{};
    std::uint64_t frame = 0;
    for (auto _ : state) {
        winmm::testsignal::renderProgramme(0, frame, rate, out.data(), bufferBytes / 4);
        frame += bufferBytes / 4;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bufferBytes);
}
BENCHMARK(renderOneBuffer)->Unit(benchmark::kMicrosecond);

} // namespace
