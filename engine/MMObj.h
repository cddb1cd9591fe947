#pragma once

// What every engine component and display control shares: the persistent object with its
// update counter and change events, the component bases, the worker-thread base with its
// priority map, device identifiers, the units' exception classes and the message table.

#include "platform/classlib/classes.h"
#include "platform/classlib/controls.h"
#include "platform/classlib/graphics.h"
#include "platform/classlib/sysutils.h"
#include "platform/classlib/threads.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TMMObject : public TPersistent
{
public:
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    void BeginUpdate();
    void EndUpdate();

    TNotifyEvent OnChanging;
    TNotifyEvent OnChange;

protected:
    virtual void SetUpdateState(bool Updating);
    virtual void Changing();
    // Subclasses call it after every effective change of a property.
    virtual void Changed();

private:
    std::int32_t updateCount_ = 0;
};

class TMMComponent : public TComponent
{
public:
    using TComponent::TComponent;
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    virtual void SetDesignMode(bool Value);
    virtual void ChangeDesignMode(bool Value);
};

class TMMNonVisualComponent : public TMMComponent
{
public:
    using TMMComponent::TMMComponent;
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }
};

class TMMThreadEx : public TThread
{
public:
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    // Sets the thread's Windows priority from the map; true when Windows accepted it. It may
    // be called on the main thread for a running worker and on the worker for itself.
    bool SetPriority(TThreadPriority Priority);
};

// The Windows thread priority of each class-library priority, in the order of TThreadPriority.
inline constexpr std::array<int, 7> MMThreadPriorities = {-15, -2, -1, 0, 1, 2, 15};

// Where a device or timer component handles what its driver delivers: posted to a hidden window
// of its own, in the driver's callback, or on a worker thread of its own.
enum class TMMCBMode
{
    cmWindow,
    cmCallback,
    cmThread
};

template <> struct TEnumTraits<TMMCBMode>
{
    static constexpr std::string_view Name = "TMMCBMode";
    static constexpr std::string_view Identifiers[] = {"cmWindow", "cmCallback", "cmThread"};
};

// A wave device index; 0 and up is a device number.
using TMMDeviceId = std::int32_t;
inline constexpr TMMDeviceId MapperId = -1;
inline constexpr TMMDeviceId InvalidId = -2;

// The identifiers the stored window definitions write in place of the two named values;
// identifiers compare without regard to case. Registered with the class library under the
// type name "TMMDeviceId".
bool DeviceIdToIdent(std::int32_t DeviceId, std::string &Ident);
bool IdentToDeviceId(const std::string &Ident, std::int32_t &DeviceId);

// One exception class per unit; each carries only its message.
class EMMWaveInError : public Exception
{
public:
    using Exception::Exception;
};

class EMMConnectorError : public Exception
{
public:
    using Exception::Exception;
};

class EMMHiTimerError : public Exception
{
public:
    using Exception::Exception;
};

class EMMPeakError : public Exception
{
public:
    using Exception::Exception;
};

class EMMDIBError : public Exception
{
public:
    using Exception::Exception;
};

class EMMScaleError : public Exception
{
public:
    using Exception::Exception;
};

class EMMLevelError : public Exception
{
public:
    using Exception::Exception;
};

class EMMOscopeError : public Exception
{
public:
    using Exception::Exception;
};

// The text of message n (string id 28000 + n); empty when there is none.
std::string LoadErrorText(std::uint16_t n);

// The first and last of the engine's cursors, registered with the screen at start.
inline constexpr int FirstEngineCursor = 2001;
inline constexpr int LastEngineCursor = 2031;

// The frame every display control draws inside: an optional one-pixel line, an outer bevel, a
// coloured border band, an inner bevel and a spacing band.
class TMMBevel : public TMMObject
{
public:
    TMMBevel() = default;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelInner(TBevelCut Value);
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut Value);
    TBevelWidth BevelInnerWidth() const { return bevelInnerWidth_; }
    void SetBevelInnerWidth(TBevelWidth Value);
    TBevelWidth BevelOuterWidth() const { return bevelOuterWidth_; }
    void SetBevelOuterWidth(TBevelWidth Value);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle Value);
    TBorderWidth BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(TBorderWidth Value);
    TBorderWidth BorderSpace() const { return borderSpace_; }
    void SetBorderSpace(TBorderWidth Value);

    // The six colours, by index: 0 BorderColor, 1 BorderSpaceColor, 2 InnerLightColor,
    // 3 InnerShadowColor, 4 OuterLightColor, 5 OuterShadowColor.
    TColor Colors(int Index) const { return colors_[static_cast<std::size_t>(Index)]; }
    void SetColors(int Index, TColor Value);
    TColor BorderColor() const { return Colors(0); }
    void SetBorderColor(TColor Value) { SetColors(0, Value); }
    TColor BorderSpaceColor() const { return Colors(1); }
    void SetBorderSpaceColor(TColor Value) { SetColors(1, Value); }
    TColor InnerLightColor() const { return Colors(2); }
    void SetInnerLightColor(TColor Value) { SetColors(2, Value); }
    TColor InnerShadowColor() const { return Colors(3); }
    void SetInnerShadowColor(TColor Value) { SetColors(3, Value); }
    TColor OuterLightColor() const { return Colors(4); }
    void SetOuterLightColor(TColor Value) { SetColors(4, Value); }
    TColor OuterShadowColor() const { return Colors(5); }
    void SetOuterShadowColor(TColor Value) { SetColors(5, Value); }

    // Copies another bevel's thirteen values, telling the owner once.
    void Assign(TPersistent *Source) override;

    // The width of the whole frame on one side.
    std::int32_t BevelExtent() const;
    // Paints the frame into Rect and returns the rectangle left inside it.
    virtual TRect PaintBevel(TCanvas *Canvas, const TRect &Rect);

private:
    TBevelCut bevelInner_ = TBevelCut::bvNone;
    TBevelCut bevelOuter_ = TBevelCut::bvLowered;
    TBevelWidth bevelInnerWidth_ = 1;
    TBevelWidth bevelOuterWidth_ = 1;
    TBorderStyle borderStyle_ = TBorderStyle::bsNone;
    TBorderWidth borderWidth_ = 0;
    TBorderWidth borderSpace_ = 0;
    std::array<TColor, 6> colors_{clBtnFace,   clBlack,        clBtnHighlight,
                                  clBtnShadow, clBtnHighlight, clBtnShadow};
};

// The opaque graphic control that owns a bevel, paints it with its background, and tells its
// subclasses the rectangle inside it.
class TMMGraphicControl : public TGraphicControl
{
public:
    explicit TMMGraphicControl(TComponent *AOwner);
    ~TMMGraphicControl() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    // Subclasses publish it as Bevel; setting it copies the given bevel into the owned one.
    TMMBevel *Bevel() const { return bevel_.get(); }
    void SetBevel(TMMBevel *Value);

    std::int32_t BevelExtent() const;
    // (0, 0, Width, Height) shrunk on every side by BevelExtent: where subclasses draw.
    TRect GetInnerRect() const;

    virtual void SetDesignMode(bool Value);
    virtual void ChangeDesignMode(bool Value);
    // Recomputes what depends on size and frame; the base invalidates.
    virtual void LayoutChanged();

protected:
    void Paint() override;

private:
    void BevelChanged(TObject *Sender);

    std::unique_ptr<TMMBevel> bevel_;
};
