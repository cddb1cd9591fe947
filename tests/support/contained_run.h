#pragma once

// Runs one case of a test in a child process under a time and memory limit, so that a crash, a
// hang or a runaway allocation of the code it drives fails that case instead of ending the whole
// test run. The child returns a short text (what the code answered) that the test compares.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

struct ContainedLimits
{
    // Far beyond what any case takes, even under the sanitizers on a loaded machine: only a
    // hang reaches it.
    std::chrono::milliseconds time{60000};
    // Memory the child may take beyond what it shares with the test at the fork: its resident
    // size is watched, and outside the address sanitizer its address space is capped too.
    std::size_t residentBytes = std::size_t{512} << 20;
    std::size_t addressSpaceBytes = std::size_t{2} << 30;
};

struct ContainedOutcome
{
    enum class Ending
    {
        returned,
        crashed,
        timedOut,
        tooMuchMemory
    };
    Ending ending = Ending::crashed;
    std::string result;
    int status = 0;

    bool returned() const { return ending == Ending::returned; }

    // For failure messages.
    std::string describe() const
    {
        switch (ending) {
        case Ending::returned:
            return "returned \"" + result + "\"";
        case Ending::timedOut:
            return "timed out (a hang)";
        case Ending::tooMuchMemory:
            return "took more memory than allowed";
        case Ending::crashed:
            break;
        }
        if (WIFSIGNALED(status))
            return std::string("crashed with signal ") + ::strsignal(WTERMSIG(status));
        return "exited with status " + std::to_string(WEXITSTATUS(status)) + " without an answer";
    }
};

namespace contained_detail {

inline std::size_t residentBytesOf(pid_t pid)
{
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::size_t total = 0, resident = 0;
    statm >> total >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

inline std::size_t addressSpaceOfSelf()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t total = 0;
    statm >> total;
    return total * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif
#else
constexpr bool addressSanitizer = false;
#endif

[[noreturn]] inline void runChild(int out, const std::function<std::string()> &body,
                                  const ContainedLimits &limits)
{
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const auto seconds = static_cast<rlim_t>(
        std::chrono::duration_cast<std::chrono::seconds>(limits.time).count() + 2);
    const rlimit cpu{seconds, seconds};
    ::setrlimit(RLIMIT_CPU, &cpu);
    if (!addressSanitizer) {
        const rlim_t space = addressSpaceOfSelf() + limits.addressSpaceBytes;
        const rlimit addressSpace{space, space};
        ::setrlimit(RLIMIT_AS, &addressSpace);
    }
    std::string result;
    try {
        result = body();
    } catch (const std::exception &error) {
        result = std::string("uncaught exception: ") + error.what();
    } catch (...) {
        result = "uncaught exception";
    }
    std::size_t at = 0;
    while (at < result.size()) {
        const ssize_t put = ::write(out, result.data() + at, result.size() - at);
        if (put <= 0)
            break;
        at += static_cast<std::size_t>(put);
    }
    ::_exit(0);
}

} // namespace contained_detail

// Runs body in a forked child and says how it ended.
inline ContainedOutcome RunContained(const std::function<std::string()> &body,
                                     const ContainedLimits &limits = {})
{
    using namespace contained_detail;
    if (addressSanitizer) {
        static bool told = false;
        if (!told) {
            std::printf("[ contained ] the address space is not capped under AddressSanitizer "
                        "(its shadow memory needs it); the resident size is watched instead\n");
            told = true;
        }
    }
    std::fflush(nullptr);
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return {};
    const std::size_t sharedResident = residentBytesOf(::getpid());
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        runChild(pipeEnds[1], body, limits);
    }
    ::close(pipeEnds[1]);
    ContainedOutcome outcome;
    if (child < 0) {
        ::close(pipeEnds[0]);
        return outcome;
    }
    ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + limits.time;
    bool killed = false;
    for (;;) {
        char chunk[4096];
        ssize_t got;
        while ((got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0)
            outcome.result.append(chunk, static_cast<std::size_t>(got));
        if (::waitpid(child, &outcome.status, WNOHANG) == child)
            break;
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            outcome.ending = ContainedOutcome::Ending::timedOut;
            ::kill(child, SIGKILL);
            killed = true;
        } else if (!killed && residentBytesOf(child) > sharedResident + limits.residentBytes) {
            outcome.ending = ContainedOutcome::Ending::tooMuchMemory;
            ::kill(child, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0)
        outcome.result.append(chunk, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    if (!killed)
        outcome.ending = WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0
                             ? ContainedOutcome::Ending::returned
                             : ContainedOutcome::Ending::crashed;
    return outcome;
}
