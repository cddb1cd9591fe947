/*
 * Provides a drawing surface made of a DIB section selected into a memory DC, together with a
 * graphic control that owns one. The canvas builds its DIB only when asked. A size change marks it
 * for a rebuild, while changes of depth, palette realisation or background picture rebuild it at
 * once. BuildDIB makes the palette from the static colours plus the picture's palette, then
 * renders the picture into a background section and creates the drawing section. BeginDraw takes
 * the shared DrawLock, builds the DIB if needed and publishes the surface geometry in DrawGlobals.
 * EndDraw clears that geometry and releases the lock, so the two calls must be paired. CopyToDC
 * blits the finished surface to a window DC, and the control forwards its bounds, depth, palette
 * and background settings to its canvas.
 */
#include "controls/MMDIBCv.h"

#include "controls/MMDIB.h"
#include "engine/MMUtils.h"
#include "platform/win/gdi32/bitblt.h"
#include "platform/win/gdi32/clip.h"
#include "platform/win/gdi32/dc.h"
#include "platform/win/gdi32/dib.h"
#include "platform/win/gdi32/palette.h"
#include "platform/win/user32/windowdc.h"

#include <algorithm>
#include <cstdlib>

// One lock for all canvases, because they share DrawGlobals; it is held from BeginDraw to the
// matching EndDraw.
CRITICAL_SECTION DrawLock;

namespace {

// The lock lives as long as the program, like the unit that owns it.
struct DrawLockLifetime
{
    DrawLockLifetime() { InitializeCriticalSection(&DrawLock); }
    ~DrawLockLifetime() { DeleteCriticalSection(&DrawLock); }
} drawLockLifetime;

constexpr int firstPictureEntry = 10;
// The picture's palette entries sit between the two static blocks, so they never overwrite a
// static colour.
constexpr int pictureEntries = 235; // 10..244; 245 stays black

// A temporary global-memory block of the build, freed on every way out.
template <typename T> class GlobalBlock
{
public:
    explicit GlobalBlock(T *p = nullptr) : p_(p) {}
    ~GlobalBlock() { GlobalFreeMem(p_); }
    GlobalBlock(const GlobalBlock &) = delete;
    GlobalBlock &operator=(const GlobalBlock &) = delete;
    // The block held before is freed before the new one is taken.
    void reset(T *p)
    {
        GlobalFreeMem(p_);
        p_ = p;
    }
    T *get() const { return p_; }
    T *operator->() const { return p_; }

private:
    T *p_;
};

} // namespace

TMMDIBCanvas::TMMDIBCanvas(TObject *Owner)
    : owner_(Owner), backGroundBitmap_(std::make_unique<TBitmap>())
{
    // Any change to the owned background bitmap rebuilds the DIB at once.
    backGroundBitmap_->OnChange = [this](TObject *) { BackGroundChanged(); };
    try {
        // A throwing constructor runs no destructor, so the catch releases the sections, the
        // handle and the DC itself.
        CreateHandle();
    } catch (...) {
        FreeDIB();
        SetHandle(nullptr);
        if (memoryDC_)
            DeleteDC(memoryDC_);
        throw;
    }
}

TMMDIBCanvas::~TMMDIBCanvas()
{
    FreeDIB();
    // The hook is cleared first, so the bitmap cannot call back into this canvas while it is torn
    // down.
    backGroundBitmap_->OnChange = nullptr;
    backGroundBitmap_.reset();
    // The handle is dropped before the DC is deleted, so the canvas never refers to a deleted DC.
    SetHandle(nullptr);
    if (memoryDC_)
        DeleteDC(memoryDC_);
}

std::string TMMDIBCanvas::OwnerClassName() const
{
    return owner_ ? owner_->ClassName() : std::string("TMMDIBCanvas");
}

void TMMDIBCanvas::CreateHandle()
{
    // The DC is made once and is compatible with the screen; a new DC has no DIB yet, hence the
    // rebuild.
    if (!memoryDC_) {
        memoryDC_ = CreateCompatibleDC(nullptr);
        if (!memoryDC_)
            throw EMMDIBError("Unable to access DIB device context");
        needsRebuild_ = true;
    }
    UpdateDIB();
}

void TMMDIBCanvas::SetBounds(int, int, int Width, int Height)
{
    // The position is ignored, because only the size shapes the DIB. The handle is dropped and the
    // rebuild waits for the next UpdateDIB, so CopyToDC draws nothing until then.
    if (Width == width_ && Height == height_)
        return;
    width_ = Width;
    height_ = Height;
    clipRect_ = Rect(0, 0, Width, Height);
    SetHandle(nullptr);
    needsRebuild_ = true;
}

void TMMDIBCanvas::SetBitsPerPixel(int Value)
{
    if (Value == bitsPerPixel_)
        return;
    // Only 8- and 24-bit surfaces are drawn.
    if (Value != 8 && Value != 24)
        throw EMMDIBError("Bitlength not supported yet");
    // A refused or failed rebuild leaves the DIB at its old depth, and so the surface.
    const int previous = bitsPerPixel_;
    bitsPerPixel_ = Value;
    try {
        RebuildDIB();
    } catch (...) {
        bitsPerPixel_ = previous;
        throw;
    }
}

void TMMDIBCanvas::SetPaletteRealize(bool Value)
{
    if (Value == paletteRealize_)
        return;
    paletteRealize_ = Value;
    try {
        RebuildDIB();
    } catch (...) {
        // The early return ensures that !Value is the old setting.
        paletteRealize_ = !Value;
        throw;
    }
}

void TMMDIBCanvas::SetBackGroundBitmap(TBitmap *Value)
{
    // Assign copies the picture into the owned bitmap, whose change hook then rebuilds; passing
    // the owned bitmap itself copies nothing.
    if (Value != backGroundBitmap_.get())
        backGroundBitmap_->Assign(Value);
}

void TMMDIBCanvas::SetStretchBackGround(bool Value)
{
    if (Value == stretchBackGround_)
        return;
    stretchBackGround_ = Value;
    // Stretching changes only how the picture is laid out, so without a picture there is nothing
    // to rebuild.
    if (!backGroundBitmap_->Empty())
        RebuildDIB();
}

void TMMDIBCanvas::BackGroundChanged()
{
    RebuildDIB();
}

void TMMDIBCanvas::UpdateDIB()
{
    if (needsRebuild_)
        RebuildDIB();
}

void TMMDIBCanvas::RebuildDIB()
{
    // DrawGlobals.Bits points into the current section while drawing, so replacing it then is
    // refused.
    if (drawing_)
        throw EMMDIBError(OwnerClassName() +
                          ": Attempt to create new DIB while initialized for drawing");
    FreeDIB();
    try {
        BuildDIB();
    } catch (...) {
        // No DIB is left: the canvas lets go of the DC and the next use tries again.
        FreeDIB();
        SetHandle(nullptr);
        needsRebuild_ = true;
        throw;
    }
}

void TMMDIBCanvas::FreeDIB()
{
    if (backGroundSection_) {
        DeleteObject(backGroundSection_);
        backGroundSection_ = nullptr;
        backGroundBits_ = nullptr;
    }
    if (drawingSection_) {
        // A bitmap still selected into a DC cannot be deleted, so the DC's earlier bitmap is
        // selected back first.
        SelectObject(memoryDC_, previousBitmap_);
        DeleteObject(drawingSection_);
        drawingSection_ = nullptr;
        bits_ = nullptr;
    }
    if (palette_) {
        DeleteObject(palette_);
        palette_ = nullptr;
    }
    GlobalFreeMem(bitmapInfo_);
}

void TMMDIBCanvas::BuildDIB()
{
    // Without a DC no DIB is built and needsRebuild_ keeps its value.
    if (!memoryDC_)
        return;
    // No pixel room is needed here: CreateDIBSection allocates the pixels, and this block only
    // supplies the header and colour table.
    bitmapInfo_ = CreateDIBInfo(bitsPerPixel_, DIBOrientation, width_, height_, false);
    GlobalBlock<LOGPALETTE> logPalette(CreateStaticLogPalette());
    GlobalBlock<BITMAPINFO> pictureInfo;
    GlobalBlock<void> pictureBits;
    TBitmap *picture = backGroundBitmap_.get();
    const bool withPicture = !picture->Empty();
    if (withPicture) {
        std::int32_t infoSize = 0;
        std::int32_t imageSize = 0;
        GetDIBSizes(picture->Handle(), infoSize, imageSize);
        pictureInfo.reset(static_cast<BITMAPINFO *>(GlobalAllocMem(infoSize)));
        pictureBits.reset(GlobalAllocMem(imageSize));
        GetDIB(picture->Handle(), picture->Palette(), pictureInfo.get(), pictureBits.get());
        // Entries 10..244 of the picture's own palette replace the middle of the static palette,
        // so an 8-bit surface can show the picture's colours next to the static ones.
        if (picture->Palette())
            GetPaletteEntries(picture->Palette(), firstPictureEntry, pictureEntries,
                              logPalette->palPalEntry + firstPictureEntry);
    }

    // PALETTEENTRY is red, green, blue while RGBQUAD is blue, green, red, so the bytes are
    // swapped; pixel index i then shows palette entry i.
    for (int i = 0; i < 256; ++i) {
        const PALETTEENTRY &e = logPalette->palPalEntry[i];
        bitmapInfo_->bmiColors[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
    }
    palette_ = CreatePalette(logPalette.get());
    if (!palette_)
        throw EMMDIBError("Unable to create DIB palette");

    if (withPicture) {
        void *sectionBits = nullptr;
        // The background section has the same header as the drawing one, so DrawBackground can
        // copy its bits row for row.
        backGroundSection_ =
            CreateDIBSection(memoryDC_, bitmapInfo_, DIB_RGB_COLORS, &sectionBits, nullptr, 0);
        if (!backGroundSection_)
            throw EMMDIBError("Unable to create DIB");
        backGroundBits_ = static_cast<std::uint8_t *>(sectionBits);
        HGDIOBJ previous = SelectObject(memoryDC_, backGroundSection_);
        SetStretchBltMode(memoryDC_, COLORONCOLOR);
        const int pictureWidth = pictureInfo->bmiHeader.biWidth;
        const int pictureHeight = std::abs(pictureInfo->bmiHeader.biHeight);
        if (stretchBackGround_) {
            StretchDIBits(memoryDC_, 0, 0, width_, height_, 0, 0, pictureWidth, pictureHeight,
                          pictureBits.get(), pictureInfo.get(), DIB_RGB_COLORS, SRCCOPY);
        } else {
            // Tiles the picture from the top left until the surface is covered; e.g. width_ 100
            // and a 40-pixel picture gives columns at 0, 40 and 80, the last one clipped.
            for (int row = 0; height_ - row * pictureHeight > 0; ++row)
                for (int column = 0; width_ - column * pictureWidth > 0; ++column)
                    StretchDIBits(memoryDC_, column * pictureWidth, row * pictureHeight,
                                  pictureWidth, pictureHeight, 0, 0, pictureWidth, pictureHeight,
                                  pictureBits.get(), pictureInfo.get(), DIB_RGB_COLORS, SRCCOPY);
        }
        // Only the drawing section is to stay selected; the background section is selected only
        // while it is rendered.
        SelectObject(memoryDC_, previous);
    }

    void *sectionBits = nullptr;
    drawingSection_ =
        CreateDIBSection(memoryDC_, bitmapInfo_, DIB_RGB_COLORS, &sectionBits, nullptr, 0);
    if (!drawingSection_)
        throw EMMDIBError("Unable to create DIB");
    bits_ = static_cast<std::uint8_t *>(sectionBits);
    // The bitmap that was in the DC is kept so FreeDIB can select it back.
    previousBitmap_ = static_cast<HBITMAP>(SelectObject(memoryDC_, drawingSection_));
    PatBlt(memoryDC_, 0, 0, width_, height_, BLACKNESS);
    // The DC is exposed as the canvas handle only once every object has been built.
    SetHandle(memoryDC_);
    needsRebuild_ = false;
}

void TMMDIBCanvas::BeginDraw()
{
    // The lock is taken before the DIB is checked, and if the build throws it is given back with
    // the error.
    EnterCriticalSection(&DrawLock);
    try {
        Changing();
        UpdateDIB();
    } catch (...) {
        // A surface that cannot be built is not drawn on; the lock goes with the error.
        LeaveCriticalSection(&DrawLock);
        throw;
    }
    TDrawGlobals &g = DrawGlobals;
    g.PenPos = Point(0, 0);
    g.BitsPerPixel = bitsPerPixel_;
    g.BytesPerPixel = bitsPerPixel_ / 8;
    // A surface shrunk below nothing by its owner's layout is drawn as an empty one.
    g.Height = std::max(height_, 0);
    g.Width = std::max(width_, 0);
    // Rounds rows to four bytes as DIB rows are; e.g. width 101 at 24 bits gives 303 + 3 = 306,
    // masked to 304.
    g.Pitch = (g.Width * g.BytesPerPixel + 3) & ~3;
    g.RowStep = -DIBOrientation * g.Pitch;
    g.Bits = bits_;
    g.ClipRect = clipRect_;
    drawing_ = true;
    // GDI may still be writing to the section, so pending GDI work is flushed before its bits are
    // used directly.
    GdiFlush();
}

void TMMDIBCanvas::EndDraw()
{
    // Only a surface that is drawing holds the lock to give back.
    if (!drawing_)
        return;
    TDrawGlobals &g = DrawGlobals;
    g.PenPos = Point(0, 0);
    g.Height = 0;
    g.Width = 0;
    g.Pitch = 0;
    g.Bits = nullptr;
    drawing_ = false;
    // Changed is raised while the lock is still held, then the lock is released.
    Changed();
    LeaveCriticalSection(&DrawLock);
}

std::uint32_t TMMDIBCanvas::ColorToPixel(TColor Color) const
{
    const COLORREF rgb = ColorToRGB(Color);
    // Above 8 bits a pixel is the RGB value itself; at 8 bits it is the nearest index in the
    // canvas palette.
    if (bitsPerPixel_ > 8)
        return rgb;
    return GetNearestPaletteIndex(palette_, rgb);
}

void TMMDIBCanvas::SetDrawColor(TColor Color) const
{
    if (bitsPerPixel_ == 24)
        DrawGlobals.PixelValue = ColorToRGB(Color);
    else
        DrawGlobals.PixelValue = (ColorToPixel(Color) & 0xFF) * 0x01010101u;
}

void TMMDIBCanvas::SetDrawPixel(std::uint32_t Pixel) const
{
    if (bitsPerPixel_ == 24)
        DrawGlobals.PixelValue = Pixel;
    else
        DrawGlobals.PixelValue = (Pixel & 0xFF) * 0x01010101u;
}

void TMMDIBCanvas::CopyToDC(HDC DC, const TRect &Dest, int SrcX, int SrcY)
{
    if (!DC)
        return;
    HDC source = Handle();
    if (!source)
        return;
    if (paletteRealize_) {
        // When the palette is not mapped it is realised as a background palette; afterwards the
        // DC's earlier palette is selected and realised again.
        const BOOL forceBackground = paletteMapped_ ? FALSE : TRUE;
        HPALETTE previous = SelectPalette(DC, palette_, forceBackground);
        RealizePalette(DC);
        // Dest's right and bottom are passed as BitBlt's width and height.
        BitBlt(DC, Dest.left, Dest.top, Dest.right, Dest.bottom, source, SrcX, SrcY, SRCCOPY);
        SelectPalette(DC, previous, forceBackground);
        RealizePalette(DC);
    } else {
        BitBlt(DC, Dest.left, Dest.top, Dest.right, Dest.bottom, source, SrcX, SrcY, SRCCOPY);
    }
    GdiFlush();
}

// TMMDIBGraphicControl

TMMDIBGraphicControl::TMMDIBGraphicControl(TComponent *AOwner)
    : TMMGraphicControl(AOwner), dibCanvas_(std::make_unique<TMMDIBCanvas>(this)),
      backGroundDIB_(std::make_unique<TBitmap>())
{
    // A new control neither realises nor maps a palette until a background picture is used.
    SetPaletteRealize(false);
    SetPaletteMapped(false);
    backGroundDIB_->OnChange = [this](TObject *) { BackGroundDIBChanged(); };
}

TMMDIBGraphicControl::~TMMDIBGraphicControl()
{
    // The hook is cleared first, so destroying the bitmap cannot call back into this control.
    backGroundDIB_->OnChange = nullptr;
    backGroundDIB_.reset();
    dibCanvas_.reset();
}

TClass TMMDIBGraphicControl::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TMMDIBGraphicControl, TMMGraphicControl>("TMMDIBGraphicControl")
            .Property("Tag2", &TMMDIBGraphicControl::Tag2, &TMMDIBGraphicControl::SetTag2)
            .Build();
    return &info;
}

void TMMDIBGraphicControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TMMGraphicControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    dibCanvas_->SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TMMDIBGraphicControl::Loaded()
{
    TMMGraphicControl::Loaded();
    // Applies the UseBackGroundDIB value that was stored while the control was loading.
    SetUseBackGroundDIB(loadedUseBackGroundDIB_);
}

void TMMDIBGraphicControl::SetBitsPerPixel(int Value)
{
    dibCanvas_->SetBitsPerPixel(Value);
    Invalidate();
}

HPALETTE TMMDIBGraphicControl::GetPalette()
{
    // The canvas palette is reported only while it is being realised.
    return PaletteRealize() ? dibCanvas_->Palette() : TMMGraphicControl::GetPalette();
}

void TMMDIBGraphicControl::SetPaletteRealize(bool Value)
{
    if (Value == dibCanvas_->PaletteRealize())
        return;
    dibCanvas_->SetPaletteRealize(Value);
    Invalidate();
}

void TMMDIBGraphicControl::SetPaletteMapped(bool Value)
{
    if (Value == dibCanvas_->PaletteMapped())
        return;
    dibCanvas_->SetPaletteMapped(Value);
    Invalidate();
}

void TMMDIBGraphicControl::SetBackGroundDIB(TBitmap *Value)
{
    backGroundDIB_->Assign(Value);
}

void TMMDIBGraphicControl::BackGroundDIBChanged()
{
    // A change during loading is ignored here.
    if (Loading())
        return;
    // At design time, assigning a picture turns background use and palette realisation on, and
    // clearing it turns both off along with mapping.
    if (ComponentState().Contains(TComponentStateItem::csDesigning)) {
        const bool picture = !backGroundDIB_->Empty();
        SetPaletteRealize(picture);
        if (!picture)
            SetPaletteMapped(false);
        useBackGroundDIB_ = picture;
    }
    dibCanvas_->SetBackGroundBitmap(useBackGroundDIB_ ? backGroundDIB_.get() : nullptr);
    Invalidate();
}

void TMMDIBGraphicControl::SetUseBackGroundDIB(bool Value)
{
    if (Loading()) {
        loadedUseBackGroundDIB_ = Value;
        return;
    }
    if (Value == useBackGroundDIB_)
        return;
    // Only a picture can be a background.
    useBackGroundDIB_ = Value && !backGroundDIB_->Empty();
    SetPaletteRealize(useBackGroundDIB_);
    dibCanvas_->SetBackGroundBitmap(useBackGroundDIB_ ? backGroundDIB_.get() : nullptr);
    Invalidate();
}

void TMMDIBGraphicControl::DrawBackground()
{
    // When a background section exists its prepared pixels are copied; otherwise the surface is
    // filled with the control's colour.
    if (dibCanvas_->Bits() && dibCanvas_->BackGroundBits()) {
        dibCanvas_->CopyBits(dibCanvas_->BackGroundBits(), 0, 0, dibCanvas_->Width(),
                             dibCanvas_->Height(), 0, 0);
        return;
    }
    dibCanvas_->SetDrawColor(Color());
    dibCanvas_->FillAll();
}

// Paints outside a paint message on the parent window's DC, moving the origin to the control's
// corner and clipping to its size; PaintProc runs only if the control's rectangle is visible in
// that DC.
void TMMDIBGraphicControl::PaintViaParentDC(bool Argument,
                                            const std::function<void(bool)> &PaintProc)
{
    TWinControl *parent = Parent();
    if (!Visible() || !parent || !parent->HandleAllocated())
        return;
    const HWND window = parent->Handle();
    // A window not shown gives a DC that sees nothing: there is nothing to paint. The level
    // bars of a hidden window are asked to paint at every block.
    if (!IsWindowVisible(window))
        return;
    HDC dc = GetDC(window);
    if (!dc)
        return;
    TCanvas *canvas = Canvas();
    // The canvas stays locked while it borrows the DC, and release hands back the handle, the DC
    // and the lock in that order.
    canvas->Lock();
    // The canvas, the DC and the lock are given back also when the paint routine raises.
    auto release = [&] {
        canvas->SetHandle(nullptr);
        ReleaseDC(window, dc);
        canvas->Unlock();
    };
    try {
        const TRect bounds = BoundsRect();
        if (RectVisible(dc, &bounds)) {
            MoveWindowOrg(dc, Left(), Top());
            IntersectClipRect(dc, 0, 0, Width(), Height());
            canvas->SetHandle(dc);
            PaintProc(Argument);
        }
    } catch (...) {
        release();
        throw;
    }
    release();
}
