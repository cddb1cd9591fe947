/*
 * Tests for the PCM helpers: conversions between bytes, sample frames and milliseconds, wave
 * format size and copying, PCM format checks and building, and the scanners FindPCMTrigger,
 * FindPCMPeak and FindPCMMinMax. The shared 44100 Hz formats are built through BuildPCMFormat
 * itself. Small helpers turn 16-bit sample lists into raw bytes and gather FindPCMMinMax's four
 * outputs into one comparable value. Each scanner runs over a table of named cases whose name is
 * printed when a check fails.
 */
#include "engine/MMPCMSup.h"

#include "platform/classlib/sysutils.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Starts from a zeroed record so every field set comes from BuildPCMFormat.
WAVEFORMATEX pcmFormat(std::uint16_t bits, std::uint16_t channels, std::uint32_t rate)
{
    WAVEFORMATEX format{};
    BuildPCMFormat(format, bits, channels, rate);
    return format;
}

const WAVEFORMATEX stereo16 = pcmFormat(16, 2, 44100);
const WAVEFORMATEX mono16 = pcmFormat(16, 1, 44100);
const WAVEFORMATEX stereo8 = pcmFormat(8, 2, 44100);
const WAVEFORMATEX mono8 = pcmFormat(8, 1, 44100);
const WAVEFORMATEX fourChannels16 = pcmFormat(16, 4, 44100);

// Byte length of any contiguous container, in the 32-bit count the helpers take.
std::int32_t byteCount(const auto &samples)
{
    return static_cast<std::int32_t>(samples.size() * sizeof(samples[0]));
}

// 16-bit stereo frames built from the left samples, with the right channel held at 0.
std::vector<std::int16_t> leftOnly(std::initializer_list<std::int16_t> left)
{
    std::vector<std::int16_t> frames;
    for (std::int16_t l : left) {
        frames.push_back(l);
        frames.push_back(0);
    }
    return frames;
}

// Gives readable channel names in failure messages; values outside the enum print as a number.
std::string channelName(TMMChannel channel)
{
    switch (channel) {
    case TMMChannel::chBoth:
        return "chBoth";
    case TMMChannel::chLeft:
        return "chLeft";
    case TMMChannel::chRight:
        return "chRight";
    }
    return "channel " + std::to_string(static_cast<int>(channel));
}

TEST(MMPCMSup, ConversionsRoundToNearestAndUpToWholeFrames)
{
    const WAVEFORMATEX at48000 = pcmFormat(16, 2, 48000);
    struct Case
    {
        const char *name;
        std::int32_t got, expected;
    };
    // Worked case MsToBytes(5): 5 ms at 176400 bytes per second is 882 bytes, or 220.5 frames of 4
    // bytes, which rounds up to 221 frames, 884 bytes. 8192 bytes are 2048 frames, 46.44 ms at
    // 44100 Hz and 42.67 ms at 48000 Hz, hence 46 and 43.
    const Case cases[] = {
        {"BytesToMs(8192)", BytesToMs(stereo16, 8192), 46},
        {"BytesToMs(8192) at 48000 Hz", BytesToMs(at48000, 8192), 43},
        {"BytesToMs(-8192)", BytesToMs(stereo16, -8192), -46},
        {"BytesToSamples(8192)", BytesToSamples(stereo16, 8192), 2048},
        {"BytesToSamples(6)", BytesToSamples(stereo16, 6), 2}, // 1.5 frames, away from zero
        {"MsToBytes(10)", MsToBytes(stereo16, 10), 1764},
        {"MsToBytes(2)", MsToBytes(stereo16, 2), 356}, // 352.8 is 353, up to a whole frame
        {"MsToBytes(5)", MsToBytes(stereo16, 5), 884},
        {"MsToSamples(10)", MsToSamples(stereo16, 10), 441},
        {"MsToSamples(1)", MsToSamples(stereo16, 1), 44},
        {"SamplesToBytes(2048)", SamplesToBytes(stereo16, 2048), 8192},
        {"SamplesToMs(2048)", SamplesToMs(stereo16, 2048), 46},
        {"SamplesToMs(22050)", SamplesToMs(stereo16, 22050), 500},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.name;
    }
}

TEST(MMPCMSup, ConversionsWithAZeroRateRaise)
{
    WAVEFORMATEX empty{};
    // An all-zero record makes the time conversions raise EDivByZero rather than return a value.
    EXPECT_THROW(BytesToMs(empty, 8192), EDivByZero);
    EXPECT_THROW(SamplesToMs(empty, 10), EDivByZero);
    WAVEFORMATEX noBlockAlign = stereo16;
    noBlockAlign.nBlockAlign = 0;
    // MsToBytes divides by the block alignment, so 0 there also raises.
    EXPECT_THROW(MsToBytes(noBlockAlign, 10), EDivByZero);
}

TEST(MMPCMSup, WaveFormatSizeAndCopy)
{
    EXPECT_EQ(WaveFormatSize(nullptr), 0);
    EXPECT_EQ(CopyWaveFormat(nullptr), nullptr);

    WAVEFORMATEX pcm = stereo16;
    // A nonsense cbSize shows that a PCM record is sized and copied without its extra-byte count.
    pcm.cbSize = 0xBEEF;
    // A PCM format is the 18-byte record alone, whatever cbSize says.
    EXPECT_EQ(WaveFormatSize(&pcm), 18);
    WAVEFORMATEX *pcmCopy = CopyWaveFormat(&pcm);
    ASSERT_NE(pcmCopy, nullptr);
    // The copy of a PCM record has cbSize cleared.
    EXPECT_EQ(pcmCopy->cbSize, 0);
    EXPECT_EQ(pcmCopy->nAvgBytesPerSec, 176400u);
    EXPECT_EQ(pcmCopy->nBlockAlign, 4);
    GlobalFreeMem(pcmCopy);
    // GlobalFreeMem also sets the caller's pointer to null.
    EXPECT_EQ(pcmCopy, nullptr);

    // A compressed format carries its extra bytes after the record.
    std::array<std::uint8_t, 40> compressed{};
    for (std::size_t i = 0; i < compressed.size(); ++i) {
        // Distinct non-zero bytes let the memcmp below catch any byte left uncopied.
        compressed[i] = static_cast<std::uint8_t>(i + 1);
    }
    // Tag 2 is not PCM, so cbSize counts: 18 + 22 = 40 bytes, exactly the array's size.
    const WAVEFORMATEX header{2, 2, 44100, 44100, 2048, 4, 22};
    std::memcpy(compressed.data(), &header, sizeof header);
    const auto *record = reinterpret_cast<const WAVEFORMATEX *>(compressed.data());
    EXPECT_EQ(WaveFormatSize(record), 40);
    WAVEFORMATEX *copy = CopyWaveFormat(record);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy, compressed.data(), compressed.size()), 0);
    GlobalFreeMem(copy);
}

TEST(MMPCMSup, IsValidPCMFormat)
{
    struct Case
    {
        std::uint16_t bits, channels;
        std::uint32_t rate;
        bool valid;
    };
    // The cases accept 8 or 16 bits, 1, 2 or 4 channels and rates from 4000 to 100000 Hz, both
    // ends included; 3 or 0 channels, 12 bits and rates just outside those ends fail.
    const Case cases[] = {
        {16, 2, 44100, true},   {8, 1, 4000, true},    {16, 4, 100000, true},
        {16, 3, 44100, false},  {12, 2, 44100, false}, {16, 2, 3999, false},
        {16, 2, 100001, false}, {16, 0, 44100, false}, {16, 2, 0xFFFFFFFF, false},
    };
    for (const auto &c : cases) {
        const WAVEFORMATEX format = pcmFormat(c.bits, c.channels, c.rate);
        EXPECT_EQ(IsValidPCMFormat(&format), c.valid)
            << c.bits << " bits, " << c.channels << " channels, " << c.rate << " Hz";
    }
    EXPECT_FALSE(IsValidPCMFormat(nullptr));
    WAVEFORMATEX notPCM = stereo16;
    // Any tag other than PCM is rejected.
    notPCM.wFormatTag = 3;
    EXPECT_FALSE(IsValidPCMFormat(&notPCM));
    // Only the tag, the width, the channels and the rate are looked at.
    WAVEFORMATEX inconsistent = stereo16;
    inconsistent.nBlockAlign = 7;
    inconsistent.nAvgBytesPerSec = 1;
    EXPECT_TRUE(IsValidPCMFormat(&inconsistent));
}

TEST(MMPCMSup, BuildPCMFormat)
{
    WAVEFORMATEX format;
    // Filling with 0xFF exposes any field BuildPCMFormat leaves unset.
    std::memset(&format, 0xFF, sizeof format);
    BuildPCMFormat(format, 16, 2, 44100);
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.nAvgBytesPerSec, 4u * 44100);
    EXPECT_EQ(format.nBlockAlign, 4);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(format.cbSize, 0);

    BuildPCMFormat(format, 12, 3, 8000); // nothing is validated: 36 bits are 4 whole bytes
    EXPECT_EQ(format.nBlockAlign, 4);
    // The average byte rate is block alignment times rate: 4 × 8000.
    EXPECT_EQ(format.nAvgBytesPerSec, 32000u);
}

// One FindPCMTrigger case: the format, the raw bytes, the channel, the mode, the level as a
// percentage and the expected byte offset.
struct TriggerCase
{
    const char *name;
    const WAVEFORMATEX *format;
    std::vector<std::uint8_t> data;
    TMMChannel channel;
    TMMTriggerMode mode;
    std::int32_t level;
    std::int32_t expected;
};

// Copies the samples in host byte order, the order the scanners read them.
std::vector<std::uint8_t> bytesOf(const std::vector<std::int16_t> &samples)
{
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

TEST(MMPCMSup, FindPCMTrigger)
{
    using enum TMMChannel;
    using enum TMMTriggerMode;
    const auto fourLeft = bytesOf(leftOnly({-5, -1, 0, 3}));
    // Only the right channel crosses.
    const auto rightCrossing = bytesOf({-5, -5, -5, 5, -5, 5, -5, 5});
    // The left channel crosses only between the last two frames.
    const auto lastPair = bytesOf(leftOnly({-5, -5, -5, 5}));
    // The left channel crosses only between the first two frames.
    const auto firstPair = bytesOf(leftOnly({-5, 5, 5, 5}));
    // 8-bit stereo: the right channel crosses between frames 0 and 1, the left between 1 and 2.
    const std::vector<std::uint8_t> eightBitStereo{100, 100, 100, 200, 200, 200, 200, 200};

    // Results are byte offsets of the sample where the level is reached, or -1 when none is.
    // Levels are percentages: 100 % of 16-bit is 32700, so level 20 is 6540, and the down flank
    // {0, -6539, -6540, 0} triggers at the third sample, byte 4. On 8-bit data level 20 lies 25
    // from 128: 153 going up, 103 going down. tmNone, an unknown mode and an empty buffer all give
    // -1.
    const TriggerCase cases[] = {
        {"16-bit stereo, left -5 -1 0 3", &stereo16, fourLeft, chBoth, tmUpFlank, 0, 8},
        {"16-bit stereo, left -5 -1 0 3", &stereo16, fourLeft, chLeft, tmUpFlank, 0, 8},
        {"16-bit stereo, left -5 -1 0 3", &stereo16, fourLeft, chRight, tmUpFlank, 0, 8},
        {"right channel only", &stereo16, rightCrossing, chBoth, tmUpFlank, 0, -1},
        {"right channel only", &stereo16, rightCrossing, chLeft, tmUpFlank, 0, -1},
        {"right channel only", &stereo16, rightCrossing, chRight, tmUpFlank, 0, -1},
        {"last two frames", &stereo16, lastPair, chBoth, tmUpFlank, 0, 12},
        {"last two frames", &stereo16, lastPair, chRight, tmUpFlank, 0, 12},
        {"last two frames", &stereo16, lastPair, chLeft, tmUpFlank, 0, -1},
        {"first two frames", &stereo16, firstPair, chBoth, tmUpFlank, 0, 4},
        {"first two frames", &stereo16, firstPair, chLeft, tmUpFlank, 0, 4},
        {"first two frames", &stereo16, firstPair, chRight, tmUpFlank, 0, -1},
        {"two frames are too few", &stereo16, bytesOf(leftOnly({-5, 5})), chBoth, tmUpFlank, 0, -1},
        {"16-bit mono, last two samples", &mono16, bytesOf({-5, -5, -5, 5}), chBoth, tmUpFlank, 0,
         -1},
        {"16-bit mono", &mono16, bytesOf({-5, -5, 5, 5}), chRight, tmUpFlank, 0, 4},
        {"16-bit level 100 is 32700", &mono16, bytesOf({32699, 32700, 0}), chBoth, tmUpFlank, 100,
         2},
        {"16-bit level 101 is out of reach", &mono16, bytesOf({0, 32767, 0}), chBoth, tmUpFlank,
         101, -1},
        {"16-bit down flank through -20 %", &mono16, bytesOf({0, -6539, -6540, 0}), chBoth,
         tmDownFlank, 20, 4},
        // The down flank at level 20 on 8-bit data falls through 103.
        {"8-bit mono down flank",
         &mono8,
         {120, 104, 104, 103, 103, 103},
         chBoth,
         tmDownFlank,
         20,
         3},
        {"8-bit mono up flank", &mono8, {152, 152, 153, 153}, chLeft, tmUpFlank, 20, 2},
        {"8-bit mono, last two samples", &mono8, {0, 0, 0, 255}, chBoth, tmUpFlank, 0, -1},
        {"8-bit stereo", &stereo8, eightBitStereo, chBoth, tmUpFlank, 0, 3},
        {"8-bit stereo", &stereo8, eightBitStereo, chLeft, tmUpFlank, 0, 4},
        {"8-bit stereo", &stereo8, eightBitStereo, chRight, tmUpFlank, 0, 3},
        {"8-bit stereo, left before right",
         &stereo8,
         {0, 0, 255, 255, 255, 255},
         chBoth,
         tmUpFlank,
         0,
         2},
        {"tmNone", &stereo16, fourLeft, chBoth, tmNone, 0, -1},
        {"unknown mode", &stereo16, fourLeft, chBoth, static_cast<TMMTriggerMode>(3), 0, -1},
        {"no bytes", &stereo16, {}, chBoth, tmUpFlank, 0, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FindPCMTrigger(*c.format, c.data.data(), static_cast<std::int32_t>(c.data.size()),
                                 c.channel, c.mode, c.level),
                  c.expected)
            << c.name << ", " << channelName(c.channel) << ", level " << c.level;
    }
}

TEST(MMPCMSup, FindPCMPeak16Bit)
{
    struct Case
    {
        const char *name;
        const WAVEFORMATEX *format;
        std::vector<std::int16_t> samples;
        std::int16_t left, right;
    };
    // Each channel reports its sample of largest magnitude with its sign, and the first wins a
    // tie. Mono copies left into right. Four channels are read as consecutive pairs, so {1, 2, 3,
    // 4} yields left 3 and right 4.
    const Case cases[] = {
        {"-32768 is the largest", &stereo16, {32767, 1, -32768, 2, 100, -3}, -32768, -3},
        {"first of equal magnitudes", &stereo16, {5, -7, -5, 7}, 5, -7},
        {"silence", &stereo16, {0, 0, 0, 0}, 0, 0},
        {"nothing", &stereo16, {}, 0, 0},
        {"mono copies left to right", &mono16, {3, -9, 9, 1}, -9, -9},
        {"four channels read as pairs", &fourChannels16, {1, 2, 3, 4}, 3, 4},
    };
    for (const auto &c : cases) {
        // Starting at 99 shows that both outputs are written, even when there are no samples.
        std::int16_t left = 99;
        std::int16_t right = 99;
        FindPCMPeak(*c.format, c.samples.data(), byteCount(c.samples), left, right);
        EXPECT_EQ(left, c.left) << c.name;
        EXPECT_EQ(right, c.right) << c.name;
    }
}

TEST(MMPCMSup, FindPCMPeak8BitGivesRawBytes)
{
    struct Case
    {
        const char *name;
        const WAVEFORMATEX *format;
        std::vector<std::uint8_t> bytes;
        std::int16_t left, right;
    };
    // Results are raw bytes farthest from 128. In the stereo case, left holds 128, 100 and 156,
    // where 100 and 156 tie at 28 and the first wins; right holds 130, 126 and 129, giving 130.
    const Case cases[] = {
        {"silence gives 0, not 128", &stereo8, {128, 128, 128, 128}, 0, 0},
        {"stereo", &stereo8, {128, 130, 100, 126, 156, 129}, 100, 130},
        {"0 is the largest, first of equals", &stereo8, {255, 1, 0, 255}, 0, 1},
        {"mono", &mono8, {140, 100, 156}, 100, 100},
    };
    for (const auto &c : cases) {
        std::int16_t left = 99;
        std::int16_t right = 99;
        FindPCMPeak(*c.format, c.bytes.data(), byteCount(c.bytes), left, right);
        EXPECT_EQ(left, c.left) << c.name;
        EXPECT_EQ(right, c.right) << c.name;
    }
}

// The four outputs of FindPCMMinMax, where first and second are each channel's extremes in the
// order they occur, not minimum then maximum.
struct MinMaxResult
{
    std::int16_t leftFirst, leftSecond, rightFirst, rightSecond;
    bool operator==(const MinMaxResult &) const = default;
};

std::ostream &operator<<(std::ostream &out, const MinMaxResult &r)
{
    return out << "left " << r.leftFirst << ", " << r.leftSecond << "; right " << r.rightFirst
               << ", " << r.rightSecond;
}

MinMaxResult findMinMax(const WAVEFORMATEX &format, const void *data, std::int32_t bytes)
{
    // Starting every output at 11 shows that all four are written.
    MinMaxResult r{11, 11, 11, 11};
    FindPCMMinMax(format, data, bytes, r.leftFirst, r.leftSecond, r.rightFirst, r.rightSecond);
    return r;
}

TEST(MMPCMSup, FindPCMMinMaxReportsInOrderOfOccurrence)
{
    struct Case
    {
        const char *name;
        const WAVEFORMATEX *format;
        std::vector<std::int16_t> samples;
        MinMaxResult expected;
    };
    // Stereo {5, 9, -7, -7, 9, 5} splits into left 5, -7, 9, where the minimum comes first, and
    // right 9, -7, 5, where the maximum comes first.
    const Case cases[] = {
        {"minimum first", &mono16, {5, -7, 9}, {-7, 9, -7, 9}},
        {"maximum first", &mono16, {9, -7, 5}, {9, -7, 9, -7}},
        {"first occurrence counts", &mono16, {1, 9, -7, 9, -7}, {9, -7, 9, -7}},
        {"stereo", &stereo16, {5, 9, -7, -7, 9, 5}, {-7, 9, 9, -7}},
        // The maximum starts at -32767, so a stretch of -32768 never replaces it.
        {"only -32768", &mono16, {-32768, -32768}, {-32768, -32767, -32768, -32767}},
        {"only 32767", &mono16, {32767, 32767}, {32767, 32767, 32767, 32767}},
        {"one frame", &stereo16, {3, -4}, {3, 3, -4, -4}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(findMinMax(*c.format, c.samples.data(), byteCount(c.samples)), c.expected)
            << c.name;
    }
}

TEST(MMPCMSup, FindPCMMinMax8BitAndShortStretches)
{
    const std::uint8_t bytes[] = {200, 128, 50, 129, 128, 0};
    // Left 200, 50, 128 gives 200 then 50; right 128, 129, 0 gives 129 then 0. Three mono bytes
    // copy left's 200 and 50 into right.
    EXPECT_EQ(findMinMax(stereo8, bytes, 6), (MinMaxResult{200, 50, 129, 0}));
    EXPECT_EQ(findMinMax(mono8, bytes, 3), (MinMaxResult{200, 50, 200, 50}));
    const std::uint8_t silence[] = {128, 128};
    EXPECT_EQ(findMinMax(stereo8, silence, 2), (MinMaxResult{128, 128, 128, 128}));

    // Too short to be scanned: 128 on the byte scale, 0 for words.
    EXPECT_EQ(findMinMax(mono8, bytes, 0), (MinMaxResult{128, 128, 128, 128}));
    EXPECT_EQ(findMinMax(stereo8, bytes, 1), (MinMaxResult{128, 128, 128, 128}));
    EXPECT_EQ(findMinMax(mono16, bytes, 1), (MinMaxResult{0, 0, 0, 0}));
    // Three bytes do not fill one 4-byte stereo frame, so nothing is scanned.
    EXPECT_EQ(findMinMax(stereo16, bytes, 3), (MinMaxResult{0, 0, 0, 0}));
}

} // namespace
