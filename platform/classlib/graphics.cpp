/*
 * Implements the drawing layer over GDI: colour lookup and naming, pens, brushes and fonts that
 * create their GDI objects lazily, a canvas that selects them into a DC only when a drawing call
 * needs them, bitmaps held as DIB sections, and pictures that own one graphic. A setter on a pen,
 * brush or font calls Changed, which fires OnChange so the canvas swaps in a stock object, then
 * deletes the handle; the next drawing call's RequiredState creates and selects a fresh one. Any
 * size, format or palette change rebuilds a bitmap as a new DIB section, copying the old pixels,
 * after its canvas DC has been freed. A picture adopts a clone or a freshly loaded graphic and
 * forwards that graphic's change notices to its own OnChange.
 */
#include "platform/classlib/graphics.h"

#include "platform/classlib/jpeg.h"
#include "platform/win/gdi32/bitblt.h"
#include "platform/win/gdi32/clip.h"
#include "platform/win/gdi32/dc.h"
#include "platform/win/gdi32/dib.h"
#include "platform/win/gdi32/paint.h"
#include "platform/win/gdi32/palette.h"
#include "platform/win/gdi32/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

namespace {

// The desktop colours of a freshly installed Windows 10, by system colour index.
constexpr std::array<COLORREF, 31> desktopColors = {
    RGB(200, 200, 200), // COLOR_SCROLLBAR
    RGB(0, 0, 0),       // COLOR_BACKGROUND
    RGB(153, 180, 209), // COLOR_ACTIVECAPTION
    RGB(191, 205, 219), // COLOR_INACTIVECAPTION
    RGB(240, 240, 240), // COLOR_MENU
    RGB(255, 255, 255), // COLOR_WINDOW
    RGB(100, 100, 100), // COLOR_WINDOWFRAME
    RGB(0, 0, 0),       // COLOR_MENUTEXT
    RGB(0, 0, 0),       // COLOR_WINDOWTEXT
    RGB(0, 0, 0),       // COLOR_CAPTIONTEXT
    RGB(180, 180, 180), // COLOR_ACTIVEBORDER
    RGB(244, 247, 252), // COLOR_INACTIVEBORDER
    RGB(171, 171, 171), // COLOR_APPWORKSPACE
    RGB(0, 120, 215),   // COLOR_HIGHLIGHT
    RGB(255, 255, 255), // COLOR_HIGHLIGHTTEXT
    RGB(240, 240, 240), // COLOR_BTNFACE
    RGB(160, 160, 160), // COLOR_BTNSHADOW
    RGB(109, 109, 109), // COLOR_GRAYTEXT
    RGB(0, 0, 0),       // COLOR_BTNTEXT
    RGB(0, 0, 0),       // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255), // COLOR_BTNHIGHLIGHT
    RGB(105, 105, 105), // COLOR_3DDKSHADOW
    RGB(227, 227, 227), // COLOR_3DLIGHT
    RGB(0, 0, 0),       // COLOR_INFOTEXT
    RGB(255, 255, 225), // COLOR_INFOBK
    RGB(0, 0, 0),       // unused
    RGB(0, 102, 204),   // COLOR_HOTLIGHT
    RGB(185, 209, 234), // COLOR_GRADIENTACTIVECAPTION
    RGB(215, 228, 242), // COLOR_GRADIENTINACTIVECAPTION
    RGB(51, 153, 255),  // COLOR_MENUHILIGHT
    RGB(240, 240, 240), // COLOR_MENUBAR
};

// One TColor value and its identifier; both lookups scan the table linearly, so the first matching
// entry wins.
struct ColorName
{
    TColor value;
    std::string_view name;
};

// Names in the order ColorToIdent prefers them (clSilver before its alias clLtGray).
constexpr ColorName colorNames[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clLtGray, "clLtGray"},
    {clDkGray, "clDkGray"},
    {clScrollBar, "clScrollBar"},
    {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"},
    {clMenu, "clMenu"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clMenuText, "clMenuText"},
    {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"},
    {clActiveBorder, "clActiveBorder"},
    {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
};

// ASCII case-insensitive equality. The lengths are compared first, so std::equal never reads past
// the end of b; "CLRED" matches "clRed".
bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Windows' MulDiv: the product in 64 bits, rounded half away from zero.
int mulDiv(int a, int b, int c)
{
    // Adding or subtracting half the divisor before the truncating division rounds to nearest:
    // mulDiv(-13, 72, 96) gives p = -936, then (-936 - 48) / 96 = -10, where plain division would
    // truncate -9.75 to -9.
    const long long p = static_cast<long long>(a) * b;
    const long long q = (p < 0 ? p - c / 2 : p + c / 2) / c;
    return static_cast<int>(q);
}

// Maps a pen mode to the ROP2 mix that RequiredState sets on the DC when the pen is selected; the
// mode is not part of the pen's GDI object.
int mixOf(TPenMode mode)
{
    switch (mode) {
    case TPenMode::pmBlack:
        return R2_BLACK;
    case TPenMode::pmWhite:
        return R2_WHITE;
    case TPenMode::pmNop:
        return R2_NOP;
    case TPenMode::pmNot:
        return R2_NOT;
    case TPenMode::pmXor:
        return R2_XORPEN;
    case TPenMode::pmNotXor:
        return R2_NOTXORPEN;
    // pmCopy leaves the switch, so it shares the final R2_COPYPEN with any value the switch does
    // not list.
    case TPenMode::pmCopy:
        break;
    }
    return R2_COPYPEN;
}

// A memory DC for the duration of a call.
class MemoryDC
{
public:
    // Compatible with the screen because it is made from a null DC. Copying is deleted so the DC
    // is deleted exactly once; anything selected into it only needs to outlive the call.
    MemoryDC() : dc_(CreateCompatibleDC(nullptr)) {}
    ~MemoryDC() { DeleteDC(dc_); }
    MemoryDC(const MemoryDC &) = delete;
    MemoryDC &operator=(const MemoryDC &) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

// Reads all 256 system palette entries through a temporary DC and turns each red-green-blue
// PALETTEENTRY into a blue-green-red RGBQUAD. The result always has 256 entries, and any the call
// leaves unread stay zero because the array is value-initialised.
std::vector<RGBQUAD> systemColors()
{
    MemoryDC dc;
    std::array<PALETTEENTRY, 256> entries{};
    GetSystemPaletteEntries(dc.get(), 0, 256, entries.data());
    std::vector<RGBQUAD> colors;
    for (const PALETTEENTRY &e : entries)
        colors.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
    return colors;
}

// Builds the variable-length LOGPALETTE in a byte buffer sized for the header plus one entry per
// colour; 0x300 is the version GDI expects. The caller owns the returned palette and must delete
// it.
HPALETTE paletteOf(const std::vector<RGBQUAD> &colors)
{
    std::vector<BYTE> block(sizeof(LOGPALETTE) + colors.size() * sizeof(PALETTEENTRY));
    auto *log = reinterpret_cast<LOGPALETTE *>(block.data());
    log->palVersion = 0x300;
    log->palNumEntries = static_cast<WORD>(colors.size());
    for (std::size_t i = 0; i < colors.size(); ++i)
        log->palPalEntry[i] =
            PALETTEENTRY{colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue, 0};
    return CreatePalette(log);
}

// The first call, with a zero count and no buffer, returns how many entries the palette has; the
// second reads them. The result is capped at 256 so it fits an 8-bit colour table.
std::vector<RGBQUAD> colorsOf(HPALETTE palette)
{
    std::vector<PALETTEENTRY> entries(GetPaletteEntries(palette, 0, 0, nullptr));
    GetPaletteEntries(palette, 0, static_cast<UINT>(entries.size()), entries.data());
    std::vector<RGBQUAD> colors;
    for (const PALETTEENTRY &e : entries)
        colors.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
    colors.resize(std::min<std::size_t>(colors.size(), 256));
    return colors;
}

// Goes through the colours so the result is a separate palette that the caller owns and may delete
// independently; null stays null.
HPALETTE copyPalette(HPALETTE palette)
{
    return palette ? paletteOf(colorsOf(palette)) : nullptr;
}

// The static instance registers IdentToColor and ColorToIdent under "TColor" during static
// initialisation, before any property that names that type is streamed.
struct ColorConsts
{
    ColorConsts() { RegisterIntegerConsts("TColor", IdentToColor, ColorToIdent); }
} colorConsts;

} // namespace

// Gives the fixed table entry, not the live desktop's colour; any index outside the table gives 0,
// which is black.
COLORREF GetSysColor(int Index)
{
    if (Index < 0 || Index >= static_cast<int>(desktopColors.size()))
        return 0;
    return desktopColors[static_cast<std::size_t>(Index)];
}

// Negative TColor values are system colours whose low byte is the index, so one with low byte 15
// yields desktopColors[15]. Non-negative values pass through unchanged as a COLORREF.
COLORREF ColorToRGB(TColor Color)
{
    if (Color < 0)
        return GetSysColor(Color & 0xFF);
    return static_cast<COLORREF>(Color);
}

// Returns the first name whose value matches, which is why clSilver must precede clLtGray. On no
// match it returns false and leaves Ident untouched.
bool ColorToIdent(std::int32_t Color, std::string &Ident)
{
    for (const ColorName &c : colorNames) {
        if (c.value == Color) {
            Ident = c.name;
            return true;
        }
    }
    return false;
}

// Matches names without regard to case, so "CLBLUE" gives clBlue; on no match Color is left
// untouched.
bool IdentToColor(const std::string &Ident, std::int32_t &Color)
{
    for (const ColorName &c : colorNames) {
        if (sameText(c.name, Ident)) {
            Color = c.value;
            return true;
        }
    }
    return false;
}

// Pens, brushes and fonts.

TClass TGraphicsObject::StaticClass()
{
    // The function-local static is built once, on first call, and the returned pointer stays valid
    // for the rest of the program.
    static const TClassInfo info =
        TClassBuilder<TGraphicsObject, TPersistent>("TGraphicsObject").Build();
    return &info;
}

TClass TPen::StaticClass()
{
    // Color is registered with the "TColor" type name, so it streams through the colour
    // identifiers registered by colorConsts.
    static const TClassInfo info = TClassBuilder<TPen, TGraphicsObject>("TPen")
                                       .Property("Color", &TPen::Color, &TPen::SetColor, "TColor")
                                       .Property("Width", &TPen::Width, &TPen::SetWidth)
                                       .Property("Style", &TPen::Style, &TPen::SetStyle)
                                       .Property("Mode", &TPen::Mode, &TPen::SetMode)
                                       .Build();
    return &info;
}

TClass TBrush::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TBrush, TGraphicsObject>("TBrush")
            .Property("Color", &TBrush::Color, &TBrush::SetColor, "TColor")
            .Property("Style", &TBrush::Style, &TBrush::SetStyle)
            .Build();
    return &info;
}

TClass TFont::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TFont, TGraphicsObject>("TFont")
                                       .Property("Name", &TFont::Name, &TFont::SetName)
                                       .Property("Size", &TFont::Size, &TFont::SetSize)
                                       .Property("Height", &TFont::Height, &TFont::SetHeight)
                                       .Property("Color", &TFont::Color, &TFont::SetColor, "TColor")
                                       .Property("Charset", &TFont::Charset, &TFont::SetCharset)
                                       .Property("Style", &TFont::Style, &TFont::SetStyle)
                                       .Build();
    return &info;
}

// OnChange runs first so that a canvas can pull the object out of its DC while the handle still
// exists; the handle is deleted afterwards and the next Handle call rebuilds it from the current
// fields.
void TGraphicsObject::Changed()
{
    if (OnChange)
        OnChange(this);
    ReleaseHandle();
}

TPen::~TPen()
{
    ReleaseHandle();
}

void TPen::SetColor(TColor Value)
{
    // Returning on an equal value avoids a notification and a needless re-creation of the GDI
    // object; the other setters follow the same rule.
    if (Value == color_)
        return;
    color_ = Value;
    Changed();
}

void TPen::SetWidth(int Value)
{
    if (Value == width_)
        return;
    width_ = Value;
    Changed();
}

void TPen::SetStyle(TPenStyle Value)
{
    if (Value == style_)
        return;
    style_ = Value;
    Changed();
}

void TPen::SetMode(TPenMode Value)
{
    if (Value == mode_)
        return;
    mode_ = Value;
    Changed();
}

// Created on first request. psClear maps to PS_NULL, psInsideFrame to PS_INSIDEFRAME, and every
// other style is drawn solid.
HPEN TPen::Handle()
{
    if (!handle_) {
        const int style = style_ == TPenStyle::psClear         ? PS_NULL
                          : style_ == TPenStyle::psInsideFrame ? PS_INSIDEFRAME
                                                               : PS_SOLID;
        handle_ = CreatePen(style, width_, ColorToRGB(color_));
    }
    return handle_;
}

void TPen::ReleaseHandle()
{
    // The canvas has let go of the object before this; a handle is never used again after a
    // change, even if the object could not be deleted.
    if (handle_)
        DeleteObject(handle_);
    handle_ = nullptr;
}

// Copies the fields directly rather than through the setters, so one Changed covers all four.
// Sources that are not pens go to the base class.
void TPen::Assign(TPersistent *Source)
{
    auto *pen = dynamic_cast<TPen *>(Source);
    if (!pen) {
        TPersistent::Assign(Source);
        return;
    }
    color_ = pen->color_;
    width_ = pen->width_;
    style_ = pen->style_;
    mode_ = pen->mode_;
    Changed();
}

TBrush::~TBrush()
{
    ReleaseHandle();
}

void TBrush::SetColor(TColor Value)
{
    // Returns early only when the colour is unchanged and the brush is already solid. Setting the
    // same colour on a clear brush makes it solid and still notifies.
    if (Value == color_ && style_ == TBrushStyle::bsSolid)
        return;
    color_ = Value;
    // A colour makes a clear brush solid again, as one would expect of a fill colour.
    style_ = TBrushStyle::bsSolid;
    Changed();
}

void TBrush::SetStyle(TBrushStyle Value)
{
    if (Value == style_)
        return;
    style_ = Value;
    Changed();
}

// bsClear maps to BS_NULL and every other style to a solid brush; the hatch field is unused.
HBRUSH TBrush::Handle()
{
    if (!handle_) {
        const LOGBRUSH log{style_ == TBrushStyle::bsClear ? BS_NULL : BS_SOLID, ColorToRGB(color_),
                           0};
        handle_ = CreateBrushIndirect(&log);
    }
    return handle_;
}

void TBrush::ReleaseHandle()
{
    // The canvas has let go of the object before this; a handle is never used again after a
    // change, even if the object could not be deleted.
    if (handle_)
        DeleteObject(handle_);
    handle_ = nullptr;
}

void TBrush::Assign(TPersistent *Source)
{
    auto *brush = dynamic_cast<TBrush *>(Source);
    if (!brush) {
        TPersistent::Assign(Source);
        return;
    }
    color_ = brush->color_;
    style_ = brush->style_;
    Changed();
}

TFont::~TFont()
{
    ReleaseHandle();
}

void TFont::SetName(const std::string &Value)
{
    // An empty name is ignored, so the font keeps its last face name.
    if (Value == name_ || Value.empty())
        return;
    name_ = Value;
    Changed();
}

// Converts the pixel height to points: a height of -16 at 96 pixels per inch gives mulDiv(-16, 72,
// 96) = -12, so the size is 12.
int TFont::Size() const
{
    return -mulDiv(height_, 72, pixelsPerInch_);
}

void TFont::SetSize(int Value)
{
    // 12 points at 96 pixels per inch gives mulDiv(12, 96, 72) = 16, stored as -16. A negative
    // height asks GDI for the character height without internal leading.
    SetHeight(-mulDiv(Value, pixelsPerInch_, 72));
}

void TFont::SetHeight(int Value)
{
    if (Value == height_)
        return;
    height_ = Value;
    Changed();
}

void TFont::SetColor(TColor Value)
{
    if (Value == color_)
        return;
    color_ = Value;
    Changed();
}

void TFont::SetStyle(TFontStyles Value)
{
    if (Value == style_)
        return;
    style_ = Value;
    Changed();
}

void TFont::SetCharset(BYTE Value)
{
    if (Value == charset_)
        return;
    charset_ = Value;
    Changed();
}

HFONT TFont::Handle()
{
    if (!handle_) {
        // Zero-initialising the LOGFONT leaves the last byte of lfFaceName zero, so copying at
        // most LF_FACESIZE - 1 characters keeps the name terminated and truncates longer ones. The
        // fields left at zero ask for GDI's defaults, and only bold or normal weight is ever
        // requested.
        LOGFONTA log{};
        log.lfHeight = height_;
        log.lfWeight = style_.Contains(TFontStyle::fsBold) ? FW_BOLD : FW_NORMAL;
        log.lfItalic = style_.Contains(TFontStyle::fsItalic) ? 1 : 0;
        log.lfUnderline = style_.Contains(TFontStyle::fsUnderline) ? 1 : 0;
        log.lfStrikeOut = style_.Contains(TFontStyle::fsStrikeOut) ? 1 : 0;
        log.lfCharSet = charset_;
        std::strncpy(log.lfFaceName, name_.c_str(), LF_FACESIZE - 1);
        handle_ = CreateFontIndirectA(&log);
    }
    return handle_;
}

void TFont::ReleaseHandle()
{
    // The canvas has let go of the object before this; a handle is never used again after a
    // change, even if the object could not be deleted.
    if (handle_)
        DeleteObject(handle_);
    handle_ = nullptr;
}

void TFont::Assign(TPersistent *Source)
{
    auto *font = dynamic_cast<TFont *>(Source);
    if (!font) {
        TPersistent::Assign(Source);
        return;
    }
    name_ = font->name_;
    height_ = font->height_;
    color_ = font->color_;
    style_ = font->style_;
    charset_ = font->charset_;
    Changed();
}

// The canvas.

TCanvas::TCanvas()
    : pen_(std::make_unique<TPen>()), brush_(std::make_unique<TBrush>()),
      font_(std::make_unique<TFont>())
{
    // A changed pen, brush or font leaves the DC before its GDI object is dropped, and is
    // selected again at the next drawing call.
    auto deselect = [this](Held held, int stock) {
        // Each handler knows its Held flag and its stock object. When the object is not selected
        // it does nothing; otherwise it swaps in the stock object, so ReleaseHandle can delete the
        // real one immediately afterwards.
        return [this, held, stock](TObject *) {
            if (!state_.Contains(held))
                return;
            SelectObject(handle_, GetStockObject(stock));
            state_.Exclude(held);
        };
    };
    // Stock objects belong to GDI and never need deleting, so they are safe placeholders in the
    // DC.
    pen_->OnChange = deselect(Held::pen, BLACK_PEN);
    brush_->OnChange = deselect(Held::brush, WHITE_BRUSH);
    font_->OnChange = deselect(Held::font, SYSTEM_FONT);
}

// Stock objects go back into the DC before the owned pen, brush and font delete their handles.
// Clearing the handlers stops any later change from calling back into this destroyed canvas.
TCanvas::~TCanvas()
{
    if (handle_)
        DeselectHandles();
    pen_->OnChange = nullptr;
    brush_->OnChange = nullptr;
    font_->OnChange = nullptr;
}

HDC TCanvas::Handle()
{
    // A canvas without a DC asks CreateHandle for one here; RequiredState throws when none can be
    // made.
    RequiredState({Held::handle});
    return handle_;
}

// Objects selected into the old DC are replaced by stock ones first. The new DC starts with only
// Held::handle, so the pen, brush and font are selected lazily at the next drawing call. A null
// value empties the state, so the next Handle call goes through CreateHandle.
void TCanvas::SetHandle(HDC Value)
{
    if (Value == handle_)
        return;
    if (handle_)
        DeselectHandles();
    handle_ = Value;
    state_ = Value ? HeldSet{Held::handle} : HeldSet{};
}

// Only the pen, brush and font flags are cleared; Held::handle stays, because the DC itself is
// kept.
void TCanvas::DeselectHandles()
{
    if (state_.Contains(Held::pen))
        SelectObject(handle_, GetStockObject(BLACK_PEN));
    if (state_.Contains(Held::brush))
        SelectObject(handle_, GetStockObject(WHITE_BRUSH));
    if (state_.Contains(Held::font))
        SelectObject(handle_, GetStockObject(SYSTEM_FONT));
    state_ = state_ - HeldSet{Held::pen, Held::brush, Held::font};
}

// Only the missing flags are acted on, and the handle comes first because every selection needs
// it. After a pen colour change the state is {handle, brush}, so LineTo's {handle, pen} needs just
// the pen: a new one is created and selected and its mix is set. The brush also sets the
// background colour and mode, which is transparent for a clear brush; the font sets the text
// colour.
void TCanvas::RequiredState(HeldSet required)
{
    const HeldSet needed = required - state_;
    if (needed.Empty())
        return;
    if (needed.Contains(Held::handle)) {
        CreateHandle();
        if (!handle_)
            throw EInvalidGraphicOperation("Canvas does not allow drawing");
        state_.Include(Held::handle);
    }
    if (needed.Contains(Held::pen)) {
        SelectObject(handle_, pen_->Handle());
        SetROP2(handle_, mixOf(pen_->Mode()));
        state_.Include(Held::pen);
    }
    if (needed.Contains(Held::brush)) {
        SelectObject(handle_, brush_->Handle());
        SetBkColor(handle_, ColorToRGB(brush_->Color()));
        SetBkMode(handle_, brush_->Style() == TBrushStyle::bsClear ? TRANSPARENT : OPAQUE);
        state_.Include(Held::brush);
    }
    if (needed.Contains(Held::font)) {
        SelectObject(handle_, font_->Handle());
        SetTextColor(handle_, ColorToRGB(font_->Color()));
        state_.Include(Held::font);
    }
}

TPoint TCanvas::PenPos()
{
    // Reading the current position needs only the DC, not any selected object.
    RequiredState({Held::handle});
    POINT p{};
    GetCurrentPositionEx(handle_, &p);
    return p;
}

TRect TCanvas::ClipRect()
{
    RequiredState({Held::handle});
    RECT r{};
    GetClipBox(handle_, &r);
    return r;
}

void TCanvas::MoveTo(int X, int Y)
{
    RequiredState({Held::handle});
    MoveToEx(handle_, X, Y, nullptr);
}

void TCanvas::LineTo(int X, int Y)
{
    // Changing before and Changed after bracket the drawing, so a listener such as a bitmap's
    // canvas handler sees each completed drawing step.
    Changing();
    RequiredState({Held::handle, Held::pen});
    ::LineTo(handle_, X, Y);
    Changed();
}

void TCanvas::FillRect(const TRect &Rect)
{
    Changing();
    RequiredState({Held::handle, Held::brush});
    // An empty or inverted rectangle draws nothing but still notifies. PATCOPY fills with the
    // selected brush, which is why the pen is not needed.
    if (Rect.right > Rect.left && Rect.bottom > Rect.top)
        PatBlt(handle_, Rect.left, Rect.top, Rect.right - Rect.left, Rect.bottom - Rect.top,
               PATCOPY);
    Changed();
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2)
{
    Changing();
    RequiredState({Held::handle, Held::pen, Held::brush});
    ::Rectangle(handle_, X1, Y1, X2, Y2);
    Changed();
}

void TCanvas::TextOut(int X, int Y, const std::string &Text)
{
    Changing();
    // The brush is required for its background colour and mode behind the text. Afterwards the
    // current position moves to the end of the text, so PenPos follows the text and consecutive
    // calls can continue from it.
    RequiredState({Held::handle, Held::font, Held::brush});
    TextOutA(handle_, X, Y, Text.data(), static_cast<int>(Text.size()));
    MoveToEx(handle_, X + TextWidth(Text), Y, nullptr);
    Changed();
}

TSize TCanvas::TextExtent(const std::string &Text)
{
    RequiredState({Held::handle, Held::font});
    // The size starts at zero, so an empty string or a failed call reports 0 by 0.
    SIZE size{0, 0};
    GetTextExtentPoint32A(handle_, Text.data(), static_cast<int>(Text.size()), &size);
    return size;
}

void TCanvas::Draw(int X, int Y, TGraphic *Graphic)
{
    // A null or empty graphic is ignored; otherwise it is drawn at its natural size through
    // StretchDraw with its own width and height.
    if (!Graphic || Graphic->Empty())
        return;
    StretchDraw(Bounds(X, Y, Graphic->Width(), Graphic->Height()), Graphic);
}

void TCanvas::StretchDraw(const TRect &Rect, TGraphic *Graphic)
{
    if (!Graphic || Graphic->Empty())
        return;
    Changing();
    // Only the DC is prepared here, because the graphic draws itself and asks the canvas for
    // whatever else it needs.
    RequiredState({Held::handle});
    Graphic->Draw(this, Rect);
    Changed();
}

void TCanvas::Lock()
{
    // lockCount_ follows the mutex, so each successful Lock or TryLock must be paired with one
    // Unlock.
    lock_.lock();
    ++lockCount_;
}

void TCanvas::Unlock()
{
    --lockCount_;
    lock_.unlock();
}

bool TCanvas::TryLock()
{
    // The count is raised only when the lock was actually taken.
    if (!lock_.try_lock())
        return false;
    ++lockCount_;
    return true;
}

void TCanvas::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TCanvas::Changing()
{
    if (OnChanging)
        OnChanging(this);
}

// Draws Width nested one-pixel bevels, top and left edges in TopColor and bottom and right in
// BottomColor, stepping inward each pass, and returns the inner area in Rect. For (0,0,10,10) with
// Width 2 the edges become inclusive (0,0,9,9), shrink twice to (2,2,7,7), and come back as
// (2,2,8,8). A Width of 0 or less draws nothing and leaves Rect unchanged, apart from the pen
// being set to width 1.
void Frame3D(TCanvas *Canvas, TRect &Rect, TColor TopColor, TColor BottomColor, int Width)
{
    Canvas->Pen()->SetWidth(1);
    --Rect.bottom;
    --Rect.right;
    for (; Width > 0; --Width) {
        Canvas->Pen()->SetColor(TopColor);
        Canvas->MoveTo(Rect.left, Rect.bottom);
        Canvas->LineTo(Rect.left, Rect.top);
        Canvas->LineTo(Rect.right, Rect.top);
        Canvas->Pen()->SetColor(BottomColor);
        Canvas->LineTo(Rect.right, Rect.bottom);
        // LineTo stops short of its end point, so the bottom edge goes to Rect.left - 1 to cover
        // the corner pixel at Rect.left.
        Canvas->LineTo(Rect.left - 1, Rect.bottom);
        ++Rect.left;
        ++Rect.top;
        --Rect.right;
        --Rect.bottom;
    }
    ++Rect.bottom;
    ++Rect.right;
}

// Graphics.

void TGraphic::Changed()
{
    if (OnChange)
        OnChange(this);
}

// The canvas of a bitmap: a memory DC holding the bitmap's DIB section, made on first use.
class TBitmap::TBitmapCanvas : public TCanvas
{
public:
    // Drawing on the canvas fires the bitmap's Changed, so a picture holding the bitmap hears of
    // every drawing call.
    explicit TBitmapCanvas(TBitmap *Bitmap) : bitmap_(Bitmap)
    {
        OnChange = [this](TObject *) { bitmap_->Changed(); };
    }
    ~TBitmapCanvas() override { FreeContext(); }

    // SetHandle(nullptr) comes first so the pen, brush and font are swapped out and the state is
    // cleared before the DC is deleted; the next drawing call then makes a fresh DC through
    // CreateHandle.
    void FreeContext()
    {
        if (!HandleAllocated())
            return;
        HDC dc = Handle();
        SetHandle(nullptr);
        DeleteDC(dc);
    }

protected:
    // Selects the bitmap's current DIB section. A bitmap with no pixels leaves the memory DC with
    // its default one-pixel monochrome bitmap.
    void CreateHandle() override
    {
        HDC dc = CreateCompatibleDC(nullptr);
        if (bitmap_->handle_)
            SelectObject(dc, bitmap_->handle_);
        SetHandle(dc);
    }

private:
    TBitmap *bitmap_;
};

TBitmap::TBitmap() = default;

TBitmap::~TBitmap()
{
    // The canvas goes first so its DC releases the DIB section before that section is deleted.
    canvas_.reset();
    if (handle_)
        DeleteObject(handle_);
    if (palette_)
        DeleteObject(palette_);
}

TClass TGraphic::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TGraphic, TPersistent>("TGraphic").Build();
    return &info;
}

TClass TBitmap::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TBitmap, TGraphic>("TBitmap").Build();
    return &info;
}

const BITMAPINFO *TBitmap::Info() const
{
    // Null while the bitmap is empty, since info_ is filled only when a DIB section exists.
    return info_.empty() ? nullptr : reinterpret_cast<const BITMAPINFO *>(info_.data());
}

void TBitmap::FreeContext()
{
    if (canvas_)
        canvas_->FreeContext();
}

// Every size, format and colour change goes through here. The canvas DC is freed first, because a
// bitmap still selected into a DC cannot be deleted. Any format other than pf8bit is built as 24
// bits. Growing 100x50 to 80x60 copies the 80x50 block from the top-left corner. A zero side
// leaves no handle, empty info and a size of 0 by 0. If CreateDIBSection fails it throws before
// the old pixels or fields are touched.
void TBitmap::Rebuild(int AWidth, int AHeight, TPixelFormat Format,
                      const std::vector<RGBQUAD> &Colors)
{
    FreeContext();
    HBITMAP old = handle_;
    const int oldWidth = width_;
    const int oldHeight = height_;

    HBITMAP created = nullptr;
    void *createdBits = nullptr;
    std::vector<BYTE> info;
    if (AWidth > 0 && AHeight > 0) {
        const int depth = Format == TPixelFormat::pf8bit ? 8 : 24;
        // The header buffer always has room for 256 colours, while biClrUsed records how many
        // Colors supplies, so Colors is expected to hold at most 256 entries.
        info.assign(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
        auto *bmi = reinterpret_cast<BITMAPINFO *>(info.data());
        bmi->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER),
                                          AWidth,
                                          AHeight,
                                          1,
                                          static_cast<WORD>(depth),
                                          BI_RGB,
                                          0,
                                          0,
                                          0,
                                          depth == 8 ? static_cast<DWORD>(Colors.size()) : 0,
                                          0};
        if (depth == 8)
            std::copy(Colors.begin(), Colors.end(), bmi->bmiColors);
        created = CreateDIBSection(nullptr, bmi, DIB_RGB_COLORS, &createdBits, nullptr, 0);
        if (!created)
            throw EOutOfMemory("Out of system resources");
        if (old) {
            MemoryDC from, to;
            SelectObject(from.get(), old);
            SelectObject(to.get(), created);
            BitBlt(to.get(), 0, 0, std::min(oldWidth, AWidth), std::min(oldHeight, AHeight),
                   from.get(), 0, 0, SRCCOPY);
        }
    }
    if (old)
        DeleteObject(old);
    handle_ = created;
    bits_ = createdBits;
    info_ = std::move(info);
    width_ = created ? AWidth : 0;
    height_ = created ? AHeight : 0;
    const bool wasIndexed = pixelFormat_ == TPixelFormat::pf8bit;
    pixelFormat_ = Format;
    colors_ = Colors;
    // An 8-bit bitmap's palette is its colour table; leaving 8 bits leaves that palette too.
    if (Format == TPixelFormat::pf8bit || wasIndexed) {
        if (palette_)
            DeleteObject(palette_);
        palette_ = Format == TPixelFormat::pf8bit ? paletteOf(colors_) : nullptr;
    }
}

// Negative sides are clamped to 0, and an unchanged size is a no-op. With no colour table yet, the
// 256 system palette colours become the table; only an 8-bit bitmap uses it.
void TBitmap::SetSize(int AWidth, int AHeight)
{
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    if (AWidth == width_ && AHeight == height_)
        return;
    Rebuild(AWidth, AHeight, pixelFormat_, colors_.empty() ? systemColors() : colors_);
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat Value)
{
    if (Value == pixelFormat_)
        return;
    Rebuild(width_, height_, Value, colors_.empty() ? systemColors() : colors_);
    Changed();
}

void TBitmap::SetPalette(HPALETTE Value)
{
    // The bitmap takes ownership of Value. For an 8-bit bitmap its colours become the new colour
    // table and Value is deleted at once, with Rebuild making palette_ a fresh palette from them;
    // the pixel indices are copied over unchanged. For any other format Value replaces palette_ as
    // it is.
    if (Value == palette_)
        return;
    if (pixelFormat_ == TPixelFormat::pf8bit && Value) {
        const std::vector<RGBQUAD> colors = colorsOf(Value);
        DeleteObject(Value);
        Rebuild(width_, height_, pixelFormat_, colors);
    } else {
        if (palette_)
            DeleteObject(palette_);
        palette_ = Value;
    }
    Changed();
}

TCanvas *TBitmap::Canvas()
{
    // The canvas is created on first request, and it gets a DC only at its first drawing call.
    if (!canvas_)
        canvas_ = std::make_unique<TBitmapCanvas>(this);
    return canvas_.get();
}

void TBitmap::LoadFromFile(const std::string &FileName)
{
    // The whole file is read into memory and parsed by LoadFromMemory, so both paths accept the
    // same files.
    std::ifstream file(FileName, std::ios::binary);
    if (!file)
        throw EInvalidGraphic("Cannot open file \"" + FileName + "\"");
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
    LoadFromMemory(data.data(), data.size());
}

void TBitmap::LoadFromMemory(const std::uint8_t *Data, std::size_t Size)
{
    // Accepts only uncompressed BMP data: a 14-byte file header and an info header of at least 40
    // bytes, read little-endian through word and dword. The depth must be 8, 24 or 32 bits, the
    // width from 1 to 32768, and the height nonzero and within ±32768, where a negative height
    // means the rows are stored top-down.
    const auto invalid = [] { return EInvalidGraphic("Bitmap image is not valid"); };
    auto word = [&](std::size_t at) -> std::uint32_t {
        return static_cast<std::uint32_t>(Data[at]) | static_cast<std::uint32_t>(Data[at + 1]) << 8;
    };
    auto dword = [&](std::size_t at) -> std::uint32_t { return word(at) | word(at + 2) << 16; };
    constexpr std::size_t fileHeaderSize = 14;
    constexpr std::size_t infoHeaderSize = 40;
    if (!Data || Size < fileHeaderSize + infoHeaderSize || Data[0] != 'B' || Data[1] != 'M')
        throw invalid();
    const std::uint32_t offBits = dword(10);
    const std::uint32_t headerSize = dword(14);
    const auto width = static_cast<std::int32_t>(dword(18));
    const auto signedHeight = static_cast<std::int32_t>(dword(22));
    const std::uint32_t planes = word(26);
    const std::uint32_t bitCount = word(28);
    const std::uint32_t compression = dword(30);
    std::uint32_t colorsUsed = dword(46);
    constexpr std::int32_t largestSide = 32768;
    if (headerSize < infoHeaderSize || planes != 1 || compression != BI_RGB || width <= 0 ||
        width > largestSide || signedHeight == 0 || signedHeight < -largestSide ||
        signedHeight > largestSide || (bitCount != 8 && bitCount != 24 && bitCount != 32))
        throw invalid();
    const bool topDown = signedHeight < 0;
    const int height = topDown ? -signedHeight : signedHeight;
    std::vector<RGBQUAD> colors;
    if (bitCount == 8) {
        // A count of 0 means a full 256-entry table. The table starts right after the info header
        // at its stated size, and each entry is stored blue, green, red and a reserved byte;
        // missing entries are padded with black up to 256.
        if (colorsUsed == 0 || colorsUsed > 256)
            colorsUsed = 256;
        const std::size_t table = fileHeaderSize + headerSize;
        if (table + colorsUsed * 4 > Size)
            throw invalid();
        for (std::uint32_t i = 0; i < colorsUsed; ++i) {
            const std::uint8_t *entry = Data + table + 4 * i;
            colors.push_back(RGBQUAD{entry[0], entry[1], entry[2], 0});
        }
        colors.resize(256, RGBQUAD{0, 0, 0, 0});
    }
    // Rows are padded to whole 4-byte words: 10 pixels at 24 bits take (240 + 31) / 32 * 4 = 32
    // bytes.
    const std::size_t stride = (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4;
    // offBits is checked against Size first, so Size - offBits cannot wrap around.
    if (offBits > Size || stride * static_cast<std::size_t>(height) > Size - offBits)
        throw invalid();

    // Loads into a temporary and assigns it only at the end, so any throw leaves this bitmap as it
    // was. The transparency settings are copied in so that Assign, which copies them back, keeps
    // this bitmap's own.
    TBitmap loaded;
    loaded.transparent_ = transparent_;
    loaded.transparentColor_ = transparentColor_;
    const TPixelFormat format = bitCount == 8 ? TPixelFormat::pf8bit : TPixelFormat::pf24bit;
    loaded.Rebuild(width, height, format, bitCount == 8 ? colors : std::vector<RGBQUAD>{});
    auto *bits = static_cast<std::uint8_t *>(loaded.bits_);
    const std::size_t ownStride =
        (static_cast<std::size_t>(width) * loaded.BitsPerPixel() + 31) / 32 * 4;
    for (int row = 0; row < height; ++row) {
        // Our rows lie bottom-up, as the file's do unless its height is negative.
        const int fileRow = topDown ? height - 1 - row : row;
        const std::uint8_t *from = Data + offBits + stride * static_cast<std::size_t>(fileRow);
        std::uint8_t *to = bits + ownStride * static_cast<std::size_t>(row);
        // A 32-bit file's fourth byte per pixel is dropped and the pixels are packed into the
        // 24-bit rows.
        if (bitCount == 32) {
            for (int x = 0; x < width; ++x)
                std::memcpy(to + 3 * x, from + 4 * x, 3);
        } else {
            // At 8 and 24 bits the file's padded row layout equals the bitmap's, so each whole row
            // is copied.
            std::memcpy(to, from, ownStride);
        }
    }
    Assign(&loaded);
}

void TBitmap::SetTransparent(bool Value)
{
    if (Value == transparent_)
        return;
    transparent_ = Value;
    Changed();
}

TColor TBitmap::TransparentColor() const
{
    // An explicit colour wins. clDefault on an empty bitmap gives clBlack; otherwise the picture's
    // first stored pixel decides.
    if (transparentColor_ != clDefault || Empty())
        return transparentColor_ == clDefault ? clBlack : transparentColor_;
    // The rows lie bottom-up, so the bottom-left pixel comes first.
    const auto *corner = static_cast<const std::uint8_t *>(bits_);
    if (pixelFormat_ == TPixelFormat::pf8bit) {
        // An 8-bit pixel is an index into the colour table, while a 24-bit pixel is stored blue,
        // green, red.
        const RGBQUAD &c = colors_[corner[0]];
        return static_cast<TColor>(RGB(c.rgbRed, c.rgbGreen, c.rgbBlue));
    }
    return static_cast<TColor>(RGB(corner[2], corner[1], corner[0]));
}

void TBitmap::SetTransparentColor(TColor Value)
{
    if (Value == transparentColor_)
        return;
    transparentColor_ = Value;
    Changed();
}

void TBitmap::SetTransparentTolerance(int Value)
{
    // The tolerance applies to each channel separately, so it is clamped to the range of one byte.
    Value = std::clamp(Value, 0, 255);
    if (Value == transparentTolerance_)
        return;
    transparentTolerance_ = Value;
    Changed();
}

std::unique_ptr<TGraphic> TBitmap::Clone() const
{
    auto copy = std::make_unique<TBitmap>();
    // Assign takes a non-const pointer, though it only reads its source here.
    copy->Assign(const_cast<TBitmap *>(this));
    return copy;
}

void TBitmap::Assign(TPersistent *Source)
{
    // Assigning the bitmap to itself is a no-op. A null source empties it, keeping its format and
    // colour table but dropping its palette.
    if (Source == this)
        return;
    if (!Source) {
        Rebuild(0, 0, pixelFormat_, colors_);
        if (palette_)
            DeleteObject(palette_);
        palette_ = nullptr;
        Changed();
        return;
    }
    auto *bitmap = dynamic_cast<TBitmap *>(Source);
    if (!bitmap) {
        TPersistent::Assign(Source);
        return;
    }
    // The old palette is dropped before Rebuild; for 8 bits Rebuild makes a new one from the
    // copied colours, and every other format gets its own copy of the source's palette. The pixel
    // copy covers the padded stride times the height.
    if (palette_)
        DeleteObject(palette_);
    palette_ = nullptr;
    Rebuild(bitmap->width_, bitmap->height_, bitmap->pixelFormat_, bitmap->colors_);
    if (bits_ && bitmap->bits_)
        std::memcpy(bits_, bitmap->bits_,
                    static_cast<std::size_t>((width_ * BitsPerPixel() + 31) / 32 * 4) *
                        static_cast<std::size_t>(height_));
    if (pixelFormat_ != TPixelFormat::pf8bit)
        palette_ = copyPalette(bitmap->palette_);
    transparent_ = bitmap->transparent_;
    transparentColor_ = bitmap->transparentColor_;
    transparentTolerance_ = bitmap->transparentTolerance_;
    Changed();
}

void TBitmap::Draw(TCanvas *ACanvas, const TRect &Rect)
{
    // There are three paths: a direct block copy, a scaled copy through StretchDIBits, and a
    // transparent copy made run by run.
    if (Empty())
        return;
    const int width = Rect.right - Rect.left;
    const int height = Rect.bottom - Rect.top;
    if (!transparent_) {
        // At its own size a 24-bit picture is copied row by row from its DIB section, which
        // gives the same pixels as the general path below at a fraction of its cost.
        if (width == width_ && height == height_ && BitsPerPixel() == 24 &&
            ACanvas->CopyMode() == SRCCOPY) {
            HDC dc = ACanvas->Handle();
            // A bitmap can be selected into only one DC at a time, so the bitmap's own canvas DC
            // is used when it exists, and a temporary DC otherwise.
            if (canvas_ && canvas_->HandleAllocated()) {
                BitBlt(dc, Rect.left, Rect.top, width, height, canvas_->Handle(), 0, 0, SRCCOPY);
            } else {
                MemoryDC source;
                SelectObject(source.get(), handle_);
                BitBlt(dc, Rect.left, Rect.top, width, height, source.get(), 0, 0, SRCCOPY);
            }
            return;
        }
        // Scales the whole picture to Rect, using the canvas's CopyMode as the raster operation.
        StretchDIBits(ACanvas->Handle(), Rect.left, Rect.top, width, height, 0, 0, width_, height_,
                      bits_, Info(), DIB_RGB_COLORS, ACanvas->CopyMode());
        return;
    }
    // From here on the transparent path needs a target with positive width and height.
    if (width <= 0 || height <= 0)
        return;
    // Every run of pixels other than the key colour is copied on its own, of the part of the
    // picture the canvas may draw in only: a repaint of a few rows looks at those rows.
    const TRect clip = ACanvas->ClipRect();
    // Only the intersection of the target with the canvas's clip box is examined; if they do not
    // overlap, nothing is drawn.
    const TRect seen{std::max(Rect.left, clip.left), std::max(Rect.top, clip.top),
                     std::min(Rect.right, clip.right), std::min(Rect.bottom, clip.bottom)};
    if (seen.right <= seen.left || seen.bottom <= seen.top)
        return;
    const COLORREF key = ColorToRGB(TransparentColor());
    // The runs come from the picture itself at its own size in 24 bits, else from the seen part
    // of the picture at its drawn size in 24 bits (the same pixels as the whole picture scaled).
    TBitmap scaled;
    const TBitmap *source = this;
    TRect from = Rect; // where the source's (0, 0) lies on the canvas
    // The whole picture is drawn offset by Rect.left - seen.left and Rect.top - seen.top into a
    // bitmap the size of the seen area, so only the seen pixels are kept. For Rect (0,0,200,100)
    // and clip (50,20,120,40), scaled is 70 by 20 with the picture placed at (-50,-20), and from =
    // seen makes canvas x = 50 read source column 0.
    if (width != width_ || height != height_ || BitsPerPixel() != 24) {
        scaled.SetPixelFormat(TPixelFormat::pf24bit);
        scaled.SetSize(seen.right - seen.left, seen.bottom - seen.top);
        StretchDIBits(scaled.Canvas()->Handle(), Rect.left - seen.left, Rect.top - seen.top, width,
                      height, 0, 0, width_, height_, bits_, Info(), DIB_RGB_COLORS, SRCCOPY);
        scaled.FreeContext();
        source = &scaled;
        from = seen;
    }
    const auto *bits = static_cast<const std::uint8_t *>(source->bits_);
    const int sourceHeight = source->height_;
    // A row of 24-bit pixels, padded to whole 4-byte words.
    const std::size_t stride = (static_cast<std::size_t>(source->width_) * 3 + 3) / 4 * 4;
    HDC dc = ACanvas->Handle();
    for (int y = seen.top; y < seen.bottom; ++y) {
        // DIB rows lie bottom-up.
        const int sourceRow = sourceHeight - 1 - (y - from.top);
        const std::uint8_t *row = bits + stride * static_cast<std::size_t>(sourceRow);
        // A pixel counts as the key when every channel lies within the tolerance; a tolerance of 0
        // requires an exact match.
        auto isKey = [&](int x) {
            const std::uint8_t *p = row + 3 * (x - from.left);
            return std::abs(p[2] - GetRValue(key)) <= transparentTolerance_ &&
                   std::abs(p[1] - GetGValue(key)) <= transparentTolerance_ &&
                   std::abs(p[0] - GetBValue(key)) <= transparentTolerance_;
        };
        int x = seen.left;
        // Each pass skips a stretch of key pixels and then measures the run that follows; each run
        // is copied at its own size as a one-row StretchDIBits.
        while (x < seen.right) {
            while (x < seen.right && isKey(x))
                ++x;
            const int start = x;
            while (x < seen.right && !isKey(x))
                ++x;
            if (x > start)
                StretchDIBits(dc, start, y, x - start, 1, start - from.left, sourceRow, x - start,
                              1, source->bits_, source->Info(), DIB_RGB_COLORS, SRCCOPY);
        }
    }
}

// Any depth other than 8 is counted as 24 bits. The header size includes a 256-entry colour table
// at 8 bits, and the image size is the padded stride times the height, so 10x5 at 24 bits gives 32
// * 5 = 160.
void GetDIBSizes(HBITMAP Bitmap, std::int32_t &InfoHeaderSize, std::int32_t &ImageSize)
{
    BITMAP bm{};
    GetObjectA(Bitmap, sizeof(bm), &bm);
    const int depth = bm.bmBitsPixel == 8 ? 8 : 24;
    InfoHeaderSize = static_cast<std::int32_t>(sizeof(BITMAPINFOHEADER)) +
                     (depth == 8 ? 256 * static_cast<std::int32_t>(sizeof(RGBQUAD)) : 0);
    ImageSize = (bm.bmWidth * depth + 31) / 32 * 4 * bm.bmHeight;
}

// The caller supplies buffers sized by GetDIBSizes. Only the header's size, height and depth are
// filled in before GetDIBits. The given palette is selected while reading and the previous one
// restored afterwards. It reports success only when every scan line was copied.
bool GetDIB(HBITMAP Bitmap, HPALETTE Palette, void *BitmapInfo, void *Bits)
{
    BITMAP bm{};
    if (!GetObjectA(Bitmap, sizeof(bm), &bm) || !BitmapInfo || !Bits)
        return false;
    auto *info = static_cast<BITMAPINFO *>(BitmapInfo);
    info->bmiHeader = BITMAPINFOHEADER{};
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biHeight = bm.bmHeight;
    info->bmiHeader.biBitCount = bm.bmBitsPixel == 8 ? 8 : 24;
    MemoryDC dc;
    HPALETTE previous = Palette ? SelectPalette(dc.get(), Palette, FALSE) : nullptr;
    const int lines =
        GetDIBits(dc.get(), Bitmap, 0, static_cast<UINT>(bm.bmHeight), Bits, info, DIB_RGB_COLORS);
    if (previous)
        SelectPalette(dc.get(), previous, FALSE);
    return lines == bm.bmHeight;
}

// Pictures.

TPicture::TPicture() = default;

TPicture::~TPicture()
{
    // The handler is cleared so that the graphic, destroyed with this picture, cannot call back
    // into it.
    if (graphic_)
        graphic_->OnChange = nullptr;
}

TClass TPicture::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TPicture, TPersistent>("TPicture").Build();
    return &info;
}

// The old graphic's handler is detached before that graphic is destroyed, and the new graphic's
// changes are forwarded to this picture. Adopt does not notify by itself; its callers call
// Changed.
void TPicture::Adopt(std::unique_ptr<TGraphic> Graphic)
{
    if (graphic_)
        graphic_->OnChange = nullptr;
    graphic_ = std::move(Graphic);
    if (graphic_)
        graphic_->OnChange = [this](TObject *) { Changed(); };
}

void TPicture::Changed()
{
    if (OnChange)
        OnChange(this);
}

// Stores Value->Clone(), so the caller keeps ownership of Value; null empties the picture.
void TPicture::SetGraphic(TGraphic *Value)
{
    if (Value == graphic_.get())
        return;
    Adopt(Value ? Value->Clone() : nullptr);
    Changed();
}

TBitmap *TPicture::Bitmap()
{
    // Any graphic that is not a bitmap, or no graphic at all, is replaced by an empty bitmap and a
    // change is notified; the previous graphic is destroyed.
    if (!dynamic_cast<TBitmap *>(graphic_.get())) {
        Adopt(std::make_unique<TBitmap>());
        Changed();
    }
    return static_cast<TBitmap *>(graphic_.get());
}

namespace {

enum class PictureKind
{
    jpeg,
    bitmap
};

// Takes the text after the last dot, without regard to case, so "photo.JPEG" is a jpeg. A name
// with no dot has an empty extension and throws, as does any extension other than jpg, jpeg or
// bmp.
PictureKind pictureKindOf(const std::string &FileName)
{
    const auto dot = FileName.find_last_of('.');
    const std::string extension = dot == std::string::npos ? "" : FileName.substr(dot + 1);
    if (sameText(extension, "jpg") || sameText(extension, "jpeg"))
        return PictureKind::jpeg;
    if (sameText(extension, "bmp"))
        return PictureKind::bitmap;
    throw EInvalidGraphic("Unknown picture file extension (." + extension + ")");
}

} // namespace

void TPicture::LoadFromFile(const std::string &FileName)
{
    // The graphic loads before it is adopted, so a failed load throws and leaves the current
    // graphic in place.
    std::unique_ptr<TGraphic> graphic;
    if (pictureKindOf(FileName) == PictureKind::jpeg)
        graphic = std::make_unique<TJPEGImage>();
    else
        graphic = std::make_unique<TBitmap>();
    graphic->LoadFromFile(FileName);
    Adopt(std::move(graphic));
    Changed();
}

void TPicture::LoadFromData(const std::string &FileName, std::string_view Data)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(Data.data());
    // FileName only chooses the decoder through its extension; the bytes come from Data.
    if (pictureKindOf(FileName) == PictureKind::jpeg) {
        auto jpeg = std::make_unique<TJPEGImage>();
        jpeg->LoadFromMemory(bytes, Data.size());
        Adopt(std::move(jpeg));
    } else {
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->LoadFromMemory(bytes, Data.size());
        Adopt(std::move(bitmap));
    }
    Changed();
}

void TPicture::Assign(TPersistent *Source)
{
    // A picture source has its graphic cloned, a graphic source is cloned itself, and null clears
    // the picture; any other source goes to the base class.
    if (!Source) {
        SetGraphic(nullptr);
    } else if (auto *picture = dynamic_cast<TPicture *>(Source)) {
        SetGraphic(picture->Graphic());
    } else if (auto *graphic = dynamic_cast<TGraphic *>(Source)) {
        SetGraphic(graphic);
    } else {
        TPersistent::Assign(Source);
    }
}
