#include "platform/win/winmm/drivers/testsignal/wavfile.h"

#include "platform/win/winmm/waveformat.h"

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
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
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 |
           static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[3]) << 24;
}

WORD readWord(const std::uint8_t *p)
{
    return static_cast<WORD>(p[0] | p[1] << 8);
}

} // namespace

std::shared_ptr<const WavFile> WavFile::load(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || info.st_size < 12) {
        ::close(fd);
        return nullptr;
    }
    auto bytes = static_cast<std::size_t>(info.st_size);
    void *mapping = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapping == MAP_FAILED) {
        return nullptr;
    }
    std::shared_ptr<WavFile> file(new WavFile);
    file->mapping_ = mapping;
    file->mappingBytes_ = bytes;

    const auto *data = static_cast<const std::uint8_t *>(mapping);
    if (std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
        return nullptr;
    }
    // Walk the chunks, trusting no size beyond the end of the file.
    bool formatOk = false;
    std::size_t at = 12;
    while (at + 8 <= bytes) {
        const std::uint8_t *chunk = data + at;
        std::size_t size = readDword(chunk + 4);
        std::size_t body = at + 8;
        std::size_t available = bytes - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && available >= 16) {
            WORD tag = readWord(chunk + 8);
            if (tag == waveFormatExtensible && size >= 40 && available >= 40) {
                tag = readWord(chunk + 8 + 24);
            }
            formatOk = tag == WAVE_FORMAT_PCM && readWord(chunk + 10) == fileChannels &&
                       readWord(chunk + 20) == frameBytes && readWord(chunk + 22) == fileBits;
            file->sampleRate_ = readDword(chunk + 12);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!formatOk || file->sampleRate_ == 0) {
                return nullptr;
            }
            file->samples_ = chunk + 8;
            file->frames_ = std::min(size, available) / frameBytes;
            return file->frames_ > 0 ? file : nullptr;
        }
        if (size > available) {
            break;
        }
        at = body + size + (size & 1);
    }
    return nullptr;
}

WavFile::~WavFile()
{
    if (mapping_) {
        ::munmap(mapping_, mappingBytes_);
    }
}

std::int16_t WavFile::sample(std::uint64_t frame, int channel) const
{
    const std::uint8_t *p = samples_ + (frame % frames_) * frameBytes + 2 * channel;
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
        std::uint64_t whole = scaled / rate;
        double fraction = static_cast<double>(scaled % rate) / rate;
        for (int c = 0; c < 2; ++c) {
            double a = sample(whole, first + c);
            double b = sample(whole + 1, first + c);
            out[2 * i + c] = static_cast<std::int16_t>(std::lround(a + (b - a) * fraction));
        }
    }
}

} // namespace winmm::testsignal
