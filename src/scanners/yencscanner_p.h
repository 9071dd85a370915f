// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_YENCSCANNER_P_H
#define QUORVEL_YENCSCANNER_P_H

// This file contains the interface of YencScanner, the finder and decoder of
// yEnc files in plain-text bodies.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace Quorvel
{

// Finds yEnc files ("=ybegin " ... "=yend") in a plain-text body and decodes
// them.
class YencScanner
{
public:
    explicit YencScanner(const QByteArray &source);

    // True when at least one block was taken.
    bool scan();

    QByteArray text() const { return m_text; }
    // The decoded bytes of each file.
    QList<QByteArray> blocks() const { return m_blocks; }
    QList<QByteArray> fileNames() const { return m_fileNames; }
    QList<QByteArray> mediaTypes() const { return m_mediaTypes; }
    int pieceNumber() const { return m_pieceNumber; }
    int pieceTotal() const { return m_pieceTotal; }

private:
    QByteArray m_source;
    QByteArray m_text;
    QList<QByteArray> m_blocks;
    QList<QByteArray> m_fileNames;
    QList<QByteArray> m_mediaTypes;
    int m_pieceNumber = -1;
    int m_pieceTotal = -1;
};

// The decimal value of "keyword=" in a yEnc header or end line. The value
// runs to the next blank, CR, TAB or LF, which must exist, and must begin with
// a digit; digits that do not form a qint64 (trailing junk, overflow) give 0.
// Sizes and offsets are read so: a yEnc file may be larger than 2 GiB.
bool yencKeywordValue(QByteArrayView text, QByteArrayView keyword, qint64 &value);
// The same for a number that is no size (a line length, a piece number):
// a value beyond the int range gives 0.
bool yencKeywordValue(QByteArrayView text, QByteArrayView keyword, int &value);

} // namespace Quorvel

#endif
