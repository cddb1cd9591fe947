#pragma once

// Copying a window's backing rows into the image a paint goes to, where that image is the one
// sent to the window system: straight row copies in place of a painter.

#include <QImage>
#include <QPoint>
#include <QRegion>

// Copies the region's pixels of Source (widget coordinates) into Target, whose pixel (0, 0) lies
// at widget point Offset, as a painter with that redirection would place them. Source is RGB32.
// A Target of the same format takes the rows as they are; an ARGB32 premultiplied one (the
// window image of an X window, opaque though it is) takes them opaque, alpha 255, the colour
// bytes unchanged. False, with nothing copied, for any other format or a scaled image.
bool copyToWindowImage(const QImage &Source, QImage &Target, const QRegion &Region,
                       const QPoint &Offset);
