/*
 * Implements an image, a bevel, a panel, a radio group and a timer on top of the class library and
 * Qt. Each class registers its published properties once in StaticClass. Its setters store the
 * value and then repaint, re-lay out or refresh whatever depends on it. While a definition is
 * being read, values can arrive in any order, so the work that depends on several properties waits
 * for Loaded: the image refreshes its picture, the radio group clamps its index and the timer
 * starts. The radio group keeps one QRadioButton per item, and its own index decides which one is
 * checked; the timer drives a QTimer.
 */
#include "platform/classlib/extctrls.h"

#include "platform/classlib/jpeg.h"
#include "platform/classlib/look.h"
#include "platform/classlib/stdctrls.h"

#include <QFontMetrics>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>

namespace {

QString latin1(std::string_view text)
{
    // The length is passed explicitly, so the view needs no terminating NUL, and each byte becomes
    // one character.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A canvas over a DC for the duration of a paint.
class PaintCanvas
{
public:
    // Attaches the paint DC for this scope only. The destructor detaches it, so the canvas holds
    // no handle once the paint ends. Copying is deleted so that no second object could detach the
    // same handle.
    explicit PaintCanvas(HDC dc) { canvas_.SetHandle(dc); }
    ~PaintCanvas() { canvas_.SetHandle(nullptr); }
    PaintCanvas(const PaintCanvas &) = delete;
    PaintCanvas &operator=(const PaintCanvas &) = delete;
    TCanvas *operator->() { return &canvas_; }
    TCanvas *get() { return &canvas_; }

private:
    TCanvas canvas_;
};

} // namespace

// TImage

TImage::TImage(TComponent *AOwner) : TGraphicControl(AOwner), picture_(std::make_unique<TPicture>())
{
    SetBounds(0, 0, 105, 105);
    // Any change to the picture re-applies transparency and size through PictureChanged.
    picture_->OnChange = [this](TObject *) { PictureChanged(); };
}

TImage::~TImage()
{
    // picture_ is destroyed after this body runs, so the hook is cleared first; a change raised
    // while the picture goes away then cannot call back into this image.
    picture_->OnChange = nullptr;
}

TClass TImage::StaticClass()
{
    // Built once, on the first call; the returned pointer stays valid for the rest of the run.
    static const TClassInfo info =
        TClassBuilder<TImage, TGraphicControl>("TImage")
            .Property("Picture", &TImage::Picture, &TImage::SetPicture)
            .Property("AutoSize", &TImage::AutoSize, &TImage::SetAutoSize)
            .Property("Stretch", &TImage::Stretch, &TImage::SetStretch)
            .Property("Center", &TImage::Center, &TImage::SetCenter)
            .Property("Transparent", &TImage::Transparent, &TImage::SetTransparent)
            .Build();
    return &info;
}

TCanvas *TImage::Canvas()
{
    TGraphic *graphic = picture_->Graphic();
    // Missing or empty non-bitmap graphics are replaced by a blank bitmap the size of the control.
    // An empty bitmap is kept as it is. Any other graphic that holds content cannot be drawn on,
    // so it throws.
    if (!graphic || (graphic->Empty() && !dynamic_cast<TBitmap *>(graphic))) {
        TBitmap bitmap;
        bitmap.SetSize(Width(), Height());
        picture_->SetGraphic(&bitmap);
    } else if (!dynamic_cast<TBitmap *>(graphic)) {
        throw EInvalidOperation("Can only modify an image if it contains a bitmap");
    }
    return picture_->Bitmap()->Canvas();
}

void TImage::PictureChanged()
{
    TGraphic *graphic = picture_->Graphic();
    TBitmap *bitmap = dynamic_cast<TBitmap *>(graphic);
    // A plain bitmap gets tolerance 0, which also resets the tolerance left over from an earlier
    // JPEG.
    int tolerance = 0;
    // A JPEG draws through the bitmap it decoded to; its compression leaves the key colour
    // inexact, most of all along the edges of a shape.
    if (auto *jpeg = dynamic_cast<TJPEGImage *>(graphic)) {
        bitmap = jpeg->Bitmap();
        tolerance = JpegKeyTolerance;
    }
    if (bitmap) {
        bitmap->SetTransparent(transparent_);
        bitmap->SetTransparentTolerance(tolerance);
    }
    // An empty picture never shrinks the control to 0×0.
    if (autoSize_ && picture_->Width() > 0 && picture_->Height() > 0)
        SetBounds(Left(), Top(), picture_->Width(), picture_->Height());
    Invalidate();
}

void TImage::Loaded()
{
    TGraphicControl::Loaded();
    // Runs once after every property has been read, so the final Transparent and AutoSize settings
    // are the ones applied.
    PictureChanged();
}

void TImage::SetAutoSize(bool Value)
{
    if (Value == autoSize_)
        return;
    autoSize_ = Value;
    // AutoSize and Transparent change the bitmap or the bounds, so they re-run PictureChanged;
    // Stretch and Center only need a repaint.
    PictureChanged();
}

void TImage::SetStretch(bool Value)
{
    if (Value == stretch_)
        return;
    stretch_ = Value;
    Invalidate();
}

void TImage::SetCenter(bool Value)
{
    if (Value == center_)
        return;
    center_ = Value;
    Invalidate();
}

void TImage::SetTransparent(bool Value)
{
    if (Value == transparent_)
        return;
    transparent_ = Value;
    PictureChanged();
}

TRect TImage::DestRect() const
{
    const TGraphic *graphic = picture_->Graphic();
    // Stretch overrides Center. In a 100×80 control, a 40×30 graphic centres at (30,25); a 200×150
    // one gets negative offsets, (-50,-35). Callers check that a graphic exists first.
    if (stretch_)
        return Rect(0, 0, Width(), Height());
    if (center_)
        return Bounds((Width() - graphic->Width()) / 2, (Height() - graphic->Height()) / 2,
                      graphic->Width(), graphic->Height());
    return Bounds(0, 0, graphic->Width(), graphic->Height());
}

bool TImage::PaintsWhole() const
{
    const TGraphic *graphic = picture_->Graphic();
    // Returns true only for an opaque graphic, copied straight and covering the whole client area;
    // the centred 200×150 example above does cover a 100×80 control.
    if (!graphic || !graphic->Opaque() || TGraphicControl::Canvas()->CopyMode() != SRCCOPY)
        return false;
    const TRect dest = DestRect();
    return dest.left <= 0 && dest.top <= 0 && dest.right >= Width() && dest.bottom >= Height();
}

void TImage::Paint()
{
    TGraphic *graphic = picture_->Graphic();
    if (!graphic || graphic->Empty())
        return;
    // When the destination is the graphic's own size, StretchDraw draws it unscaled.
    TGraphicControl::Canvas()->StretchDraw(DestRect(), graphic);
}

// TBevel

TBevel::TBevel(TComponent *AOwner) : TGraphicControl(AOwner)
{
    SetBounds(0, 0, 50, 50);
}

TClass TBevel::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TBevel, TGraphicControl>("TBevel")
                                       .Property("Shape", &TBevel::Shape, &TBevel::SetShape)
                                       .Property("Style", &TBevel::Style, &TBevel::SetStyle)
                                       .Build();
    return &info;
}

void TBevel::SetShape(TBevelShape Value)
{
    if (Value == shape_)
        return;
    shape_ = Value;
    Invalidate();
}

void TBevel::SetStyle(TBevelStyle Value)
{
    if (Value == style_)
        return;
    style_ = Value;
    Invalidate();
}

void TBevel::Paint()
{
    TCanvas *canvas = TGraphicControl::Canvas();
    const bool raised = style_ == TBevelStyle::bsRaised;
    const TColor light = clBtnHighlight;
    const TColor dark = clBtnShadow;
    // The top and left edges are light when raised and dark when lowered; the bottom and right
    // edges are the reverse.
    const TColor top = raised ? light : dark;
    const TColor bottom = raised ? dark : light;
    const int w = Width();
    const int h = Height();
    auto line = [&](TColor color, int x1, int y1, int x2, int y2) {
        canvas->Pen()->SetColor(color);
        canvas->MoveTo(x1, y1);
        canvas->LineTo(x2, y2);
    };
    TRect r = Rect(0, 0, w, h);
    switch (shape_) {
    case TBevelShape::bsBox:
        Frame3D(canvas, r, top, bottom, 1);
        break;
    case TBevelShape::bsFrame: {
        // Two rings, one of each colour pair, give the etched look.
        TRect inner = Rect(1, 1, w, h);
        // The outer ring is drawn second, so where the two rings overlap the top colour wins.
        Frame3D(canvas, inner, bottom, bottom, 1);
        TRect outer = Rect(0, 0, w - 1, h - 1);
        Frame3D(canvas, outer, top, top, 1);
        break;
    }
    case TBevelShape::bsTopLine:
        line(top, 0, 0, w, 0);
        line(bottom, 0, 1, w, 1);
        break;
    case TBevelShape::bsBottomLine:
        // Two one-pixel lines at the bottom edge; with h=50 they fall on y=48 and y=49.
        line(top, 0, h - 2, w, h - 2);
        line(bottom, 0, h - 1, w, h - 1);
        break;
    case TBevelShape::bsLeftLine:
        line(top, 0, 0, 0, h);
        line(bottom, 1, 0, 1, h);
        break;
    case TBevelShape::bsRightLine:
        line(top, w - 2, 0, w - 2, h);
        line(bottom, w - 1, 0, w - 1, h);
        break;
    // A spacer only takes up room and draws nothing.
    case TBevelShape::bsSpacer:
        break;
    }
}

// TPanel

TPanel::TPanel(TComponent *AOwner) : TWinControl(AOwner)
{
    SetBounds(0, 0, 185, 41);
    SetColor(clBtnFace);
}

TClass TPanel::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TPanel, TWinControl>("TPanel")
            .Property("Caption", &TPanel::Caption, &TPanel::SetCaption)
            .Property("BevelOuter", &TPanel::BevelOuter, &TPanel::SetBevelOuter)
            .Property("BevelInner", &TPanel::BevelInner, &TPanel::SetBevelInner)
            .Property("BevelWidth", &TPanel::BevelWidth, &TPanel::SetBevelWidth)
            .Property("BorderWidth", &TPanel::BorderWidth, &TPanel::SetBorderWidth)
            .Property("Alignment", &TPanel::Alignment, &TPanel::SetAlignment)
            .Build();
    return &info;
}

void TPanel::SetCaption(const std::string &Value)
{
    if (Value == caption_)
        return;
    caption_ = Value;
    Invalidate();
}

void TPanel::SetBevelOuter(TBevelCut Value)
{
    bevelOuter_ = Value;
    Invalidate();
}

void TPanel::SetBevelInner(TBevelCut Value)
{
    bevelInner_ = Value;
    Invalidate();
}

void TPanel::SetBevelWidth(int Value)
{
    // Held at 1 or more.
    bevelWidth_ = std::max(Value, 1);
    Invalidate();
}

void TPanel::SetBorderWidth(int Value)
{
    // Held at 0 or more.
    borderWidth_ = std::max(Value, 0);
    Invalidate();
}

void TPanel::SetAlignment(TAlignment Value)
{
    alignment_ = Value;
    Invalidate();
}

void TPanel::PaintWindow(HDC DC)
{
    TWinControl::PaintWindow(DC);
    PaintCanvas canvas(DC);
    TRect r = ClientRect();
    auto bevel = [&](TBevelCut cut) {
        if (cut == TBevelCut::bvNone)
            return;
        const bool raised = cut == TBevelCut::bvRaised;
        Frame3D(canvas.get(), r, raised ? clBtnHighlight : clBtnShadow,
                raised ? clBtnShadow : clBtnHighlight, bevelWidth_);
    };
    // The outer bevel lies on the client rectangle. The inner bevel lies on that rectangle inset
    // by BorderWidth on every side.
    bevel(bevelOuter_);
    r.left += borderWidth_;
    r.top += borderWidth_;
    r.right -= borderWidth_;
    r.bottom -= borderWidth_;
    bevel(bevelInner_);
    // Accelerator marks are removed before the text is measured and drawn.
    const std::string text = StripAccelChars(caption_);
    if (text.empty())
        return;
    canvas->SetFont(Font());
    canvas->Font()->SetColor(ShownTextColor(*this, Font()->Color()));
    // A clear brush leaves the panel's face showing behind the text.
    canvas->Brush()->SetStyle(TBrushStyle::bsClear);
    const TSize size = canvas->TextExtent(text);
    int x = r.left;
    // Centred text is placed by the midpoint: r from 0 to 185 with a text 40 wide gives x=72. The
    // text is always centred vertically.
    if (alignment_ == TAlignment::taCenter)
        x = (r.left + r.right - size.cx) / 2;
    else if (alignment_ == TAlignment::taRightJustify)
        x = r.right - size.cx;
    canvas->TextOut(x, (r.top + r.bottom - size.cy) / 2, text);
}

// TRadioGroup

TRadioGroup::TRadioGroup(TComponent *AOwner)
    : TWinControl(AOwner), items_(std::make_unique<TStringList>())
{
    SetBounds(0, 0, 185, 105);
    items_->OnChange = [this](TObject *) { ItemsChanged(); };
}

TRadioGroup::~TRadioGroup()
{
    // The hook is cleared so that items_ can no longer rebuild buttons on a group being destroyed.
    // Each button's signals are blocked before it is deleted.
    items_->OnChange = nullptr;
    for (QRadioButton *button : buttons_) {
        button->blockSignals(true);
        delete button;
    }
}

TClass TRadioGroup::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TRadioGroup, TWinControl>("TRadioGroup")
            .Property("Caption", &TRadioGroup::Caption, &TRadioGroup::SetCaption)
            .Property("Items", &TRadioGroup::Items, &TRadioGroup::SetItems)
            .Property("ItemIndex", &TRadioGroup::ItemIndex, &TRadioGroup::SetItemIndex)
            .Property("Columns", &TRadioGroup::Columns, &TRadioGroup::SetColumns)
            .Build();
    return &info;
}

QRadioButton *TRadioGroup::Button(int Index) const
{
    // Returns null for any index outside the buttons.
    if (Index < 0 || Index >= static_cast<int>(buttons_.size()))
        return nullptr;
    return buttons_[static_cast<std::size_t>(Index)];
}

void TRadioGroup::SetCaption(const std::string &Value)
{
    if (Value == caption_)
        return;
    caption_ = Value;
    ArrangeButtons();
    Invalidate();
}

void TRadioGroup::SetItemIndex(int Value)
{
    // While the items are read the index waits for them; Loaded clamps it.
    if (!Loading())
        Value = std::clamp(Value, -1, items_->Count() - 1);
    if (Value == itemIndex_)
        return;
    itemIndex_ = Value;
    ShowChoice();
    if (!Loading())
        Click();
}

void TRadioGroup::SetColumns(int Value)
{
    // Held to 1..16, which also keeps the divisions in ArrangeButtons away from zero.
    Value = std::clamp(Value, 1, 16);
    if (Value == columns_)
        return;
    columns_ = Value;
    ArrangeButtons();
}

void TRadioGroup::Loaded()
{
    TWinControl::Loaded();
    // The index read from the definition is clamped now that the items exist.
    itemIndex_ = std::clamp(itemIndex_, -1, items_->Count() - 1);
    ShowChoice();
    // A skin leaves a control out by its Tag, which the definition may give after the colours.
    DressButtons();
}

void TRadioGroup::LookChanged()
{
    DressButtons();
    TWinControl::LookChanged();
}

void TRadioGroup::ItemsChanged()
{
    // Every change to the items rebuilds all the buttons from scratch.
    for (QRadioButton *button : buttons_) {
        button->blockSignals(true);
        delete button;
    }
    buttons_.clear();
    for (int i = 0; i < items_->Count(); ++i) {
        auto *button = new QRadioButton(latin1(items_->Strings(i)), Widget());
        // Each button is its own group: the group's index, not Qt, decides which is checked.
        button->setAutoExclusive(false);
        // Because the buttons are not auto-exclusive, clicking the chosen button unchecks it in
        // Qt. ShowChoice first puts every button back to the group's index, and then SetItemIndex
        // records the click. Re-clicking the current item therefore leaves it checked and raises
        // no Click.
        QObject::connect(button, &QRadioButton::clicked, button, [this, i] {
            CallHandler([this, i] {
                ShowChoice();
                SetItemIndex(i);
            });
        });
        buttons_.push_back(button);
    }
    // While loading, the index is left unclamped, so it may be read before the items.
    if (!Loading())
        itemIndex_ = std::clamp(itemIndex_, -1, items_->Count() - 1);
    DressButtons();
    ArrangeButtons();
    ShowChoice();
}

void TRadioGroup::ShowChoice()
{
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        // Signals stay quiet while the check marks are set. An index of -1 leaves every button
        // unchecked.
        const QSignalBlocker quiet(buttons_[i]);
        buttons_[i]->setChecked(static_cast<int>(i) == itemIndex_);
    }
}

void TRadioGroup::DressButtons()
{
    // Each button takes the group's font, its shown text and face colours, and its enabled state.
    QFont font = QtFontOf(*Font());
    const COLORREF text = ColorToRGB(ShownTextColor(*this, Font()->Color()));
    const COLORREF back = ColorToRGB(ShownFaceColor(*this, Color()));
    for (QRadioButton *button : buttons_) {
        button->setFont(font);
        QPalette palette = button->palette();
        palette.setColor(QPalette::WindowText,
                         QColor(GetRValue(text), GetGValue(text), GetBValue(text)));
        palette.setColor(QPalette::Window,
                         QColor(GetRValue(back), GetGValue(back), GetBValue(back)));
        button->setPalette(palette);
        button->setEnabled(Enabled());
        // show() is needed because a child created after its parent is visible stays hidden until
        // shown.
        button->show();
    }
}

void TRadioGroup::ArrangeButtons()
{
    if (buttons_.empty())
        return;
    const int count = static_cast<int>(buttons_.size());
    // With 5 items in 2 columns, a 185×105 control and a font height of 16: perColumn=3,
    // buttonWidth=87, room=84, buttonHeight=28, topMargin=17. Item 3 then sits at (95,17). Any
    // remainder of room is split above and below the buttons.
    const int perColumn = (count + columns_ - 1) / columns_;
    const int buttonWidth = (Width() - 10) / columns_;
    const int fontHeight = QFontMetrics(QtFontOf(*Font())).height();
    const int room = Height() - fontHeight - 5;
    const int buttonHeight = room / perColumn;
    const int topMargin = fontHeight + 1 + (room % perColumn) / 2;
    for (int i = 0; i < count; ++i) {
        buttons_[static_cast<std::size_t>(i)]->setGeometry(
            (i / perColumn) * buttonWidth + 8, (i % perColumn) * buttonHeight + topMargin,
            std::max(buttonWidth, 0), std::max(buttonHeight, 0));
    }
}

void TRadioGroup::Resize()
{
    // The layout depends on the width and height, so it is redone before the base class handles
    // the resize.
    ArrangeButtons();
    TWinControl::Resize();
}

void TRadioGroup::FontChanged()
{
    // The font sets the buttons' look and the height of the caption row, so both are redone.
    DressButtons();
    ArrangeButtons();
    TWinControl::FontChanged();
}

void TRadioGroup::ColorChanged()
{
    DressButtons();
    TWinControl::ColorChanged();
}

void TRadioGroup::EnabledChanged()
{
    DressButtons();
    TWinControl::EnabledChanged();
}

void TRadioGroup::PaintWindow(HDC DC)
{
    TWinControl::PaintWindow(DC);
    PaintCanvas canvas(DC);
    canvas->SetFont(Font());
    const std::string text = StripAccelChars(caption_);
    // "0" stands in for an empty caption, so the frame's top still sits half a text line down.
    const TSize size = canvas->TextExtent(text.empty() ? std::string("0") : text);
    // An etched frame below the middle of the caption's line.
    TRect outer = Rect(0, size.cy / 2, Width() - 1, Height() - 1);
    // A shadow ring and a highlight ring one pixel lower and to the right give the etched frame.
    Frame3D(canvas.get(), outer, clBtnShadow, clBtnShadow, 1);
    TRect inner = Rect(1, size.cy / 2 + 1, Width(), Height());
    Frame3D(canvas.get(), inner, clBtnHighlight, clBtnHighlight, 1);
    if (text.empty())
        return;
    canvas->Font()->SetColor(ShownTextColor(*this, Font()->Color()));
    // The brush takes the face colour behind the caption where it crosses the frame's top line.
    canvas->Brush()->SetColor(ShownFaceColor(*this, Color()));
    canvas->TextOut(8, 0, text);
}

// TTimer

TTimer::TTimer(TComponent *AOwner) : TComponent(AOwner), timer_(std::make_unique<QTimer>())
{
    // The QTimer is the context object, so the connection ends when the QTimer is destroyed.
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { Timer(); });
}

TTimer::~TTimer()
{
    timer_->stop();
}

TClass TTimer::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TTimer, TComponent>("TTimer")
            .Property("Enabled", &TTimer::Enabled, &TTimer::SetEnabled)
            .Property("Interval", &TTimer::Interval, &TTimer::SetInterval)
            .Property("OnTimer", &TTimer::GetOnTimer, &TTimer::SetOnTimer)
            .Build();
    return &info;
}

void TTimer::SetEnabled(bool Value)
{
    if (Value == enabled_)
        return;
    enabled_ = Value;
    UpdateTimer();
}

void TTimer::SetInterval(unsigned Value)
{
    if (Value == interval_)
        return;
    interval_ = Value;
    // Because UpdateTimer leaves an active timer running, it is stopped first so the new interval
    // takes effect.
    timer_->stop();
    UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent Value)
{
    onTimer_ = std::move(Value);
    // Setting an empty handler stops the timer.
    UpdateTimer();
}

bool TTimer::Running() const
{
    return timer_->isActive();
}

void TTimer::Loaded()
{
    TComponent::Loaded();
    UpdateTimer();
}

void TTimer::UpdateTimer()
{
    // The timer runs only when it is enabled, the interval is above zero, a handler is set and
    // loading is over; Loaded calls this again once that ends.
    const bool run = enabled_ && interval_ > 0 && onTimer_ && !Loading();
    if (!run) {
        timer_->stop();
        return;
    }
    // A timer already counting keeps its interval running.
    if (!timer_->isActive())
        timer_->start(static_cast<int>(std::min<unsigned>(interval_, 0x7FFFFFFF)));
}

void TTimer::Timer()
{
    if (!onTimer_)
        return;
    // The handler runs through TControl::CallHandler, like the control event handlers in this
    // file.
    TControl::CallHandler([this] {
        // A copy, so that a handler that replaces the event runs to its end.
        const TNotifyEvent handler = onTimer_;
        handler(this);
    });
}
