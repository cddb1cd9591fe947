/*
 * Implements the controls. TControl keeps bounds, colour, font, cursor and mouse events;
 * TGraphicControl paints onto its parent's window through a borrowed device context. TWinControl
 * owns a Qt widget (View) and a WindowBacking image whose Paint callback runs the user32 paint
 * cycle. Qt delivers painting, resizing, moving, closing and the mouse to View, which hands them
 * to the control; between press and release it keeps a captured and a pressed child. A filter on
 * the whole Qt application routes key presses to the control of the widget, and first to its top
 * window when that previews keys. Handlers run from Qt's delivery are wrapped so that exceptions
 * reach Application's handler.
 */
#include "platform/classlib/controls.h"

#include "platform/classlib/application.h"
#include "platform/classlib/look.h"
#include "platform/classlib/screen.h"
#include "platform/classlib/windowimage.h"
#include "platform/win/gdi32/bitblt.h"
#include "platform/win/gdi32/clip.h"
#include "platform/win/gdi32/dc.h"
#include "platform/win/gdi32/paint.h"
#include "platform/win/user32/cursor.h"
#include "platform/win/user32/keys.h"
#include "platform/win/user32/windowdc.h"
#include "platform/win/user32/xflush.h"

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

struct CursorName
{
    TCursor value;
    std::string_view name;
};

// Pairs each cursor constant with its identifier, so TCursor properties can be read and written by
// name.
constexpr CursorName cursorNames[] = {
    {crDefault, "crDefault"},     {crNone, "crNone"},           {crArrow, "crArrow"},
    {crCross, "crCross"},         {crIBeam, "crIBeam"},         {crSizeNESW, "crSizeNESW"},
    {crSizeNS, "crSizeNS"},       {crSizeNWSE, "crSizeNWSE"},   {crSizeWE, "crSizeWE"},
    {crUpArrow, "crUpArrow"},     {crHourGlass, "crHourGlass"}, {crDrag, "crDrag"},
    {crNoDrop, "crNoDrop"},       {crHSplit, "crHSplit"},       {crVSplit, "crVSplit"},
    {crMultiDrag, "crMultiDrag"}, {crSQLWait, "crSQLWait"},     {crNo, "crNo"},
    {crAppStart, "crAppStart"},   {crHelp, "crHelp"},           {crHandPoint, "crHandPoint"},
    {crSizeAll, "crSizeAll"},
};

// The toolkit's shape for each system cursor shape of user32 (an IDC_ number).
struct CursorShape
{
    WORD idc;
    Qt::CursorShape shape;
};

// Searched by shapeOf; any shape missing from the table is shown as the arrow.
constexpr CursorShape cursorShapes[] = {
    {32512, Qt::ArrowCursor},     {32513, Qt::IBeamCursor},     {32514, Qt::WaitCursor},
    {32515, Qt::CrossCursor},     {32516, Qt::UpArrowCursor},   {32642, Qt::SizeFDiagCursor},
    {32643, Qt::SizeBDiagCursor}, {32644, Qt::SizeHorCursor},   {32645, Qt::SizeVerCursor},
    {32646, Qt::SizeAllCursor},   {32648, Qt::ForbiddenCursor}, {32649, Qt::PointingHandCursor},
    {32650, Qt::BusyCursor},      {32651, Qt::WhatsThisCursor},
};

// Case-blind, so "CRARROW" matches "crArrow".
bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The shape of a cursor number: the screen's cursor of that number, drawn as the system shape
// it stands for; crNone hides the cursor.
Qt::CursorShape shapeOf(TCursor cursor)
{
    if (cursor == crNone)
        return Qt::BlankCursor;
    // The screen maps the cursor number to a cursor, and user32 reports which system shape that
    // cursor is. A zero shape hides the pointer, and an unlisted one shows the arrow.
    const WORD idc = user32::CursorShape(Screen->Cursors(cursor));
    for (const CursorShape &c : cursorShapes)
        if (c.idc == idc)
            return c.shape;
    return idc == 0 ? Qt::BlankCursor : Qt::ArrowCursor;
}

TShiftState shiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    // Builds the set of modifier keys and held buttons that the handlers receive; key events pass
    // no buttons.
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
    // Only the three buttons that controls know are mapped. Any other button returns false, and
    // press and release then ignore the event.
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

// Handlers run inside Qt's event delivery, which must not see an exception; the application
// shows it as its loop would.
template <typename F> void guarded(F &&handler)
{
    try {
        handler();
    } catch (...) {
        // It is called inside the catch block, where HandleException can reach the exception in
        // flight; there is no sender.
        Application->HandleException(nullptr);
    }
}

// Hands the keys typed into any widget of a windowed control to the control (and first to
// its window when that previews keys).
class KeyRouter : public QObject
{
public:
    static void install()
    {
        // The filter is installed once, and the Qt application owns it. A call made before any Qt
        // application exists does nothing, so a later call still installs it.
        static KeyRouter *router = nullptr;
        if (router || !QCoreApplication::instance())
            return;
        router = new KeyRouter(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(router);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        // A key its widget leaves goes on to the widget's parents; the controls have had it.
        auto *widget = static_cast<QWidget *>(watched);
        // Qt hands a key that a widget ignores on to its parent with the same event object. That
        // second sight is recognised by the same event pointer arriving at an ancestor of the
        // widget that was last seen.
        const bool propagated = event == lastEvent_ && lastWidget_ && widget != lastWidget_ &&
                                widget->isAncestorOf(lastWidget_);
        // Remembered for the next call; QPointer turns null if that widget is destroyed in the
        // meantime.
        lastEvent_ = event;
        lastWidget_ = widget;
        if (propagated)
            return false;
        // Keys of widgets that lie inside no control's View pass through to Qt untouched.
        TWinControl *target = TWinControl::ControlOfWidget(widget);
        if (!target)
            return false;
        const auto &keyEvent = static_cast<const QKeyEvent &>(*event);
        WORD key = VirtualKeyOf(keyEvent);
        // Keys with no virtual key go on to Qt as they are.
        if (key == 0)
            return false;
        const TShiftState shift = ShiftStateOf(keyEvent);
        TWinControl *window = target;
        while (window->Parent())
            window = window->Parent();
        // A handler consumes the key by setting it to 0. The window's preview can thereby keep the
        // key from the target control. If a handler throws, the key stays as it was.
        guarded([&] {
            if (window != target && window->WantsKeyPreview())
                window->KeyDown(key, shift);
            if (key != 0)
                target->KeyDown(key, shift);
        });
        // True swallows the event for Qt, which happens only when a handler zeroed the key.
        return key == 0;
    }

private:
    using QObject::QObject;

    // Only compared, never read through, because the event it pointed to may be gone.
    const QEvent *lastEvent_ = nullptr;
    QPointer<QWidget> lastWidget_;
};

struct CursorConsts
{
    // Registers the identifier conversions under "TCursor", the type name that the Cursor property
    // is declared with, when the unit starts.
    CursorConsts() { RegisterIntegerConsts("TCursor", IdentToCursor, CursorToIdent); }
} cursorConsts;

} // namespace

WORD VirtualKeyOf(const QKeyEvent &Event)
{
    // Digits, letters and F1 to F12 map by offset, and everything else through tables. Keypad 7
    // gives VK_NUMPAD0 + 7, and Q gives 'A' + 16 = 'Q' whatever the shift state. Unknown keys give
    // 0.
    const int key = Event.key();
    const bool keypad = Event.modifiers().testFlag(Qt::KeypadModifier);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<WORD>((keypad ? VK_NUMPAD0 : '0') + (key - Qt::Key_0));
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<WORD>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return static_cast<WORD>(VK_F1 + (key - Qt::Key_F1));
    struct Pair
    {
        int qt;
        WORD vk;
    };
    // Return and Enter both give VK_RETURN, and Tab and Backtab (Shift+Tab) both give VK_TAB.
    static constexpr Pair keys[] = {
        {Qt::Key_Escape, VK_ESCAPE},   {Qt::Key_Return, VK_RETURN},
        {Qt::Key_Enter, VK_RETURN},    {Qt::Key_Tab, VK_TAB},
        {Qt::Key_Backtab, VK_TAB},     {Qt::Key_Backspace, VK_BACK},
        {Qt::Key_Space, VK_SPACE},     {Qt::Key_PageUp, VK_PRIOR},
        {Qt::Key_PageDown, VK_NEXT},   {Qt::Key_End, VK_END},
        {Qt::Key_Home, VK_HOME},       {Qt::Key_Left, VK_LEFT},
        {Qt::Key_Up, VK_UP},           {Qt::Key_Right, VK_RIGHT},
        {Qt::Key_Down, VK_DOWN},       {Qt::Key_Insert, VK_INSERT},
        {Qt::Key_Delete, VK_DELETE},   {Qt::Key_Shift, VK_SHIFT},
        {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},
        {Qt::Key_Pause, VK_PAUSE},     {Qt::Key_CapsLock, VK_CAPITAL},
    };
    for (const Pair &pair : keys)
        if (pair.qt == key)
            return pair.vk;
    // This table applies only with the keypad modifier, so the main keyboard's plus, minus and
    // comma keys give 0.
    if (keypad) {
        static constexpr Pair keypadKeys[] = {
            {Qt::Key_Asterisk, VK_MULTIPLY}, {Qt::Key_Plus, VK_ADD},
            {Qt::Key_Minus, VK_SUBTRACT},    {Qt::Key_Period, VK_DECIMAL},
            {Qt::Key_Comma, VK_DECIMAL},     {Qt::Key_Slash, VK_DIVIDE}};
        for (const Pair &pair : keypadKeys)
            if (pair.qt == key)
                return pair.vk;
    }
    return 0;
}

TShiftState ShiftStateOf(const QKeyEvent &Event)
{
    return shiftOf(Event.modifiers(), Qt::NoButton);
}

// TSizeConstraints

TClass TSizeConstraints::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TSizeConstraints, TPersistent>("TSizeConstraints")
            .Property("MinWidth", &TSizeConstraints::MinWidth, &TSizeConstraints::SetMinWidth)
            .Property("MaxWidth", &TSizeConstraints::MaxWidth, &TSizeConstraints::SetMaxWidth)
            .Property("MinHeight", &TSizeConstraints::MinHeight, &TSizeConstraints::SetMinHeight)
            .Property("MaxHeight", &TSizeConstraints::MaxHeight, &TSizeConstraints::SetMaxHeight)
            .Build();
    return &info;
}

void TSizeConstraints::change(int &field, int Value)
{
    // Negative values clamp to 0, which for a maximum means no limit. OnChange fires only on a
    // real change, so -5 given to a field that is already 0 does nothing.
    Value = std::max(Value, 0);
    if (field == Value)
        return;
    field = Value;
    if (OnChange)
        OnChange(this);
}

int TSizeConstraints::ConstrainWidth(int Width) const
{
    // A maximum of 0 means unbounded. The minimum is applied after the maximum, so it wins when
    // the two conflict: with min 50 and max 30, a width of 40 gives min(40,30) = 30, then
    // max(30,50) = 50.
    if (maxWidth_ > 0)
        Width = std::min(Width, maxWidth_);
    return std::max(Width, minWidth_);
}

int TSizeConstraints::ConstrainHeight(int Height) const
{
    if (maxHeight_ > 0)
        Height = std::min(Height, maxHeight_);
    return std::max(Height, minHeight_);
}

void TSizeConstraints::Assign(TPersistent *Source)
{
    // A source of another class falls back to TPersistent's rules. Otherwise all four limits are
    // copied directly and OnChange fires once, even if nothing changed.
    auto *other = dynamic_cast<TSizeConstraints *>(Source);
    if (!other) {
        TPersistent::Assign(Source);
        return;
    }
    minWidth_ = other->minWidth_;
    maxWidth_ = other->maxWidth_;
    minHeight_ = other->minHeight_;
    maxHeight_ = other->maxHeight_;
    if (OnChange)
        OnChange(this);
}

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

// Case-blind, so "CRHOURGLASS" reads as crHourGlass; on false, Cursor is left untouched.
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

// Shifts the window origin so that later drawing at (0,0) lands at (DX,DY) on the device. For a
// child at Left 10 and Top 5, an origin of (0,0) becomes (-10,-5).
void MoveWindowOrg(HDC DC, int DX, int DY)
{
    POINT origin{};
    GetWindowOrgEx(DC, &origin);
    SetWindowOrgEx(DC, origin.x - DX, origin.y - DY, nullptr);
}

// TControl

TControl::TControl(TComponent *AOwner)
    : TComponent(AOwner), font_(std::make_unique<TFont>()),
      constraints_(std::make_unique<TSizeConstraints>())
{
    // A change to any limit reapplies the current bounds, which then pass through the new limits.
    constraints_->OnChange = [this](TObject *) { SetBounds(left_, top_, width_, height_); };
    controlStyle_ = {TControlStyleItem::csCaptureMouse, TControlStyleItem::csClickEvents,
                     TControlStyleItem::csDoubleClicks};
    // Changing the control's own font ends its following of the parent's font.
    font_->OnChange = [this](TObject *) {
        parentFont_ = false;
        FontChanged();
    };
}

TControl::~TControl()
{
    // Both handlers capture this; clearing them keeps a change made during teardown from reaching
    // the control. Leaving the parent removes the control from the parent's list and repaints its
    // old area.
    font_->OnChange = nullptr;
    constraints_->OnChange = nullptr;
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
            .Property("Align", &TControl::Align, &TControl::SetAlign)
            .Property("Constraints", &TControl::Constraints, &TControl::SetConstraints)
            .Property("Hint", &TControl::Hint, &TControl::SetHint)
            .Property("ShowHint", &TControl::ShowHint, &TControl::SetShowHint)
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
    // Constraints apply before the unchanged test, so a request that the limits turn back into the
    // current size does nothing. Resize runs only for a change of size, not for a move. An aligned
    // control makes its parent realign, and Realign's aligning_ flag stops the SetBounds calls it
    // makes from starting it again.
    AWidth = constraints_->ConstrainWidth(AWidth);
    AHeight = constraints_->ConstrainHeight(AHeight);
    if (ALeft == left_ && ATop == top_ && AWidth == width_ && AHeight == height_)
        return;
    const bool sized = AWidth != width_ || AHeight != height_;
    StoreBounds(ALeft, ATop, AWidth, AHeight);
    if (sized)
        Resize();
    if (parent_ && align_ != TAlign::alNone)
        parent_->Realign();
}

void TControl::SetAlign(TAlign Value)
{
    if (Value == align_)
        return;
    align_ = Value;
    if (parent_)
        parent_->Realign();
}

void TControl::CallHandler(const std::function<void()> &Handler)
{
    // Lets derived controls run a handler the way Qt event callbacks do, with any exception sent
    // to the application.
    guarded(Handler);
}

void TControl::SetParent(TWinControl *AParent)
{
    if (AParent == parent_)
        return;
    if (AParent == this)
        throw EInvalidOperation("A control cannot have itself as its parent");
    // The control leaves its old parent before joining the new one, so it sits in at most one
    // parent's list.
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
    // Repaints the parent area the control covers, both when it is shown and when it is hidden.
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
    // Setting a colour ends following the parent's colour, even when the value equals the current
    // one.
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
    // Acts only while following a parent, and reports a change only when the parent's colour
    // differs from the current one.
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
    // A moved-from std::function is valid but unspecified, so it is emptied explicitly before
    // Assign.
    font_->OnChange = nullptr;
    font_->Assign(parent_->font_.get());
    // Restored afterwards, so later changes made through the control's own font turn ParentFont
    // off again.
    font_->OnChange = std::move(handler);
    FontChanged();
}

void TControl::StoreBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // The old area is invalidated, then the new one, so the parent repaints both where the control
    // was and where it now is.
    Invalidate();
    left_ = ALeft;
    top_ = ATop;
    width_ = AWidth;
    height_ = AHeight;
    Invalidate();
}

void TControl::SetHint(const std::string &Value)
{
    if (Value == hint_)
        return;
    hint_ = Value;
    // Only windowed controls show a hint, as their widget's tooltip, with the bytes read as
    // Latin-1. With ShowHint off the text is kept but the tooltip is empty.
    if (auto *self = dynamic_cast<TWinControl *>(this))
        self->Widget()->setToolTip(
            showHint_ ? QString::fromLatin1(Value.data(), static_cast<qsizetype>(Value.size()))
                      : QString());
}

void TControl::SetShowHint(bool Value)
{
    if (Value == showHint_)
        return;
    showHint_ = Value;
    // Emptying hint_ first makes SetHint see a change and push the text to the widget under the
    // new ShowHint.
    const std::string hint = std::exchange(hint_, {});
    SetHint(hint);
}

void TControl::SetCursor(TCursor Value)
{
    if (Value == cursor_)
        return;
    cursor_ = Value;
    // A windowed control's widget takes the shape at once. A graphic control's cursor is applied
    // by its parent's View when the pointer moves over it.
    if (auto *self = dynamic_cast<TWinControl *>(this))
        self->Widget()->setCursor(shapeOf(Value));
}

void TControl::Invalidate()
{
    // A graphic control has no window of its own, so it invalidates its rectangle on the parent,
    // and only while visible.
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
    // The base only forwards to the assigned handler; coordinates are relative to the control.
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
    // A windowed control draws on its own window. A graphic control borrows its parent's window
    // DC, with the origin moved to its top-left corner and the clip set to its size, so it draws
    // as if it had a window of its own. With no host window or no DC, the canvas gets no handle.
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
    // The canvas is detached only when it still holds this DC, since PaintTo may have put another
    // one there. The DC is then returned to its window.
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
    // Any DC that the canvas still holds is released here, through the canvas's destructor.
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
    // The caller's DC is lent to the canvas for a single Paint, with the lock held throughout. The
    // handle is detached on both the normal and the exceptional path, before the caller ends the
    // paint.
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
        // The two attributes tell Qt that the paint covers every pixel, so nothing is erased
        // first; mouse tracking delivers moves while no button is held.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
    }

protected:
    bool event(QEvent *event) override
    {
        // A window's repaint (Qt's update request) is sent to the X server with the other
        // windows repainted in the same pass of the loop.
        if (event->type() == QEvent::UpdateRequest) {
            const user32::RepaintFlushHold hold;
            return QWidget::event(event);
        }
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent *event) override
    {
        // Runs the paint cycle for any area marked invalid, so the backing image is current before
        // it is shown. If that paint throws, the image is shown as it stands.
        guarded([this] { control_->backing_->PaintPending(); });
        const QImage image = control_->backing_->Image();
        if (copyToWindowImage(image, event->region()))
            return;
        // One copy per rectangle of the area: under a clip of several rectangles Qt blends the
        // image span by span on its thread pool, which costs far more than the plain copy it
        // makes under a clip of one rectangle.
        QPainter painter(this);
        for (const QRect &rect : event->region()) {
            painter.setClipRect(rect);
            painter.drawImage(rect, image, rect);
        }
    }

    // When this paint goes to the window's own image (the one sent to the window system), the
    // area's rows are copied straight into it: the meter's windows are repainted 60 times a
    // second, and setting up a painter cost more than the few rows it copied. Anything else (a
    // grab into a pixmap, a shared painter) takes the painter.
    bool copyToWindowImage(const QImage &image, const QRegion &region)
    {
        if (sharedPainter())
            return false;
        QPoint offset;
        // redirected gives the device the paint goes to and the widget's offset within it; only an
        // image device takes the direct copy.
        QPaintDevice *device = redirected(&offset);
        if (!device || device->devType() != QInternal::Image)
            return false;
        // When this returns false, paintEvent falls back to the painter.
        return ::copyToWindowImage(image, *static_cast<QImage *>(device), region, offset);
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
        const TRect client = control_->ClientRect();
        // A resize that matches the control's own client size, such as one the control made
        // itself, changes nothing; only a differing size is reported back.
        if (width() != client.right || height() != client.bottom)
            guarded([this] { control_->WidgetResized(width(), height()); });
    }

    void moveEvent(QMoveEvent *) override
    {
        // Only a window is moved from outside: by the desktop, when the user drags it.
        if (isWindow())
            guarded([this] { control_->WidgetMoved(geometry().x(), geometry().y()); });
    }

    void closeEvent(QCloseEvent *event) override
    {
        bool close = true;
        // The control can refuse the close. If its handler throws, close stays true and the window
        // closes.
        guarded([&] { close = control_->WidgetCloseRequested(); });
        if (!close)
            event->ignore();
    }

    void mousePressEvent(QMouseEvent *event) override { press(event, false); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { press(event, true); }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        const QPoint at = event->position().toPoint();
        // While a child holds the capture, every move goes to it, even outside its bounds.
        // Otherwise the move goes to the topmost graphic child under the pointer, or to the
        // control itself.
        TControl *target =
            control_->captured_ ? control_->captured_ : control_->ControlAt(at.x(), at.y());
        // The cursor is updated before the handler runs.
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
        // Capture ends when any of the three buttons is released.
        control_->captured_ = nullptr;
        const TShiftState shift = shiftOf(event->modifiers(), event->buttons());
        const int x = at.x() - offsetX(target);
        const int y = at.y() - offsetY(target);
        // A click needs a left-button release over the same control that was pressed, with the
        // pointer still inside it. Pressing, dragging off and releasing elsewhere gives MouseUp
        // but no Click.
        const bool clicked = button == TMouseButton::mbLeft && target == control_->pressed_ &&
                             target->ControlStyle().Contains(TControlStyleItem::csClickEvents) &&
                             x >= 0 && y >= 0 && x < target->Width() && y < target->Height();
        // Cleared before the handlers run, so they see the button as up.
        target->controlState_.Exclude(TControlStateItem::csLButtonDown);
        control_->pressed_ = nullptr;
        guarded([&] {
            target->MouseUp(button, shift, x, y);
            if (clicked)
                target->Click();
        });
    }

public:
    TWinControl *control() const { return control_; }

private:
    // Graphic children lie in the control's client coordinates at their Left and Top, so a child
    // at Left 10 gets x 5 for a pointer at 15; the control itself is at offset 0.
    int offsetX(TControl *target) const { return target == control_ ? 0 : target->Left(); }
    int offsetY(TControl *target) const { return target == control_ ? 0 : target->Top(); }

    // Press and double-click share this path. A double-click on a control without csDoubleClicks
    // arrives as a plain press. For a real double-click, DblClick fires first, then MouseDown
    // carrying ssDouble.
    void press(QMouseEvent *event, bool doubleClick)
    {
        TMouseButton button;
        if (!buttonOf(event->button(), button))
            return;
        const QPoint at = event->position().toPoint();
        TControl *target = control_->ControlAt(at.x(), at.y());
        // Only controls with csCaptureMouse, which TControl sets by default, take the capture.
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
    // A program may make its first window (a splash) before it initialises the application.
    EnsureGuiApplication();
    // Installed here because a Qt application is now sure to exist.
    KeyRouter::install();
    widget_ = std::make_unique<View>(this);
    backing_ = std::make_unique<WindowBacking>(widget_.get());
    // The backing calls this when the window must be repainted; PaintHandler wraps the work in
    // BeginPaint and EndPaint.
    backing_->Paint = [this] { PaintHandler(); };
    // Windowed controls start hidden, and ApplyVisibility decides when their widget is shown.
    widget_->hide();
}

TWinControl::~TWinControl()
{
    // Child controls go with their parent, windowed ones before its widget.
    while (!controls_.empty())
        controls_.back()->Free();
    // The backing was made on the widget and goes before it.
    backing_.reset();
    widget_.reset();
}

TClass TWinControl::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TWinControl, TControl>("TWinControl")
            .Property("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder)
            .Property("OnKeyDown", &TWinControl::OnKeyDown)
            .Property("OnResize", &TWinControl::OnResize)
            .Build();
    return &info;
}

HWND TWinControl::Handle() const
{
    return backing_->Handle();
}

TWinControl *TWinControl::ControlOfWidget(QWidget *Widget)
{
    // Walks up from any widget to the nearest View, so a Qt widget nested in a control still finds
    // that control; outside any control the result is nullptr.
    for (QWidget *w = Widget; w; w = w->parentWidget())
        if (auto *view = dynamic_cast<View *>(w))
            return view->control();
    return nullptr;
}

void TWinControl::SetTabOrder(int Value)
{
    tabOrder_ = Value;
    // An order of 0 also moves keyboard focus to this control's widget.
    if (Value == 0)
        widget_->setFocus();
}

void TWinControl::KeyDown(WORD &Key, TShiftState Shift)
{
    if (OnKeyDown)
        OnKeyDown(this, Key, Shift);
}

void TWinControl::Realign()
{
    // Lays out aligned, visible children in a fixed order: all top, then bottom, left, right and
    // client, each taking its share of the remaining rectangle. With a client area of 200x100, a
    // top bar of height 20 and a left bar of width 50, the top bar gets (0,0,200,20), the left bar
    // (0,20,50,80) and a client child (50,20,150,80). The remaining rectangle shrinks by the size
    // each child ends with after its constraints.
    if (aligning_)
        return;
    aligning_ = true;
    try {
        TRect rest = ClientRect();
        constexpr TAlign order[] = {TAlign::alTop, TAlign::alBottom, TAlign::alLeft,
                                    TAlign::alRight, TAlign::alClient};
        for (TAlign align : order) {
            for (TControl *control : controls_) {
                if (control->Align() != align || !control->Visible())
                    continue;
                // Clamped so children that over-fill the area get a size of 0 rather than a
                // negative one.
                const int width = std::max<int>(rest.right - rest.left, 0);
                const int height = std::max<int>(rest.bottom - rest.top, 0);
                switch (align) {
                case TAlign::alTop:
                    control->SetBounds(rest.left, rest.top, width, control->Height());
                    rest.top += control->Height();
                    break;
                case TAlign::alBottom:
                    control->SetBounds(rest.left, rest.bottom - control->Height(), width,
                                       control->Height());
                    rest.bottom -= control->Height();
                    break;
                case TAlign::alLeft:
                    control->SetBounds(rest.left, rest.top, control->Width(), height);
                    rest.left += control->Width();
                    break;
                case TAlign::alRight:
                    control->SetBounds(rest.right - control->Width(), rest.top, control->Width(),
                                       height);
                    rest.right -= control->Width();
                    break;
                default:
                    control->SetBounds(rest.left, rest.top, width, height);
                    break;
                }
            }
        }
    } catch (...) {
        // The flag is reset on the way out of a throwing SetBounds, so later realigns still run.
        aligning_ = false;
        throw;
    }
    aligning_ = false;
}

void TWinControl::Resize()
{
    // Children are realigned on every change of size, but OnResize is held back while the control
    // is loading.
    Realign();
    if (OnResize && !Loading())
        OnResize(this);
}

void TWinControl::ClientAreaChanged()
{
    const TRect client = ClientRect();
    // The backing image is never smaller than 1x1, even for a control of zero size. The widget is
    // moved only when its placement differs, and the whole window is then marked for repaint.
    backing_->Resize(std::max<int>(client.right, 1), std::max<int>(client.bottom, 1));
    const QRect geometry = WidgetGeometry();
    if (widget_->geometry() != geometry)
        widget_->setGeometry(geometry);
    ::InvalidateRect(Handle(), nullptr, TRUE);
}

QRect TWinControl::WidgetGeometry() const
{
    return QRect(Left(), Top(), std::max(Width(), 0), std::max(Height(), 0));
}

void TWinControl::WidgetResized(int AWidth, int AHeight)
{
    // A size set from outside goes through the constraints like any other.
    SetBounds(Left(), Top(), AWidth, AHeight);
}

void TWinControl::WidgetMoved(int X, int Y)
{
    // Moves the control by the difference between where Qt put the widget and where WidgetGeometry
    // places it. Placed at (100,50) and moved to (130,40), the control gains 30 on Left and loses
    // 10 on Top.
    const QRect placed = WidgetGeometry();
    if (X == placed.x() && Y == placed.y())
        return;
    SetBounds(Left() + X - placed.x(), Top() + Y - placed.y(), Width(), Height());
}

TControl *TWinControl::Controls(int Index) const
{
    if (Index < 0 || Index >= ControlCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return controls_[static_cast<std::size_t>(Index)];
}

void TWinControl::InsertControl(TControl *AControl)
{
    // Appended, so later children are painted over earlier ones and are hit-tested first. A
    // windowed child's widget moves under this widget at the child's bounds. The child then takes
    // any followed colour and font, is repainted, and an aligned child triggers a realign.
    controls_.push_back(AControl);
    AControl->parent_ = this;
    if (auto *window = dynamic_cast<TWinControl *>(AControl)) {
        window->widget_->setParent(widget_.get());
        window->widget_->setGeometry(window->WidgetGeometry());
        window->ApplyVisibility();
    }
    AControl->ParentColorChanged();
    AControl->ParentFontChanged();
    AControl->Invalidate();
    if (AControl->Align() != TAlign::alNone)
        Realign();
}

void TWinControl::RemoveControl(TControl *AControl)
{
    // Invalidated while still a child so its old area is repainted. Capture and press are dropped
    // so no later mouse event reaches a control that has left.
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
    // A windowed control's visibility depends on having a parent, so it is recomputed after every
    // change of parent.
    ApplyVisibility();
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // As TControl::SetBounds, except that the backing and the widget take the new size before
    // Resize, so OnResize sees them already resized.
    AWidth = Constraints()->ConstrainWidth(AWidth);
    AHeight = Constraints()->ConstrainHeight(AHeight);
    if (ALeft == Left() && ATop == Top() && AWidth == Width() && AHeight == Height())
        return;
    const bool sized = AWidth != Width() || AHeight != Height();
    StoreBounds(ALeft, ATop, AWidth, AHeight);
    ClientAreaChanged();
    if (sized)
        Resize();
    if (Parent() && Align() != TAlign::alNone)
        Parent()->Realign();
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
    // Children that follow the parent's colour take the new one before the repaint.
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
    // EndPaint runs on both paths, so a paint that throws still validates the area and gives the
    // DC back before the exception goes on to the caller.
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
    // A graphic child that paints all of the area to paint hides the background: it is not
    // erased, as every pixel of it is painted again at once.
    RECT area;
    // Nothing is left to paint, so nothing is drawn.
    if (GetClipBox(DC, &area) == NULLREGION)
        return;
    for (TControl *control : controls_) {
        auto *graphic = dynamic_cast<TGraphicControl *>(control);
        if (!graphic || !graphic->Visible() || !graphic->PaintsWhole())
            continue;
        const TRect bounds = graphic->BoundsRect();
        // The background is covered only when the child's bounds contain the whole clip box.
        if (bounds.left <= area.left && bounds.top <= area.top && bounds.right >= area.right &&
            bounds.bottom >= area.bottom)
            return;
    }
    // The fill uses the face colour shown for this control's Color. Clipping confines it to the
    // area being painted. The brush is removed and deleted afterwards, restoring the DC's previous
    // one.
    HBRUSH brush = CreateSolidBrush(ColorToRGB(ShownFaceColor(*this, Color())));
    HGDIOBJ previous = SelectObject(DC, brush);
    PatBlt(DC, 0, 0, ClientWidth(), ClientHeight(), PATCOPY);
    SelectObject(DC, previous);
    DeleteObject(brush);
}

void TWinControl::PaintControls(HDC DC)
{
    // Children are painted in list order, so later ones paint over earlier ones, and children
    // outside the clip are skipped. SaveDC and RestoreDC undo each child's origin and clip, even
    // when its paint throws.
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
    // Searches topmost first. Windowed children are skipped because their own widgets receive
    // their mouse events, and hidden or disabled graphic children are never hit. With no hit the
    // control itself is returned, never nullptr.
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
    // A child set to crDefault shows this control's cursor, and the widget's cursor is set only
    // when the shape changes.
    const TCursor cursor = Under->Cursor() != crDefault ? Under->Cursor() : Cursor();
    const Qt::CursorShape shape = shapeOf(cursor);
    if (widget_->cursor().shape() != shape)
        widget_->setCursor(shape);
}
