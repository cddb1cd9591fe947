/*
 * Supplies the standard controls: TLabel paints itself on its parent's surface, while every other
 * control is a TWidgetControl whose Qt face is built in its constructor and handed to SetFace.
 * SetFace parents the face into the control's widget, fits it to the client area and dresses it
 * with font and colours; Resize, FontChanged, ColorChanged, LookChanged and Loaded refit or
 * re-dress it. Values live in the control's fields and the face only mirrors them: writes to the
 * face from code run under a QSignalBlocker, so they never return as user input. User signals pass
 * through CallHandler into the same setters or into private handlers that fire the events. Text
 * crosses to and from Qt as Latin-1.
 */
#include "platform/classlib/stdctrls.h"

#include "platform/classlib/look.h"
#include "platform/win/gdi32/dc.h"
#include "platform/win/gdi32/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringList>

#include <cstring>

namespace {

QString latin1(std::string_view text)
{
    // Each byte becomes one character, so any 8-bit text reaches Qt without a decoding error.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string fromQt(const QString &text)
{
    // The reverse of latin1, for text the user typed into a face.
    return text.toLatin1().toStdString();
}

QColor qtColor(TColor color)
{
    const COLORREF c = ColorToRGB(color);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

QStringList qtLines(const TStrings &strings)
{
    QStringList lines;
    for (const std::string &line : strings.Lines())
        lines << latin1(line);
    return lines;
}

// A memory DC with a font selected, to measure text as the control will draw it.
class MeasureDC
{
public:
    // Selects the font into a screen-compatible memory DC; the destructor puts the previous object
    // back before deleting the DC, and copying is disabled so the DC is released exactly once.
    explicit MeasureDC(TFont &font) : dc_(CreateCompatibleDC(nullptr))
    {
        previous_ = SelectObject(dc_, font.Handle());
    }
    ~MeasureDC()
    {
        SelectObject(dc_, previous_);
        DeleteDC(dc_);
    }
    MeasureDC(const MeasureDC &) = delete;
    MeasureDC &operator=(const MeasureDC &) = delete;

    SIZE extent(const std::string &text) const
    {
        SIZE size{0, 0};
        // Empty text is measured as one space so the height is still the font's line height, then
        // the width is set to 0: an empty autosized label keeps its height and is 0 wide.
        GetTextExtentPoint32A(dc_, text.empty() ? " " : text.data(),
                              text.empty() ? 1 : static_cast<int>(text.size()), &size);
        if (text.empty())
            size.cx = 0;
        return size;
    }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

} // namespace

// "&File" gives "File" and "A&&B" gives "A&B"; an ampersand at the very end has no next character
// and is kept as it is.
std::string StripAccelChars(std::string_view Caption)
{
    std::string shown;
    for (std::size_t i = 0; i < Caption.size(); ++i) {
        if (Caption[i] == '&' && i + 1 < Caption.size()) {
            ++i;
            if (Caption[i] != '&') {
                shown += Caption[i];
                continue;
            }
        }
        shown += Caption[i];
    }
    return shown;
}

QFont QtFontOf(const TFont &Font)
{
    LOGFONTA log{};
    log.lfHeight = Font.Height();
    // Only two weights are produced: bold or normal.
    log.lfWeight = Font.Style().Contains(TFontStyle::fsBold) ? FW_BOLD : FW_NORMAL;
    log.lfItalic = Font.Style().Contains(TFontStyle::fsItalic) ? 1 : 0;
    log.lfUnderline = Font.Style().Contains(TFontStyle::fsUnderline) ? 1 : 0;
    log.lfStrikeOut = Font.Style().Contains(TFontStyle::fsStrikeOut) ? 1 : 0;
    // The value-initialised LOGFONTA already holds zeros, so copying at most LF_FACESIZE - 1 bytes
    // cuts a long name and still leaves it terminated.
    std::strncpy(log.lfFaceName, Font.Name().c_str(), LF_FACESIZE - 1);
    return gdi::qtFontOf(log);
}

// TWidgetControl

TWidgetControl::TWidgetControl(TComponent *AOwner) : TWinControl(AOwner) {}

TWidgetControl::~TWidgetControl()
{
    // The face goes first, quietly, while the control can still take what it says.
    if (face_) {
        face_->blockSignals(true);
        delete face_;
    }
}

TClass TWidgetControl::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TWidgetControl, TWinControl>("TWidgetControl").Build();
    return &info;
}

void TWidgetControl::SetFace(QWidget *Face)
{
    face_ = Face;
    // Qt's parent-child ownership ties the face to the control's widget, and the geometry is
    // relative to that widget's client area.
    face_->setParent(Widget());
    face_->setGeometry(0, 0, ClientWidth(), ClientHeight());
    Dress(face_);
    // A child added to a widget that is already visible stays hidden until shown.
    face_->show();
}

void TWidgetControl::Resize()
{
    // The face follows every change of client size before the base class handles the resize.
    if (face_)
        face_->setGeometry(0, 0, ClientWidth(), ClientHeight());
    TWinControl::Resize();
}

void TWidgetControl::Dress(QWidget *Widget) const
{
    // The face is dressed from the control's current font and colour, so this has to run again
    // after any of them changes.
    Widget->setFont(QtFontOf(*Font()));
    QPalette palette = Widget->palette();
    // Text and ground colours go through ShownTextColor and ShownFaceColor, so the look in force
    // can change what the control's own colours would show.
    const QColor text = qtColor(ShownTextColor(*this, Font()->Color()));
    const QColor back = qtColor(ShownFaceColor(*this, Color()));
    // The same colour goes to every text role and every ground role, since different Qt widgets
    // read different ones.
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Window, back);
    palette.setColor(QPalette::Base, back);
    palette.setColor(QPalette::Button, back);
    Widget->setPalette(palette);
    // Without this the Window colour set above would not be painted behind the face.
    Widget->setAutoFillBackground(true);
}

void TWidgetControl::FontChanged()
{
    if (face_)
        Dress(face_);
    TWinControl::FontChanged();
}

void TWidgetControl::ColorChanged()
{
    if (face_)
        Dress(face_);
    TWinControl::ColorChanged();
}

void TWidgetControl::Loaded()
{
    TWinControl::Loaded();
    // A skin leaves a control out by its Tag, which the definition may give after the colours.
    if (face_)
        Dress(face_);
}

void TWidgetControl::LookChanged()
{
    if (face_)
        Dress(face_);
    TWinControl::LookChanged();
}

void TWidgetControl::EnabledChanged()
{
    // The face mirrors the control's enabled state before the base class reacts.
    if (face_)
        face_->setEnabled(Enabled());
    TWinControl::EnabledChanged();
}

// TLabel

TLabel::TLabel(TComponent *AOwner) : TGraphicControl(AOwner)
{
    SetBounds(0, 0, 65, 17);
    // A label starts with its parent's colour.
    SetParentColor(true);
}

TClass TLabel::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TLabel, TGraphicControl>("TLabel")
            .Property("Caption", &TLabel::Caption, &TLabel::SetCaption)
            .Property("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize)
            .Property("Alignment", &TLabel::Alignment, &TLabel::SetAlignment)
            .Property("Transparent", &TLabel::Transparent, &TLabel::SetTransparent)
            .Property("ShowAccelChar", &TLabel::ShowAccelChar, &TLabel::SetShowAccelChar)
            .Build();
    return &info;
}

std::string TLabel::DisplayText() const
{
    return showAccelChar_ ? StripAccelChars(caption_) : caption_;
}

void TLabel::SetCaption(const std::string &Value)
{
    if (Value == caption_)
        return;
    caption_ = Value;
    // The size is recomputed before repainting, so the repaint uses the new bounds.
    AdjustBounds();
    Invalidate();
}

void TLabel::SetAutoSize(bool Value)
{
    if (Value == autoSize_)
        return;
    autoSize_ = Value;
    AdjustBounds();
}

void TLabel::SetAlignment(TAlignment Value)
{
    if (Value == alignment_)
        return;
    alignment_ = Value;
    Invalidate();
}

void TLabel::SetTransparent(bool Value)
{
    if (Value == transparent_)
        return;
    transparent_ = Value;
    Invalidate();
}

void TLabel::SetShowAccelChar(bool Value)
{
    if (Value == showAccelChar_)
        return;
    showAccelChar_ = Value;
    AdjustBounds();
    Invalidate();
}

void TLabel::FontChanged()
{
    AdjustBounds();
    TGraphicControl::FontChanged();
}

void TLabel::Loaded()
{
    TGraphicControl::Loaded();
    AdjustBounds();
}

void TLabel::AdjustBounds()
{
    // While loading, the caption, font and alignment may still arrive in any order; Loaded calls
    // this once they are all read.
    if (!autoSize_ || Loading())
        return;
    const SIZE size = MeasureDC(*Font()).extent(DisplayText());
    // The edge the alignment holds stays where it is.
    int left = Left();
    // Right-justified, Left 100 and Width 65 with text 40 wide: the new left is 125, so the right
    // edge stays at 165. Centred, the left becomes 100 + 12 = 112, the 25 spare pixels split by
    // integer division.
    if (alignment_ == TAlignment::taRightJustify)
        left = Left() + Width() - size.cx;
    else if (alignment_ == TAlignment::taCenter)
        left = Left() + (Width() - size.cx) / 2;
    SetBounds(left, Top(), size.cx, size.cy);
}

void TLabel::Paint()
{
    TCanvas *canvas = Canvas();
    // A transparent label leaves the parent's surface as it is; otherwise the whole label is
    // filled with its colour first.
    if (!transparent_) {
        canvas->Brush()->SetColor(Color());
        canvas->FillRect(Rect(0, 0, Width(), Height()));
    }
    // A clear brush keeps TextOut from painting a box behind the text.
    canvas->Brush()->SetStyle(TBrushStyle::bsClear);
    canvas->SetFont(Font());
    const std::string text = DisplayText();
    const int width = canvas->TextWidth(text);
    int x = 0;
    // Text wider than the label gives a negative x here, which cuts it on the left.
    if (alignment_ == TAlignment::taRightJustify)
        x = Width() - width;
    else if (alignment_ == TAlignment::taCenter)
        x = (Width() - width) / 2;
    canvas->TextOut(x, 0, text);
}

// TButton

TButton::TButton(TComponent *AOwner) : TWidgetControl(AOwner), button_(new QPushButton)
{
    SetFace(button_);
    SetBounds(0, 0, 75, 25);
    // button_ is the context object; the click reaches Click only through CallHandler.
    QObject::connect(button_, &QPushButton::clicked, button_,
                     [this] { CallHandler([this] { Click(); }); });
}

TClass TButton::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TButton, TWidgetControl>("TButton")
                                       .Property("Caption", &TButton::Caption, &TButton::SetCaption)
                                       .Build();
    return &info;
}

void TButton::SetCaption(const std::string &Value)
{
    if (Value == caption_)
        return;
    caption_ = Value;
    button_->setText(latin1(Value));
}

// TCheckBox

TCheckBox::TCheckBox(TComponent *AOwner) : TWidgetControl(AOwner), box_(new QCheckBox)
{
    SetFace(box_);
    SetBounds(0, 0, 97, 17);
    QObject::connect(box_, &QCheckBox::toggled, box_,
                     [this](bool on) { CallHandler([this, on] { SetChecked(on); }); });
}

TClass TCheckBox::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TCheckBox, TWidgetControl>("TCheckBox")
            .Property("Caption", &TCheckBox::Caption, &TCheckBox::SetCaption)
            .Property("Checked", &TCheckBox::Checked, &TCheckBox::SetChecked)
            .Build();
    return &info;
}

void TCheckBox::Dress(QWidget *Widget) const
{
    TWidgetControl::Dress(Widget);
    // The colour is the ground of the caption; the box keeps the system's colours, as on
    // Windows, so that it shows on any ground.
    const QPalette system = QApplication::palette(Widget);
    QPalette palette = Widget->palette();
    palette.setColor(QPalette::Base, system.color(QPalette::Base));
    palette.setColor(QPalette::Text, system.color(QPalette::Text));
    Widget->setPalette(palette);
}

void TCheckBox::SetCaption(const std::string &Value)
{
    if (Value == caption_)
        return;
    caption_ = Value;
    box_->setText(latin1(Value));
}

void TCheckBox::SetChecked(bool Value)
{
    if (Value == checked_)
        return;
    // The field changes before the box does, so a re-entrant call with the same value stops at the
    // test above.
    checked_ = Value;
    {
        const QSignalBlocker quiet(box_);
        // Blocked so that setting the box from code does not come back through toggled.
        box_->setChecked(Value);
    }
    // Both user toggles and changes from code fire OnClick here, except while loading.
    if (!Loading())
        Click();
}

// TComboBox

TComboBox::TComboBox(TComponent *AOwner)
    : TWidgetControl(AOwner), box_(new QComboBox), items_(std::make_unique<TStringList>())
{
    // Editable by default because the default style is csDropDown; NoInsert stops Enter from
    // adding the typed text to the list, and removing the completer stops Qt from completing what
    // the user types.
    box_->setEditable(true);
    box_->setInsertPolicy(QComboBox::NoInsert);
    box_->setCompleter(nullptr);
    SetFace(box_);
    SetBounds(0, 0, 145, 21);
    // Any change to Items, from code or a definition, rebuilds the box's list through
    // ItemsChanged.
    items_->OnChange = [this](TObject *) { ItemsChanged(); };
    // The box is editable here, so a line edit exists; textEdited fires only for the user's edits.
    QObject::connect(box_->lineEdit(), &QLineEdit::textEdited, box_, [this](const QString &text) {
        CallHandler([this, text] { UserTyped(fromQt(text)); });
    });
    QObject::connect(box_, &QComboBox::activated, box_,
                     [this](int index) { CallHandler([this, index] { UserChose(index); }); });
}

TComboBox::~TComboBox()
{
    // Any change the list reports from here on reaches no handler while the control is torn down.
    items_->OnChange = nullptr;
}

TClass TComboBox::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TComboBox, TWidgetControl>("TComboBox")
            .Property("Style", &TComboBox::Style, &TComboBox::SetStyle)
            .Property("Items", &TComboBox::Items, &TComboBox::SetItems)
            .Property("ItemIndex", &TComboBox::ItemIndex, &TComboBox::SetItemIndex)
            .Property("Text", &TComboBox::Text, &TComboBox::SetText)
            .Property("ItemHeight", &TComboBox::ItemHeight, &TComboBox::SetItemHeight)
            .Property("DropDownCount", &TComboBox::DropDownCount, &TComboBox::SetDropDownCount)
            .Property("OnChange", &TComboBox::OnChange)
            .Build();
    return &info;
}

void TComboBox::ItemsChanged()
{
    // An index past the new end becomes -1, while the text is kept as it was.
    if (itemIndex_ >= items_->Count())
        itemIndex_ = -1;
    const QSignalBlocker quiet(box_);
    box_->clear();
    box_->addItems(qtLines(*items_));
    box_->setCurrentIndex(itemIndex_);
    // clear() also wipes the edit text, so the stored text is put back.
    ShowText();
}

void TComboBox::ShowText()
{
    const QSignalBlocker quiet(box_);
    box_->setCurrentIndex(itemIndex_);
    // The index is set first, then the text, so in csDropDown the edit can show text that differs
    // from the chosen item.
    box_->setEditText(latin1(text_));
}

void TComboBox::SetItemIndex(int Value)
{
    if (Value < 0 || Value >= items_->Count())
        Value = -1;
    itemIndex_ = Value;
    // The text always follows the index; -1 empties it.
    text_ = Value < 0 ? std::string() : items_->Strings(Value);
    ShowText();
}

void TComboBox::SetText(const std::string &Value)
{
    text_ = Value;
    // In csDropDownList the text must be an item: with items "a" and "b", SetText("b") chooses
    // index 1, and SetText("z") gives index -1 and an empty text.
    if (style_ == TComboBoxStyle::csDropDownList) {
        itemIndex_ = items_->IndexOf(Value);
        text_ = itemIndex_ < 0 ? std::string() : items_->Strings(itemIndex_);
    } else if (itemIndex_ >= 0 && items_->Strings(itemIndex_) != Value) {
        itemIndex_ = items_->IndexOf(Value);
    }
    ShowText();
}

void TComboBox::SetStyle(TComboBoxStyle Value)
{
    if (Value == style_)
        return;
    style_ = Value;
    const QSignalBlocker quiet(box_);
    box_->setEditable(Value != TComboBoxStyle::csDropDownList);
    // When the box has a line edit after the change, autocompletion is turned off and textEdited
    // is connected again, since a line edit made by setEditable carries no earlier connection.
    if (box_->lineEdit()) {
        box_->setCompleter(nullptr);
        QObject::connect(box_->lineEdit(), &QLineEdit::textEdited, box_,
                         [this](const QString &text) {
                             CallHandler([this, text] { UserTyped(fromQt(text)); });
                         });
    }
    ShowText();
}

void TComboBox::SetDropDownCount(int Value)
{
    dropDownCount_ = Value;
    // At least one item is always shown in the drop-down, whatever DropDownCount holds.
    box_->setMaxVisibleItems(std::max(Value, 1));
}

void TComboBox::UserTyped(const std::string &Value)
{
    text_ = Value;
    // The index is -1 when the typed text matches no item exactly.
    itemIndex_ = items_->IndexOf(Value);
    // User input fires OnChange without the loading test the setters use.
    if (OnChange)
        OnChange(this);
}

void TComboBox::UserChose(int Index)
{
    // The user's choice takes the same range check and text update as a choice from code.
    SetItemIndex(Index);
    if (OnChange)
        OnChange(this);
}

// TEdit

TEdit::TEdit(TComponent *AOwner) : TWidgetControl(AOwner), edit_(new QLineEdit)
{
    SetFace(edit_);
    SetBounds(0, 0, 121, 21);
    // textEdited does not fire for setText, so only the user's typing comes through here.
    QObject::connect(edit_, &QLineEdit::textEdited, edit_, [this](const QString &text) {
        CallHandler([this, text] { TextChanged(fromQt(text)); });
    });
}

TClass TEdit::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TEdit, TWidgetControl>("TEdit")
                                       .Property("Text", &TEdit::Text, &TEdit::SetText)
                                       .Property("ReadOnly", &TEdit::ReadOnly, &TEdit::SetReadOnly)
                                       .Property("OnChange", &TEdit::OnChange)
                                       .Build();
    return &info;
}

void TEdit::SetText(const std::string &Value)
{
    // An unchanged text returns before OnChange can fire.
    if (Value == text_)
        return;
    {
        const QSignalBlocker quiet(edit_);
        edit_->setText(latin1(Value));
    }
    // Code and user edits share TextChanged, so both store the text and fire OnChange the same
    // way.
    TextChanged(Value);
}

void TEdit::TextChanged(const std::string &Value)
{
    text_ = Value;
    if (OnChange && !Loading())
        OnChange(this);
}

void TEdit::SetReadOnly(bool Value)
{
    readOnly_ = Value;
    edit_->setReadOnly(Value);
}

// TMemo

TMemo::TMemo(TComponent *AOwner)
    : TWidgetControl(AOwner), edit_(new QPlainTextEdit), lines_(std::make_unique<TStringList>())
{
    SetFace(edit_);
    SetBounds(0, 0, 185, 89);
    lines_->OnChange = [this](TObject *) { LinesChanged(); };
    // textChanged fires for the user's typing; writes from code happen in LinesChanged with
    // signals blocked and so do not come back here.
    QObject::connect(edit_, &QPlainTextEdit::textChanged, edit_, [this] {
        CallHandler([this] {
            // typing_ tells LinesChanged, which the list calls through OnChange during SetText,
            // not to write the same text back into the widget the user is typing in.
            typing_ = true;
            lines_->SetText(fromQt(edit_->toPlainText()));
            typing_ = false;
        });
    });
}

TMemo::~TMemo()
{
    lines_->OnChange = nullptr;
}

TClass TMemo::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TMemo, TWidgetControl>("TMemo")
                                       .Property("Lines", &TMemo::Lines, &TMemo::SetLines)
                                       .Property("ReadOnly", &TMemo::ReadOnly, &TMemo::SetReadOnly)
                                       .Property("OnChange", &TMemo::OnChange)
                                       .Build();
    return &info;
}

void TMemo::LinesChanged()
{
    if (!typing_) {
        const QSignalBlocker quiet(edit_);
        // Lines are joined with '\n' and the widget is rewritten with its signals blocked, so this
        // does not loop back through textChanged.
        edit_->setPlainText(qtLines(*lines_).join(QLatin1Char('\n')));
    }
    // Changes from code and from the user both fire OnChange, except while loading.
    if (OnChange && !Loading())
        OnChange(this);
}

void TMemo::SetReadOnly(bool Value)
{
    readOnly_ = Value;
    edit_->setReadOnly(Value);
}

// TListBox

TListBox::TListBox(TComponent *AOwner)
    : TWidgetControl(AOwner), list_(new QListWidget), items_(std::make_unique<TStringList>())
{
    SetFace(list_);
    SetBounds(0, 0, 121, 97);
    items_->OnChange = [this](TObject *) { ItemsChanged(); };
    // clear(), addItems() and setCurrentRow() from code run under signal blockers, so only a row
    // the user selects stores a new index and fires Click.
    QObject::connect(list_, &QListWidget::currentRowChanged, list_, [this](int row) {
        CallHandler([this, row] {
            itemIndex_ = row;
            Click();
        });
    });
}

TListBox::~TListBox()
{
    items_->OnChange = nullptr;
}

TClass TListBox::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TListBox, TWidgetControl>("TListBox")
            .Property("Items", &TListBox::Items, &TListBox::SetItems)
            .Property("ItemIndex", &TListBox::ItemIndex, &TListBox::SetItemIndex)
            .Build();
    return &info;
}

void TListBox::ItemsChanged()
{
    // An index past the new end becomes -1 before the list is rebuilt.
    if (itemIndex_ >= items_->Count())
        itemIndex_ = -1;
    const QSignalBlocker quiet(list_);
    list_->clear();
    list_->addItems(qtLines(*items_));
    // Row -1 leaves no row selected.
    list_->setCurrentRow(itemIndex_);
}

void TListBox::SetItemIndex(int Value)
{
    if (Value < 0 || Value >= items_->Count())
        Value = -1;
    itemIndex_ = Value;
    const QSignalBlocker quiet(list_);
    // Set from code, the index changes the selection quietly and fires no Click.
    list_->setCurrentRow(Value);
}
