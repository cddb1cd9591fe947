// Cost of a posted message on the main thread: post and dispatch, one at a time, in batches
// through the application's pump, and from another thread through Qt's loop.

#include "platform/classlib/application.h"
#include "platform/win/kernel32/time.h"
#include "platform/win/user32/message.h"
#include "platform/win/user32/window.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <atomic>
#include <thread>

namespace {

// A private message id; the counting window's handler counts only messages with this id and
// ignores every other message that reaches it.
constexpr UINT WM_BENCH = WM_USER + 1;

// Bumped by the window's handler on the thread that dispatches; relaxed ordering is enough because
// only the count itself is ever read.
std::atomic<long> dispatched{0};

class CountingWindow
{
public:
    CountingWindow()
    {
        // The handle belongs to this object and is released by the destructor, so each benchmark's
        // window lives exactly as long as that benchmark's run.
        handle = AllocateHWnd([](TMessage &message) {
            if (message.Msg == WM_BENCH)
                dispatched.fetch_add(1, std::memory_order_relaxed);
        });
    }
    ~CountingWindow() { DeallocateHWnd(handle); }
    HWND handle;
};

void BM_PostThenPeekAndDispatch(benchmark::State &state)
{
    CountingWindow window;
    MSG message;
    for (auto _ : state) {
        PostMessageA(window.handle, WM_BENCH, 0, 0);
        // A null window and a 0..0 filter take the first message of any window of this thread, so
        // the message dispatched is whichever is queued first.
        PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
        DispatchMessageA(&message);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostThenPeekAndDispatch);

void BM_PostBatchThenProcessMessages(benchmark::State &state)
{
    CountingWindow window;
    // The batch comes from the registered arguments: 1, 100 or 1000 posts per timed iteration.
    const auto batch = state.range(0);
    for (auto _ : state) {
        for (long i = 0; i < batch; ++i)
            PostMessageA(window.handle, WM_BENCH, 0, i);
        Application->ProcessMessages();
    }
    // One item per posted message: with a batch of 1000 and 5 iterations this reports 5000 items.
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostBatchThenProcessMessages)->Arg(1)->Arg(100)->Arg(1000);

// A driver-like thread posts; the main thread's Qt loop drains and dispatches.
void BM_PostFromThreadDrainedByQtLoop(benchmark::State &state)
{
    CountingWindow window;
    const long batch = state.range(0);
    for (auto _ : state) {
        // Reset each iteration so that the wait below counts only this iteration's messages.
        dispatched = 0;
        // The poster retries a failed post after yielding, so every one of the batch's messages is
        // eventually queued.
        std::thread poster([&] {
            for (long i = 0; i < batch; ++i)
                while (!PostMessageA(window.handle, WM_BENCH, 0, i))
                    std::this_thread::yield();
        });
        // The main thread keeps running Qt's loop until the handler has counted the whole batch.
        while (dispatched.load(std::memory_order_relaxed) < batch)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        // Joined before the next iteration, because a joinable std::thread that is destroyed ends
        // the program.
        poster.join();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostFromThreadDrainedByQtLoop)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Created before any benchmark runs, since the thread benchmark drives this application's
    // event loop.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
