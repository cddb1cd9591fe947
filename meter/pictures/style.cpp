/*
 * Shared drawing helpers for the picture files, and the JPEG writer they save through. Font picks
 * a family list by face, and the Draw functions each save and restore the painter so a caller's
 * pen, brush and font survive them. NewPicture gives an opaque RGB32 image with a vertical
 * gradient, which callers paint on after Prepare turns on anti-aliasing. PictureFolder::Save
 * refuses a picture whose size differs from the window's and throws when the file cannot be
 * written.
 */
#include "style.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QPen>

#include <stdexcept>

namespace style {

QFont Font(Face face, int pixelSize, bool bold, qreal letterSpacing)
{
    QFont font;
    switch (face) {
    case Face::Sans:
        // The first installed family in the list is used, and the rest are fallbacks.
        font.setFamilies({"DejaVu Sans", "Liberation Sans"});
        break;
    case Face::Condensed:
        font.setFamilies({"DejaVu Sans Condensed", "DejaVu Sans", "Liberation Sans"});
        break;
    case Face::Narrow:
        font.setFamilies({"Liberation Sans Narrow", "DejaVu Sans Condensed", "DejaVu Sans"});
        break;
    }
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    // Zero keeps the default spacing; otherwise each letter gets this many extra pixels.
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

void Prepare(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

QImage NewPicture(int width, int height, QColor top, QColor bottom)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    // The gradient runs from row 0 to height, so the top row takes top and the last row bottom.
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(image.rect(), gradient);
    return image;
}

void DrawPanel(QPainter &painter, const QRectF &area, qreal radius)
{
    painter.save();
    // A half-pixel inset centres the 1-pixel border on pixels inside area.
    const QRectF r = area.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    gradient.setColorAt(0, PanelLight);
    gradient.setColorAt(1, Panel);
    painter.setPen(QPen(Line, 1));
    painter.setBrush(gradient);
    painter.drawRoundedRect(r, radius, radius);
    painter.restore();
}

void DrawSectionTitle(QPainter &painter, const QRectF &panel, const QString &title)
{
    painter.save();
    // For a panel at 58, 58 of width 280, the title sits at 68..328 across and 62..80 down, with
    // its line at y 82.5.
    const QRectF text(panel.left() + 10, panel.top() + 4, panel.width() - 20, 18);
    DrawText(painter, text, title, Font(Face::Condensed, 11, true, 1.5), TextDim,
             Qt::AlignLeft | Qt::AlignVCenter);
    painter.setPen(QPen(Line, 1));
    painter.drawLine(QPointF(panel.left() + 10, panel.top() + 24.5),
                     QPointF(panel.right() - 10, panel.top() + 24.5));
    painter.restore();
}

void DrawText(QPainter &painter, const QRectF &area, const QString &text, const QFont &font,
              QColor color, int alignment)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(area, alignment, text);
    painter.restore();
}

void DrawButton(QPainter &painter, const QRectF &area, const QString &caption, QColor captionColor)
{
    painter.save();
    const QRectF r = area.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    gradient.setColorAt(0, QColor(0x30, 0x36, 0x3e));
    gradient.setColorAt(1, QColor(0x20, 0x24, 0x2a));
    painter.setPen(QPen(Line, 1));
    painter.setBrush(gradient);
    painter.drawRoundedRect(r, 4, 4);
    // The caption size is half the area's height, kept between 9 and 13: 19 gives 9, 25 gives 12
    // and 34 gives 13.
    const int size = std::max(9, std::min(13, static_cast<int>(area.height() * 0.5)));
    DrawText(painter, area, caption, Font(Face::Condensed, size, true, 1.2), captionColor);
    painter.restore();
}

PictureFolder::PictureFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

void PictureFolder::Save(const std::string &name, const QImage &image, int width, int height) const
{
    // The size is checked before writing, so a wrongly sized picture writes nothing.
    if (image.width() != width || image.height() != height)
        throw std::runtime_error(name + ": drawn " + std::to_string(image.width()) + " x " +
                                 std::to_string(image.height()) + ", the window needs " +
                                 std::to_string(width) + " x " + std::to_string(height));
    const std::filesystem::path file = folder_ / name;
    // Quality 92 on Qt's 0 to 100 scale; save returns false on failure, for example when the
    // folder does not exist.
    if (!image.convertToFormat(QImage::Format_RGB888)
             .save(QString::fromStdString(file.string()), "JPG", 92))
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace style
