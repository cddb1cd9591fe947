#pragma once

// The oscilloscope: draws one channel of the PCM blocks that a connector feeds it into its own
// DIB surface, puts each new picture on the screen at once through its parent's device context,
// and records the amplitude of every column of its connected-lines trace for the correlation.

#include "controls/MMDIBCv.h"
#include "engine/MMObj.h"
#include "engine/MMUtils.h"
#include "platform/win/winmm/waveformat.h"

#include <array>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

enum class TMMOscopeKind : std::uint8_t
{
    okDots,
    okConLines,
    okVertLines,
    okMirLines,
    okSpikes
};

enum class TMMOscopeEffect : std::uint8_t
{
    efNone,
    efPeak,
    efSplit
};

template <> struct TEnumTraits<TMMOscopeKind>
{
    static constexpr std::string_view Name = "TMMOscopeKind";
    static constexpr std::string_view Identifiers[] = {"okDots", "okConLines", "okVertLines",
                                                       "okMirLines", "okSpikes"};
};

template <> struct TEnumTraits<TMMOscopeEffect>
{
    static constexpr std::string_view Name = "TMMOscopeEffect";
    static constexpr std::string_view Identifiers[] = {"efNone", "efPeak", "efSplit"};
};

using PSmallArray = std::int16_t *;

// The amplitudes a scope records, one per trace column, and a stamp that every write to them
// renews: a reader that finds the stamp it saw before finds the values it saw before, and need
// not compare them. Every way to change an entry (an entry's assignment, through an index or an
// iterator, fill, assignment of a whole record) renews the stamp; no reference or pointer to an
// entry that can be written through is handed out. Reading takes the values as they are.
class TMMPointRecord
{
public:
    static constexpr std::size_t Size = 601;
    using Values = std::array<long double, Size>;

    // A record's stamp: the record's own number, unique in the process, and the count of its
    // writes; {0, 0} is no record's.
    struct Stamp
    {
        std::uint64_t Record = 0;
        std::uint64_t Writes = 0;

        bool operator==(const Stamp &) const = default;
    };

    // One entry of a record that can be written: reads as its value, and an assignment writes
    // the value and renews the record's stamp.
    class Entry
    {
    public:
        Entry &operator=(long double Value)
        {
            record_->values_[index_] = Value;
            ++record_->writes_;
            return *this;
        }
        Entry &operator=(const Entry &Other) { return *this = static_cast<long double>(Other); }
        operator long double() const { return record_->values_[index_]; }

    private:
        friend class TMMPointRecord;
        Entry(TMMPointRecord *Record, std::size_t Index) : record_(Record), index_(Index) {}
        TMMPointRecord *record_;
        std::size_t index_;
    };

    // Walks the entries that can be written.
    class Iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = long double;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Entry;

        Iterator() = default;
        Entry operator*() const { return Entry(record_, index_); }
        Entry operator[](difference_type N) const { return *(*this + N); }
        Iterator &operator++() { return *this += 1; }
        Iterator operator++(int) { return std::exchange(*this, *this + 1); }
        Iterator &operator--() { return *this -= 1; }
        Iterator operator--(int) { return std::exchange(*this, *this - 1); }
        Iterator &operator+=(difference_type N)
        {
            index_ = static_cast<std::size_t>(static_cast<difference_type>(index_) + N);
            return *this;
        }
        Iterator &operator-=(difference_type N) { return *this += -N; }
        friend Iterator operator+(Iterator I, difference_type N) { return I += N; }
        friend Iterator operator+(difference_type N, Iterator I) { return I += N; }
        friend Iterator operator-(Iterator I, difference_type N) { return I -= N; }
        friend difference_type operator-(const Iterator &A, const Iterator &B)
        {
            return static_cast<difference_type>(A.index_) - static_cast<difference_type>(B.index_);
        }
        friend bool operator==(const Iterator &A, const Iterator &B)
        {
            return A.index_ == B.index_;
        }
        friend auto operator<=>(const Iterator &A, const Iterator &B)
        {
            return A.index_ <=> B.index_;
        }

    private:
        friend class TMMPointRecord;
        Iterator(TMMPointRecord *Record, std::size_t Index) : record_(Record), index_(Index) {}
        TMMPointRecord *record_ = nullptr;
        std::size_t index_ = 0;
    };

    TMMPointRecord() : record_(newRecord()) {}
    TMMPointRecord(const TMMPointRecord &Other) : values_(Other.values_), record_(newRecord()) {}
    TMMPointRecord &operator=(const TMMPointRecord &Other)
    {
        values_ = Other.values_;
        ++writes_;
        return *this;
    }

    Stamp CurrentStamp() const { return {record_, writes_}; }

    // Reading.
    const long double &operator[](std::size_t Index) const { return values_[Index]; }
    const Values &values() const { return values_; }
    operator const Values &() const { return values_; }
    const long double *begin() const { return values_.data(); }
    const long double *end() const { return values_.data() + Size; }
    const long double *data() const { return values_.data(); }
    static constexpr std::size_t size() { return Size; }

    // Writing.
    Entry operator[](std::size_t Index) { return Entry(this, Index); }
    Iterator begin() { return Iterator(this, 0); }
    Iterator end() { return Iterator(this, Size); }
    void fill(long double Value)
    {
        values_.fill(Value);
        ++writes_;
    }

private:
    static std::uint64_t newRecord()
    {
        static std::atomic<std::uint64_t> last{0};
        return ++last;
    }

    Values values_{};
    std::uint64_t record_;
    std::uint64_t writes_ = 0;
};

// Lets the owner draw the trace itself (Sender, the surface, the trace rectangle, the samples).
using TMMOscopeDrawLine =
    std::function<void(TObject *Sender, TMMDIBCanvas *DIB, TRect Rect, PSmallArray Data)>;
using TMMOscopeSelect = std::function<void(TObject *Sender, std::int32_t Min, std::int32_t Max)>;

class TMMOscope : public TMMDIBGraphicControl
{
public:
    // Columns 0 to 600 have room in the amplitude record.
    static constexpr std::int32_t PointValueCount = TMMPointRecord::Size;

    explicit TMMOscope(TComponent *AOwner);
    ~TMMOscope() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    void SetBounds(std::int32_t ALeft, std::int32_t ATop, std::int32_t AWidth,
                   std::int32_t AHeight) override;
    // Lays the trace out again after a change of size, bevel, scales or Scroll.
    void LayoutChanged() override;

    // Takes SampleRate, BitLength and Mode from a PCM format; EMMOscopeError on a format the
    // scope cannot show, with nothing changed.
    void ApplyWaveFormat(const WAVEFORMATEX *Format);
    // Takes one trace from the block at Data (BlockBytes readable) and renders it at once;
    // ignored while the scope is disabled, hidden or in a read-out.
    void ProcessSamples(const void *Data);
    // Ends a read-out in progress, clears the trace and repaints.
    void ResetOscope();

    // The left button shows time and amplitude under the pointer; the right one selects.
    void MouseDown(TMouseButton Button, TShiftState Shift, std::int32_t X, std::int32_t Y) override;
    void MouseMove(TShiftState Shift, std::int32_t X, std::int32_t Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, std::int32_t X, std::int32_t Y) override;

    // The amplitude (-1 to +1, or 0 to 1 for spikes) that a point in control coordinates stands
    // for; 0 outside the trace.
    float PointToAmplitude(TPoint P) const;
    // The time in ms from the start of the block that a point stands for; 0 outside the trace.
    float PointToTime(TPoint P) const;
    // The scope's own sample layout as a PCM format record.
    WAVEFORMATEX GetPCMFormat() const;

    // Property setters; the values live in the fields below.
    void SetEnabled(bool Value);
    void SetKind(TMMOscopeKind Value);
    void SetEffect(TMMOscopeEffect Value);
    void SetBitLength(TMMBits Value);
    void SetChannel(TMMChannel Value);
    void SetMode(TMMMode Value);
    void SetSampleRate(std::int32_t Value);
    void SetSteps(std::int32_t Value);
    void SetZoom(std::int32_t Value);
    std::int32_t GetGain() const { return GainEighths - 8; }
    void SetGain(std::int32_t Value);
    void SetFFTLength(std::int32_t Value);
    void SetScroll(bool Value);
    void SetAccelerate(bool Value);
    void SetDrawMidLine(bool Value);
    void SetDrawGrid(bool Value);
    void SetDrawAmpScale(bool Value);
    void SetDrawTimeScale(bool Value);
    void SetBarWidth(std::int32_t Value);
    void SetForegroundColor(TColor Value) { SetColorField(ForegroundColor, Value); }
    void SetInactiveColor(TColor Value) { SetColorField(InactiveColor, Value); }
    void SetDisabledColor(TColor Value) { SetColorField(DisabledColor, Value); }
    void SetEffectColor(TColor Value) { SetColorField(EffectColor, Value); }
    void SetScaleTextColor(TColor Value) { SetColorField(ScaleTextColor, Value); }
    void SetScaleLineColor(TColor Value) { SetColorField(ScaleLineColor, Value); }
    void SetGridColor(TColor Value) { SetColorField(GridColor, Value); }
    void SetSelectionColor(TColor Value) { SetColorField(SelectionColor, Value); }
    void SetSelectionDotColor(TColor Value) { SetColorField(SelectionDotColor, Value); }
    void SetLocatorColor(TColor Value) { SetColorField(LocatorColor, Value); }
    void SetBarColor(TColor Value) { SetColorField(BarColor, Value); }
    void SetBarTickColor(TColor Value) { SetColorField(BarTickColor, Value); }

    // Published state (read by the connector: BlockBytes, Scroll, Accelerate, FFTLength,
    // BitLength and Mode).
    bool Enabled = true;
    TColor ForegroundColor = clAqua;
    TColor InactiveColor = clTeal;
    TColor DisabledColor = clGray;
    TColor EffectColor = clRed;
    TColor ScaleTextColor = clBlack;
    TColor ScaleLineColor = clBlack;
    TColor GridColor = clGray;
    TColor SelectionColor = clRed;
    TColor SelectionDotColor = clRed;
    TColor LocatorColor = clYellow;
    TMMOscopeEffect Effect = TMMOscopeEffect::efNone;
    std::int32_t SampleRate = 11025;
    TMMBits BitLength = TMMBits::b8Bit;
    TMMChannel Channel = TMMChannel::chBoth;
    TMMMode Mode = TMMMode::mMono;
    std::int32_t BlockBytes = 0;
    TMMOscopeKind Kind = TMMOscopeKind::okDots;
    std::int32_t Steps = 1;
    std::int32_t Zoom = 1;
    // The scale factor in eighths (Gain + 8), 8 being unity.
    std::int32_t GainEighths = 8;
    bool ShowInfo = true;
    bool DrawMidLine = false;
    bool DrawAmpScale = false;
    bool DrawTimeScale = false;
    bool DrawGrid = false;
    std::int32_t FFTLength = 0;
    std::int32_t BarWidth = 5;
    TColor BarColor = clGray;
    TColor BarTickColor = clWhite;
    bool Accelerate = true;
    bool Scroll = false;
    bool LowPass = false;
    bool Locked = false;
    bool UseSelection = false;

    TNotifyEvent OnArrayFull;
    TNotifyEvent OnArrayNew;
    TNotifyEvent OnUpdate;
    TNotifyEvent OnGainOverflow;
    TNotifyEvent OnPcmOverflow;
    TNotifyEvent OnPostPaint;
    TMMOscopeDrawLine OnDrawLine;
    TMMOscopeSelect OnSelecting;
    TMMOscopeSelect OnSelectEnd;

    // Entry x: the amplitude of the point that the last connected-lines pass drew at trace
    // column x; read by the correlation analysis.
    TMMPointRecord PointValues;

    // Layout, read-only outside the control.
    std::int32_t GetTraceWidth() const { return TraceWidth; }
    std::int32_t GetTraceHeight() const { return TraceHeight; }
    TRect GetTraceRect() const { return TraceRect; }
    std::int32_t GetAmpDivisions() const { return AmpDivisions; }
    std::int32_t GetSelStart() const { return SelStart; }
    std::int32_t GetSelEnd() const { return SelEnd; }
    bool GetInfoActive() const { return InfoActive; }
    // The samples of the current trace (TraceWidth entries and room for 40 more).
    const std::vector<std::int16_t> &GetSampleBuffer() const { return SampleBuffer; }

protected:
    void Paint() override;
    virtual void GainOverflow();
    virtual void PcmOverflow();
    virtual void Selecting(std::int32_t Min, std::int32_t Max);
    virtual void SelectEnd(std::int32_t Min, std::int32_t Max);

private:
    // The drawing values of the trace's three colours on the surface.
    struct Pixels
    {
        std::uint32_t Inactive;
        std::uint32_t Foreground;
        std::uint32_t Effect;
    };

    void SetColorField(TColor &Field, TColor Value);

    // Layout.
    void LimitSize(std::int32_t &W, std::int32_t &H) const;
    void ScalesChanged();
    void UpdateBlockBytes();
    void UpdateEffectBounds();
    void UpdateAmpDivisions();
    std::int32_t TimeDivisions() const;
    void AllocSampleBuffer(std::int32_t N);
    void FreeSampleBuffer();
    void ResetTrace();
    TRect ScaleFreeClientRect() const;

    // Rendering.
    void StoreAndRender(const std::int16_t *Samples);
    void RenderTrace(bool Full);
    std::int32_t SampleToLevel(std::int32_t Sample) const;
    std::int32_t CheckedLevel(std::int32_t Sample);
    std::int32_t CheckedSpikeLevel(std::int32_t Sample);
    std::int32_t RowOf(std::int32_t Level) const { return TraceHeight - Level - 1; }
    Pixels TracePixels() const;
    // PointToAmplitude in two steps: the amplitude of one row, and the point's amplitude.
    long double AmplitudeUnit() const;
    float AmplitudeAt(TPoint P, long double Unit) const;
    // AmplitudeAt of a trace column's point, from a table of the rows' amplitudes that
    // PrepareRowAmplitudes keeps for the current layout.
    void PrepareRowAmplitudes(long double Unit);
    float TraceAmplitude(std::int32_t X, std::int32_t Row, const long double &Unit) const;
    // The part of the trace surface that the window shows now, in surface coordinates.
    TRect VisibleTraceArea();
    bool SegmentUnseen(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2) const;
    void DrawTraceBackground();
    bool OutsideEffectBand(std::int32_t Level) const;
    void DrawDisabledLine();
    void DrawMidLines(const Pixels &Pens);
    void DrawDots();
    void DrawConnectedLines();
    void DrawVertLines();
    void DrawMirLines();
    void DrawSpikes();
    void DrawVertLine(std::int32_t X, std::int32_t Row, bool Active, const Pixels &Pens);
    void DrawMirLine(std::int32_t X, std::int32_t Level, bool Active, const Pixels &Pens);
    void DrawSpike(std::int32_t X, std::int32_t Level, bool Active, const Pixels &Pens);
    void DrawScrollColumn();
    void AdvanceSweep(bool Full);
    void DrawSweepBar();
    void DrawGridLines();
    void DrawSelection(bool Filled, TColor Colour);
    void DrawLocator(std::int32_t Column, TColor Colour);

    // Scales, painted by Paint.
    TColor ScaleBackColor() const;
    void PaintScaleFrames();
    void PaintAmpScales();
    void PaintTimeScale();

    // Mouse.
    void ShowInfoAt(TPoint P);
    void SetSelection(std::int32_t A, std::int32_t B, bool Repaint);
    bool NearSelStart(std::int32_t X) const;
    bool NearSelEnd(std::int32_t X) const;
    bool InSelection(std::int32_t X) const;

    // The scope registry that keeps the scrolling scopes' sweeps together.
    void RegisterScope();
    void UnregisterScope();
    void RestartOtherScopes();

    std::vector<std::int16_t> SampleBuffer;
    std::int32_t TraceWidth = 0;
    std::int32_t TraceHeight = 0;
    std::int32_t TraceHalf = 0;
    TRect TraceRect{};
    bool InfoActive = false;
    // ShowHint as it was when the read-out began.
    bool SavedShowHint = false;
    // Where the pointer was last seen during a read-out, in control coordinates.
    TPoint InfoPoint{0, 0};
    std::int32_t ActiveFirst = 0;
    std::int32_t ActiveLast = 0;
    std::int32_t SelStart = -1;
    std::int32_t SelEnd = -1;
    std::int32_t Locator = -1;
    std::int32_t SweepColumn = -5;
    std::int32_t SweepCount = 0;
    std::int32_t AmpDivisions = 2;
    bool RestartPending = false;
    std::int32_t ScaleRange = 65535;
    std::int32_t ScaleOffset = 32767;
    std::int32_t EffectLow = 0;
    std::int32_t EffectHigh = 0;
    bool SelectionDragging = false;
    // Set at the start of each render pass: what of the surface can be seen. A connected-lines
    // trace draws only the segments that reach into it; the points are recorded all the same.
    TRect VisibleTrace{};
    // The amplitude of each trace row, and the layout it was worked out for.
    std::vector<float> RowAmplitudes;
    TRect RowAmplitudesRect{};
    std::int32_t RowAmplitudesHeight = -1;
    TMMOscopeKind RowAmplitudesKind = TMMOscopeKind::okDots;
    long double RowAmplitudesUnit = 0;
};
