// The splash and program information window's picture.

#include "style.h"

#include <QLinearGradient>
#include <QPainterPath>

using namespace style;

namespace {

constexpr int width = 565;
constexpr int height = 375;

QImage splash()
{
    // Black outside the rounded card: the picture is transparent with its bottom-left colour as
    // the key, and colours near it (a JPEG's are inexact) go too; so the card keeps its blue
    // channel well above black, and only the empty bar slots let the window show through.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    Prepare(painter);

    const QRectF card(6, 6, width - 12, height - 12);
    QLinearGradient fill(card.topLeft(), card.bottomLeft());
    fill.setColorAt(0, QColor(0x2a, 0x34, 0x44));
    fill.setColorAt(1, QColor(0x1e, 0x27, 0x3a));
    painter.setPen(QPen(Line, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

    painter.fillRect(QRectF(card.left() + 34, 62, 4, 96), Accent);
    DrawText(painter, QRectF(54, 56, 460, 24), "VELMOR", Font(Face::Condensed, 17, true, 5), Accent,
             Qt::AlignLeft | Qt::AlignVCenter);
    DrawText(painter, QRectF(52, 78, 480, 60), "TARVOLIN 5.1", Font(Face::Sans, 46, true, 1),
             TextBright, Qt::AlignLeft | Qt::AlignVCenter);
    DrawText(painter, QRectF(54, 134, 460, 24), "Surround Level Meter",
             Font(Face::Sans, 17, false, 0.5), Text, Qt::AlignLeft | Qt::AlignVCenter);

    // Six level bars as the meter shows them, a quiet mark of what the program does.
    const char *const channels[] = {"L", "R", "C", "LFE", "LS", "RS"};
    const double levels[] = {0.78, 0.66, 0.58, 0.44, 0.40, 0.34};
    for (int i = 0; i < 6; ++i) {
        const qreal x = 54 + i * 30;
        const QRectF slot(x, 186, 18, 110);
        painter.fillRect(slot, QColor(0x0b, 0x0d, 0x10));
        const qreal lit = slot.height() * levels[i];
        QLinearGradient bar(0, slot.bottom(), 0, slot.top());
        bar.setColorAt(0, Accent);
        bar.setColorAt(0.8, QColor(0xd8, 0xc0, 0x4a));
        bar.setColorAt(1, Warning);
        painter.fillRect(QRectF(slot.left(), slot.bottom() - lit, slot.width(), lit), bar);
        for (qreal y = slot.top() + 3.5; y < slot.bottom(); y += 4) {
            painter.setPen(QPen(QColor(0x0b, 0x0d, 0x10), 1));
            painter.drawLine(QPointF(slot.left(), y), QPointF(slot.right(), y));
        }
        DrawText(painter, QRectF(x - 8, 298, 34, 16), channels[i], Font(Face::Condensed, 11, true),
                 TextDim);
    }

    const QRectF facts(270, 190, 260, 110);
    const QFont factFont = Font(Face::Sans, 13);
    const char *const lines[] = {"Peak and RMS levels", "Eight meter standards",
                                 "Ten pair correlations", "Surround scope"};
    for (int i = 0; i < 4; ++i)
        DrawText(painter, QRectF(facts.left(), facts.top() + i * 26, facts.width(), 22), lines[i],
                 factFont, Text, Qt::AlignLeft | Qt::AlignVCenter);

    painter.setPen(QPen(Line, 1));
    painter.drawLine(QPointF(card.left() + 24, 326.5), QPointF(card.right() - 24, 326.5));
    DrawText(painter, QRectF(30, 330, 505, 26), "Click to close", Font(Face::Sans, 11), TextDim,
             Qt::AlignRight | Qt::AlignVCenter);
    DrawText(painter, QRectF(30, 330, 505, 26), "Velmor-Products", Font(Face::Sans, 11), TextDim,
             Qt::AlignLeft | Qt::AlignVCenter);
    return image;
}

} // namespace

void DrawFrmInfoPictures(const PictureFolder &folder)
{
    folder.Save("splash.jpg", splash(), width, height);
}
