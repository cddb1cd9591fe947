#include "platform/classlib/controls.h"

#include "platform/win/gdi32/bitblt.h"
#include "platform/win/gdi32/clip.h"
#include "platform/win/gdi32/dc.h"
#include "platform/win/gdi32/paint.h"
#include "platform/win/user32/windowdc.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

struct CursorName
{
    TCursor value;
    std::string_view name;
    Qt::CursorShape shape;
};

constexpr CursorName cursorNames[] = {
    {crDefault, "crDefault", Qt::ArrowCursor},
    {crNone, "crNone", Qt::BlankCursor},
    {crArrow, "crArrow", Qt::ArrowCursor},
    {crCross, "crCross", Qt::CrossCursor},
    {crIBeam, "crIBeam", Qt::IBeamCursor},
    {crSizeNESW, "crSizeNESW", Qt::SizeBDiagCursor},
    {crSizeNS, "crSizeNS", Qt::SizeVerCursor},
    {crSizeNWSE, "crSizeNWSE", Qt::SizeFDiagCursor},
    {crSizeWE, "crSizeWE", Qt::SizeHorCursor},
    {crUpArrow, "crUpArrow", Qt::UpArrowCursor},
    {crHourGlass, "crHourGlass", Qt::WaitCursor},
    {crDrag, "crDrag", Qt::DragMoveCursor},
    {crNoDrop, "crNoDrop", Qt::ForbiddenCursor},
    {crHSplit, "crHSplit", Qt::SplitHCursor},
    {crVSplit, "crVSplit", Qt::SplitVCursor},
    {crMultiDrag, "crMultiDrag", Qt::DragCopyCursor},
    {crSQLWait, "crSQLWait", Qt::WaitCursor},
    {crNo, "crNo", Qt::ForbiddenCursor},
    {crAppStart, "crAppStart", Qt::BusyCursor},
    {crHelp, "crHelp", Qt::WhatsThisCursor},
    {crHandPoint, "crHandPoint", Qt::PointingHandCursor},
    {crSizeAll, "crSizeAll", Qt::SizeAllCursor},
};

bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The shape of a standard cursor; the program's own cursors (positive numbers) show the arrow
// until the screen's cursor table gives them shapes.
Qt::CursorShape shapeOf(TCursor cursor)
{
    for (const CursorName &c : cursorNames)
        if (c.value == cursor)
            return c.shape;
    return Qt::ArrowCursor;
}

TShiftState shiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    TShiftState shift;
    if (modifiers & Qt::ShiftModifier)
        shift.Include(TShiftStateItem::ssShift);
    if (modifiers & Qt::AltModifier)
        shift.Include(TShiftStateItem::ssAlt);
    if (modifiers & Qt::ControlModifier)
        shift.Include(TShiftStateItem::ssCtrl);
    if (buttons & Qt::LeftButton)
        shift.Include(TShiftStateItem::ssLeft);
    if (buttons & Qt::RightButton)
        shift.Include(TShiftStateItem::ssRight);
    if (buttons & Qt::MiddleButton)
        shift.Include(TShiftStateItem::ssMiddle);
    return shift;
}

bool buttonOf(Qt::MouseButton qt, TMouseButton &button)
{
    switch (qt) {
    case Qt::LeftButton:
        button = TMouseButton::mbLeft;
        return true;
    case Qt::RightButton:
        button = TMouseButton::mbRight;
        return true;
    case Qt::MiddleButton:
        button = TMouseButton::mbMiddle;
        return true;
    default:
        return false;
    }
}

// Handlers run inside Qt's event delivery, which must not see an exception; the message is
// shown on the error stream instead.
template <typename F> void guarded(F &&handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        qWarning("%s", e.what());
    }
}

struct CursorConsts
{
    CursorConsts() { RegisterIntegerConsts("TCursor", IdentToCursor, CursorToIdent); }
} cursorConsts;

} // namespace

bool CursorToIdent(std::int32_t Cursor, std::string &Ident)
{
    for (const CursorName &c : cursorNames) {
        if (c.value == Cursor) {
            Ident = c.name;
            return true;
        }
    }
    return false;
}

bool IdentToCursor(const std::string &Ident, std::int32_t &Cursor)
{
    for (const CursorName &c : cursorNames) {
        if (sameText(c.name, Ident)) {
            Cursor = c.value;
            return true;
        }
    }
    return false;
}

void MoveWindowOrg(HDC DC, int DX, int DY)
{
    POINT origin{};
    GetWindowOrgEx(DC, &origin);
    SetWindowOrgEx(DC, origin.x - DX, origin.y - DY, nullptr);
}

// TControl

TControl::TControl(TComponent *AOwner) : TComponent(AOwner), font_(std::make_unique<TFont>())
{
    controlStyle_ = {TControlStyleItem::csCaptureMouse, TControlStyleItem::csClickEvents,
                     TControlStyleItem::csDoubleClicks};
    font_->OnChange = [this](TObject *) {
        parentFont_ = false;
        FontChanged();
    };
}

TControl::~TControl()
{
    font_->OnChange = nullptr;
    if (parent_)
        parent_->RemoveControl(this);
}

TClass TControl::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TControl, TComponent>("TControl")
            .Property("Left", &TControl::Left, &TControl::SetLeft)
            .Property("Top", &TControl::Top, &TControl::SetTop)
            .Property("Width", &TControl::Width, &TControl::SetWidth)
            .Property("Height", &TControl::Height, &TControl::SetHeight)
            .Property("Visible", &TControl::Visible, &TControl::SetVisible)
            .Property("Enabled", &TControl::Enabled, &TControl::SetEnabled)
            .Property("Color", &TControl::Color, &TControl::SetColor, "TColor")
            .Property("ParentColor", &TControl::ParentColor, &TControl::SetParentColor)
            .Property("Font", &TControl::Font, &TControl::SetFont)
            .Property("ParentFont", &TControl::ParentFont, &TControl::SetParentFont)
            .Property("Cursor", &TControl::Cursor, &TControl::SetCursor, "TCursor")
            .Property("OnClick", &TControl::OnClick)
            .Property("OnDblClick", &TControl::OnDblClick)
            .Property("OnMouseDown", &TControl::OnMouseDown)
            .Property("OnMouseMove", &TControl::OnMouseMove)
            .Property("OnMouseUp", &TControl::OnMouseUp)
            .Build();
    return &info;
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    if (ALeft == left_ && ATop == top_ && AWidth == width_ && AHeight == height_)
        return;
    Invalidate();
    left_ = ALeft;
    top_ = ATop;
    width_ = AWidth;
    height_ = AHeight;
    Invalidate();
}

void TControl::SetParent(TWinControl *AParent)
{
    if (AParent == parent_)
        return;
    if (AParent == this)
        throw EInvalidOperation("A control cannot have itself as its parent");
    if (parent_)
        parent_->RemoveControl(this);
    if (AParent)
        AParent->InsertControl(this);
}

void TControl::SetVisible(bool Value)
{
    if (Value == visible_)
        return;
    visible_ = Value;
    VisibleChanged();
}

void TControl::VisibleChanged()
{
    if (parent_)
        parent_->InvalidateRect(BoundsRect());
}

void TControl::SetEnabled(bool Value)
{
    if (Value == enabled_)
        return;
    enabled_ = Value;
    EnabledChanged();
}

void TControl::SetColor(TColor Value)
{
    parentColor_ = false;
    if (Value == color_)
        return;
    color_ = Value;
    ColorChanged();
}

void TControl::SetParentColor(bool Value)
{
    if (Value == parentColor_)
        return;
    parentColor_ = Value;
    ParentColorChanged();
}

void TControl::ParentColorChanged()
{
    if (!parentColor_ || !parent_ || parent_->color_ == color_)
        return;
    color_ = parent_->color_;
    ColorChanged();
}

void TControl::SetParentFont(bool Value)
{
    if (Value == parentFont_)
        return;
    parentFont_ = Value;
    ParentFontChanged();
}

void TControl::ParentFontChanged()
{
    if (!parentFont_ || !parent_)
        return;
    // Taking the parent's font is not a change of the control's own, so ParentFont stays.
    auto handler = std::move(font_->OnChange);
    font_->OnChange = nullptr;
    font_->Assign(parent_->font_.get());
    font_->OnChange = std::move(handler);
    FontChanged();
}

void TControl::SetCursor(TCursor Value)
{
    if (Value == cursor_)
        return;
    cursor_ = Value;
    if (auto *self = dynamic_cast<TWinControl *>(this))
        self->Widget()->setCursor(shapeOf(Value));
}

void TControl::Invalidate()
{
    if (parent_ && visible_)
        parent_->InvalidateRect(BoundsRect());
}

void TControl::Update()
{
    if (parent_)
        parent_->Update();
}

void TControl::Repaint()
{
    Invalidate();
    Update();
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y)
{
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::Click()
{
    if (OnClick)
        OnClick(this);
}

void TControl::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

// TControlCanvas

TControlCanvas::~TControlCanvas()
{
    FreeDeviceContext();
}

void TControlCanvas::CreateHandle()
{
    auto *window = dynamic_cast<TWinControl *>(control_);
    TWinControl *host = window ? window : control_->Parent();
    if (!host)
        return;
    window_ = host->Handle();
    ownDC_ = GetDC(window_);
    if (!ownDC_)
        return;
    if (!window) {
        MoveWindowOrg(ownDC_, control_->Left(), control_->Top());
        IntersectClipRect(ownDC_, 0, 0, control_->Width(), control_->Height());
    }
    SetHandle(ownDC_);
}

void TControlCanvas::Changed()
{
    TCanvas::Changed();
    // A DC taken for one drawing call goes back at once, so the window shows the change.
    FreeDeviceContext();
}

void TControlCanvas::FreeDeviceContext()
{
    if (!ownDC_)
        return;
    if (HandleAllocated() && Handle() == ownDC_)
        SetHandle(nullptr);
    ReleaseDC(window_, ownDC_);
    ownDC_ = nullptr;
    window_ = nullptr;
}

// TGraphicControl

TGraphicControl::TGraphicControl(TComponent *AOwner)
    : TControl(AOwner), canvas_(std::make_unique<TControlCanvas>(this))
{
}

TGraphicControl::~TGraphicControl()
{
    canvas_.reset();
}

TClass TGraphicControl::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TGraphicControl, TControl>("TGraphicControl").Build();
    return &info;
}

void TGraphicControl::PaintTo(HDC DC)
{
    canvas_->Lock();
    canvas_->SetHandle(DC);
    try {
        Paint();
    } catch (...) {
        canvas_->SetHandle(nullptr);
        canvas_->Unlock();
        throw;
    }
    canvas_->SetHandle(nullptr);
    canvas_->Unlock();
}

// TWinControl

// The widget of a windowed control: it shows the backing image and hands paint requests,
// size changes and the mouse to its control.
class TWinControl::View : public QWidget
{
public:
    explicit View(TWinControl *control) : control_(control)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        guarded([this] { control_->backing_->PaintPending(); });
        QPainter painter(this);
        painter.drawImage(event->rect(), control_->backing_->Image(), event->rect());
    }

    void showEvent(QShowEvent *) override
    {
        // A window that appears is painted whole, as Windows does.
        ::InvalidateRect(control_->Handle(), nullptr, TRUE);
        guarded([this] { control_->WidgetShown(); });
    }

    void hideEvent(QHideEvent *) override
    {
        guarded([this] { control_->WidgetHidden(); });
    }

    void resizeEvent(QResizeEvent *) override
    {
        if (width() != control_->Width() || height() != control_->Height())
            guarded([this] {
                control_->SetBounds(control_->Left(), control_->Top(), width(), height());
            });
    }

    void mousePressEvent(QMouseEvent *event) override { press(event, false); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { press(event, true); }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        const QPoint at = event->position().toPoint();
        TControl *target =
            control_->captured_ ? control_->captured_ : control_->ControlAt(at.x(), at.y());
        control_->ApplyCursor(target);
        const TShiftState shift = shiftOf(event->modifiers(), event->buttons());
        guarded(
            [&] { target->MouseMove(shift, at.x() - offsetX(target), at.y() - offsetY(target)); });
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        TMouseButton button;
        if (!buttonOf(event->button(), button))
            return;
        const QPoint at = event->position().toPoint();
        TControl *target =
            control_->captured_ ? control_->captured_ : control_->ControlAt(at.x(), at.y());
        control_->captured_ = nullptr;
        const TShiftState shift = shiftOf(event->modifiers(), event->buttons());
        const int x = at.x() - offsetX(target);
        const int y = at.y() - offsetY(target);
        const bool clicked = button == TMouseButton::mbLeft && target == control_->pressed_ &&
                             target->ControlStyle().Contains(TControlStyleItem::csClickEvents) &&
                             x >= 0 && y >= 0 && x < target->Width() && y < target->Height();
        target->controlState_.Exclude(TControlStateItem::csLButtonDown);
        control_->pressed_ = nullptr;
        guarded([&] {
            target->MouseUp(button, shift, x, y);
            if (clicked)
                target->Click();
        });
    }

private:
    int offsetX(TControl *target) const { return target == control_ ? 0 : target->Left(); }
    int offsetY(TControl *target) const { return target == control_ ? 0 : target->Top(); }

    void press(QMouseEvent *event, bool doubleClick)
    {
        TMouseButton button;
        if (!buttonOf(event->button(), button))
            return;
        const QPoint at = event->position().toPoint();
        TControl *target = control_->ControlAt(at.x(), at.y());
        if (target->ControlStyle().Contains(TControlStyleItem::csCaptureMouse))
            control_->captured_ = target;
        control_->pressed_ = target;
        if (button == TMouseButton::mbLeft)
            target->controlState_.Include(TControlStateItem::csLButtonDown);
        TShiftState shift = shiftOf(event->modifiers(), event->buttons());
        const bool asDouble =
            doubleClick && target->ControlStyle().Contains(TControlStyleItem::csDoubleClicks);
        if (asDouble)
            shift.Include(TShiftStateItem::ssDouble);
        guarded([&] {
            if (asDouble)
                target->DblClick();
            target->MouseDown(button, shift, at.x() - offsetX(target), at.y() - offsetY(target));
        });
    }

    TWinControl *control_;
};

TWinControl::TWinControl(TComponent *AOwner) : TControl(AOwner)
{
    widget_ = std::make_unique<View>(this);
    backing_ = std::make_unique<WindowBacking>(widget_.get());
    backing_->Paint = [this] { PaintHandler(); };
    widget_->hide();
}

TWinControl::~TWinControl()
{
    // Child controls go with their parent, windowed ones before its widget.
    while (!controls_.empty())
        controls_.back()->Free();
    backing_.reset();
    widget_.reset();
}

TClass TWinControl::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TWinControl, TControl>("TWinControl").Build();
    return &info;
}

HWND TWinControl::Handle() const
{
    return backing_->Handle();
}

TControl *TWinControl::Controls(int Index) const
{
    if (Index < 0 || Index >= ControlCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return controls_[static_cast<std::size_t>(Index)];
}

void TWinControl::InsertControl(TControl *AControl)
{
    controls_.push_back(AControl);
    AControl->parent_ = this;
    if (auto *window = dynamic_cast<TWinControl *>(AControl)) {
        window->widget_->setParent(widget_.get());
        window->widget_->setGeometry(window->Left(), window->Top(), std::max(window->Width(), 0),
                                     std::max(window->Height(), 0));
        window->ApplyVisibility();
    }
    AControl->ParentColorChanged();
    AControl->ParentFontChanged();
    AControl->Invalidate();
}

void TWinControl::RemoveControl(TControl *AControl)
{
    AControl->Invalidate();
    controls_.erase(std::remove(controls_.begin(), controls_.end(), AControl), controls_.end());
    if (captured_ == AControl)
        captured_ = nullptr;
    if (pressed_ == AControl)
        pressed_ = nullptr;
    AControl->parent_ = nullptr;
    if (auto *window = dynamic_cast<TWinControl *>(AControl)) {
        window->widget_->hide();
        window->widget_->setParent(nullptr);
    }
}

void TWinControl::SetParent(TWinControl *AParent)
{
    TControl::SetParent(AParent);
    ApplyVisibility();
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    if (ALeft == Left() && ATop == Top() && AWidth == Width() && AHeight == Height())
        return;
    TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    backing_->Resize(std::max(AWidth, 1), std::max(AHeight, 1));
    const QRect geometry(ALeft, ATop, std::max(AWidth, 0), std::max(AHeight, 0));
    if (widget_->geometry() != geometry)
        widget_->setGeometry(geometry);
    ::InvalidateRect(Handle(), nullptr, TRUE);
}

void TWinControl::ApplyVisibility()
{
    widget_->setVisible(Visible() && Parent() != nullptr);
}

void TWinControl::VisibleChanged()
{
    ApplyVisibility();
    TControl::VisibleChanged();
}

void TWinControl::ColorChanged()
{
    for (TControl *control : controls_)
        control->ParentColorChanged();
    Invalidate();
}

void TWinControl::Invalidate()
{
    ::InvalidateRect(Handle(), nullptr, TRUE);
}

void TWinControl::InvalidateRect(const TRect &Rect)
{
    ::InvalidateRect(Handle(), &Rect, TRUE);
}

void TWinControl::Update()
{
    ::UpdateWindow(Handle());
}

void TWinControl::PaintHandler()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(Handle(), &ps);
    if (!dc)
        return;
    try {
        PaintWindow(dc);
        PaintControls(dc);
    } catch (...) {
        EndPaint(Handle(), &ps);
        throw;
    }
    EndPaint(Handle(), &ps);
}

void TWinControl::PaintWindow(HDC DC)
{
    HBRUSH brush = CreateSolidBrush(ColorToRGB(Color()));
    HGDIOBJ previous = SelectObject(DC, brush);
    PatBlt(DC, 0, 0, Width(), Height(), PATCOPY);
    SelectObject(DC, previous);
    DeleteObject(brush);
}

void TWinControl::PaintControls(HDC DC)
{
    for (TControl *control : controls_) {
        auto *graphic = dynamic_cast<TGraphicControl *>(control);
        if (!graphic || !graphic->Visible())
            continue;
        const TRect bounds = graphic->BoundsRect();
        if (!RectVisible(DC, &bounds))
            continue;
        const int saved = SaveDC(DC);
        try {
            MoveWindowOrg(DC, graphic->Left(), graphic->Top());
            IntersectClipRect(DC, 0, 0, graphic->Width(), graphic->Height());
            graphic->PaintTo(DC);
        } catch (...) {
            RestoreDC(DC, saved);
            throw;
        }
        RestoreDC(DC, saved);
    }
}

TControl *TWinControl::ControlAt(int X, int Y)
{
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        TControl *control = *it;
        if (dynamic_cast<TWinControl *>(control) || !control->Visible() || !control->Enabled())
            continue;
        if (X >= control->Left() && X < control->Left() + control->Width() && Y >= control->Top() &&
            Y < control->Top() + control->Height())
            return control;
    }
    return this;
}

void TWinControl::ApplyCursor(TControl *Under)
{
    const TCursor cursor = Under->Cursor() != crDefault ? Under->Cursor() : Cursor();
    const Qt::CursorShape shape = shapeOf(cursor);
    if (widget_->cursor().shape() != shape)
        widget_->setCursor(shape);
}
