// The level window's background: six channel columns on a dark console face, the channel names
// above them and a plate for the meter standard's name.

#include "style.h"

#include <QLinearGradient>

using namespace style;

namespace {

constexpr int width = 651;
constexpr int height = 751;

// The columns' left and right ends: from the RMS bar to the end of the scale beside the peak
// bar, and where the channel name and the readout sit.
struct Column
{
    int left;
    int right;
    const char *name;
};

constexpr Column columns[] = {
    {31, 118, "L"},   {127, 214, "R"},  {224, 311, "C"},
    {320, 406, "LS"}, {414, 501, "RS"}, {539, 626, "LFE"},
};

constexpr int barsTop = 123;
constexpr int barsBottom = 677;

QImage background()
{
    QImage image = NewPicture(width, height);
    QPainter painter(&image);
    Prepare(painter);

    // The standard's name plate at the top centre.
    DrawPanel(painter, QRectF(226, 10, 197, 30), 5);

    for (const Column &column : columns) {
        const QRectF face(column.left, 48, column.right - column.left, 690);
        DrawPanel(painter, face, 6);
        DrawText(painter, QRectF(face.left(), 52, face.width(), 18), column.name,
                 Font(Face::Condensed, 13, true, 1.5), TextBright);
        // The well the bars, the LED and the scale image sit in; the scale image of the first
        // column lets this black show through.
        painter.fillRect(
            QRectF(column.left + 6, 104, column.right - column.left - 12, barsBottom - 104 + 3),
            Shadow);
        painter.fillRect(QRectF(column.left + 6, barsTop - 1, column.right - column.left - 12,
                                barsBottom - barsTop + 2),
                         Qt::black);
        DrawText(painter, QRectF(face.left(), 690, face.width(), 16), "PEAK  RMS",
                 Font(Face::Narrow, 10, false, 1), TextDim);
        DrawText(painter, QRectF(face.left(), 706, face.width(), 16), "dB",
                 Font(Face::Narrow, 10, false, 1), TextDim);
    }

    // The side strip between the surround and the LFE columns.
    painter.setPen(QPen(Line, 1));
    painter.drawLine(QPointF(520.5, 60), QPointF(520.5, 726));
    return image;
}

} // namespace

void DrawfLevelPictures(const PictureFolder &folder)
{
    folder.Save("level-background.jpg", background(), width, height);
}
