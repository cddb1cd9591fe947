#pragma once

// JPEG pictures, decoded with libjpeg when they are loaded.

#include "platform/classlib/graphics.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class EJPEG : public EInvalidGraphic
{
public:
    using EInvalidGraphic::EInvalidGraphic;
};

class TJPEGImage : public TGraphic
{
public:
    TJPEGImage();
    ~TJPEGImage() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    bool Empty() const override { return !bitmap_ || bitmap_->Empty(); }
    bool Opaque() const override { return bitmap_ && bitmap_->Opaque(); }
    int Width() const override { return bitmap_ ? bitmap_->Width() : 0; }
    int Height() const override { return bitmap_ ? bitmap_->Height() : 0; }
    // The size of a JPEG picture is that of its data: setting it raises EInvalidGraphicOperation.
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;

    void LoadFromFile(const std::string &FileName) override;
    // Decodes a JPEG file held in memory; damaged or foreign data raises EJPEG and leaves the
    // picture as it was.
    void LoadFromMemory(const std::uint8_t *Data, std::size_t Size);
    std::unique_ptr<TGraphic> Clone() const override;
    void Assign(TPersistent *Source) override;

    // The decoded picture, 24 bits a pixel; nullptr while empty.
    TBitmap *Bitmap() const { return bitmap_.get(); }

protected:
    void Draw(TCanvas *ACanvas, const TRect &Rect) override;
    void AssignTo(TPersistent *Dest) override;

private:
    std::vector<std::uint8_t> data_;
    std::unique_ptr<TBitmap> bitmap_;
};
