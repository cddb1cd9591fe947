// The meter's windows, built from their definitions, capture known 5.1 material through ALSA
// from a private PipeWire session, with the devices chosen in the sound dialog; the test reads
// what a user reads: the maximum-peak readouts, the overflow LEDs and counters.

#include "tests/e2e/audio_session.h"
#include "tests/meter/meter_fixture.h"

#include <cmath>
#include <fstream>
#include <functional>

namespace {

using namespace metertest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int rate = 48000;
// Whole cycles of the 1 kHz tone, so that the loop has no seam.
constexpr int frames = 4 * rate;
constexpr double toneHz = 1000;
constexpr double pi = 3.14159265358979323846;

// The six channels' peaks in file order: L, R (in phase), C (clipped: it overloads), LFE
// (silent), LS, RS (LS inverted).
constexpr std::int16_t peakL = 16384;
constexpr std::int16_t peakR = 8192;
constexpr std::int16_t peakC = 32767;
constexpr std::int16_t peakSurround = 4096;

// Column order of the level window: L, R, C, LS, RS, LFE.
constexpr std::array<int, 6> columnPeaks = {peakL, peakR, peakC, peakSurround, peakSurround, 0};
constexpr std::array<const char *, 6> columnNames = {"L", "R", "C", "LS", "RS", "LFE"};
constexpr std::size_t overloadingColumn = 2;
constexpr const char *resetCaption = "-00,00 dB";
// After every channel first showed its level: one reset cycle of the overflow timer, so that a
// buffer of the stream's start is no longer held.
constexpr auto settleTime = 1500ms;

double tone(int Frame)
{
    return std::sin(2 * pi * toneHz * Frame / rate);
}

void writeStereoWav(const fs::path &Path, const std::function<std::int16_t(int)> &Left,
                    const std::function<std::int16_t(int)> &Right)
{
    std::ofstream out(Path, std::ios::binary);
    auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    const std::uint32_t bytes = frames * 4;
    out.write("RIFF", 4);
    put32(36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(2);
    put32(rate);
    put32(rate * 4);
    put16(4);
    put16(16);
    out.write("data", 4);
    put32(bytes);
    for (int frame = 0; frame < frames; ++frame) {
        put16(static_cast<std::uint16_t>(Left(frame)));
        put16(static_cast<std::uint16_t>(Right(frame)));
    }
}

std::int16_t scaled(double Value)
{
    return static_cast<std::int16_t>(std::lround(std::clamp(Value, -32767.0, 32767.0)));
}

std::array<fs::path, 3> writeMaterial(const fs::path &Folder)
{
    const std::array<fs::path, 3> files = {Folder / "front.wav", Folder / "centre.wav",
                                           Folder / "surround.wav"};
    writeStereoWav(
        files[0], [](int f) { return scaled(peakL * tone(f)); },
        [](int f) { return scaled(peakR * tone(f)); });
    writeStereoWav(
        files[1], [](int f) { return scaled(2.0 * peakC * tone(f)); }, [](int) { return 0; });
    writeStereoWav(
        files[2], [](int f) { return scaled(peakSurround * tone(f)); },
        [](int f) { return scaled(-peakSurround * tone(f)); });
    return files;
}

double captionDb(const std::string &Caption)
{
    std::string number = Caption.substr(0, Caption.find(' '));
    std::replace(number.begin(), number.end(), ',', '.');
    return std::strtod(number.c_str(), nullptr);
}

// What the test saw in the level window while the meter ran.
struct Seen
{
    std::array<std::optional<Clock::time_point>, 6> firstLevel;
    std::array<std::vector<std::string>, 6> captions;
    std::array<bool, 6> ledLit{};
    std::array<bool, 6> counterShown{};
    int samples = 0;
};

class SurroundCapture : public MeterFixture
{
protected:
    TempFolder work{"tarvolin-e2e-capture"};
};

TEST_F(SurroundCapture, ReadoutsAndOverflowShowTheKnownMaterial)
{
    const std::array<fs::path, 3> files = writeMaterial(work.path());
    e2e::AudioSession session(work.path() / "session", &files);
    if (!session.unavailable().empty())
        GTEST_SKIP() << "no private audio session: " << session.unavailable();
    for (const auto &[name, value] : session.clientEnvironment(work.path()))
        ::setenv(name.c_str(), value.c_str(), 1);
    const fs::path asoundrc = e2e::repositoryRoot() / "tests/platform/win/winmm/asoundrc";
    ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + asoundrc.string()).c_str(), 1);

    CreateWindows();
    std::optional<Clock::time_point> chosen;
    TTimer chooser(nullptr);
    chooser.SetInterval(100);
    chooser.SetOnTimer([&](TObject *) {
        chooser.SetEnabled(false);
        // The user picks the sinks' monitors in the three lists and clicks OK.
        const std::array lists = {fSound->cb_12, fSound->cb_34, fSound->cb_56};
        for (std::size_t pair = 0; pair < lists.size(); ++pair) {
            const int index = lists[pair]->Items()->IndexOf(e2e::SinkDevices[pair]);
            ASSERT_GT(index, 0) << e2e::SinkDevices[pair] << " is not listed";
            lists[pair]->SetItemIndex(index);
        }
        fSound->Image2Click(fSound);
        chosen = Clock::now();
    });

    Seen seen;
    TTimer sampler(nullptr);
    sampler.SetInterval(20);
    sampler.SetOnTimer([&](TObject *) {
        if (!chosen)
            return;
        const auto now = Clock::now();
        const auto readouts = fLevel->MaxPeakReadouts();
        const auto leds = fLevel->Leds();
        const auto counters = fLevel->OverflowCounters();
        bool allLevels = true;
        for (std::size_t column = 0; column < 6; ++column) {
            const std::string &caption = readouts[column]->Caption();
            if (caption != resetCaption && !seen.firstLevel[column])
                seen.firstLevel[column] = now;
            if (columnPeaks[column] != 0 && !seen.firstLevel[column])
                allLevels = false;
            seen.ledLit[column] = seen.ledLit[column] || leds[column]->Enabled();
            seen.counterShown[column] = seen.counterShown[column] || counters[column]->Visible();
        }
        if (!allLevels)
            return;
        for (std::size_t column = 0; column < 6; ++column) {
            const std::string &caption = readouts[column]->Caption();
            if (now - *seen.firstLevel[overloadingColumn] > settleTime &&
                (caption != resetCaption || columnPeaks[column] == 0))
                seen.captions[column].push_back(caption);
        }
        ++seen.samples;
    });

    chooser.SetEnabled(true);
    sampler.SetEnabled(true);
    RunMeter(12s, [&] {
        sampler.SetEnabled(false);
        for (TMMWaveIn *input : {Form1->In_12, Form1->In_34, Form1->In_56})
            EXPECT_TRUE(Started(input)) << input->Name();
    });

    ASSERT_TRUE(chosen);
    const double offset = fSet_Level->cb_dBFs->Checked() ? 0.0 : Form1->ReferenceOffset;
    for (std::size_t column = 0; column < 6; ++column) {
        SCOPED_TRACE(columnNames[column]);
        const int peak = columnPeaks[column];
        if (peak == 0) {
            for (const std::string &caption : seen.captions[column])
                ASSERT_EQ(caption, resetCaption) << "a silent channel shows nothing";
        } else {
            ASSERT_TRUE(seen.firstLevel[column]) << "the channel's level never showed";
            ASSERT_FALSE(seen.captions[column].empty()) << "no readout after it settled";
            const double expected = 20 * std::log10(peak / 32768.0) + offset;
            for (const std::string &caption : seen.captions[column])
                ASSERT_NEAR(captionDb(caption), expected, 0.1) << caption;
        }
        const bool overloads = column == overloadingColumn;
        EXPECT_EQ(seen.ledLit[column], overloads) << "overflow LED";
        EXPECT_EQ(seen.counterShown[column], overloads) << "overflow counter";
        EXPECT_EQ(fLevel->OverflowCount[column] > 0, overloads) << fLevel->OverflowCount[column];
    }
}

} // namespace
