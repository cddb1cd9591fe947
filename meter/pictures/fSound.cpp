// The sound-driver dialog's background: three device sections, the sample-rate section and the
// OK button, laid out under the dialog's lists and radio group.

#include "style.h"

using namespace style;

namespace {

constexpr int width = 400;
constexpr int height = 480;

// Where the dialog's lists lie (left, top, width); a list is about 22 pixels high.
struct ListPlace
{
    int left, top, width;
};
constexpr ListPlace lists[] = {{49, 91, 296}, {50, 177, 294}, {49, 264, 296}};
constexpr int listHeight = 22;

QImage background()
{
    QImage image = NewPicture(width, height);
    QPainter painter(&image);
    Prepare(painter);

    DrawText(painter, QRectF(30, 14, 340, 24), "INPUT DEVICES", Font(Face::Condensed, 13, true, 3),
             Accent, Qt::AlignLeft | Qt::AlignVCenter);
    painter.setPen(QPen(Line, 1));
    painter.drawLine(QPointF(30, 42.5), QPointF(370, 42.5));

    // One panel per channel pair, the pair's caption (a label of the dialog) in its top half and
    // the list in its lower half, with a sunken slot behind the list.
    for (const ListPlace &list : lists) {
        DrawPanel(painter, QRectF(30, list.top - 34, 340, listHeight + 48));
        const QRectF slot(list.left - 2, list.top - 2, list.width + 4, listHeight + 4);
        painter.setPen(QPen(Shadow, 1));
        painter.setBrush(QColor(0x1a, 0x1a, 0x1a));
        painter.drawRoundedRect(slot.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }

    DrawText(painter, QRectF(30, 310, 340, 24), "SAMPLE RATE", Font(Face::Condensed, 13, true, 3),
             Accent, Qt::AlignLeft | Qt::AlignVCenter);
    painter.setPen(QPen(Line, 1));
    painter.drawLine(QPointF(30, 338.5), QPointF(370, 338.5));
    painter.setPen(QPen(Shadow, 1));
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(46.5, 348.5, 300, 42), 4, 4);

    // The OK button lies under the dialog's click area (40, 416, 311 x 34).
    DrawButton(painter, QRectF(40, 416, 311, 34), "OK", TextBright);
    return image;
}

} // namespace

void DrawfSoundPictures(const PictureFolder &folder)
{
    folder.Save("sound-background.jpg", background(), width, height);
}
