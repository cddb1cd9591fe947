/*
 * Runs scripts/audio-session to start and stop a private sound session in a folder, and queries
 * that session with pw-cli. The constructor records either success in running_ or a reason in
 * unavailable_, and stop runs the script's stop once. The stream counts scan pw-cli's text output,
 * and holdSessionManager signals the session manager found through the pids file the script
 * writes.
 */
#include "tests/e2e/audio_session.h"

#include <csignal>
#include <fstream>
#include <sstream>

namespace e2e {

namespace {

using namespace std::chrono_literals;

std::filesystem::path sessionScript()
{
    return repositoryRoot() / "scripts" / "audio-session";
}

} // namespace

std::filesystem::path repositoryRoot()
{
    // With __FILE__ as .../tests/e2e/audio_session.cpp, three parent_path calls drop the file
    // name, e2e and tests, which leaves the repository folder.
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

AudioSession::AudioSession(const std::filesystem::path &Folder,
                           const std::array<std::filesystem::path, 3> *Files)
    : folder_(Folder)
{
    std::vector<std::string> arguments{sessionScript().string(), "start", folder_.string()};
    if (Files)
        for (const std::filesystem::path &file : *Files)
            arguments.push_back(file.string());
    const CommandResult result = runCommand(arguments, {}, 120s);
    running_ = result.succeeded();
    if (!running_) {
        // The script's error output is preferred as the reason, and only when it wrote none is the
        // exit status described instead.
        unavailable_ = result.errors.empty() ? "scripts/audio-session start failed with " +
                                                   describeStatus(result.status)
                                             : result.errors;
        // Trailing newlines are dropped so that the reason reads as one line.
        while (!unavailable_.empty() && unavailable_.back() == '\n')
            unavailable_.pop_back();
    }
}

AudioSession::~AudioSession()
{
    stop();
}

void AudioSession::stop()
{
    // Because of this guard, the destructor runs nothing after an explicit stop or after a failed
    // start.
    if (!running_)
        return;
    runCommand({sessionScript().string(), "stop", folder_.string()}, {}, 60s);
    running_ = false;
}

Environment AudioSession::clientEnvironment(const std::filesystem::path &Home) const
{
    return {{"HOME", Home.string()},
            {"PIPEWIRE_RUNTIME_DIR", (folder_ / "runtime").string()},
            {"PIPEWIRE_PROPS", "{ stream.capture.sink = true }"},
            {"PIPEWIRE_REMOTE", ""},
            {"PULSE_SERVER", ""},
            {"ALSA_CONFIG_PATH", ""}};
}

int AudioSession::captureStreams() const
{
    const CommandResult result = runCommand(
        {"pw-cli", "ls", "Node"}, {{"PIPEWIRE_RUNTIME_DIR", (folder_ / "runtime").string()}}, 20s);
    int streams = 0;
    std::stringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line))
        if (line.find("media.class = \"Stream/Input/Audio\"") != std::string::npos)
            ++streams;
    return streams;
}

int AudioSession::recordingStreams() const
{
    // One block of lines per object of the sound server, each starting with its id.
    const CommandResult result = runCommand(
        {"pw-cli", "info", "all"}, {{"PIPEWIRE_RUNTIME_DIR", (folder_ / "runtime").string()}}, 20s);
    int streams = 0;
    bool capture = false;
    bool running = false;
    // Closes the current object's block: it counts only if both its capture class line and its
    // running state were seen, and then the flags clear for the next object.
    const auto endOfObject = [&] {
        streams += capture && running ? 1 : 0;
        capture = running = false;
    };
    std::stringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t start = line.find_first_not_of("*\t ");
        if (start == std::string::npos)
            continue;
        const std::string field = line.substr(start);
        if (field.rfind("id: ", 0) == 0)
            endOfObject();
        else if (field == "state: \"running\"")
            running = true;
        else if (field == "media.class = \"Stream/Input/Audio\"")
            capture = true;
    }
    // The last object has no id line after it, so it is closed here.
    endOfObject();
    return streams;
}

bool AudioSession::holdSessionManager(bool Hold)
{
    // The script records its processes' ids; the session manager is the one of that name.
    std::ifstream pids(folder_ / "pids");
    pid_t pid = 0;
    while (pids >> pid) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        // The first process named wireplumber decides the result; with no such process or no pids
        // file, the result is false.
        if (std::getline(comm, name) && name == "wireplumber")
            return ::kill(pid, Hold ? SIGSTOP : SIGCONT) == 0;
    }
    return false;
}

} // namespace e2e
