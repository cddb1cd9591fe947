/*
 * Turns Windows logical fonts into Qt fonts and draws single-byte text into a device context's
 * pixel buffer. A font handle stores a LOGFONTA; each text call looks up the font selected into
 * the DC, falling back to the stock system font, and builds a QFont through the face substitution
 * table. GetTextExtentPointA measures with that font. TextOutA renders coverage masks into an
 * offscreen image clipped to the drawable area: first the background cell when the mode is opaque,
 * then the glyphs. It then blends them into the surface in the DC's colours and marks the touched
 * box dirty. DC state is read and written only while the gdi table lock is held.
 */
#include "platform/win/gdi32/text.h"

#include "platform/win/gdi32/gdiobject.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Windows faces and the installed faces that stand in for them (Liberation is metric-equal
// to the Microsoft core fonts; Tahoma, the narrow Verdana, and the DIN faces take a narrow
// sans). A face named for its weight takes that weight when the font asks for none heavier.
struct FaceSubstitute
{
    // Compared case-insensitively with the logical font's face name.
    const char *windowsFace;
    const char *installedFace;
    // Weight the face itself implies, or 0 for none; it is combined with lfWeight by taking the
    // larger.
    LONG weight;
};
// Every matching row adds its family in table order, so "DINOT-Bold" yields two families (the
// first preferred) and weight 700.
constexpr FaceSubstitute faceSubstitutes[] = {
    {"Arial", "Liberation Sans", 0},
    {"Helvetica", "Liberation Sans", 0},
    {"MS Sans Serif", "Liberation Sans", 0},
    {"Times New Roman", "Liberation Serif", 0},
    {"Courier New", "Liberation Mono", 0},
    {"Tahoma", "DejaVu Sans Condensed", 0},
    {"Verdana", "DejaVu Sans", 0},
    {"DINOT", "DejaVu Sans Condensed", 0},
    {"DINOT", "Liberation Sans Narrow", 0},
    {"DINOT-Regular", "DejaVu Sans Condensed", 0},
    {"DINOT-Regular", "Liberation Sans Narrow", 0},
    {"DINOT-Medium", "DejaVu Sans Condensed", FW_MEDIUM},
    {"DINOT-Medium", "Liberation Sans Narrow", FW_MEDIUM},
    {"DINOT-Bold", "DejaVu Sans Condensed", FW_BOLD},
    {"DINOT-Bold", "Liberation Sans Narrow", FW_BOLD},
};
// Appended after whatever the face produced, so an empty or unknown face still resolves to an
// installed family.
constexpr const char *fallbackFaces[] = {"Liberation Sans", "DejaVu Sans"};

// The em height Windows uses when a font asks for height 0.
constexpr int defaultEmPixels = 12;

QFont toQFont(const LOGFONTA &logFont, bool antialias)
{
    // Reads at most LF_FACESIZE bytes and stops at the first NUL, so a face array without a
    // terminator is not overrun.
    const QString face = QString::fromLatin1(
        logFont.lfFaceName, static_cast<qsizetype>(strnlen(logFont.lfFaceName, LF_FACESIZE)));
    QStringList families;
    LONG faceWeight = 0;
    for (const auto &substitute : faceSubstitutes) {
        if (face.compare(QLatin1String(substitute.windowsFace), Qt::CaseInsensitive) == 0) {
            families << QString::fromLatin1(substitute.installedFace);
            faceWeight = substitute.weight;
        }
    }
    // An unknown face is passed on unchanged; an empty face leaves only the fallbacks.
    if (families.isEmpty() && !face.isEmpty())
        families << face;
    for (const char *fallback : fallbackFaces)
        families << QString::fromLatin1(fallback);

    QFont font;
    font.setFamilies(families);
    font.setStyleStrategy(antialias ? QFont::PreferAntialias : QFont::NoAntialias);
    // A negative height is the em height; a positive one the cell height, ascent + descent.
    if (logFont.lfHeight < 0) {
        // Example: lfHeight -16 gives a 16-pixel em.
        font.setPixelSize(std::max(1, -logFont.lfHeight));
    } else if (logFont.lfHeight == 0) {
        font.setPixelSize(defaultEmPixels);
    } else {
        // The probe measures the cell at this em size, and the size is scaled so the cell matches.
        // Example: lfHeight 20 with a probe cell of 23 gives lround(400 / 23.0) = 17 pixels. A
        // zero cell keeps the unscaled size and avoids dividing by zero.
        font.setPixelSize(logFont.lfHeight);
        const QFontMetrics probe(font);
        const int cell = probe.ascent() + probe.descent();
        if (cell > 0)
            font.setPixelSize(std::max(1, static_cast<int>(std::lround(1.0 * logFont.lfHeight *
                                                                       logFont.lfHeight / cell))));
    }
    // Example: "DINOT-Bold" asked for at weight 400 becomes 700. Weight 0 leaves Qt's default
    // weight, and anything else is clamped into Qt's 1..1000 weight range.
    const LONG weight = std::max(logFont.lfWeight, faceWeight);
    if (weight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp<LONG>(weight, 1, 1000)));
    font.setItalic(logFont.lfItalic != 0);
    font.setUnderline(logFont.lfUnderline != 0);
    font.setStrikeOut(logFont.lfStrikeOut != 0);
    return font;
}

} // namespace

// Always anti-aliased, since Qt's widgets draw this text themselves.
QFont gdi::qtFontOf(const LOGFONTA &logFont)
{
    return toQFont(logFont, true);
}

namespace {

// A handle that does not name a font falls back to the stock system font. Callers hold the table
// lock while they use the returned reference.
const LOGFONTA &currentFont(const gdi::DeviceContext &context)
{
    const gdi::FontObject *font = gdi::findFont(context.state.font);
    if (!font)
        font = gdi::findFont(gdi::stockObject(SYSTEM_FONT));
    return font->font;
}

// Fonts need the GUI application's font database; without one text calls fail.
bool fontsAvailable()
{
    return QGuiApplication::instance() != nullptr;
}

QString toText(LPCSTR text, int length)
{
    // Each byte becomes the code point of the same value, and exactly length bytes are taken even
    // past a NUL.
    return QString::fromLatin1(text, length);
}

// Mixes a coverage image, placed at a device position, into the DC's pixels.
void composite(gdi::DeviceContext &context, const QImage &coverage, const QPoint &at,
               COLORREF color)
{
    gdi::PixelBuffer &pixels = *context.surface;
    RECT written{0, 0, 0, 0};
    // Only pixels inside the DC's drawable parts are blended; coverage lying outside all of them
    // is dropped.
    for (const RECT &area : gdi::DrawableParts(context)) {
        for (int row = 0; row < coverage.height(); ++row) {
            const LONG y = at.y() + row;
            if (y < area.top || y >= area.bottom)
                continue;
            const auto *line = reinterpret_cast<const QRgb *>(coverage.constScanLine(row));
            for (int column = 0; column < coverage.width(); ++column) {
                const LONG x = at.x() + column;
                // Masks are drawn in white, so a pixel's alpha is its coverage and is the only
                // thing used here.
                const int alpha = qAlpha(line[column]);
                // Zero coverage is skipped, so transparent pixels neither blend nor widen the
                // dirty box.
                if (alpha == 0 || x < area.left || x >= area.right)
                    continue;
                pixels.blend(x, y, color, alpha);
                // written grows to the box around every blended pixel, and only that box is marked
                // dirty.
                written = gdi::unite(written, RECT{x, y, x + 1, y + 1});
            }
        }
    }
    gdi::markDirty(context, written);
}

} // namespace

// CreateFontA
// Faces resolve through fontconfig; Arial and the other core faces take their Liberation twins.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName)
{
    // Zero-initialised, so the face name is NUL-padded and strncpy's limit of 31 bytes always
    // leaves a terminator.
    LOGFONTA font{};
    font.lfHeight = height;
    font.lfWidth = width;
    font.lfEscapement = escapement;
    font.lfOrientation = orientation;
    font.lfWeight = weight;
    // Narrowing to BYTE keeps only the low 8 bits of each DWORD argument.
    font.lfItalic = static_cast<BYTE>(italic);
    font.lfUnderline = static_cast<BYTE>(underline);
    font.lfStrikeOut = static_cast<BYTE>(strikeOut);
    font.lfCharSet = static_cast<BYTE>(charSet);
    font.lfOutPrecision = static_cast<BYTE>(outPrecision);
    font.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    font.lfQuality = static_cast<BYTE>(quality);
    font.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (faceName)
        std::strncpy(font.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirectA(&font);
}

// CreateFontIndirectA
HFONT CreateFontIndirectA(const LOGFONTA *font)
{
    if (!font)
        return gdi::fail(ERROR_INVALID_HANDLE, nullptr);
    gdi::FontObject object;
    object.font = *font;
    // The caller's record may fill all 32 face bytes, so the stored copy is terminated by force.
    object.font.lfFaceName[LF_FACESIZE - 1] = '\0';
    auto lock = gdi::lockTable();
    return gdi::addFont(object);
}

// SetTextColor
COLORREF SetTextColor(HDC dc, COLORREF color)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context)
        return gdi::fail(ERROR_INVALID_HANDLE, CLR_INVALID);
    const COLORREF previous = context->state.textColor;
    // Only the low 24 bits, the red, green and blue bytes as RGB packs them, are kept. Example:
    // 0x01FF0000 is stored as 0x00FF0000.
    context->state.textColor = color & 0xFFFFFF;
    return previous;
}

// GetTextColor
COLORREF GetTextColor(HDC dc)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    // An unknown DC returns CLR_INVALID without setting an error code.
    return context ? context->state.textColor : CLR_INVALID;
}

// SetBkColor
COLORREF SetBkColor(HDC dc, COLORREF color)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context)
        return gdi::fail(ERROR_INVALID_HANDLE, CLR_INVALID);
    const COLORREF previous = context->state.bkColor;
    context->state.bkColor = color & 0xFFFFFF;
    return previous;
}

// GetBkColor
COLORREF GetBkColor(HDC dc)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    return context ? context->state.bkColor : CLR_INVALID;
}

// SetBkMode
int SetBkMode(HDC dc, int mode)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    // An unknown DC and an unsupported mode both fail with ERROR_INVALID_PARAMETER and return 0.
    if (!context || (mode != TRANSPARENT && mode != OPAQUE))
        return gdi::fail(ERROR_INVALID_PARAMETER, 0);
    const int previous = context->state.bkMode;
    context->state.bkMode = mode;
    return previous;
}

// GetBkMode
int GetBkMode(HDC dc)
{
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    return context ? context->state.bkMode : 0;
}

// GetTextExtentPointA
// The extent along and across the unturned text: advance width and ascent plus descent.
BOOL GetTextExtentPointA(HDC dc, LPCSTR text, int length, SIZE *size)
{
    // The arguments are checked before taking the lock; a null text is accepted only when length
    // is 0.
    if (!size || length < 0 || (!text && length > 0) || !fontsAvailable())
        return gdi::fail(ERROR_INVALID_PARAMETER, FALSE);
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context)
        return gdi::fail(ERROR_INVALID_HANDLE, FALSE);
    const QFontMetrics metrics(toQFont(currentFont(*context), true));
    // A zero length gives width 0, but the height is still the font's full cell.
    size->cx = length > 0 ? metrics.horizontalAdvance(toText(text, length)) : 0;
    size->cy = metrics.ascent() + metrics.descent();
    return TRUE;
}

// GetTextExtentPoint32A
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE *size)
{
    return GetTextExtentPointA(dc, text, length, size);
}

// TextOutA
// The reference point is the top-left corner of the text cell (TA_TOP | TA_LEFT); the font's
// escapement turns the cell about it, counter-clockwise on the screen. Text on 8-bit surfaces
// is drawn without anti-aliasing, as they cannot mix colours.
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length)
{
    if (length < 0 || (!text && length > 0) || !fontsAvailable())
        return gdi::fail(ERROR_INVALID_PARAMETER, FALSE);
    auto lock = gdi::lockTable();
    gdi::DeviceContext *context = gdi::findDC(dc);
    if (!context || !context->surface)
        return gdi::fail(ERROR_INVALID_HANDLE, FALSE);
    // Zero length succeeds without drawing, but only after the DC and its surface have been
    // checked.
    if (length == 0)
        return TRUE;
    const LOGFONTA &logFont = currentFont(*context);
    // Anti-aliasing is dropped for 8-bit surfaces and for fonts that ask for
    // NONANTIALIASED_QUALITY.
    const bool antialias =
        context->surface->bitsPerPixel() != 8 && logFont.lfQuality != NONANTIALIASED_QUALITY;
    const QFont font = toQFont(logFont, antialias);
    const QFontMetrics metrics(font);
    const QString string = toText(text, length);
    // The unturned cell in text space, with its top-left corner at the reference point.
    const QRectF cell(0, 0, metrics.horizontalAdvance(string),
                      metrics.ascent() + metrics.descent());

    const POINT origin = gdi::toDevice(*context, x, y);
    QTransform turn;
    turn.translate(origin.x, origin.y);
    // lfEscapement is in tenths of a degree, and Qt's rotation turns clockwise on screen, hence
    // the minus. Example: 900 gives -90 degrees, so the text runs upward.
    turn.rotate(-logFont.lfEscapement / 10.0);

    // Glyphs may overhang their cell (italics, accents): leave room around it.
    const qreal margin = cell.height() / 2 + 2;
    // mapRect gives the axis-aligned box around the turned cell, and toAlignedRect rounds it
    // outward to whole pixels.
    const QRect bounds =
        turn.mapRect(cell.adjusted(-margin, -margin, margin, margin)).toAlignedRect();
    const RECT area =
        gdi::intersect(RECT{bounds.left(), bounds.top(), bounds.right() + 1, bounds.bottom() + 1},
                       gdi::drawableArea(*context));
    // Text lying wholly outside the drawable area succeeds without drawing.
    if (gdi::isEmpty(area))
        return TRUE;
    const QPoint at(area.left, area.top);
    const QSize extent(area.right - area.left, area.bottom - area.top);

    // Renders into a transparent image the size of the clipped area. The transform maps text space
    // to device space and then shifts by -at, so the device pixel at lands on image pixel (0, 0).
    auto render = [&](auto &&draw) {
        QImage coverage(extent, QImage::Format_ARGB32_Premultiplied);
        coverage.fill(Qt::transparent);
        QPainter painter(&coverage);
        // Shape anti-aliasing stays off, so the background cell has hard edges; only glyphs follow
        // the antialias choice.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, antialias);
        painter.setTransform(turn * QTransform::fromTranslate(-at.x(), -at.y()));
        draw(painter);
        painter.end();
        return coverage;
    };

    // The background is composited before the glyphs, so the glyphs end up on top of it.
    if (context->state.bkMode == OPAQUE) {
        const QImage background =
            render([&](QPainter &painter) { painter.fillRect(cell, Qt::white); });
        composite(*context, background, at, context->state.bkColor);
    }
    const QImage glyphs = render([&](QPainter &painter) {
        painter.setFont(font);
        painter.setPen(Qt::white);
        // The baseline sits at the ascent, which puts the top of the cell at the reference point.
        painter.drawText(QPointF(0, metrics.ascent()), string);
    });
    composite(*context, glyphs, at, context->state.textColor);
    return TRUE;
}
