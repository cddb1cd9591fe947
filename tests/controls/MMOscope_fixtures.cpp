/*
 * Builds what the oscilloscope tests work with: PCM formats, blocks of 16-bit samples (stereo
 * interleaved left then right), shown forms that hold scopes, pixel reads from the parent window
 * turned into rows of legend characters, and mouse presses, moves and releases sent to the
 * parent's widget as Qt events. The mouse helpers share one held-button mask across every call and
 * every scope, so each Press needs a Release of the same button, or later events still report that
 * button held. Picture draws expected images in the same characters, clipped to its size, and Show
 * prints either kind of result.
 */
#include "tests/controls/MMOscope_fixtures.h"

#include "engine/MMPCMSup.h"
#include "platform/classlib/forms.h"
#include "platform/win/gdi32/paint.h"
#include "platform/win/user32/windowdc.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace oscope_fixtures {

WAVEFORMATEX PCMFormat(std::uint16_t Bits, std::uint16_t Channels, std::uint32_t Rate)
{
    WAVEFORMATEX format{};
    // The format is value-initialized first, so any field BuildPCMFormat does not write stays
    // zero.
    BuildPCMFormat(format, Bits, Channels, Rate);
    return format;
}

std::vector<std::int16_t> StereoFrames(const std::vector<std::int16_t> &Left,
                                       const std::vector<std::int16_t> &Right)
{
    std::vector<std::int16_t> frames;
    // Only Left.size() frames are built, so Right must be at least that long; any extra right
    // samples are dropped.
    for (std::size_t i = 0; i < Left.size(); ++i) {
        frames.push_back(Left[i]);
        frames.push_back(Right[i]);
    }
    return frames;
}

std::vector<std::int16_t> MonoFrames(const std::vector<std::int16_t> &Samples)
{
    // Mono needs no interleaving, so the samples are the frames as given.
    return Samples;
}

std::vector<std::int16_t> SineFrames(std::int32_t Frames, std::int32_t Amplitude, double Period)
{
    std::vector<std::int16_t> left, right;
    for (std::int32_t i = 0; i < Frames; ++i) {
        // With Period 8, frame 2 has phase π/2: left is the full Amplitude and right is 0.
        const double phase = 2 * std::numbers::pi * i / Period;
        left.push_back(static_cast<std::int16_t>(std::lround(Amplitude * std::sin(phase))));
        // Amplitude / 2 is integer division, so an amplitude of 1001 gives a right peak of 500.
        right.push_back(static_cast<std::int16_t>(std::lround(Amplitude / 2 * std::cos(phase))));
    }
    return StereoFrames(left, right);
}

std::vector<std::int16_t> SquareFrames(std::int32_t Frames, std::int32_t Amplitude,
                                       std::int32_t HalfPeriod)
{
    std::vector<std::int16_t> left, right;
    for (std::int32_t i = 0; i < Frames; ++i) {
        // With HalfPeriod 3, frames 0 to 2 are high and frames 3 to 5 are low, and the pattern
        // repeats.
        const bool high = (i / HalfPeriod) % 2 == 0;
        left.push_back(static_cast<std::int16_t>(high ? Amplitude : -Amplitude));
        right.push_back(static_cast<std::int16_t>(high ? -Amplitude : Amplitude));
    }
    return StereoFrames(left, right);
}

std::vector<std::int16_t> SilentFrames(std::int32_t Frames)
{
    // Two zero samples for each frame, in the stereo layout.
    return std::vector<std::int16_t>(static_cast<std::size_t>(2 * Frames), 0);
}

// ------------------------------------------------------------------------------------------------

namespace {

std::unique_ptr<TForm> shownForm(std::int32_t Width, std::int32_t Height)
{
    auto form = std::make_unique<TForm>(nullptr);
    // Shown at (40, 40) so the window is on screen when TraceColor reads its pixels.
    form->SetBounds(40, 40, Width, Height);
    form->Show();
    return form;
}

} // namespace

HiddenScopeFixture::HiddenScopeFixture(ParentSize Parent, std::int32_t Top)
    : form_(shownForm(Parent.Width, Parent.Height)), scope_(new TMMOscope(form_.get()))
{
    // As the meter's window definition sets them, in its order.
    scope_->SetParent(form_.get());
    // With x at −298 and width 300, only the scope's two rightmost columns fall inside the form;
    // the default Top of −290 likewise leaves 10 rows.
    scope_->SetBounds(-298, Top, 300, 300);
    scope_->SetKind(TMMOscopeKind::okConLines);
    scope_->SetBitLength(TMMBits::b16Bit);
    scope_->SetChannel(TMMChannel::chLeft);
    scope_->SetSampleRate(44100);
    scope_->SetMode(TMMMode::mStereo);
    scope_->SetFFTLength(1024);
    scope_->LowPass = true;
}

// The scope is created with the form as its owner, and the fixture keeps only a raw pointer to it.
HiddenScopeFixture::~HiddenScopeFixture() = default;

PlainScopeFixture::PlainScopeFixture(TraceSize Trace) : form_(shownForm(1000, 600))
{
    AddScope(Trace);
}

PlainScopeFixture::~PlainScopeFixture() = default;

TMMOscope &PlainScopeFixture::AddScope(TraceSize Trace)
{
    // Each scope goes 10 pixels below the last: a first trace 20 high at top 10 puts the next one
    // at 10 + 20 + 10 = 40.
    const std::int32_t top =
        scopes_.empty() ? 10 : scopes_.back()->Top() + scopes_.back()->Height() + 10;
    auto *scope = new TMMOscope(form_.get());
    scope->Bevel()->SetBevelOuter(TBevelCut::bvNone);
    scope->SetParent(form_.get());
    scope->SetBounds(10, top, Trace.Width, Trace.Height);
    scope->SetKind(TMMOscopeKind::okConLines);
    scope->SetBitLength(TMMBits::b16Bit);
    scope->SetMode(TMMMode::mMono);
    scopes_.push_back(scope);
    return *scope;
}

TColor TraceColor(TMMOscope &Scope, std::int32_t X, std::int32_t Y)
{
    // The pixel is read from the parent's window, so trace coordinates are offset by the scope's
    // place in the parent and by the trace's place inside the scope.
    const HWND window = Scope.Parent()->Handle();
    const HDC dc = GetDC(window);
    const TRect trace = Scope.GetTraceRect();
    const COLORREF color = GetPixel(dc, Scope.Left() + trace.left + X, Scope.Top() + trace.top + Y);
    // The DC is released after each pixel, so every read takes a fresh one.
    ReleaseDC(window, dc);
    return static_cast<TColor>(color);
}

std::vector<std::string> TracePicture(TMMOscope &Scope, const std::map<TColor, char> &Legend)
{
    std::vector<std::string> rows;
    // Each pixel goes through TraceColor on its own, so a 40 × 20 trace costs 800 window reads.
    for (std::int32_t y = 0; y < Scope.GetTraceHeight(); ++y) {
        std::string row;
        for (std::int32_t x = 0; x < Scope.GetTraceWidth(); ++x) {
            const auto found = Legend.find(TraceColor(Scope, x, y));
            row += found == Legend.end() ? '?' : found->second;
        }
        rows.push_back(row);
    }
    return rows;
}

namespace {

// A mouse event on the scope's window, as the window system delivers it.
void sendMouse(TMMOscope &Scope, QEvent::Type Type, Qt::MouseButton Button,
               Qt::MouseButtons Buttons, std::int32_t X, std::int32_t Y)
{
    // The event goes to the parent's widget at the scope's position plus (X, Y), so it reaches the
    // scope as real input would.
    QWidget *widget = Scope.Parent()->Widget();
    const QPointF at(Scope.Left() + X, Scope.Top() + Y);
    QMouseEvent event(Type, at, widget->mapToGlobal(at), Button, Buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

Qt::MouseButton qtButton(TMouseButton Button)
{
    switch (Button) {
    case TMouseButton::mbLeft:
        return Qt::LeftButton;
    case TMouseButton::mbRight:
        return Qt::RightButton;
    case TMouseButton::mbMiddle:
        return Qt::MiddleButton;
    }
    // Any other button value maps to no button.
    return Qt::NoButton;
}

// Buttons held down so far, shared by every scope and test; each Press adds its button and each
// Release removes it.
Qt::MouseButtons heldButtons;

} // namespace

void Press(TMMOscope &Scope, TMouseButton Button, std::int32_t X, std::int32_t Y)
{
    // The button is added before sending, so the press event already reports it as held.
    heldButtons |= qtButton(Button);
    sendMouse(Scope, QEvent::MouseButtonPress, qtButton(Button), heldButtons, X, Y);
}

void Move(TMMOscope &Scope, std::int32_t X, std::int32_t Y)
{
    // A move names no button of its own and carries only the held set.
    sendMouse(Scope, QEvent::MouseMove, Qt::NoButton, heldButtons, X, Y);
}

void Release(TMMOscope &Scope, TMouseButton Button, std::int32_t X, std::int32_t Y)
{
    // The button is removed before sending, so the release event no longer reports it as held.
    heldButtons &= ~qtButton(Button);
    sendMouse(Scope, QEvent::MouseButtonRelease, qtButton(Button), heldButtons, X, Y);
}

// ------------------------------------------------------------------------------------------------

Picture::Picture(std::int32_t Width, std::int32_t Height, char Background)
    : rows_(static_cast<std::size_t>(Height),
            std::string(static_cast<std::size_t>(Width), Background))
{
}

void Picture::Put(std::int32_t X, std::int32_t Y, char C)
{
    // Points outside the picture are dropped; with zero rows the Y test returns before rows_[0] is
    // touched.
    if (Y < 0 || Y >= static_cast<std::int32_t>(rows_.size()) || X < 0 ||
        X >= static_cast<std::int32_t>(rows_[0].size()))
        return;
    rows_[static_cast<std::size_t>(Y)][static_cast<std::size_t>(X)] = C;
}

void Picture::VSpan(std::int32_t X, std::int32_t Y1, std::int32_t Y2, char C)
{
    // VSpan(X, 5, 2) fills rows 2, 3 and 4; equal ends draw nothing.
    for (std::int32_t y = std::min(Y1, Y2); y < std::max(Y1, Y2); ++y)
        Put(X, y, C);
}

void Picture::HSpan(std::int32_t X1, std::int32_t X2, std::int32_t Y, char C)
{
    for (std::int32_t x = std::min(X1, X2); x < std::max(X1, X2); ++x)
        Put(x, Y, C);
}

void Picture::Column(std::int32_t X, const std::string &Rows)
{
    // Row y of the column gets the string's character y, clipped like Put.
    for (std::size_t y = 0; y < Rows.size(); ++y)
        Put(X, static_cast<std::int32_t>(y), Rows[y]);
}

std::string Show(const std::vector<std::string> &Rows)
{
    // The leading newline makes the first row start on its own line, aligned with the rest when
    // printed after a message.
    std::string text = "\n";
    for (const std::string &row : Rows)
        text += row + "\n";
    return text;
}

std::string Show(const TRect &R)
{
    // Printed in the order left, top, right, bottom.
    return std::to_string(R.left) + ", " + std::to_string(R.top) + ", " + std::to_string(R.right) +
           ", " + std::to_string(R.bottom);
}

} // namespace oscope_fixtures
