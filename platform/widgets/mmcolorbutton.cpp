/*
 * A graphic control that paints a swatch of its colour value. A click offers a popup menu of the
 * standard colours plus a custom entry that opens QColorDialog. Every change goes through
 * SetValue, which repaints and fires OnChange unless the control or its owner is loading. The
 * class record publishes Value as a TColor, together with OnChange.
 */
#include "platform/widgets/mmcolorbutton.h"

#include <QColorDialog>
#include <QCursor>
#include <QMenu>
#include <array>
#include <utility>

namespace {

// Both MenuCaptions and Click walk this table, so the captions listed match the menu entries in
// order.
constexpr std::array<std::pair<const char *, TColor>, 16> standardColors = {{
    {"Black", clBlack},
    {"Maroon", clMaroon},
    {"Green", clGreen},
    {"Olive", clOlive},
    {"Navy", clNavy},
    {"Purple", clPurple},
    {"Teal", clTeal},
    {"Gray", clGray},
    {"Silver", clSilver},
    {"Red", clRed},
    {"Lime", clLime},
    {"Yellow", clYellow},
    {"Blue", clBlue},
    {"Fuchsia", clFuchsia},
    {"Aqua", clAqua},
    {"White", clWhite},
}};

// ColorToRGB resolves the TColor to a COLORREF read with red in the low byte, then green, then
// blue; fromQColor packs the channels back in that order.
QColor toQColor(TColor color)
{
    const COLORREF rgb = ColorToRGB(color);
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

TColor fromQColor(const QColor &color)
{
    return static_cast<TColor>(color.red() | (color.green() << 8) | (color.blue() << 16));
}

} // namespace

TMMColorButton::TMMColorButton(TComponent *AOwner) : TGraphicControl(AOwner)
{
    // This is the background colour around the swatch; value_ itself still starts at clBlack.
    SetColor(clBtnFace);
    SetBounds(0, 0, 41, 22);
}

TClass TMMColorButton::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TMMColorButton, TGraphicControl>("TMMColorButton")
            .Property("Value", &TMMColorButton::Value, &TMMColorButton::SetValue, "TColor")
            .Property("OnChange", &TMMColorButton::OnChange)
            .Build();
    return &info;
}

// True while this control or its owner carries csLoading, so values read from a stored definition
// are set quietly; a null owner leaves only the control's own state.
bool TMMColorButton::loading() const
{
    const auto loadingState = TComponentStateItem::csLoading;
    return ComponentState().Contains(loadingState) ||
           (Owner() != nullptr && Owner()->ComponentState().Contains(loadingState));
}

void TMMColorButton::SetValue(TColor NewValue)
{
    // An equal value returns early, so picking the current colour again neither repaints nor fires
    // OnChange.
    if (NewValue == value_)
        return;
    value_ = NewValue;
    Invalidate();
    if (!loading() && OnChange)
        OnChange(this);
}

std::vector<std::string> TMMColorButton::MenuCaptions()
{
    std::vector<std::string> captions;
    for (const auto &[name, color] : standardColors)
        captions.emplace_back(name);
    captions.emplace_back(OtherCaption);
    return captions;
}

void TMMColorButton::Click()
{
    TGraphicControl::Click();
    QMenu menu;
    for (const auto &[name, color] : standardColors) {
        QPixmap swatch(12, 12);
        swatch.fill(toQColor(color));
        QAction *action = menu.addAction(QIcon(swatch), QString::fromUtf8(name));
        // The colour rides in the action's data as an int and is cast back to TColor once chosen.
        action->setData(static_cast<int>(color));
    }
    QAction *other = menu.addAction(QString::fromUtf8(OtherCaption));
    // exec blocks at the cursor and returns null when the menu is dismissed, leaving Value
    // unchanged.
    QAction *chosen = menu.exec(QCursor::pos());
    if (chosen == nullptr)
        return;
    if (chosen != other) {
        SetValue(static_cast<TColor>(chosen->data().toInt()));
        return;
    }
    // The dialog opens on the current value; a cancelled dialog gives an invalid colour and
    // nothing changes.
    const QColor picked = QColorDialog::getColor(toQColor(value_));
    if (picked.isValid())
        SetValue(fromQColor(picked));
}

void TMMColorButton::Paint()
{
    TCanvas *canvas = Canvas();
    canvas->Brush()->SetColor(Color());
    canvas->FillRect(ClientRect());
    canvas->Brush()->SetColor(value_);
    // A 3-pixel border of the control colour surrounds the swatch: the default 41x22 control fills
    // Rect(3, 3, 38, 19).
    canvas->FillRect(Rect(3, 3, Width() - 3, Height() - 3));
}
