// The floor under the live figures: what the meter's threads cost on this machine when they
// only wake, as they must, and do nothing else. Each run takes the whole process's CPU time over
// ten wall-clock seconds:
// - loop: the refresh loop's 1 ms sleep per cycle on the main thread (about 900 cycles a second
//   where the system's timer allows);
// - capture: three threads that each wake once per 8192-byte buffer of 16-bit stereo at 48 kHz,
//   as the three test-signal devices do (23.4 wakes a second each);
// - timers: the multimedia timers of three connectors (20 ms) and the shared 25 ms timer on the
//   timer thread, with callbacks that only count; the wakes are the thread's, the ticks apart.

#include "platform/win/kernel32/thread.h"
#include "platform/win/winmm/time.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto runFor = std::chrono::seconds(10);
constexpr auto bufferPeriod = std::chrono::nanoseconds(1'000'000'000LL * 2048 / 48000);

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void report(benchmark::State &state, double cpu, double wall, double wakes)
{
    state.counters["cpu_share_percent"] = 100.0 * cpu / wall;
    state.counters["wakes_per_s"] = wakes / wall;
    state.counters["cpu_us_per_wake"] = wakes > 0 ? 1e6 * cpu / wakes : 0.0;
}

void loopSleep(benchmark::State &state)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpuBefore = processCpuSeconds();
        double cycles = 0;
        while (Clock::now() - start < runFor) {
            Sleep(1);
            ++cycles;
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        report(state, processCpuSeconds() - cpuBefore, wall, cycles);
    }
}
BENCHMARK(loopSleep)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void captureWakes(benchmark::State &state)
{
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable never;
        std::atomic<bool> stop{false};
        std::atomic<int> wakes{0};
        const double cpuBefore = processCpuSeconds();
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&] {
                std::unique_lock lock(mutex);
                for (auto due = Clock::now() + bufferPeriod; !stop; due += bufferPeriod) {
                    never.wait_until(lock, due, [&] { return stop.load(); });
                    ++wakes;
                }
            });
        std::this_thread::sleep_for(runFor);
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        never.notify_all();
        for (std::thread &thread : threads)
            thread.join();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        report(state, processCpuSeconds() - cpuBefore, wall, wakes);
    }
}
BENCHMARK(captureWakes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

std::atomic<int> timerTicks{0};

// The times the process's threads went to sleep and were woken since they started, summed.
double voluntarySwitches()
{
    double sum = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:"))
                sum += std::stod(line.substr(line.find(':') + 1));
    }
    return sum;
}

void countTick(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    ++timerTicks;
}

void timerWakes(benchmark::State &state)
{
    for (auto _ : state) {
        timerTicks = 0;
        const double switchesBefore = voluntarySwitches();
        const double cpuBefore = processCpuSeconds();
        const auto start = Clock::now();
        std::array<UINT, 4> timers{};
        // Started apart, as the connectors of the meter's three chains are.
        for (std::size_t t = 0; t < 3; ++t) {
            timers[t] = timeSetEvent(20, 0, countTick, 0, TIME_PERIODIC);
            std::this_thread::sleep_for(std::chrono::microseconds(1700));
        }
        timers[3] = timeSetEvent(25, 0, countTick, 0, TIME_PERIODIC);
        std::this_thread::sleep_for(runFor);
        for (UINT timer : timers)
            timeKillEvent(timer);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        // Timers of one period tick on one wake-up of the timer thread: the wakes are the
        // thread's, counted apart from the ticks (this thread slept only five times).
        report(state, processCpuSeconds() - cpuBefore, wall,
               voluntarySwitches() - switchesBefore - 5);
        state.counters["ticks_per_s"] = timerTicks / wall;
    }
}
BENCHMARK(timerWakes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
