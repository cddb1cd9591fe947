/*
 * Tests the thread wrapper and the critical section. Each thread test drives a TWorker, whose
 * Execute records the thread it ran on, sets ran and then calls an optional body, so the checks
 * can see whether the work ran, where it ran and what it returned. Synchronize and OnTerminate
 * hand work to the main thread. The main thread serves that work while it waits in WaitFor or when
 * the test calls CheckSynchronize. One test forks a child to check that a worker stuck in
 * Synchronize does not keep the program from exiting.
 */
#include "platform/classlib/syncobjs.h"
#include "platform/classlib/threads.h"
#include "platform/win/kernel32/handle.h"
#include "platform/win/kernel32/sync.h"
#include "platform/win/kernel32/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// A test thread whose work is supplied through body; it makes the protected Synchronize and
// ReturnValue reachable so the test lambdas can call and set them.
class TWorker : public TThread
{
public:
    std::function<void(TWorker &)> body;
    // ran is atomic because the main thread polls it while the worker may be writing it; ranOn is
    // read only after WaitFor has returned.
    std::atomic<bool> ran{false};
    DWORD ranOn = 0;

    using TThread::Synchronize;
    // A reference to ReturnValue, which WaitFor hands back; the first test sets 7 and expects
    // WaitFor to answer 7.
    int &Result() { return ReturnValue; }

protected:
    void Execute() override
    {
        // Both marks are set before body runs, so they are set even when body throws.
        ranOn = GetCurrentThreadId();
        ran = true;
        if (body)
            body(*this);
    }
};

TEST(Thread, StartsSuspendedAndRunsAfterStart)
{
    auto *worker = new TWorker;
    worker->body = [](TWorker &self) { self.Result() = 7; };
    // The 20 ms pause would let a thread that had started on construction run, so ran still being
    // false shows the worker waits for Start.
    Sleep(20);
    EXPECT_FALSE(worker->ran);
    EXPECT_TRUE(worker->Suspended());
    worker->Start();
    EXPECT_EQ(worker->WaitFor(), 7u);
    EXPECT_TRUE(worker->Finished());
    EXPECT_NE(worker->ranOn, GetCurrentThreadId());
    EXPECT_EQ(worker->ranOn, worker->ThreadID());
    worker->Free();
}

TEST(Thread, TerminateEndsALoopingExecuteAndFreeWaits)
{
    auto *worker = new TWorker;
    std::atomic<int> rounds{0};
    // The loop counts rounds until Terminated is set; the test waits for the first round, so Free
    // meets a loop that is already running.
    worker->body = [&](TWorker &self) {
        while (!self.Terminated()) {
            ++rounds;
            Sleep(1);
        }
    };
    worker->Start();
    while (rounds == 0)
        Sleep(1);
    worker->Free(); // terminates and waits before the object goes
    // If Free had returned before the thread ended, rounds would still grow during the 20 ms that
    // follow.
    const int after = rounds;
    Sleep(20);
    EXPECT_EQ(rounds, after) << "the loop still ran after Free";
}

TEST(Thread, NeverStartedThreadIsFreedWithoutRunningExecute)
{
    // The flag is shared and held by the lambda, so a body that ran after the worker was freed
    // would still write to live memory instead of a freed object.
    auto executed = std::make_shared<std::atomic<bool>>(false);
    auto *worker = new TWorker;
    worker->body = [executed](TWorker &) { *executed = true; };
    worker->Free();
    Sleep(20); // a thread that Free had let run would have run by now
    EXPECT_FALSE(*executed);
}

TEST(Thread, FreeOnTerminateFreesItselfAndOnTerminateRunsOnTheMainThread)
{
    // A manual-reset event that starts unset; the destructor below sets it, so the pumping loop
    // ends only once the worker has freed itself.
    HANDLE freed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    struct TSelfFreeing : TWorker
    {
        HANDLE signal;
        ~TSelfFreeing() override { SetEvent(signal); }
    };
    auto *worker = new TSelfFreeing;
    worker->signal = freed;
    worker->SetFreeOnTerminate(true);
    DWORD terminatedOn = 0;
    worker->OnTerminate = [&](TObject *) { terminatedOn = GetCurrentThreadId(); };
    worker->Start();
    // OnTerminate waits for the main thread, which serves it while pumping.
    while (WaitForSingleObject(freed, 1) == WAIT_TIMEOUT)
        CheckSynchronize();
    EXPECT_EQ(terminatedOn, GetCurrentThreadId());
    CloseHandle(freed);
}

TEST(Thread, SynchronizeRunsOnTheMainThreadWhileItWaitsAndCarriesExceptions)
{
    auto *worker = new TWorker;
    DWORD syncedOn = 0;
    bool caught = false;
    worker->body = [&](TWorker &self) {
        self.Synchronize([&] { syncedOn = GetCurrentThreadId(); });
        try {
            // The exception thrown by the synchronized call is raised again inside the worker,
            // where the catch sets caught.
            self.Synchronize([] { throw EThread("from the main thread"); });
        } catch (const EThread &) {
            caught = true;
        }
    };
    worker->Start();
    worker->WaitFor();
    // The test itself runs on the main thread, so MainThreadID is the thread that must have run
    // the synchronized call.
    EXPECT_EQ(syncedOn, MainThreadID());
    EXPECT_TRUE(caught);
    worker->Free();
}

// A worker left waiting in Synchronize when the program ends does not hold the exit up.
TEST(Thread, ProgramEndsWhileAWorkerWaitsInSynchronize)
{
    // Forked so that a hanging exit stalls only the child; the parent polls 1000 times at 10 ms,
    // which is about 10 s, and then kills the child.
    const pid_t child = ::fork();
    if (child == 0) {
        static std::atomic<bool> waiting{false};
        auto *worker = new TWorker; // still running at the exit
        worker->body = [](TWorker &self) {
            waiting = true;
            self.Synchronize([] {});
        };
        worker->Start();
        while (!waiting) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The extra 50 ms lets the worker get from setting waiting into Synchronize before the
        // exit begins.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::exit(0);
    }
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 1000 && ended == 0; ++i) {
        ended = ::waitpid(child, &status, WNOHANG);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the program did not end within 10 s";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(Thread, PriorityMapsToWindowsLevels)
{
    auto *worker = new TWorker;
    // Priority can be set before Start; tpHigher maps to THREAD_PRIORITY_ABOVE_NORMAL and tpIdle
    // maps to THREAD_PRIORITY_IDLE, and Priority reads back the class level.
    worker->SetPriority(TThreadPriority::tpHigher);
    EXPECT_EQ(GetThreadPriority(worker->Handle()), THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_EQ(worker->Priority(), TThreadPriority::tpHigher);
    worker->SetPriority(TThreadPriority::tpIdle);
    EXPECT_EQ(GetThreadPriority(worker->Handle()), THREAD_PRIORITY_IDLE);
    worker->Free();
}

TEST(Thread, ExceptionInExecuteIsKeptAsFatalException)
{
    auto *worker = new TWorker;
    // The exception does not escape the thread; WaitFor returns normally and FatalException keeps
    // it so it can be rethrown.
    worker->body = [](TWorker &) { throw EThread("broken"); };
    worker->Start();
    worker->WaitFor();
    ASSERT_TRUE(worker->FatalException());
    EXPECT_THROW(std::rethrow_exception(worker->FatalException()), EThread);
    worker->Free();
}

TEST(CriticalSectionObject, GuardsAcrossThreads)
{
    TCriticalSection lock;
    lock.Enter();
    // TryEnter succeeds again on the owning thread, so the lock is now held twice and needs two
    // Leaves; while one entry remains, another thread's TryEnter fails.
    EXPECT_TRUE(lock.TryEnter());
    lock.Leave();
    bool otherEntered = true;
    std::thread([&] { otherEntered = lock.TryEnter(); }).join();
    EXPECT_FALSE(otherEntered);
    lock.Leave();
}

} // namespace
