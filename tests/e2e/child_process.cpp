/*
 * Starts and watches the programs the end-to-end tests run. spawn merges the environment changes
 * into this process's environment, reads standard input from /dev/null and sends output and errors
 * to the descriptors it is given. ChildProcess points both at one truncated log file. running()
 * collects the wait status once and keeps it, and the destructor kills and reaps a child that
 * still runs. runCommand instead reads two pipes until both close, kills the child once its time
 * is up, and then reaps it.
 */
#include "tests/e2e/child_process.h"

#include "tests/e2e/polling.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Variables without '=' are dropped. The map keeps one value per name and gives the lines in name
// order. An empty value removes a variable: {"HOME": ""} removes HOME, and {"DISPLAY": ":100"}
// sets or replaces DISPLAY.
std::vector<std::string> environmentWith(const Environment &Changes)
{
    Environment merged;
    for (char **entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string_view::npos)
            merged[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
    }
    for (const auto &[name, value] : Changes) {
        if (value.empty())
            merged.erase(name);
        else
            merged[name] = value;
    }
    std::vector<std::string> lines;
    for (const auto &[name, value] : merged)
        lines.push_back(name + '=' + value);
    return lines;
}

// The pointers point into the strings' buffers, so Texts must outlive them and must not grow. The
// final null ends the list, as argv and envp need.
std::vector<char *> pointersTo(std::vector<std::string> &Texts)
{
    std::vector<char *> pointers;
    for (std::string &text : Texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts the program with its standard output and error on the given descriptors.
int spawn(const std::vector<std::string> &Arguments, const Environment &Changes, int Output,
          int Errors)
{
    // A copy, because pointersTo needs writable strings.
    std::vector<std::string> arguments = Arguments;
    std::vector<std::string> environment = environmentWith(Changes);
    std::vector<char *> argv = pointersTo(arguments);
    std::vector<char *> envp = pointersTo(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, Output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, Errors, STDERR_FILENO);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp reports failure through its return value, not through errno.
    return error == 0 ? pid : -1;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string> &Arguments, const Environment &Changes,
                           const std::filesystem::path &LogFile)
    : logFile_(LogFile)
{
    // O_CLOEXEC keeps the log out of other children; the dup2 actions give this child its own
    // copies on 1 and 2, so the parent's descriptor can be closed at once. If the open fails, pid_
    // stays -1 and started() is false.
    const int log = ::open(LogFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0)
        return;
    pid_ = spawn(Arguments, Changes, log, log);
    ::close(log);
}

ChildProcess::~ChildProcess()
{
    if (running()) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool ChildProcess::running()
{
    // Once status_ is set, the child has already been reaped, and its pid must not be waited for
    // again.
    if (pid_ <= 0 || status_)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds Time)
{
    // Polls every 20 ms. status_ stays empty when the child outlives Time.
    waitUntil([this] { return !running(); }, Time, std::chrono::milliseconds(20));
    return status_;
}

void ChildProcess::signal(int Signal)
{
    if (running())
        ::kill(pid_, Signal);
}

std::string ChildProcess::log() const
{
    std::ifstream in(logFile_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool CommandResult::succeeded() const
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

CommandResult runCommand(const std::vector<std::string> &Arguments, const Environment &Changes,
                         std::chrono::milliseconds Time)
{
    CommandResult result;
    int output[2];
    int errors[2];
    // The parent closes its write ends after the spawn; otherwise the reads would never see end of
    // file when the child exits.
    if (::pipe2(output, O_CLOEXEC) != 0)
        return result;
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        return result;
    }
    const int pid = spawn(Arguments, Changes, output[1], errors[1]);
    ::close(output[1]);
    ::close(errors[1]);
    if (pid < 0) {
        ::close(output[0]);
        ::close(errors[0]);
        result.errors = Arguments.front() + " could not be started";
        return result;
    }
    // After the deadline the child is killed only once, and the loop goes on until both pipes
    // reach end of file.
    const auto end = Clock::now() + Time;
    bool killed = false;
    pollfd ends[2] = {{output[0], POLLIN, 0}, {errors[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (!killed && Clock::now() > end) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        // The 100 ms poll timeout keeps the deadline checked while the child is silent. Entries
        // whose fd is -1 are skipped by poll.
        if (::poll(ends, 2, 100) < 0 && errno != EINTR)
            break;
        for (pollfd &end : ends) {
            if (end.fd < 0 || !(end.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char chunk[4096];
            const ssize_t got = ::read(end.fd, chunk, sizeof chunk);
            // The address of the entry picks the string: the first entry is output, the second
            // errors.
            if (got > 0) {
                (&end == &ends[0] ? result.output : result.errors)
                    .append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(end.fd);
                end.fd = -1;
                --open;
            }
        }
    }
    for (pollfd &end : ends)
        if (end.fd >= 0)
            ::close(end.fd);
    ::waitpid(pid, &result.status, 0);
    return result;
}

std::optional<std::filesystem::path> findProgram(const std::string &Name)
{
    const char *path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / Name;
        // Returns the first executable match in PATH order; "/usr/bin:/bin" is searched when PATH
        // is unset.
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::string describeStatus(int Status)
{
    // For example, exit code 3 reads "exit status 3", and a kill reads "signal " followed by
    // strsignal's text.
    if (WIFEXITED(Status))
        return "exit status " + std::to_string(WEXITSTATUS(Status));
    if (WIFSIGNALED(Status))
        return std::string("signal ") + ::strsignal(WTERMSIG(Status));
    return "wait status " + std::to_string(Status);
}

} // namespace e2e
