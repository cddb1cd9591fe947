// The correlation window's background: a scale over each of the ten bars and the icon of the
// bar's pair of speakers.

#include "style.h"

#include <QPolygonF>

using namespace style;

namespace {

constexpr int width = 401;
constexpr int height = 443;

// The bars' tops in the window; the picture lies one pixel left of the client area.
constexpr int barTops[] = {24, 66, 108, 151, 194, 237, 280, 323, 365, 408};
constexpr int barLeft = 25;
constexpr int barWidth = 300;
constexpr const char *pairs[][2] = {{"L", "R"},  {"LS", "RS"}, {"L", "LS"}, {"R", "RS"},
                                    {"C", "L"},  {"C", "R"},   {"C", "LS"}, {"C", "RS"},
                                    {"R", "LS"}, {"L", "RS"}};

// A small speaker facing up: a box with its cone above.
void speaker(QPainter &painter, QPointF centre, qreal size)
{
    const qreal w = size * 0.5, h = size * 0.45;
    const qreal boxTop = centre.y() - h / 2 + size * 0.15;
    painter.setPen(Qt::NoPen);
    painter.setBrush(TextDim);
    painter.drawRect(QRectF(centre.x() - w / 2, boxTop, w, h));
    painter.setBrush(Text);
    painter.drawPolygon(QPolygonF{QPointF(centre.x() - w / 2, boxTop),
                                  QPointF(centre.x() + w / 2, boxTop),
                                  QPointF(centre.x() + size * 0.5, centre.y() - size * 0.45),
                                  QPointF(centre.x() - size * 0.5, centre.y() - size * 0.45)});
}

void barRow(QPainter &painter, int top, const char *first, const char *second)
{
    // The bar's recessed slot.
    painter.setPen(QPen(Line, 1));
    painter.setBrush(Shadow);
    painter.drawRect(QRectF(barLeft - 2.5, top - 2.5, barWidth + 5, 13));
    // Ticks every tenth from -1 (position 8) to +1 (position 292), larger at -1, 0 and +1.
    for (int k = 0; k <= 20; ++k) {
        const qreal x = barLeft + 8 + k * (284.0 / 20) + 1.5;
        const bool major = k % 10 == 0;
        painter.setPen(QPen(major ? Text : TextDim, 1));
        painter.drawLine(QPointF(x, top - 4), QPointF(x, top - (major ? 9 : 6)));
    }
    const QFont figures = Font(Face::Sans, 10);
    const QFont degrees = Font(Face::Narrow, 10);
    const qreal y = top - 21;
    DrawText(painter, QRectF(barLeft - 6, y, 40, 12), "-1", figures, Text,
             Qt::AlignLeft | Qt::AlignVCenter);
    DrawText(painter, QRectF(barLeft + 12, y, 40, 12), QString::fromUtf8("180°"), degrees, TextDim,
             Qt::AlignLeft | Qt::AlignVCenter);
    DrawText(painter, QRectF(barLeft + 131, y, 40, 12), "0", figures, Text);
    DrawText(painter, QRectF(barLeft + 160, y, 40, 12), QString::fromUtf8("90°"), degrees, TextDim,
             Qt::AlignLeft | Qt::AlignVCenter);
    DrawText(painter, QRectF(barLeft + 244, y, 40, 12), QString::fromUtf8("0°"), degrees, TextDim,
             Qt::AlignRight | Qt::AlignVCenter);
    DrawText(painter, QRectF(barLeft + 264, y, 40, 12), "+1", figures, Text,
             Qt::AlignRight | Qt::AlignVCenter);
    // The pair: its two speakers between their names, each name clear of its speaker and the
    // right one clear of the window's edge.
    const qreal iconY = top + 3;
    constexpr qreal iconSize = 12, nameGap = 4;
    const QPointF left(356, iconY), right(371, iconY);
    speaker(painter, left, iconSize);
    speaker(painter, right, iconSize);
    const QFont names = Font(Face::Condensed, 11, true);
    const qreal firstEnd = left.x() - iconSize / 2 - nameGap;
    const qreal secondStart = right.x() + iconSize / 2 + nameGap;
    DrawText(painter, QRectF(firstEnd - 19, iconY - 7, 19, 14), first, names, TextBright,
             Qt::AlignRight | Qt::AlignVCenter);
    DrawText(painter, QRectF(secondStart, iconY - 7, width - 1 - secondStart, 14), second, names,
             TextBright, Qt::AlignLeft | Qt::AlignVCenter);
}

QImage background()
{
    QImage image = NewPicture(width, height);
    QPainter painter(&image);
    Prepare(painter);
    for (int row = 0; row < 10; ++row)
        barRow(painter, barTops[row], pairs[row][0], pairs[row][1]);
    return image;
}

} // namespace

void DrawfCorrePictures(const PictureFolder &folder)
{
    folder.Save("correlation-background.jpg", background(), width, height);
}
