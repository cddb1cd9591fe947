#pragma once

// Pictures, panels, bevels, radio groups and timers.

#include "platform/classlib/controls.h"
#include "platform/classlib/graphics.h"
#include "platform/classlib/stringlist.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QRadioButton;
class QTimer;

// A picture on its parent's surface.
class TImage : public TGraphicControl
{
public:
    explicit TImage(TComponent *AOwner);
    ~TImage() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    TPicture *Picture() const { return picture_.get(); }
    void SetPicture(TPicture *Value) { picture_->Assign(Value); }
    // The canvas of the picture's bitmap; an empty image first gets a bitmap of its own size.
    // A picture of another kind cannot be drawn on: EInvalidOperation.
    TCanvas *Canvas();
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool Value);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool Value);
    bool Center() const { return center_; }
    void SetCenter(bool Value);
    // A transparent image leaves its picture's key colour undrawn (see TBitmap::Transparent),
    // the colour of its bottom-left pixel: exactly for a bitmap, and within JpegKeyTolerance
    // for a JPEG, whose compression blurs the key colour along a shape's edges. A JPEG with
    // a transparent part is best drawn on a key colour far from every colour of the shape (a
    // saturated magenta) and stored at quality 90 or more without chroma subsampling; lower
    // qualities ring beyond the tolerance along hard edges.
    static constexpr int JpegKeyTolerance = 48;
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool Value);

    // An image paints its whole rectangle when its picture is opaque and fills it.
    bool PaintsWhole() const override;

protected:
    void Paint() override;
    void Loaded() override;

private:
    void PictureChanged();
    // Where the picture is drawn, in the image's own coordinates.
    TRect DestRect() const;

    std::unique_ptr<TPicture> picture_;
    bool autoSize_ = false;
    bool stretch_ = false;
    bool center_ = false;
    bool transparent_ = false;
};

enum class TBevelShape
{
    bsBox,
    bsFrame,
    bsTopLine,
    bsBottomLine,
    bsLeftLine,
    bsRightLine,
    bsSpacer
};

template <> struct TEnumTraits<TBevelShape>
{
    static constexpr std::string_view Name = "TBevelShape";
    static constexpr std::string_view Identifiers[] = {
        "bsBox", "bsFrame", "bsTopLine", "bsBottomLine", "bsLeftLine", "bsRightLine", "bsSpacer"};
};

enum class TBevelStyle
{
    bsLowered,
    bsRaised
};

template <> struct TEnumTraits<TBevelStyle>
{
    static constexpr std::string_view Name = "TBevelStyle";
    static constexpr std::string_view Identifiers[] = {"bsLowered", "bsRaised"};
};

// A bevelled line or frame on its parent's surface.
class TBevel : public TGraphicControl
{
public:
    explicit TBevel(TComponent *AOwner);

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    TBevelShape Shape() const { return shape_; }
    void SetShape(TBevelShape Value);
    TBevelStyle Style() const { return style_; }
    void SetStyle(TBevelStyle Value);

protected:
    void Paint() override;

private:
    TBevelShape shape_ = TBevelShape::bsBox;
    TBevelStyle style_ = TBevelStyle::bsLowered;
};

// A windowed control with bevels and a caption; its children are clipped to it.
class TPanel : public TWinControl
{
public:
    explicit TPanel(TComponent *AOwner);

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    const std::string &Caption() const { return caption_; }
    void SetCaption(const std::string &Value);
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut Value);
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelInner(TBevelCut Value);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int Value);
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int Value);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment Value);

protected:
    void PaintWindow(HDC DC) override;

private:
    std::string caption_;
    TBevelCut bevelOuter_ = TBevelCut::bvRaised;
    TBevelCut bevelInner_ = TBevelCut::bvNone;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
    TAlignment alignment_ = TAlignment::taCenter;
};

// A framed group of radio buttons, one per item, laid out in Columns. ItemIndex is clamped to
// -1 (no button chosen) .. Count - 1; a changed ItemIndex fires OnClick.
class TRadioGroup : public TWinControl
{
public:
    explicit TRadioGroup(TComponent *AOwner);
    ~TRadioGroup() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    const std::string &Caption() const { return caption_; }
    void SetCaption(const std::string &Value);
    TStrings *Items() const { return items_.get(); }
    void SetItems(TStrings *Value) { items_->Assign(Value); }
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int Value);
    int Columns() const { return columns_; }
    void SetColumns(int Value);
    // The button of an item, for tests and the skin.
    QRadioButton *Button(int Index) const;
    void LookChanged() override;

protected:
    void Loaded() override;
    void Resize() override;
    void PaintWindow(HDC DC) override;
    void FontChanged() override;
    void ColorChanged() override;
    void EnabledChanged() override;

private:
    void ItemsChanged();
    void ArrangeButtons();
    void ShowChoice();
    void DressButtons();

    std::string caption_;
    std::unique_ptr<TStringList> items_;
    std::vector<QRadioButton *> buttons_;
    int itemIndex_ = -1;
    int columns_ = 1;
};

// A timer on the main thread: OnTimer every Interval milliseconds while Enabled.
class TTimer : public TComponent
{
public:
    explicit TTimer(TComponent *AOwner);
    ~TTimer() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    bool Enabled() const { return enabled_; }
    // Enabling a running timer leaves its interval running; disabling it in OnTimer stops it.
    void SetEnabled(bool Value);
    unsigned Interval() const { return interval_; }
    // A new interval starts over.
    void SetInterval(unsigned Value);
    // The timer runs only with a handler.
    void SetOnTimer(TNotifyEvent Value);
    const TNotifyEvent &GetOnTimer() const { return onTimer_; }
    // Whether the timer is counting now.
    bool Running() const;

protected:
    void Loaded() override;

private:
    void UpdateTimer();
    void Timer();

    std::unique_ptr<QTimer> timer_;
    bool enabled_ = true;
    unsigned interval_ = 1000;
    TNotifyEvent onTimer_;
};
