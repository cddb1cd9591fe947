// The level settings dialog's background: the section titles of its controls and the close bar
// at the bottom.

#include "style.h"

using namespace style;

namespace {

constexpr int width = 700;
constexpr int height = 500;

QImage background()
{
    // Flat black, as the controls on it are black.
    QImage image = NewPicture(width, height, Qt::black, Qt::black);
    QPainter painter(&image);
    Prepare(painter);

    DrawText(painter, QRectF(28, 14, 644, 30), "LEVEL SETTINGS", Font(Face::Condensed, 18, true, 4),
             TextBright, Qt::AlignLeft | Qt::AlignVCenter);
    painter.setPen(QPen(Line, 1));
    painter.drawLine(QPointF(28, 48.5), QPointF(672, 48.5));

    // Each group of controls under its title; the radio groups carry no caption of their own.
    DrawSectionTitle(painter, QRectF(58, 58, 280, 120), "BARGRAPH");
    DrawSectionTitle(painter, QRectF(58, 178, 280, 180), "COLOURS");
    DrawSectionTitle(painter, QRectF(58, 357, 280, 70), "MAXIMUM PEAK");
    DrawSectionTitle(painter, QRectF(363, 64, 290, 170), "METER STANDARD");
    DrawSectionTitle(painter, QRectF(363, 251, 290, 100), "INTEGRATION TIME");
    DrawSectionTitle(painter, QRectF(363, 365, 290, 60), "REFERENCE LEVEL");

    DrawButton(painter, QRectF(28, 453, 651, 25), "CLOSE");
    return image;
}

} // namespace

void DrawfSet_LevelPictures(const PictureFolder &folder)
{
    folder.Save("level-settings.jpg", background(), width, height);
}
