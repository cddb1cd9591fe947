// The main window: its background (the client area at a 1280 x 1024 screen, stretched on
// others), the exit button and the menu button strip.

#include "style.h"

#include <QLinearGradient>
#include <QRadialGradient>

using namespace style;

namespace {

// Save compares these against the drawn image; headerHeight is also the exit button's height.
constexpr int backgroundWidth = 1287;
constexpr int backgroundHeight = 975;
constexpr int headerHeight = 25;

void drawHeader(QPainter &painter, int width)
{
    QLinearGradient band(0, 0, 0, headerHeight);
    band.setColorAt(0, QColor(0x1e, 0x22, 0x28));
    band.setColorAt(1, QColor(0x15, 0x18, 0x1c));
    painter.fillRect(QRectF(0, 0, width, headerHeight), band);
    painter.setPen(QPen(Line, 1));
    // At 24.5 a 1-pixel pen covers row 24 alone rather than half of two rows.
    painter.drawLine(QPointF(0, headerHeight - 0.5), QPointF(width, headerHeight - 0.5));

    DrawText(painter, QRectF(14, 0, 80, headerHeight), "VELMOR", Font(Face::Condensed, 12, true, 2),
             Accent, Qt::AlignLeft | Qt::AlignVCenter);
    DrawText(painter, QRectF(88, 0, 260, headerHeight), "TARVOLIN 5.1",
             Font(Face::Condensed, 12, true, 2), TextBright, Qt::AlignLeft | Qt::AlignVCenter);
}

QImage background()
{
    QImage image = NewPicture(backgroundWidth, backgroundHeight);
    QPainter painter(&image);
    Prepare(painter);

    // A soft light in the middle of the desk, darker towards the corners.
    QRadialGradient light(backgroundWidth / 2.0, backgroundHeight * 0.45, backgroundWidth * 0.7);
    // Alpha 160 on both stops lets the gradient NewPicture drew show through the light.
    light.setColorAt(0, QColor(0x1a, 0x1e, 0x23, 160));
    light.setColorAt(1, QColor(0x06, 0x07, 0x08, 160));
    painter.fillRect(image.rect(), light);

    // Drawn after the light, so the header band stays opaque.
    drawHeader(painter, backgroundWidth);

    // Both footer captions share this rect, one aligned left and one right.
    const QRectF footer(14, backgroundHeight - 24, backgroundWidth - 28, 20);
    DrawText(painter, footer, "5.1 SURROUND LEVEL METER", Font(Face::Condensed, 10, true, 2),
             TextDim, Qt::AlignLeft | Qt::AlignVCenter);
    DrawText(painter, footer, "L   R   C   LFE   LS   RS", Font(Face::Condensed, 10, true, 2),
             TextDim, Qt::AlignRight | Qt::AlignVCenter);
    return image;
}

QImage exitButton()
{
    // The header band's colours as ground; the face leaves 4 pixels at each side and 3 above and
    // below (4 + 93 + 4 = 101, 3 + 19 + 3 = 25).
    QImage image =
        NewPicture(101, headerHeight, QColor(0x1e, 0x22, 0x28), QColor(0x15, 0x18, 0x1c));
    QPainter painter(&image);
    Prepare(painter);
    DrawButton(painter, QRectF(4, 3, 93, 19), "EXIT");
    return image;
}

// Only the top-left 128 x 20 pixels show: the rest lies outside the sliding panel.
QImage menuButton()
{
    QImage image = NewPicture(140, 22, QColor(0x1e, 0x22, 0x28), QColor(0x15, 0x18, 0x1c));
    QPainter painter(&image);
    Prepare(painter);
    // The face stays inside the visible 128 x 20, and the caption starts 18 pixels in to leave
    // room for the three strokes at x 16 to 27.
    const QRectF face(4, 1, 120, 18);
    DrawButton(painter, face, "");
    DrawText(painter, face.adjusted(18, 0, 0, 0), "MENU", Font(Face::Condensed, 11, true, 1.2),
             Text);
    painter.setPen(QPen(Accent, 1.5));
    for (int line = 0; line < 3; ++line) {
        // Strokes at y 6.5, 10 and 13.5, each 3.5 below the last.
        const qreal y = 6.5 + line * 3.5;
        painter.drawLine(QPointF(16, y), QPointF(27, y));
    }
    return image;
}

} // namespace

void DrawForm1Pictures(const PictureFolder &folder)
{
    // A Save that throws stops the rest, so the later pictures are not written.
    folder.Save("main-background.jpg", background(), backgroundWidth, backgroundHeight);
    folder.Save("main-exit.jpg", exitButton(), 101, 25);
    folder.Save("main-menu.jpg", menuButton(), 140, 22);
}
