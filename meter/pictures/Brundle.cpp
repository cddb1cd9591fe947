// Brundle's picture: the maker's name over the tool's purpose.

#include "style.h"

using namespace style;

namespace {

// The picture's pixel size, used for both the drawing and the saved file.
constexpr int width = 220;
constexpr int height = 102;

QImage logo()
{
    QImage image = NewPicture(width, height, PanelLight, Panel);
    QPainter painter(&image);
    Prepare(painter);

    painter.setPen(QPen(Line, 1));
    painter.setBrush(Qt::NoBrush);
    // With the 0.5 offset the 1-pixel outline lies on pixel centres, and width - 1 keeps its right
    // and bottom edges inside the image.
    painter.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 6, 6);
    // A 4-pixel accent stripe at x 16, running from y 18 to 84, left of the three text lines that
    // start at x 28 to 30.
    painter.fillRect(QRectF(16, 18, 4, 66), Accent);
    DrawText(painter, QRectF(30, 14, 180, 20), "VELMOR", Font(Face::Condensed, 13, true, 4), Accent,
             Qt::AlignLeft | Qt::AlignVCenter);
    DrawText(painter, QRectF(28, 34, 186, 34), "BRUNDLE", Font(Face::Sans, 26, true, 1), TextBright,
             Qt::AlignLeft | Qt::AlignVCenter);
    DrawText(painter, QRectF(30, 66, 186, 20), "Settings reset for Tarvolin", Font(Face::Sans, 11),
             Text, Qt::AlignLeft | Qt::AlignVCenter);
    return image;
}

} // namespace

void DrawBrundlePictures(const PictureFolder &folder)
{
    // The size is passed again with the image, so it must match what logo() drew.
    folder.Save("brundle-logo.jpg", logo(), width, height);
}
