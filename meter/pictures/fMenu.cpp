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
// The window is 8 pixels wider than the picture and shows the skin's window colour there; the
// picture's ground is that colour too, and the items keep the same margin on the left.
const QColor skinWindow{0x18, 0x18, 0x18};
constexpr int margin = 8;
// The menu hangs 4 pixels above the screen's top edge: the items start below that.
constexpr int hiddenTop = 4;

QImage menu()
{
    QImage image = NewPicture(width, height, skinWindow, skinWindow);
    QPainter painter(&image);
    Prepare(painter);

    const char *const items[] = {"Program Info", "Help", "Level Settings", "Correlation Settings",
                                 "Sound Driver"};
    const QFont font = Font(Face::Narrow, 13);
    for (int i = 0; i < 5; ++i) {
        const qreal top = i * itemStep;
        const QRectF item(margin, top + hiddenTop + 2, width - margin, itemHeight - hiddenTop - 2);
        painter.setPen(QPen(Line, 1));
        painter.setBrush(BackgroundLight);
        painter.drawRoundedRect(item.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter.fillRect(QRectF(item.left() + 5, item.top() + 6, 3, item.height() - 12), Accent);
        DrawText(painter, item.adjusted(14, 0, -4, 0), items[i], font, Text,
                 Qt::AlignLeft | Qt::AlignVCenter);
    }

    // The tab under the items, so that the dropped menu hangs from the main window's menu
    // button.
    const QRectF strip(margin, stripTop + 1, width - margin, height - stripTop - 2);
    QLinearGradient fill(strip.topLeft(), strip.bottomLeft());
    fill.setColorAt(0, QColor(0x30, 0x36, 0x3e));
    fill.setColorAt(1, QColor(0x20, 0x24, 0x2a));
    painter.setPen(QPen(Line, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(strip.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    DrawText(painter, strip, "MENU", Font(Face::Condensed, 11, true, 3), TextDim);
    return image;
}

} // namespace

void DrawfMenuPictures(const PictureFolder &folder)
{
    folder.Save("menu.jpg", menu(), width, height);
}
