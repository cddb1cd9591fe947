// The meter's windows, built from their definitions, capture known 5.1 material through ALSA
// from a private PipeWire session, with the devices chosen in the sound dialog; the test reads
// what a user reads: the maximum-peak readouts, the overflow LEDs and counters, the correlation
// bars with their hold marks, the surround scope's ball and the RMS bars.

#include "tests/e2e/audio_session.h"
#include "tests/meter/meter_fixture.h"

#include "platform/win/gdi32/paint.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <numbers>

namespace {

using namespace metertest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int rate = 48000;
// Whole cycles of the 1 kHz tone, so that the loop has no seam.
constexpr int frames = 4 * rate;
constexpr double toneHz = 1000;
constexpr double pi = std::numbers::pi;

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
// After Esc cleared the correlation holds: the bars' and the ball's averages hold only material
// played since.
constexpr auto averagedTime = 1000ms;
// A sample is judged once every device has delivered without a gap for this long (beside the
// averages' steps): the peak bars' history and ballistics hold no more of the gap.
constexpr auto deliveredTime = 400ms;
// The least time the meter runs, and the least number of judged samples.
constexpr auto runTime = 12s;
constexpr int judgedSamples = 25;

// The correlation bars of the two pairs within one device (pairs across devices depend on how
// the devices' streams happen to line up).
constexpr int inPhaseBar = 1;        // L and R
constexpr int invertedBar = 2;       // LS and RS
constexpr double barTolerance = 100; // thousandths

// The speakers of the scope's picture, in degrees clockwise from the front, in the order of the
// meter's main channels; C, clipped at full scale, is the loudest of the material.
constexpr std::array<double, 5> speakerDegrees = {-30, 30, 0, -110, 110};
constexpr std::array<const char *, 5> speakerNames = {"L", "R", "C", "LS", "RS"};
constexpr std::size_t loudestSpeaker = 2;
constexpr int leastLean = 20; // pixels

// RMS bar columns (L, R, C, LS, RS, LFE) from the loudest to the silent.
constexpr std::array<std::size_t, 6> rmsOrder = {2, 0, 1, 3, 4, 5};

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

// A correlation bar read as its scale reads: thousandths at 7 a pixel from the centre, and no
// further than +-1000 (the ends' marks are pulled in by a few pixels).
constexpr COLORREF holdColour = 0x00FFFF;
constexpr int barCentre = 150;
// The value mark is 3 pixels wide (a hold mark 1 or 2), and yellow at zero like the holds.
constexpr int markWidth = 3;

double barThousandths(int Column)
{
    return std::clamp((Column - barCentre) * 7.0, -1000.0, 1000.0);
}

struct BarReading
{
    std::optional<double> value;
    // Every column of a hold mark that the value mark leaves to be seen, left to right.
    std::vector<double> holds;
};

BarReading readBar(TImage *Bar)
{
    BarReading reading;
    if (!dynamic_cast<TBitmap *>(Bar->Picture()->Graphic()))
        return reading;
    const HDC dc = Bar->Canvas()->Handle();
    const auto positive = static_cast<COLORREF>(Form1->CorrelationPositiveColor);
    const auto negative = static_cast<COLORREF>(Form1->CorrelationNegativeColor);
    const int width = Bar->Width();
    for (int x = 0; x < width;) {
        const COLORREF colour = GetPixel(dc, x, 4);
        int end = x + 1;
        while (end < width && GetPixel(dc, end, 4) == colour)
            ++end;
        if (colour == positive || colour == negative ||
            (colour == holdColour && end - x >= markWidth))
            reading.value = reading.value.value_or(barThousandths(x));
        else if (colour == holdColour)
            for (int column = x; column < end; ++column)
                reading.holds.push_back(barThousandths(column));
        x = end;
    }
    return reading;
}

// The scope's ball: where its middle stands on the window.
struct BallPlace
{
    double x = 0;
    double y = 0;
};

BallPlace ballPlace()
{
    const TImage *ball = fScope->i_ball;
    return {ball->Left() + ball->Width() / 2.0, ball->Top() + ball->Height() / 2.0};
}

// The speaker whose direction from Rest is nearest to the ball's, and how far the ball stands
// from Rest.
std::pair<std::size_t, double> ballLean(const BallPlace &Rest, const BallPlace &Ball)
{
    const double dx = Ball.x - Rest.x;
    const double up = Rest.y - Ball.y;
    const double degrees = std::atan2(dx, up) * 180 / pi;
    std::size_t nearest = 0;
    for (std::size_t speaker = 1; speaker < speakerDegrees.size(); ++speaker)
        if (std::abs(degrees - speakerDegrees[speaker]) <
            std::abs(degrees - speakerDegrees[nearest]))
            nearest = speaker;
    return {nearest, std::hypot(dx, up)};
}

void pressKey(TForm *Window, Qt::Key Key)
{
    QKeyEvent press(QEvent::KeyPress, Key, Qt::NoModifier);
    QApplication::sendEvent(Window->Widget(), &press);
}

// Whether the sound server delivers the material without a gap. A gap (a playback underrun
// under load) reaches the meter as silence, on both channels of a device at once or, for a
// moment, on one of them only: a scope of that device traces a flat line, which the correlation
// counts as 0 and the level bars fall on. Each connector's refresh steps are counted from its
// device's last gap on. A scope that traces a flat line where the data its connector holds has
// no silence on the scope's channel is no gap but a fault, and counts as delivered.
class Delivery
{
public:
    Delivery()
    {
        watch(Form1->MMConnector1, {Form1->os_L, Form1->Os_R}, 0);
        watch(Form1->mmConnector2, {Form1->Os_C}, 1);
        watch(Form1->MMConnector3, {Form1->os_S_L, Form1->Os_S_R}, 2);
    }

    // Every device has delivered without a gap for at least Steps refresh steps of its
    // connector and at least Time.
    bool Steady(int Steps, Clock::duration Time) const
    {
        const auto now = Clock::now();
        return std::all_of(streams_->begin(), streams_->end(), [&](const Stream &stream) {
            return stream.steps >= Steps && now - stream.since >= Time;
        });
    }

    int Gaps() const { return *gaps_; }

private:
    struct Stream
    {
        int steps = 0;
        Clock::time_point since = Clock::now();
    };

    static bool flat(const TMMOscope *Scope)
    {
        const auto &points = Scope->PointValues;
        return std::all_of(points.begin() + 2, points.begin() + 297,
                           [&points](long double Value) { return Value == points[1]; });
    }

    // Whether the data the connector holds (16-bit stereo) is silent on the scope's channel for
    // as long as a trace: digital silence, which the material's tone never holds that long.
    static bool silentChannel(const TMMConnector *Connector, const TMMOscope *Scope)
    {
        if (!Connector->DataPtr || Scope->Channel == TMMChannel::chBoth)
            return false;
        const std::size_t offset = Scope->Channel == TMMChannel::chLeft ? 0 : 2;
        const std::uint32_t frames = Connector->ValidBytes / 4;
        std::uint32_t run = 0;
        for (std::uint32_t frame = 0; frame < frames; ++frame) {
            std::int16_t sample = 0;
            std::memcpy(&sample, Connector->DataPtr + 4 * frame + offset, sizeof sample);
            run = sample == 0 ? run + 1 : 0;
            if (run >= traceFrames)
                return true;
        }
        return false;
    }

    void watch(TMMConnector *Connector, std::vector<TMMOscope *> Scopes, std::size_t Device)
    {
        Connector->OnTrigger = [streams = streams_, gaps = gaps_, Connector, Scopes, Device,
                                bound = Connector->OnTrigger](TObject *Sender) {
            Stream &stream = (*streams)[Device];
            const auto silent = [Connector](const TMMOscope *Scope) {
                return flat(Scope) && silentChannel(Connector, Scope);
            };
            if (std::all_of(Scopes.begin(), Scopes.end(), flat) ||
                std::any_of(Scopes.begin(), Scopes.end(), silent)) {
                if (stream.steps > 0)
                    ++*gaps;
                stream = Stream{};
            } else {
                ++stream.steps;
            }
            bound(Sender);
        };
    }

    // The columns a correlation reads, 1 to 296: a trace's worth of frames.
    static constexpr std::uint32_t traceFrames = 296;

    std::shared_ptr<std::array<Stream, 3>> streams_ = std::make_shared<std::array<Stream, 3>>();
    std::shared_ptr<int> gaps_ = std::make_shared<int>(0);
};

// What the test saw in the meter's windows while the meter ran.
struct Seen
{
    std::array<std::optional<Clock::time_point>, 6> firstLevel;
    std::array<std::vector<std::string>, 6> captions;
    std::array<bool, 6> ledLit{};
    std::array<bool, 6> counterShown{};
    int samples = 0;
    // From averagedTime after Esc on.
    std::optional<Clock::time_point> escaped;
    std::vector<BarReading> inPhase;
    std::vector<BarReading> inverted;
    std::vector<BallPlace> ball;
    std::vector<std::array<std::int32_t, 6>> rmsSpots;
    std::vector<std::array<std::int32_t, 6>> overflowCounts;
    // Samples not judged: the delivery had a gap within the averages' reach or since Esc.
    int unjudged = 0;
    int gapsAtEscape = 0;
};

class SurroundCapture : public MeterFixture
{
protected:
    TempFolder work{"tarvolin-e2e-capture"};
};

TEST_F(SurroundCapture, TheWindowsShowTheKnownMaterial)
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
    const Delivery delivery;
    std::optional<Clock::time_point> chosen;
    BallPlace rest;
    TTimer chooser(nullptr);
    chooser.SetInterval(100);
    chooser.SetOnTimer([&](TObject *) {
        chooser.SetEnabled(false);
        // Where the ball stands in silence; the correlation bars are to show their holds.
        rest = ballPlace();
        fSet_corre->peak_hold->SetChecked(true);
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

        // Once settled, Esc clears the correlation holds (and the readouts and counters, which
        // fill again at once); what the bars held since then is read after they averaged. The
        // correlations average over N + 1 steps, the ball over its ring, the RMS bars over the
        // peak bars' last 73 blocks (under 200 ms of material): Esc waits until all of that was
        // delivered without a gap, and comes again after every gap, so that the holds, too,
        // show only values of material that reached the meter.
        if (now - *seen.firstLevel[overloadingColumn] <= settleTime)
            return;
        const int steps = std::max(Form1->CorrelationAverage, Form1->BallAverage) + 1;
        const bool delivered = delivery.Steady(steps, deliveredTime);
        if (!seen.escaped || delivery.Gaps() != seen.gapsAtEscape) {
            if (seen.escaped)
                ++seen.unjudged;
            if (!delivered)
                return;
            pressKey(fCorre, Qt::Key_Escape);
            seen.escaped = now;
            seen.gapsAtEscape = delivery.Gaps();
            return;
        }
        if (now - *seen.escaped <= averagedTime)
            return;
        if (!delivered) {
            ++seen.unjudged;
            return;
        }
        seen.inPhase.push_back(readBar(fCorre->Bar(inPhaseBar)));
        seen.inverted.push_back(readBar(fCorre->Bar(invertedBar)));
        seen.ball.push_back(ballPlace());
        std::array<std::int32_t, 6> spots{};
        const auto rms = fLevel->RmsBars();
        for (std::size_t column = 0; column < 6; ++column)
            spots[column] = rms[column]->BarPosition;
        seen.rmsSpots.push_back(spots);
        seen.overflowCounts.push_back(fLevel->OverflowCount);
    });

    chooser.SetEnabled(true);
    sampler.SetEnabled(true);
    // At least the run's time, and until enough samples were judged: on a busy machine the
    // sound server's gaps leave fewer of them.
    RunMeterUntil([&] {
        if (!chosen || Clock::now() - *chosen < runTime ||
            static_cast<int>(seen.inPhase.size()) < judgedSamples)
            return false;
        sampler.SetEnabled(false);
        for (TMMWaveIn *input : {Form1->In_12, Form1->In_34, Form1->In_56})
            EXPECT_TRUE(Started(input)) << input->Name();
        return true;
    });
    std::cout << "judged " << seen.inPhase.size() << " samples, " << seen.unjudged
              << " within reach of the sound server's " << delivery.Gaps() << " gaps\n";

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
        // Esc clears the counts, and comes again after every gap: the run may end before C's
        // next block after it. A judged sample follows a second of gapless material since Esc,
        // in which every block of C holds its clipped peaks.
        for (const auto &counts : seen.overflowCounts)
            ASSERT_EQ(counts[column] > 0, overloads)
                << counts[column] << " overflows counted in a judged sample";
    }

    // The correlation bars: the in-phase pair at +1, the inverted pair at -1. Esc put every
    // lowest hold at the right end and every highest hold at the centre, so the holds mark the
    // lowest and the highest value since. The hold on the bar's own side stands at its value;
    // the other never crosses the centre. (A moment of silence from the sound server, a
    // playback gap under load, averages towards 0 for a while but never past it; the values are
    // judged only out of such a gap's reach.)
    ASSERT_FALSE(seen.inPhase.empty())
        << "no sample after the holds were cleared while the sound server delivered";
    const struct
    {
        const char *pair;
        const std::vector<BarReading> &readings;
        double value;
    } bars[] = {{"L/R, in phase", seen.inPhase, 1000}, {"LS/RS, inverted", seen.inverted, -1000}};
    for (const auto &bar : bars) {
        SCOPED_TRACE(bar.pair);
        const bool positive = bar.value > 0;
        for (const BarReading &reading : bar.readings) {
            ASSERT_TRUE(reading.value) << "the bar shows no value";
            ASSERT_NEAR(*reading.value, bar.value, barTolerance);
            ASSERT_FALSE(reading.holds.empty()) << "no hold marks";
            const double ownSide = positive ? reading.holds.back() : reading.holds.front();
            const double otherSide = positive ? reading.holds.front() : reading.holds.back();
            ASSERT_NEAR(ownSide, bar.value, barTolerance) << "hold on the value's side";
            if (positive)
                ASSERT_GE(otherSide, -barTolerance) << "lowest hold crossed the centre";
            else
                ASSERT_LE(otherSide, barTolerance) << "highest hold crossed the centre";
        }
    }

    // The ball leans away from its place in silence towards the loudest main channel.
    for (const BallPlace &ball : seen.ball) {
        const auto [speaker, distance] = ballLean(rest, ball);
        ASSERT_STREQ(speakerNames[speaker], speakerNames[loudestSpeaker])
            << "ball at " << ball.x << ", " << ball.y << ", in silence at " << rest.x << ", "
            << rest.y;
        ASSERT_GE(distance, leastLean) << "the ball hardly moved";
    }

    // The RMS bars: as long as the levels are, the equal surround pair alike, LFE dark.
    for (const auto &spots : seen.rmsSpots) {
        std::string shown;
        for (std::size_t column = 0; column < 6; ++column)
            shown += std::string(columnNames[column]) + ' ' + std::to_string(spots[column]) + ' ';
        SCOPED_TRACE("lit spots: " + shown);
        for (std::size_t rank = 0; rank + 1 < rmsOrder.size(); ++rank) {
            const std::size_t louder = rmsOrder[rank];
            const std::size_t quieter = rmsOrder[rank + 1];
            if (columnPeaks[louder] == columnPeaks[quieter])
                ASSERT_NEAR(spots[louder], spots[quieter], 1) << columnNames[louder];
            else
                ASSERT_GT(spots[louder], spots[quieter]) << columnNames[louder];
        }
        ASSERT_EQ(spots[rmsOrder.back()], 0) << "the silent channel";
    }
}

} // namespace
