#pragma once

// Programs the end-to-end tests start: the meter, Brundle, the virtual display, the audio
// session and the tools that look at them. Every child is ended by its own process id when its
// object goes, so a failing test leaves nothing running.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// The environment of this process with the given variables set (an empty value removes one).
using Environment = std::map<std::string, std::string>;

// A program running beside the test; its output goes to a log file.
class ChildProcess
{
public:
    ChildProcess(const std::vector<std::string> &Arguments, const Environment &Changes,
                 const std::filesystem::path &LogFile);
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    // A child still running is killed.
    ~ChildProcess();

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }
    bool running();
    // Waits for the child to end; the wait status, or nothing when it still runs at the end.
    std::optional<int> waitForExit(std::chrono::milliseconds Time);
    // Sends a signal to the child alone.
    void signal(int Signal);
    const std::filesystem::path &logFile() const { return logFile_; }
    std::string log() const;

private:
    int pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path logFile_;
};

// What a finished command printed and how it ended.
struct CommandResult
{
    int status = -1;
    std::string output;
    std::string errors;

    bool succeeded() const;
};

// Runs a command to its end (killed after Time) and collects what it printed.
CommandResult runCommand(const std::vector<std::string> &Arguments, const Environment &Changes = {},
                         std::chrono::milliseconds Time = std::chrono::seconds(60));

// The folder of a program on the search path, or nothing.
std::optional<std::filesystem::path> findProgram(const std::string &Name);

// How a wait status reads in a failure message ("exit status 0", "signal Segmentation fault").
std::string describeStatus(int Status);

} // namespace e2e
