// The floor under the live figures: what the meter's threads cost on this machine when they
// only wake, as they must, and do nothing else. Each run takes the whole process's CPU time over
// ten wall-clock seconds:
// - loop: the refresh loop's 1 ms sleep per cycle on the main thread (about 900 cycles a second
//   where the system's timer allows);
// - capture: three threads that each wake once per 8192-byte buffer of 16-bit stereo at 48 kHz,
//   as the three test-signal devices do (23.4 wakes a second each);
// - timers: the multimedia timers of three connectors (20 ms) and the shared 25 ms timer on the
//   timer thread, with callbacks that only count; the wakes are the thread's, the ticks apart;
// - frames: one wake a frame (60 a second) of a thread on another CPU, as each frame that the
//   windows send wakes the X server there. On a virtual machine such a wake may cost the sender
//   far more than one on its own CPU; its cost per wake tells how much the host adds to every
//   frame at the time of a run. Run also with the reader on the sender's own CPU, as a
//   control.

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

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto runFor = std::chrono::seconds(10);
constexpr auto bufferPeriod = std::chrono::nanoseconds(1'000'000'000LL * 2048 / 48000);

double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double processCpuSeconds()
{
    return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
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

// Pins the calling thread to one CPU; false when it cannot be.
bool pinTo(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

void frameWakes(benchmark::State &state)
{
    const int sender = sched_getcpu();
    const bool otherCpu = state.range(0) != 0;
    if (sender < 0 || (otherCpu && sysconf(_SC_NPROCESSORS_ONLN) < 2)) {
        state.SkipWithError("frame wakes to another CPU need two CPUs");
        return;
    }
    // The neighbour below, as the live recipe places the X server beside the meter.
    const int receiver = !otherCpu ? sender : sender > 0 ? sender - 1 : sender + 1;
    cpu_set_t before;
    pthread_getaffinity_np(pthread_self(), sizeof before, &before);
    if (!pinTo(sender)) {
        state.SkipWithError("cannot pin the sending thread");
        return;
    }
    constexpr auto frame = std::chrono::nanoseconds(1'000'000'000 / 60);
    for (auto _ : state) {
        int ends[2];
        if (pipe(ends) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        std::thread reader([&] {
            pinTo(receiver);
            char byte;
            while (read(ends[0], &byte, 1) == 1) {
            }
        });
        // The sender's own time: the reader's is the X server's in the live run.
        const double cpuBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto start = Clock::now();
        double wakes = 0;
        for (auto due = start + frame; Clock::now() - start < runFor; due += frame) {
            std::this_thread::sleep_until(due);
            if (write(ends[1], "f", 1) == 1)
                ++wakes;
        }
        const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuBefore;
        close(ends[1]);
        reader.join();
        close(ends[0]);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        report(state, cpu, wall, wakes);
        state.counters["receiver_cpu"] = receiver;
    }
    pthread_setaffinity_np(pthread_self(), sizeof before, &before);
}
BENCHMARK(frameWakes)
    ->ArgName("other_cpu")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
