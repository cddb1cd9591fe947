#pragma once

// A private PipeWire session of the test's own (scripts/audio-session): three virtual sinks,
// tarvolin-front, tarvolin-centre and tarvolin-surround, each playing a WAV file in a loop. A
// test that kills its session harms no other test.

#include "tests/e2e/child_process.h"

#include <array>
#include <filesystem>
#include <string>

namespace e2e {

// The wave-in device names of the sinks' monitors, as the asoundrc beside the ALSA capture test
// defines them.
inline constexpr std::array<const char *, 3> SinkDevices = {"tarvolin_front", "tarvolin_centre",
                                                            "tarvolin_surround"};

class AudioSession
{
public:
    // Starts the session in Folder; Files, when given, are the three stereo WAV files the sinks
    // play (front, centre and LFE, surround).
    explicit AudioSession(const std::filesystem::path &Folder,
                          const std::array<std::filesystem::path, 3> *Files = nullptr);
    AudioSession(const AudioSession &) = delete;
    AudioSession &operator=(const AudioSession &) = delete;
    ~AudioSession();

    // Why the session cannot be used, or empty when it runs.
    const std::string &unavailable() const { return unavailable_; }
    // Ends every process of the session, as when the sound server dies.
    void stop();

    // What a client of the session needs in its environment: the session's socket, and the
    // capture of a sink's monitor when a capture device names a sink. The ALSA devices come from
    // the user's ~/.asoundrc, which the test writes into Home.
    Environment clientEnvironment(const std::filesystem::path &Home) const;

    // The number of capture streams the session has now.
    int captureStreams() const;
    // The number of capture streams that record now: linked to their sink, with sound flowing.
    int recordingStreams() const;

    // Stops or continues the session manager (wireplumber), which links new streams, as a
    // loaded machine keeps it from running; false where it is not running.
    bool holdSessionManager(bool Hold);

private:
    std::filesystem::path folder_;
    std::string unavailable_;
    bool running_ = false;
};

// The folder of the repository, for its scripts and test files.
std::filesystem::path repositoryRoot();

} // namespace e2e
