// The level window's background: six channel columns on a dark console face, the channel names
// above them and a plate for the meter standard's name.

#include "style.h"

#include <QLinearGradient>

#include <algorithm>

using namespace style;

namespace {

constexpr int width = 651;
constexpr int height = 751;

// Where the window places each column's controls (left edges; the level scale with its width),
// and the column's name. The panel of a column runs from its left to its right end.
struct Column
{
    int left;
    int right;
    const char *name;
    int rmsBar;
    int peakBar;
    int scaleImage;
    int levelScale;
    int levelScaleWidth;
};

constexpr Column columns[] = {
    {31, 118, "L", 39, 52, 74, 78, 36},       {127, 214, "R", 135, 148, 170, 172, 37},
    {224, 311, "C", 233, 246, 268, 272, 33},  {320, 406, "LS", 328, 341, 364, 366, 33},
    {414, 501, "RS", 422, 435, 459, 460, 33}, {539, 626, "LFE", 547, 560, 585, 586, 33},
};

constexpr int rmsBarWidth = 7;
constexpr int peakBarWidth = 22;
constexpr int scaleImageWidth = 38;
constexpr int wellTop = 104;
constexpr int barsTop = 123;
constexpr int barsBottom = 677;
// The well reaches this far beyond the outermost controls, so that no control stands on the
// panel's face.
constexpr int wellMargin = 2;
constexpr int captionTop = 686;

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
        // The well the bars, the LED, the scale image and the level scale sit in; the scale
        // image of the first column lets this black show through.
        const int wellLeft = column.rmsBar - wellMargin;
        const int wellRight = std::max(column.scaleImage + scaleImageWidth,
                                       column.levelScale + column.levelScaleWidth) +
                              wellMargin;
        painter.fillRect(QRectF(wellLeft, wellTop, wellRight - wellLeft, barsBottom - wellTop + 3),
                         Shadow);
        painter.fillRect(
            QRectF(wellLeft, barsTop - 1, wellRight - wellLeft, barsBottom - barsTop + 2),
            Qt::black);
        // Each bar's name under it, the narrow RMS bar's a line above the wide peak bar's, so
        // that the two names keep apart; the scale's unit under the scale.
        const QFont small = Font(Face::Narrow, 9);
        const qreal rmsCentre = column.rmsBar + rmsBarWidth / 2.0;
        const qreal peakCentre = column.peakBar + peakBarWidth / 2.0;
        DrawText(painter, QRectF(rmsCentre - 12, captionTop, 24, 14), "RMS", small, TextDim);
        DrawText(painter, QRectF(peakCentre - 14, captionTop + 14, 28, 14), "PEAK", small, TextDim);
        DrawText(painter, QRectF(column.scaleImage, captionTop, scaleImageWidth, 14), "dB", small,
                 TextDim);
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
