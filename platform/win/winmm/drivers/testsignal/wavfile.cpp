/*
 * Reads a whole WAV file into memory, checks that it is 6-channel 16-bit PCM at a rate within the
 * driver's range, and keeps its data chunk's whole frames. render loops over those frames for one
 * channel pair. At the file's own rate it copies samples; at any other rate it interpolates
 * linearly between neighbouring frames.
 */
#include "platform/win/winmm/drivers/testsignal/wavfile.h"

#include "platform/win/winmm/waveformat.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace winmm::testsignal {

namespace {

constexpr WORD waveFormatExtensible = 0xFFFE;
constexpr WORD fileChannels = 6;
constexpr WORD fileBits = 16;
constexpr std::size_t frameBytes = fileChannels * fileBits / 8;

DWORD readDword(const std::uint8_t *p)
{
    // RIFF fields are little-endian, so the first byte is the lowest.
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 |
           static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[3]) << 24;
}

WORD readWord(const std::uint8_t *p)
{
    return static_cast<WORD>(p[0] | p[1] << 8);
}

} // namespace

// reason must be empty on entry: after reading, any text in it fails the load.
std::shared_ptr<const WavFile> WavFile::load(const std::string &path, std::string &reason)
{
    // Opened without waiting, so that a pipe in the file's place is refused rather than waited
    // on while the devices' lock is held.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::string("The test-signal file cannot be opened (") + std::strerror(errno) +
                 "): " + path;
        return nullptr;
    }
    struct stat info
    {
    };
    std::vector<std::uint8_t> bytes;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "The test-signal file is not a regular file: " + path;
    } else if (static_cast<std::uint64_t>(info.st_size) > largestFileBytes) {
        reason = "The test-signal file is larger than 256 MiB: " + path;
    } else {
        // A file cut while it is read gives what was there.
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + at, bytes.size() - at);
            // A read broken by a signal is retried; end of file or an error stops the loop,
            // keeping what was read so far.
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            at += static_cast<std::size_t>(got);
        }
        bytes.resize(at);
    }
    ::close(fd);
    if (!reason.empty()) {
        return nullptr;
    }
    const std::string notPcm =
        "The test-signal file is not a 6-channel 16-bit PCM WAV file: " + path;
    const std::uint8_t *data = bytes.data();
    if (bytes.size() < 12 || std::memcmp(data, "RIFF", 4) != 0 ||
        std::memcmp(data + 8, "WAVE", 4) != 0) {
        reason = notPcm;
        return nullptr;
    }
    // Walk the chunks, trusting no size beyond the end of the file.
    bool formatOk = false;
    DWORD rate = 0;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint8_t *chunk = data + at;
        // size is the chunk's declared length, which may run past the file; available is what
        // actually follows the chunk header.
        std::size_t size = readDword(chunk + 4);
        std::size_t body = at + 8;
        std::size_t available = bytes.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && available >= 16) {
            WORD tag = readWord(chunk + 8);
            // An extensible format carries the real tag in the first two bytes of its subformat,
            // 24 bytes into the chunk body.
            if (tag == waveFormatExtensible && size >= 40 && available >= 40) {
                tag = readWord(chunk + 8 + 24);
            }
            // These are the standard format chunk's offsets within the body: channels at 2, block
            // align at 12, bits at 14, and the rate, read next, at 4.
            formatOk = tag == WAVE_FORMAT_PCM && readWord(chunk + 10) == fileChannels &&
                       readWord(chunk + 20) == frameBytes && readWord(chunk + 22) == fileBits;
            rate = readDword(chunk + 12);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A data chunk before any acceptable format chunk ends the walk as not PCM.
            if (!formatOk) {
                break;
            }
            if (rate < lowestRate || rate > highestRate) {
                reason = "The test-signal file's sample rate of " + std::to_string(rate) +
                         " Hz is outside 8000 to 192000 Hz: " + path;
                return nullptr;
            }
            // A data chunk cut short by the end of the file yields the frames present, and a
            // trailing partial frame is dropped.
            const std::size_t frames = std::min(size, available) / frameBytes;
            if (frames == 0) {
                reason = "The test-signal file holds no sound: " + path;
                return nullptr;
            }
            std::shared_ptr<WavFile> file(new WavFile);
            file->sampleRate_ = rate;
            file->frames_ = frames;
            file->samples_.assign(chunk + 8, chunk + 8 + frames * frameBytes);
            return file;
        }
        if (size > available) {
            break;
        }
        // A chunk of odd size is followed by a pad byte, so the next chunk starts one byte further
        // on.
        at = body + size + (size & 1);
    }
    reason = notPcm;
    return nullptr;
}

std::int16_t WavFile::sample(std::uint64_t frame, int channel) const
{
    // The modulo loops the file, so render's frame whole + 1 wraps to frame 0 after the last
    // frame.
    const std::uint8_t *p = samples_.data() + (frame % frames_) * frameBytes + 2 * channel;
    return static_cast<std::int16_t>(readWord(p));
}

void WavFile::render(int pair, std::uint64_t firstFrame, DWORD rate, std::int16_t *out,
                     DWORD frames) const
{
    const int first = 2 * pair;
    for (DWORD i = 0; i < frames; ++i) {
        std::uint64_t frame = firstFrame + i;
        if (rate == sampleRate_) {
            out[2 * i] = sample(frame, first);
            out[2 * i + 1] = sample(frame, first + 1);
            continue;
        }
        // Position in the file's own frames, split into whole and fraction without losing the
        // fraction over long runs.
        std::uint64_t scaled = (frame % (static_cast<std::uint64_t>(rate) * frames_)) * sampleRate_;
        // Reducing frame modulo rate times frames_ drops only whole multiples of sampleRate_
        // passes through the file, so the position in the file is unchanged. For example, with a
        // 48000 Hz file played at 44100 Hz, frame 1 gives scaled 48000, whole 1 and fraction
        // 3900/44100, about 0.088.
        std::uint64_t whole = scaled / rate;
        double fraction = static_cast<double>(scaled % rate) / rate;
        for (int c = 0; c < 2; ++c) {
            double a = sample(whole, first + c);
            double b = sample(whole + 1, first + c);
            // The interpolated value lies between two 16-bit samples, so rounding it always fits
            // the result.
            out[2 * i + c] = static_cast<std::int16_t>(std::lround(a + (b - a) * fraction));
        }
    }
}

} // namespace winmm::testsignal
