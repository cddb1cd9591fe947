#pragma once

// Blocks of samples and scopes on a shown window for the oscilloscope's tests.

#include "controls/MMOscope.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TForm;

namespace oscope_fixtures {

struct ParentSize
{
    std::int32_t Width;
    std::int32_t Height;
};

struct TraceSize
{
    std::int32_t Width;
    std::int32_t Height;
};

WAVEFORMATEX PCMFormat(std::uint16_t Bits, std::uint16_t Channels, std::uint32_t Rate);

// 16-bit stereo frames, interleaved left and right.
std::vector<std::int16_t> StereoFrames(const std::vector<std::int16_t> &Left,
                                       const std::vector<std::int16_t> &Right);
// 16-bit mono frames (the samples themselves).
std::vector<std::int16_t> MonoFrames(const std::vector<std::int16_t> &Samples);
// Left: a sine of the amplitude and period (in frames); right: a cosine of half that amplitude.
std::vector<std::int16_t> SineFrames(std::int32_t Frames, std::int32_t Amplitude, double Period);
// Left: a square wave starting high, HalfPeriod frames per half; right: its inverse.
std::vector<std::int16_t> SquareFrames(std::int32_t Frames, std::int32_t Amplitude,
                                       std::int32_t HalfPeriod);
std::vector<std::int16_t> SilentFrames(std::int32_t Frames);

// A shown window of the given client size holding one scope as the meter's main window holds
// its hidden ones: 300 x 300 at (-298, Top), connected lines, 16-bit stereo at 44100 Hz, left
// channel, FFT length 1024, low-pass on, a lowered bevel of one pixel.
class HiddenScopeFixture
{
public:
    explicit HiddenScopeFixture(ParentSize Parent, std::int32_t Top = -290);
    ~HiddenScopeFixture();

    TMMOscope &Scope() { return *scope_; }
    TForm &Form() { return *form_; }

private:
    std::unique_ptr<TForm> form_;
    TMMOscope *scope_;
};

// A shown window holding scopes without a bevel, so that the trace fills the control: 16-bit
// mono, connected lines, low-pass off, default colours. The first scope is placed at (10, 10).
class PlainScopeFixture
{
public:
    explicit PlainScopeFixture(TraceSize Trace);
    ~PlainScopeFixture();

    TMMOscope &Scope() { return *scopes_.front(); }
    TForm &Form() { return *form_; }
    // A further scope of the same kind, placed below the last one.
    TMMOscope &AddScope(TraceSize Trace);

private:
    std::unique_ptr<TForm> form_;
    std::vector<TMMOscope *> scopes_;
};

// The colour that the scope's window shows at trace point (X, Y).
TColor TraceColor(TMMOscope &Scope, std::int32_t X, std::int32_t Y);
// The window's picture of a scope's trace, one character a pixel by the legend; a colour not in
// the legend shows as '?'.
std::vector<std::string> TracePicture(TMMOscope &Scope, const std::map<TColor, char> &Legend);

// Mouse input as the window delivers it to the scope, in control coordinates.
void Press(TMMOscope &Scope, TMouseButton Button, std::int32_t X, std::int32_t Y);
void Move(TMMOscope &Scope, std::int32_t X, std::int32_t Y);
void Release(TMMOscope &Scope, TMouseButton Button, std::int32_t X, std::int32_t Y);

// A picture built from the drawing rules, in the characters of a legend.
class Picture
{
public:
    Picture(std::int32_t Width, std::int32_t Height, char Background = '.');

    void Put(std::int32_t X, std::int32_t Y, char C);
    // Rows from the smaller to the larger end, the larger excluded, clipped to the picture.
    void VSpan(std::int32_t X, std::int32_t Y1, std::int32_t Y2, char C);
    void HSpan(std::int32_t X1, std::int32_t X2, std::int32_t Y, char C);
    void Column(std::int32_t X, const std::string &Rows);

    const std::vector<std::string> &Rows() const { return rows_; }

private:
    std::vector<std::string> rows_;
};

std::string Show(const std::vector<std::string> &Rows);
std::string Show(const TRect &R);

} // namespace oscope_fixtures
