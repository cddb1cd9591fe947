// The surround scope's pictures: the listening room with its five speakers on a circle around
// the ball's rest point, and the ball.

#include "style.h"

#include <QPolygonF>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

using namespace style;

namespace {

constexpr int width = 402;
constexpr int height = 300;
constexpr int ballSize = 20;

// The ball's middle when it rests (its top-left corner at 192, 155).
const QPointF restCentre(202, 165);
constexpr qreal radius = 95;

// A speaker at Angle degrees clockwise from the front, facing the listener.
void speaker(QPainter &painter, qreal angle, const char *name)
{
    const qreal a = angle * std::numbers::pi / 180;
    const QPointF at(restCentre.x() + radius * std::sin(a), restCentre.y() - radius * std::cos(a));
    painter.save();
    painter.translate(at);
    painter.rotate(angle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(TextDim);
    painter.drawRect(QRectF(-5, -9, 10, 7));
    painter.setBrush(Accent);
    painter.drawPolygon(
        QPolygonF{QPointF(-5, -2), QPointF(5, -2), QPointF(9, 7), QPointF(-9, 7)});
    painter.restore();
    const QPointF label(restCentre.x() + (radius + 24) * std::sin(a),
                        restCentre.y() - (radius + 24) * std::cos(a));
    DrawText(painter, QRectF(label.x() - 16, label.y() - 8, 32, 16), name,
             Font(Face::Condensed, 13, true), TextBright);
}

QImage background()
{
    QImage image = NewPicture(width, height);
    QPainter painter(&image);
    Prepare(painter);
    QRadialGradient room(restCentre, radius);
    room.setColorAt(0, PanelLight);
    room.setColorAt(1, Panel);
    painter.setBrush(room);
    painter.setPen(QPen(Line, 1.5));
    painter.drawEllipse(restCentre, radius, radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Line, 1, Qt::DashLine));
    painter.drawEllipse(restCentre, radius / 2, radius / 2);
    painter.drawLine(QPointF(restCentre.x() - radius, restCentre.y()),
                     QPointF(restCentre.x() + radius, restCentre.y()));
    painter.drawLine(QPointF(restCentre.x(), restCentre.y() - radius),
                     QPointF(restCentre.x(), restCentre.y() + radius));
    painter.setPen(QPen(TextDim, 1));
    painter.drawEllipse(restCentre, 3.5, 3.5);
    speaker(painter, 0, "C");
    speaker(painter, -30, "L");
    speaker(painter, 30, "R");
    speaker(painter, -110, "LS");
    speaker(painter, 110, "RS");
    return image;
}

QImage ball()
{
    // Black around the ball: the picture is transparent with its bottom-left colour as the key.
    QImage image(ballSize, ballSize, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    Prepare(painter);
    QRadialGradient shade(QPointF(7.5, 7.5), 11);
    shade.setColorAt(0, QColor(0xff, 0xf4, 0xd0));
    shade.setColorAt(0.5, QColor(0xff, 0xbe, 0x3c));
    shade.setColorAt(1, QColor(0xe8, 0x8c, 0x18));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawEllipse(QRectF(1, 1, 18, 18));
    return image;
}

} // namespace

void DrawfScopePictures(const PictureFolder &folder)
{
    folder.Save("surround-scope-background.jpg", background(), width, height);
    folder.Save("surround-scope-ball.jpg", ball(), ballSize, ballSize);
}
