#pragma once

// The look every drawn picture shares: a dark, calm broadcast-console style with crisp text in
// the installed fonts. A window's pictures are drawn by a file of their own (Form1.cpp,
// FrmInfo.cpp...) with these helpers, and saved through a PictureFolder.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <filesystem>
#include <functional>
#include <string>

namespace style {

// Colours, darkest first.
inline const QColor Shadow{0x08, 0x09, 0x0b};
inline const QColor Background{0x10, 0x12, 0x15};
inline const QColor BackgroundLight{0x18, 0x1b, 0x20};
inline const QColor Panel{0x1c, 0x20, 0x25};
inline const QColor PanelLight{0x26, 0x2b, 0x32};
inline const QColor Line{0x33, 0x3a, 0x43};
inline const QColor TextDim{0x7d, 0x87, 0x93};
inline const QColor Text{0xc9, 0xd0, 0xd8};
inline const QColor TextBright{0xec, 0xf0, 0xf4};
inline const QColor Accent{0x3f, 0xb6, 0x8b};
inline const QColor Warning{0xd9, 0x53, 0x4f};

enum class Face
{
    Sans,      // DejaVu Sans: labels and body text
    Condensed, // DejaVu Sans Condensed: titles set in capitals with spacing
    Narrow     // Liberation Sans Narrow: small print in tight places
};

// A font of the given face and pixel size, anti-aliased.
QFont Font(Face face, int pixelSize, bool bold = false, qreal letterSpacing = 0);

// A painter on Image with anti-aliasing of shapes and text.
void Prepare(QPainter &painter);

// A picture of the given size filled with the window background: a calm vertical gradient.
QImage NewPicture(int width, int height, QColor top = BackgroundLight, QColor bottom = Background);

// A rounded panel with a hairline border, as the sections of a window sit on.
void DrawPanel(QPainter &painter, const QRectF &area, qreal radius = 6);
// A panel's title: capitals with spacing at the panel's top-left, and a hairline under it.
void DrawSectionTitle(QPainter &painter, const QRectF &panel, const QString &title);
// Text in Area with the given alignment (Qt::AlignLeft | Qt::AlignVCenter...).
void DrawText(QPainter &painter, const QRectF &area, const QString &text, const QFont &font,
              QColor color, int alignment = Qt::AlignCenter);
// A flat push button face: a raised rounded rectangle with its caption centred.
void DrawButton(QPainter &painter, const QRectF &area, const QString &caption,
                QColor captionColor = Text);

// Where a window's pictures go; Save checks the size the window expects and writes a JPEG.
class PictureFolder
{
public:
    explicit PictureFolder(std::filesystem::path folder);
    // Saves Image as <name> (a .jpg file name); fails loudly when it is not Width x Height.
    void Save(const std::string &name, const QImage &image, int width, int height) const;

private:
    std::filesystem::path folder_;
};

} // namespace style

// The windows' drawing functions, one per window, each in a file of its own.
using DrawPictures = std::function<void(const style::PictureFolder &)>;
void DrawForm1Pictures(const style::PictureFolder &folder);
void DrawFrmInfoPictures(const style::PictureFolder &folder);
void DrawfLevelPictures(const style::PictureFolder &folder);
void DrawfSet_LevelPictures(const style::PictureFolder &folder);
void DrawfSoundPictures(const style::PictureFolder &folder);
void DrawfCorrePictures(const style::PictureFolder &folder);
void DrawfSet_correPictures(const style::PictureFolder &folder);
void DrawfScopePictures(const style::PictureFolder &folder);
void DrawfMenuPictures(const style::PictureFolder &folder);
// Brundle's window, drawn here for the other program.
void DrawBrundlePictures(const style::PictureFolder &folder);
