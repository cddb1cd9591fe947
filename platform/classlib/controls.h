#pragma once

// Controls: their bounds, parent, visibility, colour, cursor, painting and mouse events.
// Graphic controls draw on their parent's surface; windowed controls have a Qt widget of their
// own whose backing image holds what they and their graphic children draw.

#include "platform/classlib/classes.h"
#include "platform/classlib/graphics.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class QRect;
class QWidget;
class WindowBacking;

using TCursor = std::int16_t;

constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crUpArrow = -10;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;
constexpr TCursor crHSplit = -14;
constexpr TCursor crVSplit = -15;
constexpr TCursor crMultiDrag = -16;
constexpr TCursor crSQLWait = -17;
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHelp = -20;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;

// Cursor names as stored window definitions write them ("crHandPoint"), both ways.
bool CursorToIdent(std::int32_t Cursor, std::string &Ident);
bool IdentToCursor(const std::string &Ident, std::int32_t &Cursor);

// The cut of a bevel, and whether a control has a one-pixel frame line.
enum class TBevelCut
{
    bvNone,
    bvLowered,
    bvRaised,
    bvSpace
};

template <> struct TEnumTraits<TBevelCut>
{
    static constexpr std::string_view Name = "TBevelCut";
    static constexpr std::string_view Identifiers[] = {"bvNone", "bvLowered", "bvRaised",
                                                       "bvSpace"};
};

enum class TBorderStyle
{
    bsNone,
    bsSingle
};

template <> struct TEnumTraits<TBorderStyle>
{
    static constexpr std::string_view Name = "TBorderStyle";
    static constexpr std::string_view Identifiers[] = {"bsNone", "bsSingle"};
};

// Widths of bevels (1 and up) and of border bands (0 and up).
using TBevelWidth = std::int32_t;
using TBorderWidth = std::int32_t;

class EInvalidOperation : public Exception
{
public:
    using Exception::Exception;
};

enum class TAlign
{
    alNone,
    alTop,
    alBottom,
    alLeft,
    alRight,
    alClient
};

template <> struct TEnumTraits<TAlign>
{
    static constexpr std::string_view Name = "TAlign";
    static constexpr std::string_view Identifiers[] = {"alNone", "alTop",   "alBottom",
                                                       "alLeft", "alRight", "alClient"};
};

// The horizontal placing of a text in its control.
enum class TAlignment
{
    taLeftJustify,
    taRightJustify,
    taCenter
};

template <> struct TEnumTraits<TAlignment>
{
    static constexpr std::string_view Name = "TAlignment";
    static constexpr std::string_view Identifiers[] = {"taLeftJustify", "taRightJustify",
                                                       "taCenter"};
};

// The smallest and largest size of a control; 0 sets no limit.
class TSizeConstraints : public TPersistent
{
public:
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    int MinWidth() const { return minWidth_; }
    void SetMinWidth(int Value) { change(minWidth_, Value); }
    int MaxWidth() const { return maxWidth_; }
    void SetMaxWidth(int Value) { change(maxWidth_, Value); }
    int MinHeight() const { return minHeight_; }
    void SetMinHeight(int Value) { change(minHeight_, Value); }
    int MaxHeight() const { return maxHeight_; }
    void SetMaxHeight(int Value) { change(maxHeight_, Value); }

    // The size limited to the constraints.
    int ConstrainWidth(int Width) const;
    int ConstrainHeight(int Height) const;

    void Assign(TPersistent *Source) override;

    TNotifyEvent OnChange;

private:
    void change(int &field, int Value);

    int minWidth_ = 0;
    int maxWidth_ = 0;
    int minHeight_ = 0;
    int maxHeight_ = 0;
};

enum class TMouseButton
{
    mbLeft,
    mbRight,
    mbMiddle
};

enum class TShiftStateItem
{
    ssShift,
    ssAlt,
    ssCtrl,
    ssLeft,
    ssRight,
    ssMiddle,
    ssDouble
};
using TShiftState = TSet<TShiftStateItem>;

using TMouseEvent =
    std::function<void(TObject *Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject *Sender, TShiftState Shift, int X, int Y)>;
// A key pressed: Key is its virtual-key code, which a handler may set to 0 to swallow the key.
using TKeyEvent = std::function<void(TObject *Sender, WORD &Key, TShiftState Shift)>;

// The virtual-key code of a Qt key event (the numeric keypad's digits apart from the digit
// row), or 0 for a key without one.
class QKeyEvent;
WORD VirtualKeyOf(const QKeyEvent &Event);
TShiftState ShiftStateOf(const QKeyEvent &Event);

enum class TControlStyleItem
{
    csAcceptsControls,
    csCaptureMouse,
    csClickEvents,
    csOpaque,
    csDoubleClicks
};
using TControlStyle = TSet<TControlStyleItem>;

enum class TControlStateItem
{
    csLButtonDown,
    csClicked,
    csPaintCopy
};
using TControlState = TSet<TControlStateItem>;

class TWinControl;

class TControl : public TComponent
{
public:
    explicit TControl(TComponent *AOwner);
    ~TControl() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    int Left() const { return left_; }
    void SetLeft(int Value) { SetBounds(Value, top_, width_, height_); }
    int Top() const { return top_; }
    void SetTop(int Value) { SetBounds(left_, Value, width_, height_); }
    int Width() const { return width_; }
    void SetWidth(int Value) { SetBounds(left_, top_, Value, height_); }
    int Height() const { return height_; }
    void SetHeight(int Value) { SetBounds(left_, top_, width_, Value); }
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
    void SetBoundsRect(const TRect &Rect)
    {
        SetBounds(Rect.left, Rect.top, Rect.right - Rect.left, Rect.bottom - Rect.top);
    }
    virtual TRect ClientRect() const { return Rect(0, 0, width_, height_); }
    void SetClientWidth(int Value) { SetWidth(width_ - ClientWidth() + Value); }
    void SetClientHeight(int Value) { SetHeight(height_ - ClientHeight() + Value); }

    // Where the control sits in its parent: alClient fills what the other aligned controls
    // leave, the others hug their edge.
    TAlign Align() const { return align_; }
    void SetAlign(TAlign Value);
    TSizeConstraints *Constraints() const { return constraints_.get(); }
    void SetConstraints(TSizeConstraints *Value) { constraints_->Assign(Value); }
    int ClientWidth() const { return ClientRect().right; }
    int ClientHeight() const { return ClientRect().bottom; }

    TWinControl *Parent() const { return parent_; }
    virtual void SetParent(TWinControl *AParent);

    bool Visible() const { return visible_; }
    void SetVisible(bool Value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool Value);
    TColor Color() const { return color_; }
    void SetColor(TColor Value);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool Value);
    TFont *Font() const { return font_.get(); }
    void SetFont(TFont *Value) { font_->Assign(Value); }
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool Value);
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor Value);
    const std::string &Hint() const { return hint_; }
    void SetHint(const std::string &Value);
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool Value);

    TControlStyle ControlStyle() const { return controlStyle_; }
    void SetControlStyle(TControlStyle Value) { controlStyle_ = Value; }
    TControlState ControlState() const { return controlState_; }

    // Marks the control's area for repainting; Update paints what is marked at once.
    virtual void Invalidate();
    virtual void Update();
    void Repaint();
    void Refresh() { Repaint(); }

    // The palette the control needs realised, if any.
    virtual HPALETTE GetPalette() { return nullptr; }

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    // Mouse input in the control's own coordinates; each fires its event when one is set.
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void Click();
    virtual void DblClick();

    // Runs a handler of the control's owner code; an exception in it goes to the application's
    // exception handling, as a message handler's would.
    static void CallHandler(const std::function<void()> &Handler);

protected:
    // Told after the control's size changed.
    virtual void Resize() {}
    // Takes new bounds without the checks and hooks of SetBounds.
    void StoreBounds(int ALeft, int ATop, int AWidth, int AHeight);
    // Hooks of the changes the control makes itself, for subclasses that recompute on them.
    virtual void ColorChanged() { Invalidate(); }
    virtual void FontChanged() { Invalidate(); }
    virtual void EnabledChanged() { Invalidate(); }
    virtual void VisibleChanged();
    // Told by the parent when its colour or font changed.
    void ParentColorChanged();
    void ParentFontChanged();

    TControlStyle controlStyle_;
    TControlState controlState_;

private:
    friend class TWinControl;

    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
    TWinControl *parent_ = nullptr;
    bool visible_ = true;
    bool enabled_ = true;
    TColor color_ = clWindow;
    bool parentColor_ = false;
    std::unique_ptr<TFont> font_;
    bool parentFont_ = true;
    TCursor cursor_ = crDefault;
    TAlign align_ = TAlign::alNone;
    std::unique_ptr<TSizeConstraints> constraints_;
    std::string hint_;
    bool showHint_ = false;
};

// The canvas of a control: during painting it holds the DC its parent gives; drawn on at any
// other time it takes the parent's window DC for the call, placed and clipped to the control.
class TControlCanvas : public TCanvas
{
public:
    explicit TControlCanvas(TControl *Control) : control_(Control) {}
    ~TControlCanvas() override;

    TControl *Control() const { return control_; }
    void Changed() override;

protected:
    void CreateHandle() override;

private:
    void FreeDeviceContext();

    TControl *control_;
    HWND window_ = nullptr;
    HDC ownDC_ = nullptr;
};

// Moves a DC's logical origin by DX, DY device pixels: after MoveWindowOrg(DC, Left, Top),
// logical (0, 0) is the top-left pixel of a control placed at Left, Top.
void MoveWindowOrg(HDC DC, int DX, int DY);

// A control without a window: it paints on its parent's surface.
class TGraphicControl : public TControl
{
public:
    explicit TGraphicControl(TComponent *AOwner);
    ~TGraphicControl() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    TCanvas *Canvas() const { return canvas_.get(); }

    // Paints the control into a DC whose origin is the control's top-left corner.
    void PaintTo(HDC DC);
    // Whether Paint sets every pixel of the control's rectangle, so that what lies beneath it
    // need not be painted first.
    virtual bool PaintsWhole() const { return false; }

protected:
    virtual void Paint() {}

private:
    std::unique_ptr<TControlCanvas> canvas_;
};

// A control with a Qt widget of its own, which shows the control's backing image and passes
// the mouse to the control or the graphic child under it.
class TWinControl : public TControl
{
public:
    explicit TWinControl(TComponent *AOwner);
    ~TWinControl() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    HWND Handle() const;
    bool HandleAllocated() const { return true; }
    QWidget *Widget() const { return widget_.get(); }
    // The windowed control a widget belongs to (the widget itself or one of its parents).
    static TWinControl *ControlOfWidget(QWidget *Widget);

    // The place in the window's order of keyboard focus; the first takes the focus.
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int Value);

    // Fires OnKeyDown; a windowed control gets the keys typed while it has the focus.
    virtual void KeyDown(WORD &Key, TShiftState Shift);
    TKeyEvent OnKeyDown;
    TNotifyEvent OnResize;

    // Places the aligned children again.
    void Realign();
    // A window that sees the keys of its controls before they do.
    virtual bool WantsKeyPreview() const { return false; }
    // Told when the process's look changed (see look.h): shows it at once.
    virtual void LookChanged() { Invalidate(); }

    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl *Controls(int Index) const;

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void SetParent(TWinControl *AParent) override;
    void Invalidate() override;
    void Update() override;
    // Marks a part of the client area, in client coordinates, for repainting.
    void InvalidateRect(const TRect &Rect);
    // Paints the graphic children that meet the DC's clip area, each at its own origin.
    void PaintControls(HDC DC);

protected:
    // Paints the window itself (without the graphic children): the base fills it with Color.
    virtual void PaintWindow(HDC DC);
    void ColorChanged() override;
    void VisibleChanged() override;

    // Shows or hides the widget after the control's visibility.
    virtual void ApplyVisibility();
    // Sizes the backing to the client area, places the widget and repaints it all.
    void ClientAreaChanged();
    // The widget's place: in the parent's widget, or on the screen for a window.
    virtual QRect WidgetGeometry() const;
    // Told when the widget's size was changed from outside (by the user, for a window).
    virtual void WidgetResized(int AWidth, int AHeight);
    // Told when the window's widget was moved from outside (by the user): its client area now
    // starts at (X, Y) of the screen.
    void WidgetMoved(int X, int Y);
    // Told when the user asks to close the widget's window; true lets Qt close it.
    virtual bool WidgetCloseRequested() { return true; }
    void Resize() override;
    // Told by the widget when it has been shown and when its size changed from outside.
    virtual void WidgetShown() {}
    virtual void WidgetHidden() {}

private:
    class View;
    friend class TControl;
    friend class TControlCanvas;

    void PaintHandler();
    TControl *ControlAt(int X, int Y);
    void InsertControl(TControl *AControl);
    void RemoveControl(TControl *AControl);
    void ApplyCursor(TControl *Under);

    std::vector<TControl *> controls_;
    std::unique_ptr<QWidget> widget_;
    std::unique_ptr<WindowBacking> backing_;
    bool aligning_ = false;
    int tabOrder_ = -1;
    TControl *captured_ = nullptr;
    TControl *pressed_ = nullptr;
};
