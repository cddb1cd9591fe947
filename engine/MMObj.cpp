/*
 * Holds the engine's shared base classes and the work done when the program starts. During static
 * initialisation, startUnit links each engine cursor id to a system shape, loads that cursor into
 * Screen, and registers the name conversions for device ids. TMMObject batches change
 * notifications: BeginUpdate and EndUpdate nest, and Changing and Changed reach their handlers
 * only when the count is zero. Each TMMBevel setter reports through Changed, so a
 * TMMGraphicControl that owns a bevel invalidates itself on every real bevel change. Its Paint
 * draws the bevel frames from the outside in, then fills the rectangle left inside them.
 */
#include "engine/MMObj.h"

#include "platform/classlib/screen.h"
#include "platform/win/kernel32/module.h"
#include "platform/win/kernel32/thread.h"
#include "platform/win/user32/cursor.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

// The message table, string ids 28000 + n.
struct ErrorText
{
    std::uint16_t number;
    std::string_view text;
};

// LoadErrorText searches this table in order, and any number without an entry gives an empty
// string.
constexpr ErrorText errorTexts[] = {
    {60, "Change to property while device was open"},
    {61, "Invalid DeviceID"},
    {62, "Invalid WaveFormat"},
    {64, "Unable to allocate memory for wave header"},
    {86, "Specified error number is out of range (unknown error)"},
    {87, "The actual device can''t record this format"},
    {88, "Could not create thread"},
    {89, "Invalid wave format"},
    {160, "No wave audio recording device found"},
    {162, "Unable to open device"},
    {163, "Unable to close device"},
};

// The engine's cursor images are ours to draw; each stands in as a system shape. The
// oscilloscope's selection uses 2003 (inside it), 2004 (moving it) and 2009.
LPCSTR cursorShape(int id)
{
    switch (id) {
    case 2003:
        return IDC_HAND;
    case 2004:
        return IDC_SIZEALL;
    case 2009:
        return IDC_SIZEWE;
    // Any other id falls back to the arrow shape.
    default:
        return IDC_ARROW;
    }
}

bool sameText(std::string_view a, std::string_view b)
{
    // The size test comes first, so std::equal never reads past b. Characters pass through
    // unsigned char, so bytes above 127 reach tolower as valid, non-negative values.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

void registerEngineCursors()
{
    const HINSTANCE program = GetModuleHandleA(nullptr);
    // The range is inclusive, so an id in it that cursorShape does not name gets the arrow shape.
    // Its image still loads from the program module's resource with the same id.
    for (int id = FirstEngineCursor; id <= LastEngineCursor; ++id) {
        user32::LinkCursorResource(static_cast<WORD>(id), cursorShape(id));
        Screen->SetCursors(id, LoadCursorA(program, MAKEINTRESOURCEA(static_cast<WORD>(id))));
    }
}

bool startUnit()
{
    registerEngineCursors();
    RegisterIntegerConsts("TMMDeviceId", &IdentToDeviceId, &DeviceIdToIdent);
    return true;
}

// Forces startUnit to run during static initialisation; nothing reads the flag itself.
[[maybe_unused]] const bool unitStarted = startUnit();

} // namespace

// TMMObject

TClass TMMObject::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TMMObject, TPersistent>("TMMObject").Build();
    return &info;
}

void TMMObject::BeginUpdate()
{
    // Only the outermost BeginUpdate signals. Changing still sees a count of zero here, so
    // OnChanging fires once per batch.
    if (updateCount_ == 0)
        SetUpdateState(true);
    ++updateCount_;
}

void TMMObject::EndUpdate()
{
    // The decrement comes first, so Changed sees zero and fires OnChange once for the batch. Each
    // call must pair with an earlier BeginUpdate.
    --updateCount_;
    if (updateCount_ == 0)
        SetUpdateState(false);
}

void TMMObject::SetUpdateState(bool Updating)
{
    if (Updating)
        Changing();
    else
        Changed();
}

void TMMObject::Changing()
{
    // While a batch is open these calls stay silent; its single notification comes from
    // SetUpdateState.
    if (updateCount_ == 0 && OnChanging)
        OnChanging(this);
}

void TMMObject::Changed()
{
    if (updateCount_ == 0 && OnChange)
        OnChange(this);
}

// TMMComponent

TClass TMMComponent::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TMMComponent, TComponent>("TMMComponent").Build();
    return &info;
}

void TMMComponent::SetDesignMode(bool Value)
{
    // Setting the design state the component already has does nothing; only a real change reaches
    // ChangeDesignMode.
    if (Value != ComponentState().Contains(TComponentStateItem::csDesigning))
        ChangeDesignMode(Value);
}

void TMMComponent::ChangeDesignMode(bool Value)
{
    SetDesigning(Value, true);
}

TClass TMMNonVisualComponent::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TMMNonVisualComponent, TMMComponent>("TMMNonVisualComponent").Build();
    return &info;
}

// TMMThreadEx

TClass TMMThreadEx::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TMMThreadEx, TThread>("TMMThreadEx").Build();
    return &info;
}

bool TMMThreadEx::SetPriority(TThreadPriority Priority)
{
    // Priority is used as an index into MMThreadPriorities, so its enum order must match that
    // table. Returns false when the system call fails.
    return SetThreadPriority(Handle(), MMThreadPriorities[static_cast<std::size_t>(Priority)]) !=
           FALSE;
}

// Device identifiers

bool DeviceIdToIdent(std::int32_t DeviceId, std::string &Ident)
{
    // Only the two named ids have identifiers. Any other id returns false and leaves Ident
    // unchanged.
    switch (DeviceId) {
    case InvalidId:
        Ident = "InvalidId";
        return true;
    case MapperId:
        Ident = "MapperId";
        return true;
    default:
        return false;
    }
}

bool IdentToDeviceId(const std::string &Ident, std::int32_t &DeviceId)
{
    // Names match without regard to case, so "mapperid" also gives MapperId.
    if (sameText(Ident, "InvalidId")) {
        DeviceId = InvalidId;
        return true;
    }
    if (sameText(Ident, "MapperId")) {
        DeviceId = MapperId;
        return true;
    }
    return false;
}

// The message table

std::string LoadErrorText(std::uint16_t n)
{
    for (const ErrorText &entry : errorTexts)
        if (entry.number == n)
            return std::string(entry.text);
    return {};
}

// TMMBevel

TClass TMMBevel::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TMMBevel, TMMObject>("TMMBevel")
            .Property("BevelInner", &TMMBevel::BevelInner, &TMMBevel::SetBevelInner)
            .Property("BevelOuter", &TMMBevel::BevelOuter, &TMMBevel::SetBevelOuter)
            .Property("BevelInnerWidth", &TMMBevel::BevelInnerWidth, &TMMBevel::SetBevelInnerWidth,
                      "TBevelWidth")
            .Property("BevelOuterWidth", &TMMBevel::BevelOuterWidth, &TMMBevel::SetBevelOuterWidth,
                      "TBevelWidth")
            .Property("BorderStyle", &TMMBevel::BorderStyle, &TMMBevel::SetBorderStyle)
            .Property("BorderWidth", &TMMBevel::BorderWidth, &TMMBevel::SetBorderWidth,
                      "TBorderWidth")
            .Property("BorderSpace", &TMMBevel::BorderSpace, &TMMBevel::SetBorderSpace,
                      "TBorderWidth")
            .Property("BorderColor", &TMMBevel::BorderColor, &TMMBevel::SetBorderColor, "TColor")
            .Property("BorderSpaceColor", &TMMBevel::BorderSpaceColor,
                      &TMMBevel::SetBorderSpaceColor, "TColor")
            .Property("InnerLightColor", &TMMBevel::InnerLightColor, &TMMBevel::SetInnerLightColor,
                      "TColor")
            .Property("InnerShadowColor", &TMMBevel::InnerShadowColor,
                      &TMMBevel::SetInnerShadowColor, "TColor")
            .Property("OuterLightColor", &TMMBevel::OuterLightColor, &TMMBevel::SetOuterLightColor,
                      "TColor")
            .Property("OuterShadowColor", &TMMBevel::OuterShadowColor,
                      &TMMBevel::SetOuterShadowColor, "TColor")
            .Build();
    return &info;
}

void TMMBevel::SetBevelInner(TBevelCut Value)
{
    // Each setter returns early on an equal value, so OnChange fires only on real changes, and
    // Assign's batch does not multiply notifications.
    if (Value == bevelInner_)
        return;
    bevelInner_ = Value;
    Changed();
}

void TMMBevel::SetBevelOuter(TBevelCut Value)
{
    if (Value == bevelOuter_)
        return;
    bevelOuter_ = Value;
    Changed();
}

void TMMBevel::SetBevelInnerWidth(TBevelWidth Value)
{
    if (Value == bevelInnerWidth_)
        return;
    bevelInnerWidth_ = Value;
    Changed();
}

void TMMBevel::SetBevelOuterWidth(TBevelWidth Value)
{
    if (Value == bevelOuterWidth_)
        return;
    bevelOuterWidth_ = Value;
    Changed();
}

void TMMBevel::SetBorderStyle(TBorderStyle Value)
{
    if (Value == borderStyle_)
        return;
    borderStyle_ = Value;
    Changed();
}

void TMMBevel::SetBorderWidth(TBorderWidth Value)
{
    if (Value == borderWidth_)
        return;
    borderWidth_ = Value;
    Changed();
}

void TMMBevel::SetBorderSpace(TBorderWidth Value)
{
    if (Value == borderSpace_)
        return;
    borderSpace_ = Value;
    Changed();
}

void TMMBevel::SetColors(int Index, TColor Value)
{
    // at() throws std::out_of_range for an Index outside colors_ before anything is changed.
    TColor &color = colors_.at(static_cast<std::size_t>(Index));
    if (Value == color)
        return;
    color = Value;
    Changed();
}

// A bevel assigned to itself has nothing to copy and stays silent.
void TMMBevel::Assign(TPersistent *Source)
{
    auto *bevel = dynamic_cast<TMMBevel *>(Source);
    if (!bevel) {
        TMMObject::Assign(Source);
        return;
    }
    if (bevel == this)
        return;
    // Inside the batch the setters' Changed calls stay silent, and EndUpdate then fires OnChange
    // once, even if no property differed. The catch lowers the count again before rethrowing, so a
    // failed copy does not leave the bevel permanently muted.
    BeginUpdate();
    try {
        SetBevelInner(bevel->BevelInner());
        SetBevelOuter(bevel->BevelOuter());
        SetBevelInnerWidth(bevel->BevelInnerWidth());
        SetBevelOuterWidth(bevel->BevelOuterWidth());
        SetBorderStyle(bevel->BorderStyle());
        SetBorderWidth(bevel->BorderWidth());
        SetBorderSpace(bevel->BorderSpace());
        SetBorderColor(bevel->BorderColor());
        SetBorderSpaceColor(bevel->BorderSpaceColor());
        SetOuterLightColor(bevel->OuterLightColor());
        SetOuterShadowColor(bevel->OuterShadowColor());
        SetInnerLightColor(bevel->InnerLightColor());
        SetInnerShadowColor(bevel->InnerShadowColor());
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

std::int32_t TMMBevel::BevelExtent() const
{
    // For example, border width 1, space 2, a raised outer bevel of width 1, no inner bevel and
    // bsSingle give 1+2+1+0+1 = 5 pixels per side. This matches the frames PaintBevel draws.
    std::int32_t extent = borderWidth_ + borderSpace_;
    if (bevelOuter_ != TBevelCut::bvNone)
        extent += bevelOuterWidth_;
    if (bevelInner_ != TBevelCut::bvNone)
        extent += bevelInnerWidth_;
    if (borderStyle_ != TBorderStyle::bsNone)
        extent += 1;
    return extent;
}

TRect TMMBevel::PaintBevel(TCanvas *Canvas, const TRect &Rect)
{
    TRect r = Rect;
    // Frames go from the outside in. Each Frame3D call draws on r and narrows it, so the rectangle
    // returned is the area left inside the last frame.
    if (borderStyle_ == TBorderStyle::bsSingle)
        Frame3D(Canvas, r, clWindowFrame, clWindowFrame, 1);
    if (bevelOuter_ == TBevelCut::bvLowered)
        Frame3D(Canvas, r, OuterShadowColor(), OuterLightColor(), bevelOuterWidth_);
    else if (bevelOuter_ == TBevelCut::bvRaised)
        Frame3D(Canvas, r, OuterLightColor(), OuterShadowColor(), bevelOuterWidth_);
    Frame3D(Canvas, r, BorderColor(), BorderColor(), borderWidth_);
    if (bevelInner_ == TBevelCut::bvLowered)
        Frame3D(Canvas, r, InnerShadowColor(), InnerLightColor(), bevelInnerWidth_);
    else if (bevelInner_ == TBevelCut::bvRaised)
        Frame3D(Canvas, r, InnerLightColor(), InnerShadowColor(), bevelInnerWidth_);
    if (borderSpace_ != 0)
        Frame3D(Canvas, r, BorderSpaceColor(), BorderSpaceColor(), borderSpace_);
    return r;
}

// TMMGraphicControl

TMMGraphicControl::TMMGraphicControl(TComponent *AOwner)
    : TGraphicControl(AOwner), bevel_(std::make_unique<TMMBevel>())
{
    // csOpaque declares that Paint covers the whole client area, which it does by filling whatever
    // the bevel leaves.
    controlStyle_.Include(TControlStyleItem::csOpaque);
    // The handler captures this. The destructor clears it before freeing the bevel, so no
    // notification can reach a control that is being destroyed.
    bevel_->OnChange = [this](TObject *Sender) { BevelChanged(Sender); };
}

TMMGraphicControl::~TMMGraphicControl()
{
    bevel_->OnChange = nullptr;
    bevel_.reset();
}

TClass TMMGraphicControl::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TMMGraphicControl, TGraphicControl>("TMMGraphicControl").Build();
    return &info;
}

// Copies Value's settings into the owned bevel instead of taking Value itself; the control always
// keeps its own instance.
void TMMGraphicControl::SetBevel(TMMBevel *Value)
{
    bevel_->Assign(Value);
}

void TMMGraphicControl::BevelChanged(TObject *)
{
    LayoutChanged();
}

void TMMGraphicControl::LayoutChanged()
{
    Invalidate();
}

std::int32_t TMMGraphicControl::BevelExtent() const
{
    // Returns 0 once bevel_ has been released.
    return bevel_ ? bevel_->BevelExtent() : 0;
}

TRect TMMGraphicControl::GetInnerRect() const
{
    const std::int32_t extent = BevelExtent();
    // For example, a 100×50 control with an extent of 5 gives the inner rectangle (5,5)-(95,45).
    return Rect(extent, extent, Width() - extent, Height() - extent);
}

void TMMGraphicControl::SetDesignMode(bool Value)
{
    if (Value != ComponentState().Contains(TComponentStateItem::csDesigning))
        ChangeDesignMode(Value);
}

void TMMGraphicControl::ChangeDesignMode(bool Value)
{
    SetDesigning(Value, true);
}

void TMMGraphicControl::Paint()
{
    // The bevel is drawn first, and the rectangle it leaves is then filled with the control's
    // colour.
    const TRect inner = bevel_->PaintBevel(Canvas(), ClientRect());
    Canvas()->Brush()->SetColor(Color());
    Canvas()->Brush()->SetStyle(TBrushStyle::bsSolid);
    Canvas()->FillRect(inner);
}
