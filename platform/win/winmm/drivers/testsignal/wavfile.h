#pragma once

// A 6-channel 16-bit PCM WAV file that the test-signal devices play in place of the built-in
// programme, mapped into memory once and shared by the three devices.

#include "platform/win/windef.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace winmm::testsignal {

class WavFile
{
public:
    // The file, or nullptr when it cannot be read or is not 6-channel 16-bit PCM.
    static std::shared_ptr<const WavFile> load(const std::string &path);
    ~WavFile();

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

    void *mapping_ = nullptr;
    std::size_t mappingBytes_ = 0;
    const std::uint8_t *samples_ = nullptr;
    std::uint64_t frames_ = 0;
    DWORD sampleRate_ = 0;
};

} // namespace winmm::testsignal
