// The correlation settings' background: the titles of the three groups and the close button;
// the hold markers' check box carries its own caption.

#include "style.h"

using namespace style;

namespace {

constexpr int width = 400;
constexpr int height = 380;

// The controls' tops in the window (the picture covers the client area from 0, 0).
struct Group
{
    int top;
    const char *title;
};
constexpr Group groups[] = {
    {34, "SURROUND SCOPE BALL"}, {106, "CORRELATION AVERAGE"}, {222, "BAR STYLE"}};
constexpr int groupLeft = 46;
constexpr int groupWidth = 312;
const QRectF closeArea(46, 338, 312, 29);

QImage background()
{
    QImage image = NewPicture(width, height);
    QPainter painter(&image);
    Prepare(painter);
    for (const Group &group : groups) {
        DrawText(painter, QRectF(groupLeft, group.top - 24, groupWidth, 18), group.title,
                 Font(Face::Condensed, 12, true, 1.5), Accent, Qt::AlignLeft | Qt::AlignVCenter);
        painter.setPen(QPen(Line, 1));
        painter.drawLine(QPointF(groupLeft, group.top - 4.5),
                         QPointF(groupLeft + groupWidth, group.top - 4.5));
    }
    DrawButton(painter, closeArea, "CLOSE");
    return image;
}

} // namespace

void DrawfSet_correPictures(const PictureFolder &folder)
{
    folder.Save("correlation-settings-background.jpg", background(), width, height);
}
