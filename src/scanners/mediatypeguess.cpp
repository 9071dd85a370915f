// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains guessMediaType(), the media type the uuencode and yEnc
// scanners give a file they find, from the extension of its name.

#include "scanners/mediatypeguess_p.h"

namespace Quorvel
{

QByteArray guessMediaType(const QByteArray &fileName)
{
    const qsizetype dot = fileName.lastIndexOf('.');
    if (dot >= 0) {
        const QByteArray ext = fileName.mid(dot + 1).toUpper();
        if (ext == "JPEG" || ext == "JPG") {
            return QByteArrayLiteral("image/jpeg");
        }
        if (ext == "GIF") {
            return QByteArrayLiteral("image/gif");
        }
        if (ext == "PNG") {
            return QByteArrayLiteral("image/png");
        }
        if (ext == "TIFF" || ext == "TIF") {
            return QByteArrayLiteral("image/tiff");
        }
        if (ext == "XPM") {
            return QByteArrayLiteral("image/x-xpixmap");
        }
        if (ext == "XBM") {
            return QByteArrayLiteral("image/x-xbitmap");
        }
        if (ext == "BMP") {
            return QByteArrayLiteral("image/bmp");
        }
        if (ext == "TXT" || ext == "ASC" || ext == "H" || ext == "C" || ext == "CC" || ext == "CPP") {
            return QByteArrayLiteral("text/plain");
        }
        if (ext == "HTML" || ext == "HTM") {
            return QByteArrayLiteral("text/html");
        }
    }
    return QByteArrayLiteral("application/octet-stream");
}

} // namespace Quorvel
