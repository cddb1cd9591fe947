#pragma once

// Controls: their bounds, parent, visibility, colour, cursor, painting and mouse events.
// Graphic controls draw on their parent's surface; windowed controls have a Qt widget of their
// own whose backing image holds what they and their graphic children draw.

#include "platform/classlib/classes.h"
#include "platform/classlib/graphics.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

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

class EInvalidOperation : public Exception
{
public:
    using Exception::Exception;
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

protected:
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
    TControl *captured_ = nullptr;
    TControl *pressed_ = nullptr;
};
