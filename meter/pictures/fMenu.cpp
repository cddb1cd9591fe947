// The menu's picture: five items, one under each click area, and the strip that continues the
// main window's menu button.

#include "style.h"

#include <QLinearGradient>

using namespace style;

namespace {

constexpr int width = 135;
constexpr int height = 178;
// Each click area is 27 pixels high, one every 30 pixels from the top.
constexpr int itemStep = 30;
constexpr int itemHeight = 27;
constexpr int stripTop = 150;

QImage menu()
{
    QImage image = NewPicture(width, height, PanelLight, Panel);
    QPainter painter(&image);
    Prepare(painter);

    const char *const items[] = {"Program Info", "Help", "Level Settings", "Correlation Settings",
                                 "Sound Driver"};
    const QFont font = Font(Face::Narrow, 13);
    for (int i = 0; i < 5; ++i) {
        const qreal top = i * itemStep;
        const QRectF item(3, top + 2, width - 6, itemHeight - 4);
        painter.setPen(QPen(Line, 1));
        painter.setBrush(BackgroundLight);
        painter.drawRoundedRect(item.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter.fillRect(QRectF(item.left() + 5, item.top() + 6, 3, item.height() - 12), Accent);
        DrawText(painter, item.adjusted(14, 0, -4, 0), items[i], font, Text,
                 Qt::AlignLeft | Qt::AlignVCenter);
    }

    // The strip under the main window's menu button, so that the dropped menu hangs from it.
    const QRectF strip(0, stripTop, width, height - stripTop);
    QLinearGradient fill(strip.topLeft(), strip.bottomLeft());
    fill.setColorAt(0, QColor(0x30, 0x36, 0x3e));
    fill.setColorAt(1, QColor(0x20, 0x24, 0x2a));
    painter.fillRect(strip, fill);
    painter.setPen(QPen(Line, 1));
    painter.drawLine(QPointF(0, stripTop + 0.5), QPointF(width, stripTop + 0.5));
    DrawText(painter, strip, "MENU", Font(Face::Condensed, 11, true, 3), TextDim);
    return image;
}

} // namespace

void DrawfMenuPictures(const PictureFolder &folder)
{
    folder.Save("menu.jpg", menu(), width, height);
}
