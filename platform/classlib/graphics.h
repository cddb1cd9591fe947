#pragma once

// Colours, pens, brushes, fonts, the canvas that draws with them on a device context, and the
// pictures that can be drawn on a canvas: bitmaps and the picture container.

#include "platform/classlib/classes.h"
#include "platform/win/gdi32/wingdi.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

using TRect = RECT;
using TPoint = POINT;
using TSize = SIZE;

constexpr TRect Rect(LONG Left, LONG Top, LONG Right, LONG Bottom)
{
    return TRect{Left, Top, Right, Bottom};
}
constexpr TRect Bounds(LONG Left, LONG Top, LONG Width, LONG Height)
{
    return TRect{Left, Top, Left + Width, Top + Height};
}
constexpr TPoint Point(LONG X, LONG Y)
{
    return TPoint{X, Y};
}

class EInvalidGraphic : public Exception
{
public:
    using Exception::Exception;
};

class EInvalidGraphicOperation : public Exception
{
public:
    using Exception::Exception;
};

// Colours: an RGB value (red in the lowest byte), or with the top byte 0xFF the index of a
// system colour.
using TColor = std::int32_t;

constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000);

constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clLtGray = 0xC0C0C0;
constexpr TColor clDkGray = 0x808080;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// The RGB value of a colour; system colours take the current desktop colours.
COLORREF ColorToRGB(TColor Color);

// The colour of a system colour index (COLOR_BTNFACE and so on): the desktop's colours.
COLORREF GetSysColor(int Index);

// Colour names as stored window definitions write them ("clRed"), both ways.
bool ColorToIdent(std::int32_t Color, std::string &Ident);
bool IdentToColor(const std::string &Ident, std::int32_t &Color);

enum class TPenStyle
{
    psSolid,
    psClear,
    psInsideFrame
};

enum class TPenMode
{
    pmBlack,
    pmWhite,
    pmNop,
    pmNot,
    pmCopy,
    pmXor,
    pmNotXor
};

enum class TBrushStyle
{
    bsSolid,
    bsClear
};

template <> struct TEnumTraits<TPenStyle>
{
    static constexpr std::string_view Name = "TPenStyle";
    static constexpr std::string_view Identifiers[] = {"psSolid", "psClear", "psInsideFrame"};
};

template <> struct TEnumTraits<TPenMode>
{
    static constexpr std::string_view Name = "TPenMode";
    static constexpr std::string_view Identifiers[] = {"pmBlack", "pmWhite", "pmNop",   "pmNot",
                                                       "pmCopy",  "pmXor",   "pmNotXor"};
};

template <> struct TEnumTraits<TBrushStyle>
{
    static constexpr std::string_view Name = "TBrushStyle";
    static constexpr std::string_view Identifiers[] = {"bsSolid", "bsClear"};
};

enum class TFontStyle
{
    fsBold,
    fsItalic,
    fsUnderline,
    fsStrikeOut
};
using TFontStyles = TSet<TFontStyle>;

template <> struct TEnumTraits<TFontStyle>
{
    static constexpr std::string_view Name = "TFontStyle";
    static constexpr std::string_view Identifiers[] = {"fsBold", "fsItalic", "fsUnderline",
                                                       "fsStrikeOut"};
};

// A pen, brush or font: a description that makes its GDI object on demand and tells its owner
// of every change.
class TGraphicsObject : public TPersistent
{
public:
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    TNotifyEvent OnChange;

protected:
    // Tells the owner, which lets go of the old GDI object, and then drops that object.
    virtual void Changed();
    virtual void ReleaseHandle() = 0;
};

class TPen : public TGraphicsObject
{
public:
    TPen() = default;
    ~TPen() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    TColor Color() const { return color_; }
    void SetColor(TColor Value);
    int Width() const { return width_; }
    void SetWidth(int Value);
    TPenStyle Style() const { return style_; }
    void SetStyle(TPenStyle Value);
    TPenMode Mode() const { return mode_; }
    void SetMode(TPenMode Value);

    HPEN Handle();
    void Assign(TPersistent *Source) override;

protected:
    void ReleaseHandle() override;

private:
    TColor color_ = clBlack;
    int width_ = 1;
    TPenStyle style_ = TPenStyle::psSolid;
    TPenMode mode_ = TPenMode::pmCopy;
    HPEN handle_ = nullptr;
};

class TBrush : public TGraphicsObject
{
public:
    TBrush() = default;
    ~TBrush() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    TColor Color() const { return color_; }
    void SetColor(TColor Value);
    TBrushStyle Style() const { return style_; }
    void SetStyle(TBrushStyle Value);

    HBRUSH Handle();
    void Assign(TPersistent *Source) override;

protected:
    void ReleaseHandle() override;

private:
    TColor color_ = clWhite;
    TBrushStyle style_ = TBrushStyle::bsSolid;
    HBRUSH handle_ = nullptr;
};

class TFont : public TGraphicsObject
{
public:
    TFont() = default;
    ~TFont() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    const std::string &Name() const { return name_; }
    void SetName(const std::string &Value);
    // Size in points at PixelsPerInch; Height is the em height in pixels, negative.
    int Size() const;
    void SetSize(int Value);
    int Height() const { return height_; }
    void SetHeight(int Value);
    TColor Color() const { return color_; }
    void SetColor(TColor Value);
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles Value);
    BYTE Charset() const { return charset_; }
    void SetCharset(BYTE Value);
    int PixelsPerInch() const { return pixelsPerInch_; }

    HFONT Handle();
    void Assign(TPersistent *Source) override;

protected:
    void ReleaseHandle() override;

private:
    std::string name_ = "MS Sans Serif";
    int height_ = -11; // 8 points at 96 dots per inch
    TColor color_ = clWindowText;
    TFontStyles style_;
    BYTE charset_ = DEFAULT_CHARSET;
    int pixelsPerInch_ = 96;
    HFONT handle_ = nullptr;
};

class TGraphic;

// Drawing on a device context with a pen, a brush and a font. A canvas without a handle asks
// CreateHandle for one when it first draws.
class TCanvas : public TPersistent
{
public:
    TCanvas();
    ~TCanvas() override;

    HDC Handle();
    void SetHandle(HDC Value);
    bool HandleAllocated() const { return handle_ != nullptr; }

    TPen *Pen() const { return pen_.get(); }
    void SetPen(TPen *Value) { pen_->Assign(Value); }
    TBrush *Brush() const { return brush_.get(); }
    void SetBrush(TBrush *Value) { brush_->Assign(Value); }
    TFont *Font() const { return font_.get(); }
    void SetFont(TFont *Value) { font_->Assign(Value); }

    TPoint PenPos();
    void SetPenPos(TPoint Value) { MoveTo(Value.x, Value.y); }
    DWORD CopyMode() const { return copyMode_; }
    void SetCopyMode(DWORD Value) { copyMode_ = Value; }
    TRect ClipRect();

    void MoveTo(int X, int Y);
    void LineTo(int X, int Y);
    // The brush over the rectangle, right and bottom edges excluded.
    void FillRect(const TRect &Rect);
    // Outline in the pen, inside in the brush.
    void Rectangle(int X1, int Y1, int X2, int Y2);
    void Rectangle(const TRect &Rect) { Rectangle(Rect.left, Rect.top, Rect.right, Rect.bottom); }
    // Text in the font, its cell's top-left corner at (X, Y), on the brush unless the brush is
    // clear; the pen moves to the end of the text.
    void TextOut(int X, int Y, const std::string &Text);
    TSize TextExtent(const std::string &Text);
    int TextWidth(const std::string &Text) { return TextExtent(Text).cx; }
    int TextHeight(const std::string &Text) { return TextExtent(Text).cy; }
    void Draw(int X, int Y, TGraphic *Graphic);
    void StretchDraw(const TRect &Rect, TGraphic *Graphic);

    // The canvas lock: a re-entrant lock for the thread that draws on the canvas.
    void Lock();
    void Unlock();
    bool TryLock();
    int LockCount() const { return lockCount_; }

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

    virtual void Changed();
    virtual void Changing();

protected:
    // Asked for a handle when the canvas draws without one; the base class has none to give.
    virtual void CreateHandle() {}

private:
    enum class Held
    {
        handle,
        pen,
        brush,
        font
    };
    using HeldSet = TSet<Held>;

    void RequiredState(HeldSet required);
    void DeselectHandles();

    HDC handle_ = nullptr;
    HeldSet state_;
    std::unique_ptr<TPen> pen_;
    std::unique_ptr<TBrush> brush_;
    std::unique_ptr<TFont> font_;
    DWORD copyMode_ = SRCCOPY;
    std::recursive_mutex lock_;
    int lockCount_ = 0;
};

// Draws rings of one pixel: the top and left edges in TopColor, the bottom and right edges
// (and the top-right and bottom-left corners) in BottomColor; Rect shrinks by Width.
void Frame3D(TCanvas *Canvas, TRect &Rect, TColor TopColor, TColor BottomColor, int Width);

// A picture that can draw itself on a canvas.
class TGraphic : public TPersistent
{
public:
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    virtual bool Empty() const = 0;
    // Whether Draw paints every pixel of the rectangle it is given (no key colour left out).
    virtual bool Opaque() const { return false; }
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int Value) = 0;
    virtual void SetHeight(int Value) = 0;
    virtual HPALETTE Palette() const { return nullptr; }
    virtual void LoadFromFile(const std::string &FileName) = 0;
    // A new graphic of the same class holding the same picture.
    virtual std::unique_ptr<TGraphic> Clone() const = 0;

    TNotifyEvent OnChange;

protected:
    friend class TCanvas;
    virtual void Draw(TCanvas *ACanvas, const TRect &Rect) = 0;
    virtual void Changed();
};

enum class TPixelFormat
{
    pfDevice,
    pf8bit,
    pf24bit
};

// A bitmap in a DIB section: 24 bits a pixel, or 8 with the colour table of its palette.
class TBitmap : public TGraphic
{
public:
    TBitmap();
    ~TBitmap() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    bool Empty() const override { return width_ == 0 || height_ == 0; }
    bool Opaque() const override { return !Empty() && !transparent_; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void SetWidth(int Value) override { SetSize(Value, height_); }
    void SetHeight(int Value) override { SetSize(width_, Value); }
    // Keeps what fits at the top-left; new pixels are black.
    void SetSize(int AWidth, int AHeight);
    TPixelFormat PixelFormat() const { return pixelFormat_; }
    void SetPixelFormat(TPixelFormat Value);
    // The palette of an 8-bit bitmap, made from its colour table; none at 24 bits.
    HPALETTE Palette() const override { return palette_; }
    // Takes over the palette; an 8-bit bitmap takes its colours as its colour table.
    void SetPalette(HPALETTE Value);

    HBITMAP Handle() const { return handle_; }
    TCanvas *Canvas();
    // Windows bitmap files of 8, 24 or 32 bits a pixel, uncompressed; anything else, or a
    // damaged file, raises EInvalidGraphic and leaves the bitmap as it was.
    void LoadFromFile(const std::string &FileName) override;
    void LoadFromMemory(const std::uint8_t *Data, std::size_t Size);

    // A transparent bitmap leaves the pixels of its key colour undrawn: by default the colour of
    // its bottom-left pixel, or the colour set. With a tolerance, every pixel whose red, green
    // and blue each lie within that distance of the key's is left undrawn too (a decoded JPEG
    // never holds its key colour exactly).
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool Value);
    TColor TransparentColor() const;
    void SetTransparentColor(TColor Value);
    int TransparentTolerance() const { return transparentTolerance_; }
    void SetTransparentTolerance(int Value);
    std::unique_ptr<TGraphic> Clone() const override;
    void Assign(TPersistent *Source) override;

    // The first byte of the pixels (bottom row first) and the bitmap info that describes them.
    void *Bits() const { return bits_; }
    const BITMAPINFO *Info() const;

protected:
    void Draw(TCanvas *ACanvas, const TRect &Rect) override;

private:
    class TBitmapCanvas;

    void Rebuild(int AWidth, int AHeight, TPixelFormat Format, const std::vector<RGBQUAD> &Colors);
    void FreeContext();
    int BitsPerPixel() const { return pixelFormat_ == TPixelFormat::pf8bit ? 8 : 24; }

    int width_ = 0;
    int height_ = 0;
    TPixelFormat pixelFormat_ = TPixelFormat::pfDevice;
    HBITMAP handle_ = nullptr;
    void *bits_ = nullptr;
    std::vector<BYTE> info_;
    std::vector<RGBQUAD> colors_;
    HPALETTE palette_ = nullptr;
    std::unique_ptr<TBitmapCanvas> canvas_;
    bool transparent_ = false;
    TColor transparentColor_ = clDefault;
    int transparentTolerance_ = 0;
};

// The device-independent form of a bitmap at its own depth (8 bits with 256 colours, else 24):
// the sizes of header plus colour table and of the image, then both filled in.
void GetDIBSizes(HBITMAP Bitmap, std::int32_t &InfoHeaderSize, std::int32_t &ImageSize);
bool GetDIB(HBITMAP Bitmap, HPALETTE Palette, void *BitmapInfo, void *Bits);

// Holds one graphic of any kind; loading a file picks the kind by the file's extension.
class TPicture : public TPersistent
{
public:
    TPicture();
    ~TPicture() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    TGraphic *Graphic() const { return graphic_.get(); }
    // Keeps a copy of Value; nullptr empties the picture.
    void SetGraphic(TGraphic *Value);
    // The picture as a bitmap; any other graphic is replaced by an empty bitmap.
    TBitmap *Bitmap();
    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }
    // JPEG files (.jpg, .jpeg) and bitmap files (.bmp); other extensions raise EInvalidGraphic.
    void LoadFromFile(const std::string &FileName);
    // The same from a file's contents held in memory; FileName gives the kind.
    void LoadFromData(const std::string &FileName, std::string_view Data);
    void Assign(TPersistent *Source) override;

    TNotifyEvent OnChange;

private:
    void Adopt(std::unique_ptr<TGraphic> Graphic);
    void Changed();

    std::unique_ptr<TGraphic> graphic_;
};
