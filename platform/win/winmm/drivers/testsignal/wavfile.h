#pragma once

// A 6-channel 16-bit PCM WAV file that the test-signal devices play in place of the built-in
// programme, read into memory once and shared by the three devices. Held as a copy, so that the
// file can be changed or cut while it plays.

#include "platform/win/windef.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace winmm::testsignal {

class WavFile
{
public:
    // The largest file played, and the sample rates a file may have: those the devices record.
    static constexpr std::size_t largestFileBytes = std::size_t{256} << 20;
    static constexpr DWORD lowestRate = 8000;
    static constexpr DWORD highestRate = 192000;

    // The file, or nullptr with reason saying in a sentence why it cannot be played: it cannot
    // be read, is not a regular file, is too large, or is not 6-channel 16-bit PCM at a rate
    // the devices record.
    static std::shared_ptr<const WavFile> load(const std::string &path, std::string &reason);

    WavFile(const WavFile &) = delete;
    WavFile &operator=(const WavFile &) = delete;

    DWORD sampleRate() const { return sampleRate_; }
    std::uint64_t frames() const { return frames_; }

    // Renders frames firstFrame .. firstFrame + frames - 1 at rate of the pair's two channels,
    // looping the file and resampling it linearly when its own rate differs.
    void render(int pair, std::uint64_t firstFrame, DWORD rate, std::int16_t *out,
                DWORD frames) const;

private:
    WavFile() = default;

    std::int16_t sample(std::uint64_t frame, int channel) const;

    std::vector<std::uint8_t> samples_;
    std::uint64_t frames_ = 0;
    DWORD sampleRate_ = 0;
};

} // namespace winmm::testsignal
