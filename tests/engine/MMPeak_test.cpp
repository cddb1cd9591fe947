#include "engine/MMPeak.h"
#include "engine/registration.h"

#include "engine/MMObj.h"
#include "platform/classlib/typinfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

// Its own namespace keeps its file-local names apart in a unity build.
namespace mmPeakTest {

namespace {

// The end of a chain: keeps what reaches it.
class RecordingSink : public TMMDSPComponent
{
public:
    using TMMDSPComponent::TMMDSPComponent;
    static TClass StaticClass()
    {
        static const TClassInfo info =
            TClassBuilder<RecordingSink, TMMDSPComponent>("RecordingSink")
                .Property("Input", &TMMDSPComponent::GetInput, &TMMDSPComponent::SetInput)
                .Build();
        return &info;
    }
    TClass ClassType() const override { return StaticClass(); }

    void BufferReady(PWAVEHDR lpWaveHdr) override
    {
        headers.push_back(lpWaveHdr);
        const auto *data = reinterpret_cast<const std::uint8_t *>(lpWaveHdr->lpData);
        bytes.emplace_back(data, data + lpWaveHdr->dwBytesRecorded);
        TMMDSPComponent::BufferReady(lpWaveHdr);
    }

    std::vector<PWAVEHDR> headers;
    std::vector<std::vector<std::uint8_t>> bytes;
};

WAVEFORMATEX pcmFormat(std::uint16_t bits, std::uint16_t channels, std::uint32_t rate = 44100)
{
    const auto blockAlign = static_cast<std::uint16_t>(bits / 8 * channels);
    return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * blockAlign, blockAlign, bits, 0};
}

// A capture buffer as the wave-in component hands it down.
struct Buffer
{
    explicit Buffer(std::vector<std::uint8_t> bytes) : data(std::move(bytes))
    {
        header.lpData = reinterpret_cast<LPSTR>(data.data());
        header.dwBufferLength = static_cast<DWORD>(data.size());
        header.dwBytesRecorded = static_cast<DWORD>(data.size());
    }
    std::vector<std::uint8_t> data;
    WAVEHDR header{};
};

Buffer samples16(const std::vector<std::int16_t> &samples)
{
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return Buffer(std::move(bytes));
}

// 2048 stereo frames (one 8192-byte buffer) of silence but for one sample per channel.
Buffer stereoPeaks(std::int16_t left, std::int16_t right, std::int32_t frames = 2048)
{
    std::vector<std::int16_t> samples(2 * frames);
    samples[2 * 100] = left;
    samples[2 * 700 + 1] = right;
    return samples16(samples);
}

struct Event
{
    std::int32_t index;
    std::int32_t value;
    std::int16_t peakLeft;
    std::int16_t peakRight;
};

class PeakDetectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        detector.OnPeakReady = [this](TObject *sender, std::int32_t index, std::int32_t value) {
            EXPECT_EQ(sender, &detector);
            events.push_back({index, value, detector.PeakLeft, detector.PeakRight});
        };
        detector.SetOutput(&sink);
    }

    // Open and start as the chain's device does: buffer size, Opened, Started.
    void start(const WAVEFORMATEX &format, std::int32_t bufferSize = 8192)
    {
        detector.SetWaveFormat(&format);
        detector.SetBufferSize(bufferSize);
        detector.Opened();
        detector.Started();
    }

    void push(Buffer &buffer)
    {
        events.clear();
        detector.BufferReady(&buffer.header);
    }

    // The left and right peaks reported for one stereo buffer each.
    std::pair<std::int16_t, std::int16_t> peaksOf(std::int16_t left, std::int16_t right)
    {
        Buffer buffer = stereoPeaks(left, right);
        push(buffer);
        return {detector.PeakLeft, detector.PeakRight};
    }

    TMMPeakDetect detector{nullptr};
    RecordingSink sink{nullptr};
    std::vector<Event> events;
};

// The meter's detector: 8192 points (2048 frames, then silence), one event per bin, and the
// buffer's final peaks already in place during every event.
TEST_F(PeakDetectTest, FiresOncePerBinWithTheFinalPeaks)
{
    detector.SetFFTLength(8192);
    detector.SetWindow(TMMFFTWindow::fwHanning);
    start(pcmFormat(16, 2));
    detector.IntegrationOn = true;
    detector.IntegrationLength = 5;
    const std::int16_t lefts[] = {-12000, 3000, 500};
    for (std::int16_t left : lefts) {
        Buffer buffer = stereoPeaks(left, 300);
        push(buffer);
        ASSERT_EQ(events.size(), 4096u);
        for (std::size_t i = 0; i < events.size(); ++i) {
            ASSERT_EQ(events[i].index, static_cast<std::int32_t>(i));
            ASSERT_EQ(events[i].peakLeft, detector.PeakLeft) << "bin " << i;
            ASSERT_EQ(events[i].peakRight, detector.PeakRight) << "bin " << i;
        }
    }
    EXPECT_EQ(detector.PeakLeft, 7500); // the mean of 12000 and 3000 of the earlier buffers
    EXPECT_EQ(detector.PeakRight, 300);
}

TEST_F(PeakDetectTest, FramesPerBuffer)
{
    detector.SetFFTLength(256); // 16-bit stereo: 1024 bytes a frame, 128 events each
    start(pcmFormat(16, 2));
    struct Case
    {
        std::int32_t bytes;
        std::size_t events;
    };
    for (const Case c : {Case{0, 0}, Case{4, 128}, Case{1024, 128}, Case{2500, 384}}) {
        Buffer buffer(std::vector<std::uint8_t>(static_cast<std::size_t>(c.bytes), 0));
        push(buffer);
        EXPECT_EQ(events.size(), c.events) << c.bytes << " bytes";
        for (std::size_t i = 0; i < events.size(); ++i)
            ASSERT_EQ(events[i].index, static_cast<std::int32_t>(i % 128));
    }
}

// Averaging over 5 buffers, left channel: the first buffer keeps its peak, the next ones report
// the mean of the earlier buffers, and from the sixth on the mean of the five newest.
TEST_F(PeakDetectTest, AveragesOverFiveBuffers)
{
    start(pcmFormat(16, 2));
    detector.IntegrationOn = true;
    detector.IntegrationLength = 5;
    struct Step
    {
        std::int16_t sample;
        std::int16_t expected;
    };
    const Step steps[] = {
        {1000, 1000},
        {-2000, 1000},
        {4000, 1500},
        {8000, 2333},
        {-16000, 3750},
        {100, 6020},
        {100, 5640},
        {100, 4860},
        {100, 3280},
        {100, 100},
        // Clipping at negative full scale: -32768 counts as 32767, so the mean climbs to
        // full scale as the clipped buffers fill the history.
        {-32768, 6633},
        {-32768, 13166},
        {-32768, 19700},
        {-32768, 26233},
        {-32768, 32767},
        {-32768, 32767},
    };
    for (const Step &step : steps) {
        const auto [left, right] = peaksOf(step.sample, -50);
        EXPECT_EQ(left, step.expected) << "sample " << step.sample;
        EXPECT_EQ(right, 50);
    }
    EXPECT_EQ(detector.IntegrationCount, 5);
}

// Averaging over 299 buffers, checked against a plain model on random peaks in both channels.
TEST_F(PeakDetectTest, AveragesOverTwoHundredNinetyNineBuffers)
{
    start(pcmFormat(16, 2));
    detector.IntegrationOn = true;
    detector.IntegrationLength = 299;
    std::mt19937 random(299);
    std::uniform_int_distribution<int> sample(-32767, 32767);
    std::vector<std::int32_t> left, right;
    auto meanOf = [](const std::vector<std::int32_t> &v, std::size_t from, std::size_t to) {
        std::int32_t sum = 0;
        for (std::size_t i = from; i < to; ++i)
            sum += v[i];
        return static_cast<std::int16_t>(sum / static_cast<std::int32_t>(to - from));
    };
    for (std::size_t b = 0; b < 650; ++b) {
        const auto l = static_cast<std::int16_t>(sample(random));
        const auto r = static_cast<std::int16_t>(sample(random));
        const auto [gotLeft, gotRight] = peaksOf(l, r);
        left.push_back(std::abs(l));
        right.push_back(std::abs(r));
        const std::size_t n = left.size();
        std::int16_t wantLeft = static_cast<std::int16_t>(left[0]);
        std::int16_t wantRight = static_cast<std::int16_t>(right[0]);
        if (n > 1 && n <= 299) { // filling: the earlier buffers only
            wantLeft = meanOf(left, 0, n - 1);
            wantRight = meanOf(right, 0, n - 1);
        } else if (n > 299) { // full: the 299 newest, this one included
            wantLeft = meanOf(left, n - 299, n);
            wantRight = meanOf(right, n - 299, n);
        }
        ASSERT_EQ(gotLeft, wantLeft) << "buffer " << n;
        ASSERT_EQ(gotRight, wantRight) << "buffer " << n;
    }
}

// The count survives every change: a lower length or switching off and on goes straight to the
// full phase; a higher length resumes the fill phase over everything stored.
TEST_F(PeakDetectTest, IntegrationChangesKeepTheCount)
{
    start(pcmFormat(16, 2));
    detector.IntegrationOn = true;
    detector.IntegrationLength = 20;
    for (std::int16_t p = 1; p <= 10; ++p)
        peaksOf(static_cast<std::int16_t>(p * 100), 0); // 100 .. 1000
    EXPECT_EQ(detector.IntegrationCount, 10);

    detector.IntegrationOn = false;
    EXPECT_EQ(peaksOf(7, 0).first, 7);
    EXPECT_EQ(detector.IntegrationCount, 10);

    detector.IntegrationOn = true;
    detector.IntegrationLength = 5;
    // 1100, 1000, 900, 800 and 700 are the five newest.
    EXPECT_EQ(peaksOf(1100, 0).first, 900);
    EXPECT_EQ(detector.IntegrationCount, 10);

    detector.IntegrationLength = 30;
    // Fill phase at entry 10: the mean of the ten stored peaks 1100, 1000, 900, 800, 700, 600,
    // 400, 300, 200, 100 (the full phase of length 5 moved only the first five up).
    EXPECT_EQ(peaksOf(0, 0).first, 610);
    EXPECT_EQ(detector.IntegrationCount, 11);
}

// Lengths the application never sets stay inside the histories: 0 counts as 1, 1000 as 300.
TEST_F(PeakDetectTest, IntegrationLengthOutsideTheHistoryIsLimited)
{
    start(pcmFormat(16, 2));
    detector.IntegrationOn = true;
    detector.IntegrationLength = 0;
    EXPECT_EQ(peaksOf(400, 0).first, 400);
    EXPECT_EQ(peaksOf(800, 0).first, 800);
    detector.IntegrationLength = 1000;
    for (int i = 0; i < 400; ++i)
        peaksOf(1000, 0);
    EXPECT_EQ(detector.IntegrationCount, 300);
    EXPECT_EQ(peaksOf(1000, 0).first, 1000);
}

TEST_F(PeakDetectTest, PeakValues)
{
    start(pcmFormat(16, 2));
    // The readouts take a peak only when it is greater than the one they hold, so a clip at
    // negative full scale must reach them as the largest magnitude.
    EXPECT_EQ(peaksOf(-32768, 32767), std::make_pair(std::int16_t{32767}, std::int16_t{32767}));
    ASSERT_FALSE(events.empty());
    for (const Event &e : events)
        ASSERT_EQ(e.peakLeft, 32767);
    EXPECT_EQ(peaksOf(-5, -32767), std::make_pair(std::int16_t{5}, std::int16_t{32767}));

    detector.DetectPeaks = false;
    Buffer loud = stereoPeaks(20000, -20000);
    push(loud);
    ASSERT_EQ(events.size(), 16u * 64u); // 128 points: 16 frames of 512 bytes
    for (const Event &e : events)
        ASSERT_TRUE(e.peakLeft == 0 && e.peakRight == 0);
}

TEST_F(PeakDetectTest, MonoReportsOnePeakTwice)
{
    start(pcmFormat(16, 1));
    Buffer buffer = samples16({10, -300, 200, 0});
    push(buffer);
    EXPECT_EQ(detector.PeakLeft, 300);
    EXPECT_EQ(detector.PeakRight, 300);
}

// A cosine at a bin's frequency reads its amplitude in that bin, whatever the sample layout and
// channel choice feed the transform.
TEST_F(PeakDetectTest, BinMagnitudesFollowTheChosenChannel)
{
    constexpr std::int32_t points = 64;
    auto cosine = [](double amplitude, int bin, int t) {
        return amplitude * std::cos(2 * std::numbers::pi * bin * t / points);
    };
    struct Case
    {
        const char *name;
        std::uint16_t bits;
        std::uint16_t channels;
        TMMChannel channel;
        std::int32_t at4;
        std::int32_t at8;
    };
    // Rounding the samples spreads a little noise over all bins: a step of 8-bit samples weighs
    // 256 times that of 16-bit ones.
    // Left: amplitude 16000 at bin 4; right: 8000 at bin 8 (8-bit: 64 and 32 steps of 128).
    const Case cases[] = {
        {"16-bit mono", 16, 1, TMMChannel::chBoth, 15999, 0},
        {"16-bit left", 16, 2, TMMChannel::chLeft, 15999, 0},
        {"16-bit right", 16, 2, TMMChannel::chRight, 0, 7999},
        {"16-bit both", 16, 2, TMMChannel::chBoth, 7999, 3999},
        {"8-bit mono", 8, 1, TMMChannel::chBoth, 16383, 0},
        {"8-bit right", 8, 2, TMMChannel::chRight, 0, 8191},
        {"8-bit both", 8, 2, TMMChannel::chBoth, 8191, 4095},
    };
    for (const Case &c : cases) {
        TMMPeakDetect d(nullptr);
        std::vector<std::int32_t> values(points / 2, -1);
        d.OnPeakReady = [&values](TObject *, std::int32_t index, std::int32_t value) {
            values[static_cast<std::size_t>(index)] = value;
        };
        d.SetFFTLength(points);
        d.SetWindow(TMMFFTWindow::fwRectangular);
        d.SetChannel(c.channel);
        const WAVEFORMATEX format = pcmFormat(c.bits, c.channels);
        d.SetWaveFormat(&format);
        d.Opened();
        std::vector<std::uint8_t> bytes;
        for (int t = 0; t < points; ++t) {
            for (int ch = 0; ch < c.channels; ++ch) {
                if (c.bits == 8) {
                    const double v = ch == 0 ? cosine(64, 4, t) : cosine(32, 8, t);
                    bytes.push_back(static_cast<std::uint8_t>(std::lround(128 + v)));
                } else {
                    const double v = ch == 0 ? cosine(16000, 4, t) : cosine(8000, 8, t);
                    const auto s = static_cast<std::int16_t>(std::lround(v));
                    bytes.push_back(static_cast<std::uint8_t>(s & 0xFF));
                    bytes.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
                }
            }
        }
        Buffer buffer(bytes);
        d.BufferReady(&buffer.header);
        for (int bin = 0; bin < points / 2; ++bin) {
            const std::int32_t expected = bin == 4 ? c.at4 : bin == 8 ? c.at8 : 0;
            const std::int32_t noise = c.bits == 8 ? 128 : 2;
            EXPECT_NEAR(values[static_cast<std::size_t>(bin)], expected, noise)
                << c.name << ", bin " << bin;
        }
    }
}

TEST_F(PeakDetectTest, SilenceGivesZeroInEveryBin)
{
    for (std::uint16_t bits : {16, 8}) {
        TMMPeakDetect d(nullptr);
        std::int32_t events = 0, loudest = 0;
        d.OnPeakReady = [&](TObject *, std::int32_t, std::int32_t value) {
            ++events;
            loudest = std::max(loudest, value);
        };
        d.SetFFTLength(8192);
        const WAVEFORMATEX format = pcmFormat(bits, 2);
        d.SetWaveFormat(&format);
        d.Opened();
        Buffer buffer(std::vector<std::uint8_t>(8192, bits == 8 ? 128 : 0));
        d.BufferReady(&buffer.header);
        EXPECT_EQ(events, 4096) << bits << " bits";
        EXPECT_EQ(loudest, 0) << bits << " bits";
    }
}

TEST_F(PeakDetectTest, BufferPassesOnUnchanged)
{
    std::vector<PWAVEHDR> seen;
    detector.OnBufferReady = [&seen](TObject *, PWAVEHDR header) { seen.push_back(header); };
    detector.SetFFTLength(8192);
    start(pcmFormat(16, 2));
    Buffer buffer = stereoPeaks(1234, -4321);
    const std::vector<std::uint8_t> original = buffer.data;
    push(buffer);
    EXPECT_EQ(events.size(), 4096u);
    ASSERT_EQ(sink.headers.size(), 1u);
    EXPECT_EQ(sink.headers[0], &buffer.header);
    EXPECT_EQ(sink.bytes[0], original);
    EXPECT_EQ(buffer.data, original);
    EXPECT_EQ(seen, std::vector<PWAVEHDR>{&buffer.header});
}

// Not ready (opened without a format, disabled, or its format taken away while open): the
// buffer goes on untouched and nothing fires.
TEST_F(PeakDetectTest, BuffersPassUntouchedWhenNotProcessing)
{
    Buffer buffer = stereoPeaks(1000, 1000);
    detector.Opened();
    push(buffer);
    EXPECT_TRUE(events.empty());

    detector.Closed();
    start(pcmFormat(16, 2));
    detector.SetEnabled(false);
    push(buffer);
    EXPECT_TRUE(events.empty());

    detector.SetEnabled(true);
    detector.SetWaveFormat(nullptr);
    push(buffer);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(sink.headers.size(), 3u);
    EXPECT_EQ(sink.bytes.back(), buffer.data);
}

TEST_F(PeakDetectTest, NonPCMFormatRaisesInvalidWaveFormat)
{
    start(pcmFormat(8, 2));
    detector.PeakLeft = 77;
    WAVEFORMATEX adpcm = pcmFormat(16, 2);
    adpcm.wFormatTag = 2;
    WAVEFORMATEX twelveBits = pcmFormat(16, 2);
    twelveBits.wBitsPerSample = 12;
    for (const WAVEFORMATEX &bad : {adpcm, twelveBits, pcmFormat(16, 3), pcmFormat(16, 2, 3999)}) {
        try {
            detector.SetWaveFormat(&bad);
            ADD_FAILURE() << "no error";
        } catch (const EMMPeakError &e) {
            EXPECT_EQ(e.Message, "Invalid WaveFormat");
        }
    }
    // The previous format, its silence value and the peaks stay.
    ASSERT_NE(detector.GetWaveFormat(), nullptr);
    EXPECT_EQ(detector.GetWaveFormat()->wBitsPerSample, 8);
    EXPECT_EQ(detector.GetWaveFormat()->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(detector.PeakLeft, 77);
    detector.ResetPeaks();
    EXPECT_EQ(detector.PeakLeft, 128);
}

// Sixteen-bit samples in four channels make the largest frames: 8 bytes times 32768 points.
TEST_F(PeakDetectTest, LargestFrameFits)
{
    detector.SetFFTLength(32768);
    start(pcmFormat(16, 4));
    Buffer buffer(std::vector<std::uint8_t>(8 * 32768 + 8, 1));
    push(buffer);
    EXPECT_EQ(events.size(), 2u * 16384u);
}

TEST_F(PeakDetectTest, StartResetsThePeaksOnce)
{
    start(pcmFormat(16, 2));
    peaksOf(900, 800);
    detector.Started(); // already started: nothing
    EXPECT_EQ(detector.PeakLeft, 900);
    detector.Stopped();
    detector.Started();
    EXPECT_EQ(detector.PeakLeft, 0);
    EXPECT_EQ(detector.PeakRight, 0);
}

TEST(PeakDetectSettingsTest, FFTLengthIsAPowerOfTwoFrom8To32768)
{
    TMMPeakDetect d(nullptr);
    EXPECT_EQ(d.GetFFTLength(), 128);
    struct Case
    {
        std::int32_t set;
        std::int32_t got;
    };
    for (const Case c : {Case{8192, 8192}, Case{100, 64}, Case{5, 8}, Case{-3, 8},
                         Case{40000, 32768}, Case{16383, 8192}}) {
        d.SetFFTLength(c.set);
        EXPECT_EQ(d.GetFFTLength(), c.got) << "set " << c.set;
    }
}

// The peaks are reset by a new length, window or channel, and by nothing when the value stays.
TEST(PeakDetectSettingsTest, ChangesResetThePeaksOnlyWhenTheValueChanges)
{
    TMMPeakDetect d(nullptr);
    const WAVEFORMATEX format = pcmFormat(8, 2);
    d.SetWaveFormat(&format); // silence value 128
    struct Change
    {
        const char *name;
        void (*apply)(TMMPeakDetect &);
        bool resets;
    };
    const Change changes[] = {
        {"same length", [](TMMPeakDetect &p) { p.SetFFTLength(128); }, false},
        {"length rounding to the same", [](TMMPeakDetect &p) { p.SetFFTLength(255); }, false},
        {"new length", [](TMMPeakDetect &p) { p.SetFFTLength(256); }, true},
        {"same window", [](TMMPeakDetect &p) { p.SetWindow(TMMFFTWindow::fwHamming); }, false},
        {"new window", [](TMMPeakDetect &p) { p.SetWindow(TMMFFTWindow::fwBlackman); }, true},
        {"same channel", [](TMMPeakDetect &p) { p.SetChannel(TMMChannel::chBoth); }, false},
        {"new channel", [](TMMPeakDetect &p) { p.SetChannel(TMMChannel::chRight); }, true},
    };
    for (const Change &c : changes) {
        d.PeakLeft = 5;
        d.PeakRight = 6;
        c.apply(d);
        EXPECT_EQ(d.PeakLeft, c.resets ? 128 : 5) << c.name;
        EXPECT_EQ(d.PeakRight, c.resets ? 128 : 6) << c.name;
    }
}

// What the stored window definitions set: the meter's detectors read 8192 points with Hanning.
TEST(PeakDetectSettingsTest, PublishedProperties)
{
    TMMPeakDetect d(nullptr);
    EXPECT_EQ(GetEnumProp(&d, "Window"), "fwHamming");
    EXPECT_EQ(GetEnumProp(&d, "Channel"), "chBoth");
    EXPECT_TRUE(std::get<bool>(GetPropValue(&d, "Enabled")));
    EXPECT_TRUE(std::get<bool>(GetPropValue(&d, "DetectPeaks")));

    SetOrdProp(&d, "FFTLength", 8192);
    SetEnumProp(&d, "Window", "fwHanning");
    SetEnumProp(&d, "Channel", "chLeft");
    SetPropValue(&d, "DetectPeaks", TPropValue(false));
    SetPropValue(&d, "Enabled", TPropValue(false));
    std::int32_t fired = 0;
    SetMethodProp(&d, "OnPeakReady",
                  TMMPeakEvent([&](TObject *, std::int32_t, std::int32_t) { ++fired; }));
    EXPECT_EQ(d.GetFFTLength(), 8192);
    EXPECT_EQ(d.GetWindow(), TMMFFTWindow::fwHanning);
    EXPECT_EQ(d.GetChannel(), TMMChannel::chLeft);
    EXPECT_FALSE(d.DetectPeaks);
    EXPECT_FALSE(d.GetEnabled());
    ASSERT_TRUE(d.OnPeakReady);
    d.OnPeakReady(&d, 0, 0);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(IsPublishedProp(&d, "Input"));
    EXPECT_TRUE(IsPublishedProp(&d, "Output"));
}

TEST(PeakDetect, IsRegisteredForStoredDefinitions)
{
    RegisterEngineClasses();
    EXPECT_EQ(GetClass("TMMPeakDetect"), TMMPeakDetect::StaticClass());
}

} // namespace

} // namespace mmPeakTest
