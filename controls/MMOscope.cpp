/*
 * Draws incoming PCM blocks as an oscilloscope trace: ProcessSamples reduces one channel, or the
 * mean of both, to signed 16-bit values in SampleBuffer, and RenderTrace draws them on an
 * off-screen surface that is copied onto the trace area. Without Scroll each column shows one
 * frame; with Scroll each block adds one column of its two extremes behind a moving bar, and once
 * the strip is full it shifts by one column per block. LayoutChanged derives the trace size,
 * buffer, surface and block size, so it must run after any size or scale change. The left button
 * shows a time and voltage read-out and the right button drags a selection; the file-scope state
 * is shared by all scopes.
 */
#include "controls/MMOscope.h"

#include "engine/MMPCMSup.h"
#include "platform/classlib/format.h"
#include "platform/win/gdi32/bitblt.h"
#include "platform/win/gdi32/clip.h"
#include "platform/win/gdi32/paint.h"
#include "platform/win/user32/scroll.h"
#include "platform/win/user32/windowdc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Both the label font size and the fewest pixels one division of the grid and scales may span;
// UpdateAmpDivisions and TimeDivisions pick their counts against it.
constexpr std::int32_t ScaleFontSize = 10;
// With efPeak the normal band is the middle third of the levels: a trace 90 rows high keeps levels
// 30 to 60 in the foreground colour.
constexpr std::int32_t PeakBandDivisor = 3;
constexpr TColor InfoBoxColor = clWhite;

// Room that the amplitude scales and the time scale take beside and below the trace.
constexpr std::int32_t AmpScaleWidth = 32;
// PaintScaleFrames and PaintAmpScales write the same room as the literals 32, 29 and 40, so those
// places follow these values only by hand.
constexpr std::int32_t TimeScaleHeight = 40;

// The engine's cursors that the selection shows inside a selection, and a second one that the
// pointer may still wear from elsewhere.
constexpr TCursor crSelectionInside = 2003;
// Only compared with the current cursor in MouseMove, so that leaving the selection resets a
// cursor the selection logic set and leaves any other cursor alone.
constexpr TCursor crSelectionOther = 2009;

// A sample equal to this value already counts as a PCM overflow in the level checks, so only
// -32768 to 32766 pass quietly.
constexpr std::int32_t FullScale16 = 32767;
// Unsigned 8-bit PCM is centred on this byte value; From8Bit shifts it to zero before scaling to
// 16 bits.
constexpr std::int32_t Silence8Bit = 128;
// SetSampleRate clamps to this range and ApplyWaveFormat goes through it, so a 96000 Hz format is
// shown as 88200 Hz.
constexpr std::int32_t LowestSampleRate = 8000;
constexpr std::int32_t HighestSampleRate = 88200;

// The registered scopes, so that scrolling scopes restart their sweeps together. The first
// registration makes the list and the last one frees it, so no exit-time destructor can take it
// from a scope that is freed late.
std::vector<TMMOscope *> *ScopeList = nullptr;
// Counts registrations rather than list entries, since RegisterScope increments it even when the
// scope is already listed; UnregisterScope frees the list when it reaches zero.
std::int32_t ScopeListCount = 0;

// The end of the last connected-lines segment drawn in Scroll mode, one for all scopes.
TPoint LastSweepPoint{0, 0};

// What lies under the read-out box, kept so that the box can move without a render pass. One
// read-out runs at a time, so all scopes share it; it exists only during a read-out.
struct SaveArea
{
    // Sized on first use in ShowInfoAt to ten widths of "W", and kept at that size until released.
    std::unique_ptr<TBitmap> Bitmap;
    // The box's top-left in surface coordinates, where RestoreInfoSaveArea puts the saved pixels
    // back.
    TPoint SavedAt{0, 0};
};

// Made on first use and never destroyed, so that a scope freed during program exit finds it.
SaveArea &InfoSaveArea()
{
    // Allocated with new and never deleted, so no static destructor runs for it at program exit.
    static SaveArea *area = new SaveArea;
    return *area;
}

// Swapping in an empty SaveArea frees the bitmap, so the next read-out makes a fresh one and does
// not restore pixels from an earlier picture.
void ReleaseInfoSaveArea()
{
    InfoSaveArea() = SaveArea{};
}

// Puts back what the box covered at its last position.
void RestoreInfoSaveArea(HDC Surface)
{
    // Requires Bitmap to exist; both callers check it or have just made it.
    const SaveArea &area = InfoSaveArea();
    BitBlt(Surface, area.SavedAt.x, area.SavedAt.y, area.Bitmap->Width(), area.Bitmap->Height(),
           area.Bitmap->Canvas()->Handle(), 0, 0, SRCCOPY);
}

// The one selection drag in progress.
struct DragState
{
    // The column that stays put while dragging: the opposite edge when an edge is dragged, or the
    // pointer's last column when the whole selection moves.
    std::int32_t Anchor = 0;
    // True when the press landed inside the selection, so moves shift it rather than resize it.
    bool Moving = false;
    // How many columns the moving selection may still shift left, as a negative count; MouseMove
    // reduces both rooms by every shift it applies.
    std::int32_t RoomLeft = 0;
    // How many columns the moving selection may still shift right before its end reaches the last
    // column, TraceWidth - 1.
    std::int32_t RoomRight = 0;
};
// A single file-scope record, so only one selection drag across all scopes is tracked at a time.
DragState Drag;

// memcpy reads a sample at any byte offset without an alignment or aliasing problem, in host byte
// order.
std::int16_t LoadSample16(const std::uint8_t *At)
{
    std::int16_t sample;
    std::memcpy(&sample, At, sizeof sample);
    return sample;
}

// Maps byte 0 to -32768, 128 to 0 and 255 to 32512, which always fits in int16.
std::int32_t From8Bit(std::int32_t Byte)
{
    return (Byte - Silence8Bit) * 256;
}

// A device context of the control's parent window, placed and clipped to the control, for
// drawing outside a paint.
struct ControlDC
{
    explicit ControlDC(const TControl &Control)
        : Window(Control.Parent() != nullptr ? Control.Parent()->Handle() : nullptr),
          DC(Window != nullptr ? GetDC(Window) : nullptr)
    {
        // With no parent window or no DC, DC stays null and the destructor releases nothing.
        if (DC == nullptr)
            return;
        MoveWindowOrg(DC, Control.Left(), Control.Top());
        IntersectClipRect(DC, 0, 0, Control.Width(), Control.Height());
    }
    ~ControlDC()
    {
        if (DC != nullptr)
            ReleaseDC(Window, DC);
    }
    // Not copyable, so each DC is released exactly once by its one owner.
    ControlDC(const ControlDC &) = delete;
    ControlDC &operator=(const ControlDC &) = delete;

    HWND Window;
    HDC DC;
};

bool SameRect(const TRect &A, const TRect &B)
{
    return A.left == B.left && A.top == B.top && A.right == B.right && A.bottom == B.bottom;
}

// Half-open: the right and bottom edges are outside, matching how TraceRect is used as a pixel
// range.
bool Contains(const TRect &R, TPoint P)
{
    return P.x >= R.left && P.x < R.right && P.y >= R.top && P.y < R.bottom;
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Construction

TMMOscope::TMMOscope(TComponent *AOwner) : TMMDIBGraphicControl(AOwner)
{
    // The field initialisers hold the defaults; what follows goes through the setters.
    ResetTrace();
    // Height and width go through SetBounds, which runs LayoutChanged and thus allocates the
    // sample buffer and sizes the surface.
    SetColor(clBlack);
    SetHeight(90);
    SetWidth(194);
    SetCursor(crCross);
    // The setter rounds to a power of two and, without Scroll, only stores the value.
    SetFFTLength(128);
    // Designer instances are never registered, so they never take part in sweep restarts; the
    // destructor makes the same test to keep the count balanced.
    if (!ComponentState().Contains(TComponentStateItem::csDesigning))
        RegisterScope();
}

TMMOscope::~TMMOscope()
{
    // A scope freed in the middle of a read-out lets go of the shared save-under.
    if (InfoActive)
        ReleaseInfoSaveArea();
    if (!ComponentState().Contains(TComponentStateItem::csDesigning))
        UnregisterScope();
    FreeSampleBuffer();
}

// ------------------------------------------------------------------------------------------------
// Properties

void TMMOscope::SetColorField(TColor &Field, TColor Value)
{
    // Repaints only when the colour actually changes.
    if (Value == Field)
        return;
    Field = Value;
    Invalidate();
}

void TMMOscope::SetEnabled(bool Value)
{
    if (Value == Enabled)
        return;
    Enabled = Value;
    Invalidate();
}

void TMMOscope::SetKind(TMMOscopeKind Value)
{
    if (Value == Kind)
        return;
    // Kind picks how SampleToLevel maps a sample to a level, so changing it changes every level in
    // the next pass.
    Kind = Value;
    // Spikes show the magnitude from the bottom edge, every other kind the signed value about
    // the midline.
    if (Kind == TMMOscopeKind::okSpikes) {
        // Magnitudes 0 to 32767 span the whole height from the bottom edge: 32767 maps to level
        // TraceHeight.
        ScaleRange = 32767;
        ScaleOffset = 0;
    } else {
        // Signed samples span the height with 0 near the middle: for 90 rows, 0 gives
        // (0+32767)*90/65535 = 44.
        ScaleRange = 65535;
        ScaleOffset = 32767;
    }
    Invalidate();
}

void TMMOscope::SetEffect(TMMOscopeEffect Value)
{
    // No equality check: setting the same effect still recomputes the band and repaints.
    Effect = Value;
    UpdateEffectBounds();
    Invalidate();
}

void TMMOscope::SetBitLength(TMMBits Value)
{
    if (Value == BitLength)
        return;
    // Bytes per frame depend on the bit length, so the block size follows.
    BitLength = Value;
    UpdateBlockBytes();
    Invalidate();
}

void TMMOscope::SetChannel(TMMChannel Value)
{
    if (Value == Channel)
        return;
    Channel = Value;
    UpdateBlockBytes();
    Invalidate();
}

void TMMOscope::SetMode(TMMMode Value)
{
    if (Value == Mode)
        return;
    Mode = Value;
    UpdateBlockBytes();
    Invalidate();
}

void TMMOscope::SetSampleRate(std::int32_t Value)
{
    if (Value == SampleRate)
        return;
    // The comparison uses the unclamped value, so setting 96000 twice stores 88200 and repaints
    // both times.
    SampleRate = MinMax(Value, LowestSampleRate, HighestSampleRate);
    Invalidate();
}

void TMMOscope::SetSteps(std::int32_t Value)
{
    // Steps is the column stride of the non-scrolling trace kinds, clamped here to 1 to 9.
    Value = MinMax(Value, 1, 9);
    if (Value == Steps)
        return;
    Steps = Value;
    Invalidate();
}

void TMMOscope::SetZoom(std::int32_t Value)
{
    // Zoom 0 is rejected; positive values skip frames, negative values repeat each frame -Zoom + 1
    // times, clamped to -9 to 9.
    if (Value == 0 || Value == Zoom)
        return;
    Zoom = MinMax(Value, -9, 9);
    UpdateBlockBytes();
    Invalidate();
}

void TMMOscope::SetGain(std::int32_t Value)
{
    // Gain is accepted only from -8 to 32; any other value is ignored, not clamped.
    if (Value < -8 || Value > 32 || Value == GetGain())
        return;
    // Stored in eighths plus one: SampleToLevel multiplies by GainEighths / 8, so Gain 0 gives a
    // factor of 1, Gain 8 doubles and Gain -8 gives a flat trace.
    GainEighths = Value + 8;
    Invalidate();
}

void TMMOscope::SetFFTLength(std::int32_t Value)
{
    Value = MinMax(Value, 1, 4096);
    // Rounds down to a power of two: 1000 becomes 512, 4096 stays 4096 and 1 stays 1.
    std::int32_t power = 1;
    while (power * 2 <= Value)
        power *= 2;
    if (power == FFTLength)
        return;
    // Stored even without Scroll so that turning Scroll on later uses it.
    FFTLength = power;
    // Only a scrolling scope takes its blocks by the FFT length.
    if (Scroll) {
        // In Scroll mode each block is FFTLength frames, so the block size and the time scale
        // change with it.
        UpdateBlockBytes();
        Invalidate();
    }
}

void TMMOscope::SetScroll(bool Value)
{
    if (Value == Scroll)
        return;
    Scroll = Value;
    // Switching mode clears the trace and rebuilds layout, buffer and block size through
    // LayoutChanged.
    LayoutChanged();
}

void TMMOscope::SetAccelerate(bool Value)
{
    if (Value == Accelerate)
        return;
    Accelerate = Value;
    // The surface then holds the whole strip again and must be drawn from the start.
    if (!Accelerate && Scroll)
        Invalidate();
}

void TMMOscope::SetDrawMidLine(bool Value)
{
    if (Value == DrawMidLine)
        return;
    DrawMidLine = Value;
    Invalidate();
}

void TMMOscope::SetDrawGrid(bool Value)
{
    if (Value == DrawGrid)
        return;
    DrawGrid = Value;
    Invalidate();
}

void TMMOscope::SetDrawAmpScale(bool Value)
{
    if (Value == DrawAmpScale)
        return;
    DrawAmpScale = Value;
    // The scales need room, so the control may grow; ScalesChanged then lays the trace out again.
    ScalesChanged();
    Invalidate();
}

void TMMOscope::SetDrawTimeScale(bool Value)
{
    if (Value == DrawTimeScale)
        return;
    DrawTimeScale = Value;
    ScalesChanged();
    Invalidate();
}

void TMMOscope::SetBarWidth(std::int32_t Value)
{
    if (Value == BarWidth)
        return;
    // Floored at one column; the comparison uses the unclamped value.
    BarWidth = Max(Value, 1);
    Invalidate();
}

// ------------------------------------------------------------------------------------------------
// Layout

void TMMOscope::SetBounds(std::int32_t ALeft, std::int32_t ATop, std::int32_t AWidth,
                          std::int32_t AHeight)
{
    // The size is enlarged before the base class sees it, so the control never becomes too small
    // for its bevel and scales.
    LimitSize(AWidth, AHeight);
    TMMDIBGraphicControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    LayoutChanged();
}

// The smallest size holds the bevel on both sides plus two pixels, widened by both amplitude
// scales and the time scale when shown: with a bevel of 2 and amplitude scales, width stays at
// least 70.
void TMMOscope::LimitSize(std::int32_t &W, std::int32_t &H) const
{
    const std::int32_t e = BevelExtent();
    W = Max(W, 2 * e + 2);
    H = Max(H, 2 * e + 2);
    if (DrawAmpScale)
        W = Max(W, 2 * e + 2 * AmpScaleWidth + 2);
    if (DrawTimeScale)
        H = Max(H, 2 * e + TimeScaleHeight + 2);
}

void TMMOscope::ScalesChanged()
{
    std::int32_t w = Width();
    std::int32_t h = Height();
    LimitSize(w, h);
    // Either path runs LayoutChanged exactly once: SetBounds calls it itself after growing the
    // control.
    if (w != Width() || h != Height())
        SetBounds(Left(), Top(), w, h);
    else
        LayoutChanged();
}

void TMMOscope::LayoutChanged()
{
    // 1. The trace area: the client area less the scales and the bevel.
    TraceRect = TRect{0, 0, Width(), Height()};
    // The same subtractions as ScaleFreeClientRect, followed by the bevel inset.
    if (DrawAmpScale) {
        TraceRect.left += AmpScaleWidth;
        TraceRect.right -= AmpScaleWidth;
    }
    if (DrawTimeScale)
        TraceRect.bottom -= TimeScaleHeight;
    // The bevel is drawn around the scale-free area, so the trace starts inside it on every side.
    const std::int32_t e = Bevel()->BevelExtent();
    TraceRect =
        TRect{TraceRect.left + e, TraceRect.top + e, TraceRect.right - e, TraceRect.bottom - e};
    // 2. The trace size.
    TraceWidth = Max(TraceRect.right - TraceRect.left, 4);
    // Both sizes are floored at 4, so the buffer, the surface and the divisions never work with an
    // empty trace even in a tiny control.
    TraceHeight = Max(TraceRect.bottom - TraceRect.top, 4);
    // Integer half: 90 rows give 45, 91 rows also give 45.
    TraceHalf = TraceHeight / 2;
    // 3. to 8.
    AllocSampleBuffer(TraceWidth);
    // Runs after the buffer is reallocated, so the new buffer gets the designer sine or zeros for
    // the new width.
    ResetTrace();
    // The surface covers only the trace; the scales and bevel are drawn directly on the canvas.
    DIBCanvas()->SetBounds(0, 0, TraceWidth, TraceHeight);
    // Needs the new TraceHeight and TraceHalf, and UpdateBlockBytes needs the new TraceWidth, so
    // both follow the size step.
    UpdateEffectBounds();
    UpdateBlockBytes();
    ActiveFirst = 0;
    ActiveLast = TraceWidth;
    SelStart = SelEnd = Locator = -1;
    // Recomputed for the new height; the grid, sweep bar and amplitude scales read it.
    UpdateAmpDivisions();
    // 9.
    TMMDIBGraphicControl::LayoutChanged();
}

void TMMOscope::UpdateBlockBytes()
{
    // The enum values plus one give bytes per sample and channels: 16-bit stereo is 2 * 2 = 4
    // bytes per frame.
    const std::int32_t frameBytes =
        (static_cast<std::int32_t>(BitLength) + 1) * (static_cast<std::int32_t>(Mode) + 1);
    if (Scroll) {
        // In Scroll mode a block is FFTLength frames whatever the width: 4 * 128 = 512 bytes.
        BlockBytes = frameBytes * FFTLength;
        return;
    }
    const std::int32_t traceBytes = frameBytes * TraceWidth;
    // Zoom 2 at 190 columns of 4-byte frames needs 760 * 2 = 1520 bytes; Zoom -1 needs (760/2 +
    // 5)/4*4 = 384, always a multiple of 4; Zoom 0 leaves BlockBytes unchanged.
    if (Zoom > 0)
        BlockBytes = traceBytes * Zoom;
    else if (Zoom < 0)
        BlockBytes = (traceBytes / (-Zoom + 1) + 5) / 4 * 4;
}

void TMMOscope::UpdateEffectBounds()
{
    // efNone leaves the bounds as they were; OutsideEffectBand ignores them in that case.
    switch (Effect) {
    case TMMOscopeEffect::efPeak:
        EffectLow = TraceHeight / PeakBandDivisor;
        EffectHigh = TraceHeight - EffectLow;
        break;
    case TMMOscopeEffect::efSplit:
        EffectLow = 0;
        // With efSplit every level above TraceHalf counts as outside the band, and so does a
        // negative level.
        EffectHigh = TraceHalf;
        break;
    case TMMOscopeEffect::efNone:
        break;
    }
}

void TMMOscope::UpdateAmpDivisions()
{
    // The largest count that keeps each division at least ScaleFontSize rows: 90 rows fail 10 (9
    // each) and take 8 (11 each).
    for (std::int32_t n : {10, 8, 6, 4}) {
        if (TraceHeight / n >= ScaleFontSize) {
            AmpDivisions = n;
            return;
        }
    }
    AmpDivisions = 2;
}

std::int32_t TMMOscope::TimeDivisions() const
{
    // Same rule across the width: 190 columns fail 32 (5 each) and take 16 (11 each).
    for (std::int32_t n : {32, 16, 8, 4, 2}) {
        if (TraceWidth / n >= ScaleFontSize)
            return n;
    }
    return 1;
}

void TMMOscope::AllocSampleBuffer(std::int32_t N)
{
    // A new zero-filled buffer; the old trace is not kept.
    SampleBuffer.assign(static_cast<std::size_t>(N) + 40, 0);
}

void TMMOscope::FreeSampleBuffer()
{
    SampleBuffer.clear();
    SampleBuffer.shrink_to_fit();
}

void TMMOscope::ResetTrace()
{
    // Before the first layout the buffer is empty and no samples are written, but the active range
    // and selection are still reset.
    if (!SampleBuffer.empty()) {
        if (ComponentState().Contains(TComponentStateItem::csDesigning)) {
            // A damped sine of eight periods shows the look of the trace in the designer.
            long double a = 1.0L;
            // Eight periods across the width, with the amplitude falling linearly from 1 to about
            // 0 by the right edge.
            const long double period = (TraceWidth - 1) / 8.0L;
            for (std::int32_t i = 0; i < TraceWidth; ++i) {
                const long double value =
                    std::sin(2.0L * i * 3.14159265358979323846264338327950288L / period) * a *
                    30719.0L;
                SampleBuffer[static_cast<std::size_t>(i)] =
                    static_cast<std::int16_t>(std::nearbyint(value));
                a -= 1.0L / TraceWidth;
            }
        } else {
            // Only the trace columns are cleared; the slack beyond them keeps its values.
            std::fill_n(SampleBuffer.begin(), TraceWidth, std::int16_t{0});
        }
    }
    ActiveFirst = 0;
    ActiveLast = TraceWidth;
    SelStart = SelEnd = Locator = -1;
}

// ------------------------------------------------------------------------------------------------
// The data path from the connector

WAVEFORMATEX TMMOscope::GetPCMFormat() const
{
    WAVEFORMATEX format{};
    // The inverse of ApplyWaveFormat: BitLength 1 gives 16 bits and Mode 1 gives two channels.
    BuildPCMFormat(format,
                   static_cast<std::uint16_t>((static_cast<std::int32_t>(BitLength) + 1) * 8),
                   static_cast<std::uint16_t>(static_cast<std::int32_t>(Mode) + 1),
                   static_cast<std::uint32_t>(SampleRate));
    return format;
}

void TMMOscope::ApplyWaveFormat(const WAVEFORMATEX *Format)
{
    // The displays read the format's first 16 bytes, up to wBitsPerSample.
    constexpr std::size_t formatBytes = offsetof(WAVEFORMATEX, cbSize);
    // Copying only the leading fields leaves cbSize zero, so a short caller structure is never
    // read past its end.
    WAVEFORMATEX copy{};
    if (Format != nullptr)
        std::memcpy(&copy, Format, formatBytes);
    // A null or unsupported format raises before any property changes, so the scope keeps its old
    // format.
    if (Format == nullptr || !IsValidPCMFormat(&copy))
        throw EMMOscopeError(LoadErrorText(62));
    // The check above keeps the rate within 32 bits; the setter clamps it.
    SetSampleRate(static_cast<std::int32_t>(copy.nSamplesPerSec));
    // 8 bits map to enum value 0 and 16 bits to 1; each setter recomputes the block size and
    // repaints when its value changes.
    SetBitLength(static_cast<TMMBits>(copy.wBitsPerSample / 8 - 1));
    SetMode(static_cast<TMMMode>(copy.nChannels - 1));
}

void TMMOscope::ProcessSamples(const void *Data)
{
    // Blocks are dropped while disabled, hidden or during a read-out, so the read-out box is not
    // overwritten by new data.
    if (!Enabled || !Visible() || InfoActive)
        return;
    // Data must hold BlockBytes bytes in the current format, as UpdateBlockBytes sized them.
    const auto *bytes = static_cast<const std::uint8_t *>(Data);
    const bool eightBit = BitLength == TMMBits::b8Bit;
    const bool mono = Mode == TMMMode::mMono;

    if (!Scroll) {
        // One column per frame; Zoom > 0 skips frames, Zoom < 0 repeats them.
        for (std::int32_t i = 0; i < TraceWidth; ++i) {
            // Zoom 2 maps column 10 to frame 20; Zoom -2 maps columns 9, 10 and 11 to frame 3.
            const std::int32_t f = Zoom > 0 ? i * Zoom : i / (-Zoom + 1);
            std::int32_t sample;
            if (eightBit) {
                std::int32_t b;
                // Mono reads every byte; stereo reads the chosen side, or the mean of both bytes
                // for any other channel setting.
                if (mono)
                    b = bytes[f];
                else if (Channel == TMMChannel::chLeft)
                    b = bytes[2 * f];
                else if (Channel == TMMChannel::chRight)
                    b = bytes[2 * f + 1];
                else
                    b = (bytes[2 * f] + bytes[2 * f + 1]) >> 1;
                sample = From8Bit(b);
            } else {
                // Samples are read in 2-byte steps for mono and 4-byte steps for stereo, where the
                // right sample follows the left.
                if (mono)
                    sample = LoadSample16(bytes + 2 * f);
                else if (Channel == TMMChannel::chLeft)
                    sample = LoadSample16(bytes + 4 * f);
                else if (Channel == TMMChannel::chRight)
                    sample = LoadSample16(bytes + 4 * f + 2);
                else
                    sample = (LoadSample16(bytes + 4 * f) + LoadSample16(bytes + 4 * f + 2)) / 2;
            }
            // Every value fits int16: 8-bit samples are at most 32512 and the stereo mean stays
            // between the two inputs.
            SampleBuffer[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(sample);
        }
    } else {
        // One column per block: the block's two extremes in their order of occurrence.
        std::int16_t leftFirst, leftSecond, rightFirst, rightSecond;
        // Always scans BlockBytes bytes, which in Scroll mode is FFTLength frames.
        FindPCMMinMax(GetPCMFormat(), Data, BlockBytes, leftFirst, leftSecond, rightFirst,
                      rightSecond);
        std::int32_t first, second;
        if (mono || Channel == TMMChannel::chLeft) {
            first = leftFirst;
            second = leftSecond;
        } else if (Channel == TMMChannel::chRight) {
            first = rightFirst;
            second = rightSecond;
        } else {
            // Averaging first with first and second with second keeps their order of occurrence
            // across the channels.
            first = (leftFirst + rightFirst) / 2;
            second = (leftSecond + rightSecond) / 2;
        }
        if (eightBit) {
            // The extremes of 8-bit data come back as byte values and are rescaled as in the
            // column-per-frame path.
            first = From8Bit(first);
            second = From8Bit(second);
        }
        // Only the first two elements matter in Scroll mode; DrawScrollColumn reads exactly these.
        SampleBuffer[0] = static_cast<std::int16_t>(first);
        SampleBuffer[1] = static_cast<std::int16_t>(second);
    }
    // Passing its own buffer makes StoreAndRender skip the copy.
    StoreAndRender(SampleBuffer.data());
}

void TMMOscope::StoreAndRender(const std::int16_t *Samples)
{
    // A foreign buffer must hold TraceWidth samples; TraceWidth * 2 bytes are copied in.
    if (Samples != SampleBuffer.data())
        MoveMem(Samples, SampleBuffer.data(), TraceWidth * 2);
    if (LowPass) {
        // y[i] = (x[i-1] + 3·x[i]) / 4 over the unfiltered values, x[-1] = 0.
        std::int32_t previous = 0;
        // Each output uses the previous raw value, kept in previous, since the buffer is
        // overwritten in place: 400 then 800 become 300 then 700.
        for (std::int32_t i = 0; i < TraceWidth; ++i) {
            const std::int32_t x = SampleBuffer[static_cast<std::size_t>(i)];
            SampleBuffer[static_cast<std::size_t>(i)] =
                static_cast<std::int16_t>((previous + 3 * x) / 4);
            previous = x;
        }
    }
    // Asks for a partial pass, in which a scrolling scope adds only its new column unless a
    // restart is pending.
    PaintViaParentDC(false, [this](bool Full) { RenderTrace(Full); });
}

void TMMOscope::ResetOscope()
{
    // Ending the read-out first puts back the pixels under the box and clears InfoActive, which
    // would otherwise keep ProcessSamples from taking data.
    if (InfoActive) {
        // End the read-out as a release of the left button where the pointer is now. The
        // control holds the mouse during a read-out, so the last point it was given is there.
        MouseUp(TMouseButton::mbLeft, {}, InfoPoint.x, InfoPoint.y);
    }
    // Clears samples, active range, selection and locator before the repaint.
    ResetTrace();
    Refresh();
}

// ------------------------------------------------------------------------------------------------
// The render pass

void TMMOscope::Paint()
{
    // Scales and bevel go on the canvas first; the trace is drawn last inside them.
    if (DrawAmpScale || DrawTimeScale)
        PaintScaleFrames();
    Bevel()->PaintBevel(Canvas(), ScaleFreeClientRect());
    PaintAmpScales();
    PaintTimeScale();
    // In the designer and for paint copies the trace goes straight to this canvas; otherwise
    // through the parent's DC. Both are full passes, so a scrolling scope restarts its sweep.
    if (ComponentState().Contains(TComponentStateItem::csDesigning) ||
        ControlState().Contains(TControlStateItem::csPaintCopy))
        RenderTrace(true);
    else
        PaintViaParentDC(true, [this](bool Full) { RenderTrace(Full); });
}

TRect TMMOscope::ScaleFreeClientRect() const
{
    // The area inside the scales; the bevel is painted around it and TraceRect lies within the
    // bevel.
    TRect r{0, 0, Width(), Height()};
    if (DrawAmpScale) {
        r.left += AmpScaleWidth;
        r.right -= AmpScaleWidth;
    }
    if (DrawTimeScale)
        r.bottom -= TimeScaleHeight;
    return r;
}

void TMMOscope::RenderTrace(bool Full)
{
    // Each BeginDraw is matched by the EndDrawOnExit destructor, even when a handler raises.
    DIBCanvas()->BeginDraw();
    {
        // The surface and the drawing lock are released even when a handler raises.
        struct EndDrawOnExit
        {
            TMMDIBCanvas *Surface;
            ~EndDrawOnExit() { Surface->EndDraw(); }
        } endDraw{DIBCanvas()};

        // A handler replaces all built-in drawing: background, grid, selection and locator are
        // then left to it.
        if (OnDrawLine) {
            OnDrawLine(this, DIBCanvas(), TRect{0, 0, TraceWidth, TraceHeight},
                       SampleBuffer.data());
            DIBCanvas()->CopyToDC(Canvas()->Handle(), TraceRect, 0, 0);
        } else {
            // Computed once per pass; the background fill and SegmentUnseen read it.
            VisibleTrace = VisibleTraceArea();
            // Without Scroll every pass starts from a blank background; in Scroll mode only full
            // passes and restarts do.
            if (!Scroll || Full || RestartPending) {
                DrawTraceBackground();
                // The newest column trails the bar's leading edge by BarWidth, so the first
                // BarWidth blocks of a sweep land at negative columns.
                SweepColumn = -BarWidth;
                SweepCount = 0;
                LastSweepPoint = TPoint{0, TraceHalf};
                // A restart caused by another scope does not flag the others again, so one scope's
                // restart never bounces between scopes.
                if (Scroll && !RestartPending)
                    RestartOtherScopes();
            }
            if (!Enabled) {
                // A disabled scope shows only a flat line, though the selection outline and
                // locator are still drawn over it.
                DrawDisabledLine();
            } else {
                if (!Scroll) {
                    // The filled selection goes under the midline, grid and trace; its outline is
                    // drawn after them.
                    DrawSelection(true, SelectionColor);
                    if (DrawMidLine) {
                        DIBCanvas()->SetDrawColor(DisabledColor);
                        DIBCanvas()->DrawHLineDashed(0, TraceWidth, TraceHalf);
                    }
                    DrawGridLines();
                }
                if (Scroll) {
                    DrawScrollColumn();
                } else {
                    switch (Kind) {
                    case TMMOscopeKind::okDots:
                        DrawDots();
                        break;
                    case TMMOscopeKind::okConLines:
                        DrawConnectedLines();
                        break;
                    case TMMOscopeKind::okVertLines:
                        DrawVertLines();
                        break;
                    case TMMOscopeKind::okMirLines:
                        DrawMirLines();
                        break;
                    case TMMOscopeKind::okSpikes:
                        DrawSpikes();
                        break;
                    }
                }
            }
            if (!Scroll) {
                DrawSelection(false, SelectionDotColor);
                DrawLocator(Locator, LocatorColor);
                // The whole surface is copied each pass in this mode.
                DIBCanvas()->CopyToDC(Canvas()->Handle(), TraceRect, 0, 0);
            } else {
                // In Scroll mode AdvanceSweep decides what reaches the screen and moves the sweep.
                AdvanceSweep(Full);
            }
        }
    }
    // Runs after the surface is released, whichever path drew the trace.
    if (OnPostPaint)
        OnPostPaint(this);
}

void TMMOscope::DrawDisabledLine()
{
    DIBCanvas()->SetDrawColor(DisabledColor);
    // Five columns are left blank at each end.
    DIBCanvas()->DrawHLine(5, TraceWidth - 5, TraceHalf);
}

// ------------------------------------------------------------------------------------------------
// Samples to rows

inline std::int32_t TMMOscope::SampleToLevel(std::int32_t Sample) const
{
    // The product is taken in 64 bits so that a tall trace at a high gain cannot overflow.
    const std::int64_t scaled = static_cast<std::int64_t>(Sample) * GainEighths / 8 + ScaleOffset;
    // Integer division truncates: sample 16384 at Gain 8 gives (32768+32767)*90/65535 = 90 rows,
    // exactly full height with no overflow event.
    return static_cast<std::int32_t>(scaled * TraceHeight / ScaleRange);
}

inline std::int32_t TMMOscope::CheckedLevel(std::int32_t Sample)
{
    // The events only report: the level is returned unclamped and may lie above TraceHeight or
    // below zero.
    if (Sample >= FullScale16)
        PcmOverflow();
    const std::int32_t level = SampleToLevel(Sample);
    if (level > TraceHeight)
        GainOverflow();
    return level;
}

inline std::int32_t TMMOscope::CheckedSpikeLevel(std::int32_t Sample)
{
    if (Sample >= FullScale16)
        PcmOverflow();
    // The magnitude as an unsigned 16-bit value: -32768 becomes 32768.
    const std::int32_t level = SampleToLevel(Sample < 0 ? -Sample : Sample);
    // The magnitude is taken after the PCM check, so -32768 passes the check and maps to about
    // full height.
    if (level > TraceHeight)
        GainOverflow();
    return level;
}

TMMOscope::Pixels TMMOscope::TracePixels() const
{
    // Colours are converted to surface pixel values once per pass rather than per column.
    return Pixels{DIBCanvas()->ColorToPixel(InactiveColor),
                  DIBCanvas()->ColorToPixel(ForegroundColor),
                  DIBCanvas()->ColorToPixel(EffectColor)};
}

inline bool TMMOscope::OutsideEffectBand(std::int32_t Level) const
{
    // With efPeak on 90 rows, levels below 30 or above 60 are drawn in the effect colour.
    return Effect != TMMOscopeEffect::efNone && (Level < EffectLow || Level > EffectHigh);
}

float TMMOscope::PointToAmplitude(TPoint P) const
{
    return AmplitudeAt(P, AmplitudeUnit());
}

long double TMMOscope::AmplitudeUnit() const
{
    // For 90 rows, spikes use 10/89 and the other kinds 10/90, so the top row reads 1.0 in both
    // cases.
    return Kind == TMMOscopeKind::okSpikes ? 10.0L / (TraceHeight - 1) : 10.0L / TraceHeight;
}

float TMMOscope::AmplitudeAt(TPoint P, long double Unit) const
{
    if (!Contains(TraceRect, P))
        return 0.0f;
    // Coordinates are control coordinates; anything outside TraceRect reads 0.
    const std::int32_t y = P.y - TraceRect.top;
    const std::int32_t h = TraceHeight;
    // Spikes read 0 at the bottom row and rise to 1.0 at the top: row y of 90 gives (89 - y)/89.
    if (Kind == TMMOscopeKind::okSpikes)
        return static_cast<float>(Unit * (h - y - 1) * 0.1L);
    // The distance from the centre is held in single precision, as the centre may lie on a half
    // row; rows below the centre count one further.
    float c = static_cast<float>(h / 2.0L - y);
    // For 90 rows, row 0 gives c = 45, reading 1.0; row 60 gives -15, pushed to -16, reading about
    // -0.36.
    if (c < 0)
        c = static_cast<float>(c - 1.0L);
    return static_cast<float>(Unit * c * 0.2L);
}

void TMMOscope::PrepareRowAmplitudes(long double Unit)
{
    // The cache stays valid while the rectangle, height, kind and unit are all unchanged.
    if (SameRect(RowAmplitudesRect, TraceRect) && RowAmplitudesHeight == TraceHeight &&
        RowAmplitudesKind == Kind && RowAmplitudesUnit == Unit)
        return;
    // A row's amplitude does not depend on the column, so one column's points give them all.
    RowAmplitudes.clear();
    // With a zero-width trace the cache stays empty and every lookup falls back to AmplitudeAt.
    if (TraceRect.right > TraceRect.left)
        for (std::int32_t row = 0; row < TraceRect.bottom - TraceRect.top; ++row)
            RowAmplitudes.push_back(AmplitudeAt(TPoint{TraceRect.left, TraceRect.top + row}, Unit));
    RowAmplitudesRect = TraceRect;
    RowAmplitudesHeight = TraceHeight;
    RowAmplitudesKind = Kind;
    RowAmplitudesUnit = Unit;
}

inline float TMMOscope::TraceAmplitude(std::int32_t X, std::int32_t Row,
                                       const long double &Unit) const
{
    const TPoint p{TraceRect.left + X, TraceRect.top + Row};
    // Rows outside the trace, as an unclamped level can give, are computed afresh, and AmplitudeAt
    // then returns 0.
    if (Row >= 0 && static_cast<std::size_t>(Row) < RowAmplitudes.size() && p.x >= TraceRect.left &&
        p.x < TraceRect.right)
        return RowAmplitudes[static_cast<std::size_t>(Row)];
    return AmplitudeAt(p, Unit);
}

TRect TMMOscope::VisibleTraceArea()
{
    const TRect whole{0, 0, DIBCanvas()->Width(), DIBCanvas()->Height()};
    RECT box{};
    // Without a DC nothing can be learnt of the clip, so the whole surface counts as visible.
    const HDC dc = Canvas()->Handle();
    if (!dc)
        return whole;
    // An empty clip means nothing is seen; a complex region or an error counts as all visible.
    const int kind = GetClipBox(dc, &box);
    if (kind == NULLREGION)
        return TRect{0, 0, 0, 0};
    if (kind != SIMPLEREGION)
        return whole;
    // Moves the clip box into surface coordinates and cuts it to the surface: clip (40,10,100,60)
    // with the trace at (34,2) gives (6,8,66,58).
    const TRect seen{std::max<std::int32_t>(box.left - TraceRect.left, whole.left),
                     std::max<std::int32_t>(box.top - TraceRect.top, whole.top),
                     std::min<std::int32_t>(box.right - TraceRect.left, whole.right),
                     std::min<std::int32_t>(box.bottom - TraceRect.top, whole.bottom)};
    if (seen.right <= seen.left || seen.bottom <= seen.top)
        return TRect{0, 0, 0, 0};
    return seen;
}

// A line lays its pixels within the box of its end points, so one whose box misses the visible
// area changes nothing that can be seen. Far-off points are drawn all the same: the line drawing
// wraps their differences to 16 bits.
inline bool TMMOscope::SegmentUnseen(std::int32_t X1, std::int32_t Y1, std::int32_t X2,
                                     std::int32_t Y2) const
{
    // Points beyond this distance are never culled, keeping their line differences outside the
    // test.
    constexpr std::int32_t near = 16383;
    for (std::int32_t v : {X1, Y1, X2, Y2})
        if (v > near || v < -near)
            return false;
    // True only when the segment's box lies wholly left, right, above or below the visible area.
    return std::max(X1, X2) < VisibleTrace.left || std::min(X1, X2) >= VisibleTrace.right ||
           std::max(Y1, Y2) < VisibleTrace.top || std::min(Y1, Y2) >= VisibleTrace.bottom;
}

// The meter keeps scopes beside its window with a strip of them showing, for the points they
// record: only the part of the background that can be seen is filled.
void TMMOscope::DrawTraceBackground()
{
    const TRect whole{0, 0, DIBCanvas()->Width(), DIBCanvas()->Height()};
    // Scroll passes, a fully visible trace and a background bitmap use the full background;
    // otherwise only the visible part is filled with Color.
    if (Scroll || SameRect(VisibleTrace, whole) || DIBCanvas()->BackGroundBits()) {
        DrawBackground();
        return;
    }
    DIBCanvas()->SetDrawColor(Color());
    DIBCanvas()->DIBFillRect(VisibleTrace);
}

// ------------------------------------------------------------------------------------------------
// Trace kinds without Scroll

void TMMOscope::DrawConnectedLines()
{
    // With an effect the line is drawn the same way, but PointValues is not written and neither
    // array event fires.
    const Pixels pens = TracePixels();
    // Effect colouring draws the same trace but records nothing and tells nobody.
    const bool record = Effect == TMMOscopeEffect::efNone;

    DIBCanvas()->SetDrawPixel(pens.Inactive);
    // The start point is not checked for overflow; the loop begins at column Steps.
    const std::int32_t startRow = RowOf(SampleToLevel(SampleBuffer[0]));
    DIBCanvas()->DIBMoveTo(0, startRow);
    if (record && OnArrayNew)
        OnArrayNew(this);

    // The factor of the amplitude, worked out once for the pass.
    const long double unit = AmplitudeUnit();
    // The row amplitudes are cached once, so recording each point is a table lookup.
    PrepareRowAmplitudes(unit);
    bool active = false;
    std::int32_t lastX = 0;
    std::int32_t lastRow = startRow;
    std::int32_t x = Steps;
    // With TraceWidth 190 and Steps 4, x runs 4 to 188 and leaves the loop at 192.
    for (; x < TraceWidth; x += Steps) {
        const std::int32_t level = CheckedLevel(SampleBuffer[static_cast<std::size_t>(x)]);
        const std::int32_t row = RowOf(level);
        // Here column ActiveFirst itself is still inactive; activity starts just after it and ends
        // after ActiveLast.
        if (x > ActiveLast)
            active = false;
        else if (x > ActiveFirst)
            active = true;
        std::uint32_t pixel = active ? pens.Foreground : pens.Inactive;
        if (active && OutsideEffectBand(level))
            pixel = pens.Effect;
        // Columns beyond the record's room are drawn but not recorded.
        if (record && x < PointValueCount)
            PointValues[static_cast<std::size_t>(x)] = TraceAmplitude(x, row, unit);
        // The pen colour is chosen per segment, so each segment takes the colour of its end point.
        DIBCanvas()->SetDrawPixel(pixel);
        // A hidden segment only moves the pen, so the next visible segment still starts from the
        // right point.
        if (SegmentUnseen(lastX, lastRow, x, row))
            DIBCanvas()->DIBMoveTo(x, row);
        else
            DIBCanvas()->DIBLineTo(x, row);
        // Fires once for every drawn point, not once per pass.
        if (record && OnArrayFull)
            OnArrayFull(this);
        // The last end point feeds the culling test of the next segment.
        lastX = x;
        lastRow = row;
    }
    // The trace runs on level to the first multiple of Steps at or beyond the right edge.
    if (!SegmentUnseen(lastX, lastRow, x, lastRow))
        DIBCanvas()->DIBLineTo(x, lastRow);
}

void TMMOscope::DrawDots()
{
    const Pixels pens = TracePixels();
    bool active = false;
    // Columns from ActiveFirst to ActiveLast inclusive are active; the others take the inactive
    // colour.
    for (std::int32_t x = 0; x < TraceWidth; x += Steps) {
        const std::int32_t level = CheckedLevel(SampleBuffer[static_cast<std::size_t>(x)]);
        if (x > ActiveLast)
            active = false;
        else if (x >= ActiveFirst)
            active = true;
        std::uint32_t pixel = active ? pens.Foreground : pens.Inactive;
        if (active && OutsideEffectBand(level))
            pixel = pens.Effect;
        DIBCanvas()->PutPixel(x, RowOf(level), pixel);
    }
}

void TMMOscope::DrawMidLines(const Pixels &Pens)
{
    // Two rows thick: TraceHalf - 1 and TraceHalf.
    for (std::int32_t y : {TraceHalf - 1, TraceHalf}) {
        DIBCanvas()->SetDrawPixel(Pens.Inactive);
        DIBCanvas()->DrawHLine(0, ActiveFirst, y);
        // With efSplit only the upper of the two rows takes the effect colour.
        const bool split = Effect == TMMOscopeEffect::efSplit && y == TraceHalf - 1;
        DIBCanvas()->SetDrawPixel(split ? Pens.Effect : Pens.Foreground);
        // The active stretch ends one past ActiveLast, so ActiveLast itself is drawn active.
        DIBCanvas()->DrawHLine(ActiveFirst, ActiveLast + 1, y);
        DIBCanvas()->SetDrawPixel(Pens.Inactive);
        DIBCanvas()->DrawHLine(ActiveLast + 1, TraceWidth, y);
    }
}

void TMMOscope::DrawVertLine(std::int32_t X, std::int32_t Row, bool Active, const Pixels &Pens)
{
    std::uint32_t pixel = Active ? Pens.Foreground : Pens.Inactive;
    // With efSplit, lines whose end row lies above TraceHalf are drawn in the effect colour.
    if (Active && Effect == TMMOscopeEffect::efSplit && Row < TraceHalf)
        pixel = Pens.Effect;
    DIBCanvas()->SetDrawPixel(pixel);
    // Every line runs from its row to the midline row.
    DIBCanvas()->DrawVLine(X, Row, TraceHalf);
    if (Active && Effect == TMMOscopeEffect::efPeak) {
        // The five pixels at the far end of a line that leaves the normal band.
        DIBCanvas()->SetDrawPixel(Pens.Effect);
        // The row, not the level, is compared with the band bounds.
        if (Row < EffectLow)
            DIBCanvas()->DrawVLine(X, Row, Row + 5);
        else if (Row > EffectHigh)
            DIBCanvas()->DrawVLine(X, Row - 5, Row);
    }
}

void TMMOscope::DrawMirLine(std::int32_t X, std::int32_t Level, bool Active, const Pixels &Pens)
{
    // The line spans between RowOf(Level) and Level itself taken as a row.
    const std::int32_t row = RowOf(Level);
    if (Active && Effect == TMMOscopeEffect::efSplit) {
        // The half above the midline in the effect colour, the rest in the foreground.
        const std::int32_t top = Min(row, Level);
        const std::int32_t bottom = Max(row, Level);
        DIBCanvas()->SetDrawPixel(Pens.Effect);
        DIBCanvas()->DrawVLine(X, top, Min(TraceHalf, bottom));
        DIBCanvas()->SetDrawPixel(Pens.Foreground);
        DIBCanvas()->DrawVLine(X, Max(TraceHalf, top), bottom);
        return;
    }
    DIBCanvas()->SetDrawPixel(Active ? Pens.Foreground : Pens.Inactive);
    DIBCanvas()->DrawVLine(X, row, Level);
    if (Active && Effect == TMMOscopeEffect::efPeak) {
        // Five pixels at each end of a line that leaves the normal band.
        DIBCanvas()->SetDrawPixel(Pens.Effect);
        const std::int32_t h = TraceHeight;
        if (Level < EffectLow) {
            DIBCanvas()->DrawVLine(X, Level, Level + 5);
            // The second mark sits at h - Level - 1: with 90 rows and Level 10, the marks cover
            // rows 10 to 15 and 74 to 79.
            DIBCanvas()->DrawVLine(X, h - Level - 6, h - Level - 1);
        } else if (Level > EffectHigh) {
            DIBCanvas()->DrawVLine(X, Level - 5, Level);
            DIBCanvas()->DrawVLine(X, h - Level - 1, h - Level + 4);
        }
    }
}

void TMMOscope::DrawSpike(std::int32_t X, std::int32_t Level, bool Active, const Pixels &Pens)
{
    const std::int32_t row = RowOf(Level);
    // Only spikes higher than the midline are split; shorter ones take the foreground colour.
    if (Active && Effect == TMMOscopeEffect::efSplit && Level > TraceHalf) {
        DIBCanvas()->SetDrawPixel(Pens.Effect);
        DIBCanvas()->DrawVLine(X, row, TraceHalf);
        DIBCanvas()->SetDrawPixel(Pens.Foreground);
        DIBCanvas()->DrawVLine(X, TraceHalf, TraceHeight);
        return;
    }
    DIBCanvas()->SetDrawPixel(Active ? Pens.Foreground : Pens.Inactive);
    // Every spike reaches down to the bottom edge.
    DIBCanvas()->DrawVLine(X, row, TraceHeight);
    // Marks any spike whose top row lies above twice EffectLow: rows 0 to 59 for 90 rows.
    if (Active && Effect == TMMOscopeEffect::efPeak && row < 2 * EffectLow) {
        DIBCanvas()->SetDrawPixel(Pens.Effect);
        DIBCanvas()->DrawVLine(X, row, row + 5);
    }
}

void TMMOscope::DrawVertLines()
{
    const Pixels pens = TracePixels();
    // The midlines go first so that the lines are drawn over them.
    DrawMidLines(pens);
    bool active = false;
    for (std::int32_t x = 0; x < TraceWidth; x += Steps) {
        const std::int32_t level = CheckedLevel(SampleBuffer[static_cast<std::size_t>(x)]);
        if (x > ActiveLast)
            active = false;
        else if (x >= ActiveFirst)
            active = true;
        DrawVertLine(x, RowOf(level), active, pens);
    }
}

void TMMOscope::DrawMirLines()
{
    const Pixels pens = TracePixels();
    DrawMidLines(pens);
    bool active = false;
    for (std::int32_t x = 0; x < TraceWidth; x += Steps) {
        const std::int32_t level = CheckedLevel(SampleBuffer[static_cast<std::size_t>(x)]);
        if (x > ActiveLast)
            active = false;
        else if (x >= ActiveFirst)
            active = true;
        DrawMirLine(x, level, active, pens);
    }
}

void TMMOscope::DrawSpikes()
{
    const Pixels pens = TracePixels();
    bool active = false;
    for (std::int32_t x = 0; x < TraceWidth; x += Steps) {
        // Spikes use the magnitude, so negative samples rise from the bottom too.
        const std::int32_t level = CheckedSpikeLevel(SampleBuffer[static_cast<std::size_t>(x)]);
        if (x > ActiveLast)
            active = false;
        else if (x >= ActiveFirst)
            active = true;
        DrawSpike(x, level, active, pens);
    }
}

// ------------------------------------------------------------------------------------------------
// Scroll mode

void TMMOscope::DrawScrollColumn()
{
    // The column is read once; AdvanceSweep moves it only after this draw.
    const std::int32_t column = SweepColumn;
    const Pixels pens = TracePixels();
    // The two extremes that ProcessSamples stored for this block.
    const std::int32_t s0 = SampleBuffer[0];
    const std::int32_t s1 = SampleBuffer[1];
    auto pixelFor = [&](std::int32_t level) {
        return OutsideEffectBand(level) ? pens.Effect : pens.Foreground;
    };
    // Of the two extremes, the one of the larger magnitude (the first on a tie).
    const std::int32_t larger = std::abs(s1) > std::abs(s0) ? s1 : s0;

    // The column is cleared first because a full strip reuses the same column for every block.
    DIBCanvas()->SetDrawColor(Color());
    DIBCanvas()->DrawVLine(column, 0, TraceHeight);

    // -300 and 200 give the larger -300; a tie such as 200 and -200 keeps the first value.
    switch (Kind) {
    case TMMOscopeKind::okDots:
        for (std::int32_t s : {s0, s1}) {
            const std::int32_t level = CheckedLevel(s);
            DIBCanvas()->PutPixel(column, RowOf(level), pixelFor(level));
        }
        break;
    case TMMOscopeKind::okConLines: {
        // The line joins the end of the last segment to both extremes in their order of
        // occurrence.
        DIBCanvas()->DIBMoveTo(LastSweepPoint.x, LastSweepPoint.y);
        std::int32_t row = LastSweepPoint.y;
        for (std::int32_t s : {s0, s1}) {
            const std::int32_t level = CheckedLevel(s);
            row = RowOf(level);
            DIBCanvas()->SetDrawPixel(pixelFor(level));
            DIBCanvas()->DIBLineTo(column, row);
        }
        LastSweepPoint = TPoint{column, row};
        break;
    }
    case TMMOscopeKind::okVertLines:
        // With efSplit both extremes get their own line, so both halves can show in colour.
        if (Effect == TMMOscopeEffect::efSplit) {
            for (std::int32_t s : {s0, s1})
                DrawVertLine(column, RowOf(CheckedLevel(s)), true, pens);
        } else {
            DrawVertLine(column, RowOf(CheckedLevel(larger)), true, pens);
        }
        break;
    case TMMOscopeKind::okMirLines:
        DrawMirLine(column, CheckedLevel(larger), true, pens);
        break;
    case TMMOscopeKind::okSpikes:
        if (Effect == TMMOscopeEffect::efSplit) {
            for (std::int32_t s : {s0, s1})
                DrawSpike(column, CheckedSpikeLevel(s), true, pens);
        } else {
            // The spike uses the larger magnitude, with the same checks as CheckedSpikeLevel.
            const std::int32_t magnitude = Max(std::abs(s0), std::abs(s1));
            if (magnitude >= FullScale16)
                PcmOverflow();
            const std::int32_t level = SampleToLevel(magnitude);
            if (level > TraceHeight)
                GainOverflow();
            DrawSpike(column, level, true, pens);
        }
        break;
    }
}

void TMMOscope::AdvanceSweep(bool Full)
{
    const HDC screen = Canvas()->Handle();
    // Full passes, restarts and unaccelerated scopes copy the whole surface; otherwise only the
    // new column reaches the screen.
    if (Full || RestartPending || !Accelerate) {
        if (SweepCount < TraceWidth)
            DrawSweepBar();
        DIBCanvas()->CopyToDC(screen, TraceRect, 0, 0);
        // A completed restart clears the flag so later passes go back to one column.
        RestartPending = false;
    } else {
        // Only the new column reaches the screen; the window system moves the rest.
        DIBCanvas()->CopyToDC(
            screen, TRect{TraceRect.left + SweepColumn, TraceRect.top, 1, TraceRect.bottom},
            SweepColumn, 0);
    }

    // While the strip is filling, the column moves right; with 190 columns and BarWidth 3 it goes
    // from -3 to 187 and then stays there.
    if (SweepCount < TraceWidth) {
        if (Accelerate)
            DrawSweepBar();
        ++SweepColumn;
        ++SweepCount;
    } else if (Accelerate) {
        // The scrolled rectangle is in the parent's coordinates, made from the control's position
        // less bevel and scales.
        const std::int32_t e = BevelExtent();
        RECT r{Left() + e, Top() + e, Left() + Width() - e, Top() + Height() - e};
        if (DrawAmpScale) {
            r.left += AmpScaleWidth;
            r.right -= AmpScaleWidth;
        }
        if (DrawTimeScale)
            r.bottom -= TimeScaleHeight;
        // The rightmost BarWidth - 1 columns stay out of the scroll.
        r.right -= BarWidth - 1;
        // The window system moves the shown trace one pixel left; the surface itself is not
        // shifted.
        ScrollWindowEx(Parent()->Handle(), -1, 0, &r, &r, nullptr, nullptr, 0);
    } else {
        // Without acceleration the surface moves instead, so the next block draws into the same
        // column and a full copy shows the strip.
        DIBCanvas()->CopyBits(DIBCanvas()->Bits(), 0, 0, TraceWidth - 1, TraceHeight, 1, 0);
    }
}

void TMMOscope::DrawSweepBar()
{
    const std::int32_t e = BevelExtent();
    auto tickRow = [&](std::int32_t i) {
        // Division 0 is the bottom row and AmpDivisions the top: 90 rows and 8 divisions put
        // division 1 at row 90 - 11 - 1 = 78.
        return TraceHeight - i * (TraceHeight - 1) / AmpDivisions - 1;
    };
    if (Accelerate) {
        // Straight on the screen, ahead of the newest column.
        Canvas()->Pen()->SetMode(TPenMode::pmCopy);
        Canvas()->Pen()->SetColor(BarColor);
        Canvas()->Pen()->SetWidth(1);
        // With acceleration the bar is one line at the sweep count, drawn on the screen in trace
        // coordinates.
        const std::int32_t x = TraceRect.left + SweepCount;
        Canvas()->MoveTo(x, TraceRect.top);
        Canvas()->LineTo(x, TraceRect.bottom);
        // Each division's tick is one pixel on the bar.
        const COLORREF tick = ColorToRGB(BarTickColor);
        for (std::int32_t i = 0; i <= AmpDivisions; ++i)
            SetPixel(Canvas()->Handle(), x, e + tickRow(i), tick);
    } else {
        // Into the surface: the BarWidth columns after the newest one.
        TCanvas *surface = DIBCanvas();
        surface->Pen()->SetMode(TPenMode::pmCopy);
        surface->Brush()->SetColor(BarColor);
        // From the column after the newest one to SweepCount, BarWidth columns wide.
        surface->FillRect(TRect{SweepColumn + 1, 0, SweepCount + 1, TraceHeight});
        surface->Pen()->SetColor(BarTickColor);
        for (std::int32_t i = 0; i <= AmpDivisions; ++i) {
            surface->MoveTo(SweepColumn + 1, tickRow(i));
            surface->LineTo(SweepCount + 1, tickRow(i));
        }
    }
}

void TMMOscope::RegisterScope()
{
    // Counted on every call, even when the scope is already listed.
    ++ScopeListCount;
    if (ScopeList == nullptr)
        ScopeList = new std::vector<TMMOscope *>;
    if (std::find(ScopeList->begin(), ScopeList->end(), this) == ScopeList->end())
        ScopeList->push_back(this);
}

void TMMOscope::UnregisterScope()
{
    if (ScopeList == nullptr)
        return;
    // Removes every entry of this scope; the list is freed once the count reaches zero.
    std::erase(*ScopeList, this);
    if (--ScopeListCount <= 0) {
        delete ScopeList;
        ScopeList = nullptr;
        ScopeListCount = 0;
    }
}

void TMMOscope::RestartOtherScopes()
{
    if (ScopeList == nullptr)
        return;
    for (TMMOscope *scope : *ScopeList) {
        // Each flagged scope redraws fully on its next pass without flagging the others again.
        if (scope != this)
            scope->RestartPending = true;
    }
}

// ------------------------------------------------------------------------------------------------
// Grid, selection and locator

void TMMOscope::DrawGridLines()
{
    // Scroll mode has no grid; its divisions appear as ticks on the sweep bar.
    if (!DrawGrid || Scroll)
        return;
    DIBCanvas()->SetDrawColor(GridColor);
    // 32760 in place of 32768 keeps the top line on row 0.
    const long double rowsPerUnit = 32768.0L / TraceHeight;
    // With 90 rows and 8 divisions the top line gets offset trunc(32760/(32768/90)) = 89, row 0,
    // where 32768 would give row -1.
    for (std::int32_t i = 0; i <= AmpDivisions; ++i) {
        const auto offset =
            static_cast<std::int32_t>(std::trunc(i * 32760.0L / AmpDivisions / rowsPerUnit));
        DIBCanvas()->DrawHLineDotted(0, TraceWidth, TraceHeight - offset - 1, 1);
    }
    // Vertical lines at (TraceWidth - 1) * i / n: 190 columns and 16 divisions give 0, 11, 23 and
    // so on up to 189.
    const std::int32_t n = TimeDivisions();
    for (std::int32_t i = 0; i <= n; ++i)
        DIBCanvas()->DrawVLineDotted((TraceWidth - 1) * i / n, 0, TraceHeight, 1);
}

void TMMOscope::DrawSelection(bool Filled, TColor Colour)
{
    // Both ends must be set; a cleared selection is -1 at both.
    if (Scroll || SelStart < 0 || SelEnd < 0)
        return;
    DIBCanvas()->SetDrawColor(Colour);
    if (Filled) {
        // SelEnd is an inclusive column, so the band is SelEnd - SelStart + 1 wide.
        TRect area{SelStart, 0, SelEnd + 1, TraceHeight};
        DIBCanvas()->DIBFillRect(area);
    } else {
        DIBCanvas()->DrawHLineDashed(SelStart, SelEnd + 1, 0);
        DIBCanvas()->DrawHLineDashed(SelStart, SelEnd + 1, TraceHeight - 1);
        DIBCanvas()->DrawVLineDashed(SelStart, 0, TraceHeight - 1);
        DIBCanvas()->DrawVLineDashed(SelEnd, 0, TraceHeight - 1);
    }
}

void TMMOscope::DrawLocator(std::int32_t Column, TColor Colour)
{
    // With no locator (-1) the line lies left of column 0.
    if (Scroll)
        return;
    DIBCanvas()->SetDrawColor(Colour);
    DIBCanvas()->DIBMoveTo(Column, 0);
    DIBCanvas()->DIBLineTo(Column, TraceHeight);
}

// ------------------------------------------------------------------------------------------------
// Scales

TColor TMMOscope::ScaleBackColor() const
{
    // The scales take the parent's colour so they blend with the form, or the control's own colour
    // when there is no parent.
    return Parent() != nullptr ? Parent()->Color() : Color();
}

void TMMOscope::PaintScaleFrames()
{
    Canvas()->Brush()->SetStyle(TBrushStyle::bsSolid);
    Canvas()->Brush()->SetColor(ScaleBackColor());
    if (DrawAmpScale) {
        // The gaps between the scale bitmaps and the bevel are filled in the background colour.
        const std::int32_t h = Height() - (DrawTimeScale ? TimeScaleHeight : 0);
        Canvas()->FillRect(TRect{29, 0, 32, h});
        Canvas()->FillRect(TRect{Width() - 32, 0, Width() - 29, h});
    }
    if (DrawTimeScale) {
        Canvas()->FillRect(TRect{0, Height() - 40, Width(), Height() - 37});
        if (DrawAmpScale) {
            Canvas()->FillRect(TRect{0, Height() - 40, 32, Height()});
            Canvas()->FillRect(TRect{Width() - 32, Height() - 40, Width(), Height()});
        }
    }
    if (DrawAmpScale && DrawTimeScale) {
        Canvas()->Font()->SetColor(ScaleTextColor);
        // The unit labels are drawn only when both scales are shown.
        DrawRotatedText(Canvas(), 16, Height() - 34, "V", "ARIAL", ScaleFontSize, 1);
        DrawRotatedText(Canvas(), Width() - 14, Height() - 34, "V", "ARIAL", ScaleFontSize, 0);
        DrawRotatedText(Canvas(), Width() - 30, Height() - 20, "mS", "ARIAL", ScaleFontSize, 0);
    }
}

void TMMOscope::PaintAmpScales()
{
    if (!DrawAmpScale)
        return;
    const std::int32_t h = Height() - (DrawTimeScale ? TimeScaleHeight : 0);
    const std::int32_t e = BevelExtent();
    TBitmap bitmap;
    // One bitmap serves both scales: it is drawn for the left scale, redrawn and then drawn for
    // the right.
    bitmap.SetSize(AmpScaleWidth, h);
    TCanvas *c = bitmap.Canvas();
    c->Font()->SetColor(ScaleTextColor);
    c->Pen()->SetColor(ScaleLineColor);
    c->Brush()->SetColor(ScaleBackColor());

    // The tick rows come to trunc(d * TraceHeight / AmpDivisions) above the bottom: 86 rows and 8
    // divisions give 10 for d = 1.
    const long double rowsPerUnit = 32768.0L / TraceHeight;
    auto tickRow = [&](std::int32_t d) {
        return h - e -
               static_cast<std::int32_t>(std::trunc(d * 32768.0L / AmpDivisions / rowsPerUnit)) - 1;
    };
    auto labelOffset = [&](std::int32_t i) {
        return static_cast<std::int32_t>(
            std::trunc(static_cast<long double>(i) * TraceHeight / AmpDivisions));
    };
    // One scale: the axis with its ticks and the labels that end at labelX.
    auto drawScale = [&](std::int32_t axisX, std::int32_t tickEndX, std::int32_t labelX) {
        // Each scale starts from a cleared bitmap, so the left scale's drawing does not show in
        // the right one.
        c->FillRect(TRect{0, 0, AmpScaleWidth, h});
        c->MoveTo(axisX, h - e - 1);
        for (std::int32_t d = 0; d <= AmpDivisions; ++d) {
            c->LineTo(axisX, tickRow(d));
            c->LineTo(tickEndX, tickRow(d));
            c->MoveTo(axisX, tickRow(d));
        }
        // Spikes label each tick from 0.00 at the bottom to 1.00 at the top.
        if (Kind == TMMOscopeKind::okSpikes) {
            for (std::int32_t d = 0; d <= AmpDivisions; ++d)
                DrawRotatedText(c, labelX, tickRow(d),
                                Format("%4.2f", {static_cast<long double>(d) / AmpDivisions}),
                                "ARIAL", ScaleFontSize, 1);
            return;
        }
        // The other kinds label outward from the midline: 8 divisions give 0.00, 0.25, 0.50, 0.75
        // and 1.00, signed + above and - below.
        for (std::int32_t i = 0; i <= AmpDivisions / 2; ++i) {
            const std::string value = Format("%4.2f", {2.0L * i / AmpDivisions});
            DrawRotatedText(c, labelX, h - e - TraceHalf - labelOffset(i) - 1,
                            (i > 0 ? "+" : "") + value, "ARIAL", ScaleFontSize, 1);
            DrawRotatedText(c, labelX, e + TraceHalf + labelOffset(i) + 1,
                            (i > 0 ? "-" : "") + value, "ARIAL", ScaleFontSize, 1);
        }
    };
    // The left scale has its axis at column 31 and is drawn at -3, so the axis falls on column 28
    // of the control.
    drawScale(31, 28, 26);
    Canvas()->Draw(-3, 0, &bitmap);
    // The right scale has its axis at column 0 and is drawn at Width() - 29, with the labels to
    // its right.
    drawScale(0, 3, 29);
    Canvas()->Draw(Width() - 29, 0, &bitmap);
}

void TMMOscope::PaintTimeScale()
{
    if (!DrawTimeScale)
        return;
    const std::int32_t e = BevelExtent();
    TBitmap bitmap;
    // As wide as the trace plus both bevel sides, so its tick positions line up with the grid.
    bitmap.SetSize(2 * e + TraceWidth, TimeScaleHeight);
    TCanvas *c = bitmap.Canvas();
    c->Font()->SetColor(ScaleTextColor);
    c->Pen()->SetColor(ScaleLineColor);
    c->Brush()->SetColor(ScaleBackColor());
    c->FillRect(TRect{0, 0, 2 * e + TraceWidth, TimeScaleHeight});

    const std::int32_t n = TimeDivisions();
    // The whole width spans one block, so the labels run from 0 to the block's length in
    // milliseconds.
    const std::int32_t ms = BytesToMs(GetPCMFormat(), BlockBytes);
    // A block of 32 ms over 16 divisions labels 0.0, 2.0 and so on up to 32.0.
    const float step = static_cast<float>(ms) / n;
    c->MoveTo(e, 0);
    c->LineTo(e + TraceWidth, 0);
    for (std::int32_t i = 0; i <= n; ++i) {
        const std::int32_t x = e + (TraceWidth - 1) * i / n;
        c->MoveTo(x, 0);
        c->LineTo(x, 3);
        DrawRotatedText(c, x, 6, Format("%4.1f", {static_cast<long double>(i) * step}), "ARIAL",
                        ScaleFontSize, 2);
    }
    // Placed three pixels below the bottom bevel.
    Canvas()->Draw(TraceRect.left - e, TraceRect.bottom + e + 3, &bitmap);
}

float TMMOscope::PointToTime(TPoint P) const
{
    if (!Contains(TraceRect, P))
        return 0.0f;
    const std::int32_t ms = BytesToMs(GetPCMFormat(), BlockBytes);
    // The + 1 makes the last column read the whole block: 190 columns over 38 ms give 0.2 for the
    // first and 38.0 for the last.
    const std::int64_t product = static_cast<std::int64_t>(P.x - TraceRect.left + 1) * ms;
    return static_cast<float>(static_cast<long double>(product) / TraceWidth);
}

// ------------------------------------------------------------------------------------------------
// Events

void TMMOscope::GainOverflow()
{
    // Fired once per offending point, so one pass can raise it many times.
    if (OnGainOverflow)
        OnGainOverflow(this);
}

void TMMOscope::PcmOverflow()
{
    if (OnPcmOverflow)
        OnPcmOverflow(this);
}

void TMMOscope::Selecting(std::int32_t Min, std::int32_t Max)
{
    SetSelection(Min, Max, true);
    // The handler gets the values as asked, not the clamped and ordered ones that SetSelection
    // stored.
    if (OnSelecting)
        OnSelecting(this, Min, Max);
}

void TMMOscope::SelectEnd(std::int32_t Min, std::int32_t Max)
{
    // Unlike Selecting, no repaint is asked for here.
    SetSelection(Min, Max, false);
    if (OnSelectEnd)
        OnSelectEnd(this, Min, Max);
}

void TMMOscope::SetSelection(std::int32_t A, std::int32_t B, bool Repaint)
{
    const std::int32_t oldStart = SelStart;
    const std::int32_t oldEnd = SelEnd;
    // A value equal to the current one is kept as it is; a negative one clears that end and a
    // large one is clamped to TraceWidth.
    if (A != SelStart)
        SelStart = A < 0 ? -1 : Min(A, TraceWidth);
    if (B != SelEnd)
        SelEnd = B < 0 ? -1 : Min(B, TraceWidth);
    // 50 and 20 become 20 and 50; equal ends, as 30 and 30, leave no selection.
    if (SelStart > SelEnd)
        SwapInt(SelStart, SelEnd);
    if (SelEnd - SelStart <= 0)
        SelStart = SelEnd = -1;
    // Repaints only if the stored selection actually changed.
    if (Repaint && (SelStart != oldStart || SelEnd != oldEnd))
        Refresh();
}

// ------------------------------------------------------------------------------------------------
// Mouse: the left-button read-out and the right-button selection

bool TMMOscope::NearSelStart(std::int32_t X) const
{
    const std::int32_t e = BevelExtent();
    // The grab zone runs from three pixels left to two right of the start column in control
    // coordinates, e + SelStart.
    return X >= 0 && X <= Width() && SelStart >= 0 && e + SelStart - 3 <= X &&
           X <= e + SelStart + 2;
}

bool TMMOscope::NearSelEnd(std::int32_t X) const
{
    const std::int32_t e = BevelExtent();
    // The end's zone mirrors the start's: two pixels left to three right.
    return X >= 0 && X <= Width() && SelEnd >= 0 && e + SelEnd - 2 <= X && X <= e + SelEnd + 3;
}

bool TMMOscope::InSelection(std::int32_t X) const
{
    const std::int32_t e = BevelExtent();
    return X >= 0 && X <= Width() && SelStart >= 0 && SelEnd >= 0 && e + SelStart <= X &&
           X <= e + SelEnd;
}

void TMMOscope::MouseDown(TMouseButton Button, TShiftState Shift, std::int32_t X, std::int32_t Y)
{
    const bool designing = ComponentState().Contains(TComponentStateItem::csDesigning);
    // A left press in a live scope with ShowInfo on starts a read-out.
    if (!designing && Enabled && Button == TMouseButton::mbLeft && ShowInfo) {
        InfoActive = true;
        // A hint would cover the box; it comes back with the release.
        SavedShowHint = ShowHint();
        // Update makes the hint's removal reach the screen before the screen is copied.
        if (SavedShowHint) {
            SetShowHint(false);
            Update();
        }
        // The read-out draws on the picture as it is on the screen now.
        {
            const ControlDC screen(*this);
            // The trace as now shown on the screen becomes the surface, so the box is drawn over
            // the visible picture.
            BitBlt(DIBCanvas()->Handle(), 0, 0, TraceWidth, TraceHeight, screen.DC, TraceRect.left,
                   TraceRect.top, SRCCOPY);
        }
        ShowInfoAt(TPoint{X, Y});
    }

    // Selections need a right press inside the bevel; the start edge is tested before the end, so
    // it wins where their zones overlap.
    const std::int32_t e = BevelExtent();
    if (!designing && Enabled && Button == TMouseButton::mbRight && UseSelection && !Locked &&
        !SelectionDragging && Contains(TRect{e, e, Width() - e, Height() - e}, TPoint{X, Y})) {
        // The window has captured the mouse for the control with the press. The drag's own
        // screen cursor is left to the control's Cursor, which the window shows on every move.
        SelectionDragging = true;
        Drag.Moving = false;
        if (NearSelStart(X)) {
            // Dragging the start keeps the end as the anchor, and the other way round in the next
            // branch.
            Drag.Anchor = SelEnd;
        } else if (NearSelEnd(X)) {
            Drag.Anchor = SelStart;
        } else if (InSelection(X)) {
            Drag.Moving = true;
            Drag.Anchor = X - e;
            // The selection can move left until SelStart reaches 0 and right until SelEnd reaches
            // the last column.
            Drag.RoomLeft = -SelStart;
            Drag.RoomRight = TraceWidth - SelEnd - 1;
        } else {
            Drag.Anchor = X - e;
            // The old selection is cleared and reported before a one-column selection starts at
            // the pointer.
            Selecting(-1, -1);
            Selecting(Drag.Anchor, Drag.Anchor + 1);
        }
    }
    // The base class always sees the press, whatever the scope did with it.
    TMMDIBGraphicControl::MouseDown(Button, Shift, X, Y);
}

void TMMOscope::MouseMove(TShiftState Shift, std::int32_t X, std::int32_t Y)
{
    // During a read-out the box just follows the pointer; selection handling is skipped.
    if (ShowInfo && InfoActive) {
        TMMDIBGraphicControl::MouseMove(Shift, X, Y);
        ShowInfoAt(TPoint{X, Y});
        return;
    }
    if (UseSelection && !Locked) {
        const std::int32_t e = BevelExtent();
        if (SelectionDragging) {
            // The pointer is kept inside the bevel, so the selection cannot leave the trace.
            X = MinMaxAnyOrder(X, e, Width() - e - 1);
            if (Drag.Moving) {
                // With SelStart 10 and SelEnd 40 on 190 columns, the room is -10 to 149, so a pull
                // of 200 columns moves it to 159 to 189.
                const std::int32_t shift =
                    MinMaxAnyOrder(X - e - Drag.Anchor, Drag.RoomLeft, Drag.RoomRight);
                Selecting(SelStart + shift, SelEnd + shift);
                // Anchor and rooms follow the applied shift, so the next move is measured from the
                // new place.
                Drag.Anchor += shift;
                Drag.RoomLeft -= shift;
                Drag.RoomRight -= shift;
            } else {
                // Resizing spans the anchor to the pointer's column; SetSelection puts the two in
                // order.
                Selecting(Drag.Anchor, MinMaxAnyOrder(X - e, 0, Width() - 2 * e));
            }
            TMMDIBGraphicControl::MouseMove(Shift, X, Y);
            return;
        }
        TMMDIBGraphicControl::MouseMove(Shift, X, Y);
        // When not dragging, the cursor shows what a press would do at this spot.
        if (NearSelStart(X) || NearSelEnd(X))
            SetCursor(crSizeWE);
        else if (InSelection(X))
            SetCursor(crSelectionInside);
        else if (Cursor() == crSizeWE || Cursor() == crSelectionInside ||
                 Cursor() == crSelectionOther)
            SetCursor(crDefault);
        return;
    }
    TMMDIBGraphicControl::MouseMove(Shift, X, Y);
    // Without selections any cursor other than the cross and the hourglass goes back to the
    // default.
    if (Cursor() != crCross && Cursor() != crHourGlass)
        SetCursor(crDefault);
}

void TMMOscope::MouseUp(TMouseButton Button, TShiftState Shift, std::int32_t X, std::int32_t Y)
{
    if (Button == TMouseButton::mbLeft && InfoActive) {
        // A point outside the trace makes ShowInfoAt only put back the pixels under the last box.
        if (Enabled)
            ShowInfoAt(TPoint{-1, -1});
        // The shared save area is freed only after the restore that needs it.
        ReleaseInfoSaveArea();
        InfoActive = false;
        // The hint setting saved when the read-out began is restored.
        SetShowHint(SavedShowHint);
    }
    if (Button == TMouseButton::mbRight && SelectionDragging) {
        SelectionDragging = false;
        // A click without a drag leaves no selection.
        if (SelEnd == SelStart + 1)
            Selecting(-1, -1);
        // The final selection is reported even when the click has just cleared it, as -1 and -1.
        SelectEnd(SelStart, SelEnd);
    }
    TMMDIBGraphicControl::MouseUp(Button, Shift, X, Y);
}

void TMMOscope::ShowInfoAt(TPoint P)
{
    if (!InfoActive)
        return;
    // Kept so ResetOscope can end the read-out at the pointer's last place.
    InfoPoint = P;
    TCanvas *surface = DIBCanvas();
    const HDC surfaceDC = surface->Handle();
    if (Contains(TraceRect, P)) {
        const std::string text =
            Format("%4.1f ms", {PointToTime(P)}) + Format(" %4.2f V", {PointToAmplitude(P)});
        surface->Font()->SetName("MS Sans Serif");
        surface->Font()->SetSize(8);
        surface->Font()->SetStyle({});
        surface->Font()->SetColor(clInfoText);
        const std::int32_t textWidth = surface->TextWidth(text);
        const std::int32_t textHeight = surface->TextHeight(text);

        // The box below and right of the pointer, kept inside the trace.
        const std::int32_t e = BevelExtent();
        TRect box;
        // Box coordinates are surface coordinates: the pointer less the trace's origin, with the
        // box 15 rows lower.
        box.left = P.x - e - (DrawAmpScale ? AmpScaleWidth : 0);
        box.top = P.y - e + 15;
        box.right = box.left + textWidth + 4;
        box.bottom = box.top + textHeight + 2;
        // A box past the bottom flips 40 rows up, one past the right edge shifts left, and one
        // above the top is pinned to row 0.
        if (box.bottom > TraceHeight) {
            box.top -= 40;
            box.bottom -= 40;
        }
        if (box.right > TraceWidth) {
            const std::int32_t over = box.right - TraceWidth;
            box.left -= over;
            box.right -= over;
        }
        if (box.top < 0) {
            box.top = 0;
            box.bottom = textHeight + 2;
        }

        // Save what the box covers, after putting back what the last box covered.
        SaveArea &area = InfoSaveArea();
        // The first box sizes the save bitmap for ten "W" widths; later boxes first put back what
        // the previous box covered.
        if (!area.Bitmap) {
            area.Bitmap = std::make_unique<TBitmap>();
            area.Bitmap->SetSize(10 * surface->TextWidth("W") + 4, surface->TextHeight("W") + 2);
        } else {
            RestoreInfoSaveArea(surfaceDC);
        }
        // The copy is taken after the restore, so it never holds a piece of the old box.
        BitBlt(area.Bitmap->Canvas()->Handle(), 0, 0, area.Bitmap->Width(), area.Bitmap->Height(),
               surfaceDC, box.left, box.top, SRCCOPY);
        area.SavedAt = TPoint{box.left, box.top};

        // A white box in a black frame with the text centred in it.
        surface->Brush()->SetStyle(TBrushStyle::bsSolid);
        // The box is white with a black frame and transparent text, centred in the box.
        surface->Brush()->SetColor(InfoBoxColor);
        surface->Pen()->SetColor(clBlack);
        surface->Rectangle(box);
        surface->Brush()->SetStyle(TBrushStyle::bsClear);
        // The brush returns to solid afterwards for the surface's other drawing.
        surface->TextOut(box.left + (box.right - box.left - textWidth) / 2,
                         box.top + (box.bottom - box.top - textHeight) / 2, text);
        surface->Brush()->SetStyle(TBrushStyle::bsSolid);
    } else if (InfoSaveArea().Bitmap) {
        RestoreInfoSaveArea(surfaceDC);
    }

    // The whole trace goes to the screen through the parent's DC, as this runs outside a paint.
    DIBCanvas()->BeginDraw();
    {
        const ControlDC screen(*this);
        DIBCanvas()->CopyToDC(screen.DC, TraceRect, 0, 0);
    }
    DIBCanvas()->EndDraw();
}

// ------------------------------------------------------------------------------------------------
// Published properties

TClass TMMOscope::StaticClass()
{
    // Built once in a function-local static; Gain goes through GetGain and SetGain, while
    // ShowInfo, LowPass, Locked, UseSelection and the events are registered without a setter.
    static const TClassInfo info =
        TClassBuilder<TMMOscope, TMMDIBGraphicControl>("TMMOscope")
            .Property("Bevel", &TMMOscope::Bevel, &TMMOscope::SetBevel)
            .Property("BackGroundDIB", &TMMOscope::BackGroundDIB, &TMMOscope::SetBackGroundDIB)
            .Property("UseBackGroundDIB", &TMMOscope::UseBackGroundDIB,
                      &TMMOscope::SetUseBackGroundDIB)
            .Property("PaletteRealize", &TMMOscope::PaletteRealize, &TMMOscope::SetPaletteRealize)
            .Property("PaletteMapped", &TMMOscope::PaletteMapped, &TMMOscope::SetPaletteMapped)
            .Property("Enabled", &TMMOscope::Enabled, &TMMOscope::SetEnabled)
            .Property("ShowInfo", &TMMOscope::ShowInfo)
            .Property("Kind", &TMMOscope::Kind, &TMMOscope::SetKind)
            .Property("Effect", &TMMOscope::Effect, &TMMOscope::SetEffect)
            .Property("BitLength", &TMMOscope::BitLength, &TMMOscope::SetBitLength)
            .Property("Channel", &TMMOscope::Channel, &TMMOscope::SetChannel)
            .Property("Mode", &TMMOscope::Mode, &TMMOscope::SetMode)
            .Property("SampleRate", &TMMOscope::SampleRate, &TMMOscope::SetSampleRate)
            .Property("Steps", &TMMOscope::Steps, &TMMOscope::SetSteps)
            .Property("Zoom", &TMMOscope::Zoom, &TMMOscope::SetZoom)
            .Property("Gain", &TMMOscope::GetGain, &TMMOscope::SetGain)
            .Property("FFTLength", &TMMOscope::FFTLength, &TMMOscope::SetFFTLength)
            .Property("LowPass", &TMMOscope::LowPass)
            .Property("Scroll", &TMMOscope::Scroll, &TMMOscope::SetScroll)
            .Property("Accelerate", &TMMOscope::Accelerate, &TMMOscope::SetAccelerate)
            .Property("DrawMidLine", &TMMOscope::DrawMidLine, &TMMOscope::SetDrawMidLine)
            .Property("DrawGrid", &TMMOscope::DrawGrid, &TMMOscope::SetDrawGrid)
            .Property("DrawAmpScale", &TMMOscope::DrawAmpScale, &TMMOscope::SetDrawAmpScale)
            .Property("DrawTimeScale", &TMMOscope::DrawTimeScale, &TMMOscope::SetDrawTimeScale)
            .Property("BarWidth", &TMMOscope::BarWidth, &TMMOscope::SetBarWidth)
            .Property("Locked", &TMMOscope::Locked)
            .Property("UseSelection", &TMMOscope::UseSelection)
            .Property("ForegroundColor", &TMMOscope::ForegroundColor,
                      &TMMOscope::SetForegroundColor, "TColor")
            .Property("InactiveColor", &TMMOscope::InactiveColor, &TMMOscope::SetInactiveColor,
                      "TColor")
            .Property("EffectColor", &TMMOscope::EffectColor, &TMMOscope::SetEffectColor, "TColor")
            .Property("DisabledColor", &TMMOscope::DisabledColor, &TMMOscope::SetDisabledColor,
                      "TColor")
            .Property("ScaleTextColor", &TMMOscope::ScaleTextColor, &TMMOscope::SetScaleTextColor,
                      "TColor")
            .Property("ScaleLineColor", &TMMOscope::ScaleLineColor, &TMMOscope::SetScaleLineColor,
                      "TColor")
            .Property("GridColor", &TMMOscope::GridColor, &TMMOscope::SetGridColor, "TColor")
            .Property("BarColor", &TMMOscope::BarColor, &TMMOscope::SetBarColor, "TColor")
            .Property("BarTickColor", &TMMOscope::BarTickColor, &TMMOscope::SetBarTickColor,
                      "TColor")
            .Property("SelectionColor", &TMMOscope::SelectionColor, &TMMOscope::SetSelectionColor,
                      "TColor")
            .Property("SelectionDotColor", &TMMOscope::SelectionDotColor,
                      &TMMOscope::SetSelectionDotColor, "TColor")
            .Property("LocatorColor", &TMMOscope::LocatorColor, &TMMOscope::SetLocatorColor,
                      "TColor")
            .Property("OnArrayFull", &TMMOscope::OnArrayFull)
            .Property("OnArrayNew", &TMMOscope::OnArrayNew)
            .Property("OnUpdate", &TMMOscope::OnUpdate)
            .Property("OnGainOverflow", &TMMOscope::OnGainOverflow)
            .Property("OnPcmOverflow", &TMMOscope::OnPcmOverflow)
            .Property("OnPostPaint", &TMMOscope::OnPostPaint)
            .Property("OnDrawLine", &TMMOscope::OnDrawLine)
            .Property("OnSelecting", &TMMOscope::OnSelecting)
            .Property("OnSelectEnd", &TMMOscope::OnSelectEnd)
            .Build();
    return &info;
}
