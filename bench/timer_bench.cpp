// How punctually the shared 25 ms timer calls its clients: one client runs for 10 s and every
// call is stamped; the counters give the deviation of each period from 25 ms (mean and 99th
// percentile, in microseconds), the mean period, and the lag of the calls behind the ideal
// grid, which would grow over the run if the periods drifted.

#include "engine/MMTimer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

constexpr auto runTime = std::chrono::seconds(10);
constexpr double periodUs = 25000.0;

void stampCall(TimerClient *, void *data)
{
    static_cast<std::vector<Clock::time_point> *>(data)->push_back(Clock::now());
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(fraction * values.size())) - 1;
    return values[std::min(index, values.size() - 1)];
}

void SharedTimerPeriod(benchmark::State &state)
{
    std::vector<Clock::time_point> calls;
    for (auto _ : state) {
        calls.clear();
        calls.reserve(1000);
        const Clock::time_point start = Clock::now();
        TimerClient *client = AddTimerClient(25, false, stampCall, &calls);
        if (client == nullptr) {
            state.SkipWithError("no system timer");
            return;
        }
        std::this_thread::sleep_for(runTime);
        RemoveTimerClient(client);

        std::vector<double> deviations;
        for (std::size_t n = 1; n < calls.size(); ++n) {
            const double period = Micros(calls[n] - calls[n - 1]).count();
            deviations.push_back(std::abs(period - periodUs));
        }
        std::vector<double> lags;
        for (std::size_t n = 0; n < calls.size(); ++n) {
            lags.push_back(Micros(calls[n] - start).count() - (n + 1) * periodUs);
        }
        double sum = 0;
        for (const double deviation : deviations) {
            sum += deviation;
        }
        state.counters["ticks"] = static_cast<double>(calls.size());
        state.counters["dev_mean_us"] = sum / deviations.size();
        state.counters["dev_p99_us"] = percentile(deviations, 0.99);
        state.counters["dev_max_us"] = *std::max_element(deviations.begin(), deviations.end());
        state.counters["period_mean_us"] =
            Micros(calls.back() - calls.front()).count() / (calls.size() - 1);
        state.counters["lag_first_us"] = lags.front();
        state.counters["lag_last_us"] = lags.back();
        state.counters["lag_p99_us"] = percentile(lags, 0.99);
    }
}

BENCHMARK(SharedTimerPeriod)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
