#pragma once

// The off-screen DIB surface of the display controls, with its palette, background picture and
// begin/end drawing protocol, and the graphic control that owns one and paints it at once.

#include "controls/MMRaster.h"
#include "engine/MMObj.h"
#include "platform/classlib/graphics.h"
#include "platform/win/kernel32/sync.h"

#include <cstdint>
#include <functional>
#include <memory>

// Held from BeginDraw to EndDraw of any surface, so that one surface at a time publishes
// DrawGlobals; re-entrant for the thread that holds it.
extern CRITICAL_SECTION DrawLock;

// A memory DC with a DIB section of 8 or 24 bits per pixel. Canvas drawing through its handle
// and the raster primitives (between BeginDraw and EndDraw) write the same pixels; CopyToDC
// puts them on a device context.
class TMMDIBCanvas : public TCanvas, public TMMRaster
{
public:
    // Owner is the control that draws on the surface; only its class name is used, in the
    // message of a rebuild refused while drawing.
    explicit TMMDIBCanvas(TObject *Owner);
    ~TMMDIBCanvas() override;

    // Left and Top are ignored; a new size marks the DIB for rebuilding at its next use.
    virtual void SetBounds(int Left, int Top, int Width, int Height);

    int BitsPerPixel() const { return bitsPerPixel_; }
    void SetBitsPerPixel(int Value);
    bool PaletteRealize() const { return paletteRealize_; }
    void SetPaletteRealize(bool Value);
    bool PaletteMapped() const { return paletteMapped_; }
    void SetPaletteMapped(bool Value) { paletteMapped_ = Value; }
    TBitmap *BackGroundBitmap() const { return backGroundBitmap_.get(); }
    void SetBackGroundBitmap(TBitmap *Value);
    bool StretchBackGround() const { return stretchBackGround_; }
    void SetStretchBackGround(bool Value);
    int Width() const { return width_; }
    void SetWidth(int Value) { SetBounds(0, 0, Value, height_); }
    int Height() const { return height_; }
    void SetHeight(int Value) { SetBounds(0, 0, width_, Value); }

    bool NeedsRebuild() const { return needsRebuild_; }
    bool Drawing() const { return drawing_; }
    HPALETTE Palette() const { return palette_; }
    // The drawing section's first byte (bottom row first), and the prepared background's.
    std::uint8_t *Bits() const { return bits_; }
    std::uint8_t *BackGroundBits() const { return backGroundBits_; }

    void BeginDraw();
    void EndDraw();

    std::uint32_t ColorToPixel(TColor Color) const;
    void SetDrawColor(TColor Color) const;
    void SetDrawPixel(std::uint32_t Pixel) const;

    // Dest.left and Dest.top place the block in DC; Dest.right and Dest.bottom are its width
    // and height.
    void CopyToDC(HDC DC, const TRect &Dest, int SrcX, int SrcY);

    void UpdateDIB();
    void RebuildDIB();

protected:
    void CreateHandle() override;
    void FreeDIB();
    void BuildDIB();

private:
    void BackGroundChanged();
    std::string OwnerClassName() const;

    TObject *owner_;
    HDC memoryDC_ = nullptr;
    int bitsPerPixel_ = 8;
    HBITMAP previousBitmap_ = nullptr;
    HBITMAP drawingSection_ = nullptr;
    HBITMAP backGroundSection_ = nullptr;
    BITMAPINFO *bitmapInfo_ = nullptr;
    HPALETTE palette_ = nullptr;
    bool paletteRealize_ = false;
    bool paletteMapped_ = false;
    std::uint8_t *bits_ = nullptr;
    std::uint8_t *backGroundBits_ = nullptr;
    int width_ = 1;
    int height_ = 1;
    TRect clipRect_{0, 0, 0, 0};
    std::unique_ptr<TBitmap> backGroundBitmap_;
    bool stretchBackGround_ = true;
    bool needsRebuild_ = false;
    bool drawing_ = false;
};

// The base of the display controls that draw into a DIB surface: it owns the surface, keeps it
// at the control's size, offers a background picture, and paints at once through the parent
// window's DC.
class TMMDIBGraphicControl : public TMMGraphicControl
{
public:
    explicit TMMDIBGraphicControl(TComponent *AOwner);
    ~TMMDIBGraphicControl() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    std::int32_t Tag2() const { return tag2_; }
    void SetTag2(std::int32_t Value) { tag2_ = Value; }
    TMMDIBCanvas *DIBCanvas() const { return dibCanvas_.get(); }
    TBitmap *BackGroundDIB() const { return backGroundDIB_.get(); }
    void SetBackGroundDIB(TBitmap *Value);
    bool UseBackGroundDIB() const { return useBackGroundDIB_; }
    void SetUseBackGroundDIB(bool Value);
    bool PaletteRealize() const { return dibCanvas_->PaletteRealize(); }
    void SetPaletteRealize(bool Value);
    bool PaletteMapped() const { return dibCanvas_->PaletteMapped(); }
    void SetPaletteMapped(bool Value);
    int GetBitsPerPixel() const { return dibCanvas_->BitsPerPixel(); }
    virtual void SetBitsPerPixel(int Value);

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void Loaded() override;
    HPALETTE GetPalette() override;

    // Puts the background into the surface: only between BeginDraw and EndDraw on DIBCanvas.
    virtual void DrawBackground();

    // Calls PaintProc(Argument) with the control's canvas on its parent's window DC, placed at
    // the control and clipped to it; nothing when the control is hidden, has no parent, or
    // none of it is visible.
    void PaintViaParentDC(bool Argument, const std::function<void(bool)> &PaintProc);

private:
    void BackGroundDIBChanged();
    bool Loading() const { return ComponentState().Contains(TComponentStateItem::csLoading); }

    std::int32_t tag2_ = 0;
    std::unique_ptr<TMMDIBCanvas> dibCanvas_;
    std::unique_ptr<TBitmap> backGroundDIB_;
    bool useBackGroundDIB_ = false;
    bool loadedUseBackGroundDIB_ = false;
};
