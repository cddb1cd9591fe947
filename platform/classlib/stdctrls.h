#pragma once

// The standard controls: labels, buttons, check boxes, combo boxes, edits, memos and list
// boxes. A windowed standard control shows a Qt widget of the matching kind (its face) inside
// its own widget. A value given from code fires the control's event when it changes the value,
// and never while the control's definition is being read.

#include "platform/classlib/controls.h"
#include "platform/classlib/stringlist.h"

#include <memory>
#include <string>
#include <string_view>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// The text a control shows for a caption: "&&" shows one ampersand, a single one marks the
// next character as the accelerator and does not show.
std::string StripAccelChars(std::string_view Caption);

// The installed font that stands in for a class-library font, for Qt's own widgets.
class QFont;
QFont QtFontOf(const TFont &Font);

// A windowed control whose face is a Qt widget filling its client area.
class TWidgetControl : public TWinControl
{
public:
    explicit TWidgetControl(TComponent *AOwner);
    ~TWidgetControl() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    QWidget *Face() const { return face_; }
    void LookChanged() override;

protected:
    // Takes the face into the control's widget.
    void SetFace(QWidget *Face);
    void Resize() override;
    void FontChanged() override;
    void ColorChanged() override;
    void EnabledChanged() override;
    void Loaded() override;
    // Gives a widget the control's font and the colours it shows under the look in force.
    virtual void Dress(QWidget *Widget) const;

private:
    QWidget *face_ = nullptr;
};

// A caption on its parent's surface.
class TLabel : public TGraphicControl
{
public:
    explicit TLabel(TComponent *AOwner);

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    const std::string &Caption() const { return caption_; }
    void SetCaption(const std::string &Value);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool Value);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment Value);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool Value);
    bool ShowAccelChar() const { return showAccelChar_; }
    void SetShowAccelChar(bool Value);
    // The text as shown.
    std::string DisplayText() const;

protected:
    void Loaded() override;
    void Paint() override;
    void FontChanged() override;

private:
    void AdjustBounds();

    std::string caption_;
    bool autoSize_ = true;
    TAlignment alignment_ = TAlignment::taLeftJustify;
    bool transparent_ = false;
    bool showAccelChar_ = true;
};

class TButton : public TWidgetControl
{
public:
    explicit TButton(TComponent *AOwner);

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    const std::string &Caption() const { return caption_; }
    void SetCaption(const std::string &Value);

private:
    QPushButton *button_;
    std::string caption_;
};

class TCheckBox : public TWidgetControl
{
public:
    explicit TCheckBox(TComponent *AOwner);

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    const std::string &Caption() const { return caption_; }
    void SetCaption(const std::string &Value);
    bool Checked() const { return checked_; }
    // A changed value fires OnClick, as a click of the user does.
    void SetChecked(bool Value);

protected:
    void Dress(QWidget *Widget) const override;

private:
    QCheckBox *box_;
    std::string caption_;
    bool checked_ = false;
};

enum class TComboBoxStyle
{
    csDropDown,
    csSimple,
    csDropDownList,
    csOwnerDrawFixed,
    csOwnerDrawVariable
};

template <> struct TEnumTraits<TComboBoxStyle>
{
    static constexpr std::string_view Name = "TComboBoxStyle";
    static constexpr std::string_view Identifiers[] = {"csDropDown", "csSimple", "csDropDownList",
                                                       "csOwnerDrawFixed", "csOwnerDrawVariable"};
};

// A list to choose from with an edit part. ItemIndex is -1 when no item is chosen: set from
// code out of range, or when the text typed matches no item.
class TComboBox : public TWidgetControl
{
public:
    explicit TComboBox(TComponent *AOwner);
    ~TComboBox() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    TStrings *Items() const { return items_.get(); }
    void SetItems(TStrings *Value) { items_->Assign(Value); }
    int ItemIndex() const { return itemIndex_; }
    // Shows the item's text, or nothing for -1.
    void SetItemIndex(int Value);
    const std::string &Text() const { return text_; }
    void SetText(const std::string &Value);
    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle Value);
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int Value) { itemHeight_ = Value; }
    int DropDownCount() const { return dropDownCount_; }
    void SetDropDownCount(int Value);

    // The user changed the text or chose an item.
    TNotifyEvent OnChange;

private:
    void ItemsChanged();
    void ShowText();
    void UserTyped(const std::string &Value);
    void UserChose(int Index);

    QComboBox *box_;
    std::unique_ptr<TStringList> items_;
    int itemIndex_ = -1;
    std::string text_;
    TComboBoxStyle style_ = TComboBoxStyle::csDropDown;
    int itemHeight_ = 16;
    int dropDownCount_ = 8;
};

class TEdit : public TWidgetControl
{
public:
    explicit TEdit(TComponent *AOwner);

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    const std::string &Text() const { return text_; }
    // A changed text fires OnChange.
    void SetText(const std::string &Value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value);

    TNotifyEvent OnChange;

private:
    void TextChanged(const std::string &Value);

    QLineEdit *edit_;
    std::string text_;
    bool readOnly_ = false;
};

class TMemo : public TWidgetControl
{
public:
    explicit TMemo(TComponent *AOwner);
    ~TMemo() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    TStrings *Lines() const { return lines_.get(); }
    void SetLines(TStrings *Value) { lines_->Assign(Value); }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value);

    TNotifyEvent OnChange;

private:
    void LinesChanged();

    QPlainTextEdit *edit_;
    std::unique_ptr<TStringList> lines_;
    bool readOnly_ = false;
    bool typing_ = false;
};

class TListBox : public TWidgetControl
{
public:
    explicit TListBox(TComponent *AOwner);
    ~TListBox() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    TStrings *Items() const { return items_.get(); }
    void SetItems(TStrings *Value) { items_->Assign(Value); }
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int Value);

private:
    void ItemsChanged();

    QListWidget *list_;
    std::unique_ptr<TStringList> items_;
    int itemIndex_ = -1;
};
