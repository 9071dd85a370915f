// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_UUENCODESCANNER_P_H
#define QUORVEL_UUENCODESCANNER_P_H

// This file contains the interface of UuencodeScanner, the finder of
// uuencoded files in plain-text bodies.

#include <QByteArray>
#include <QList>

namespace Quorvel
{

// Finds uuencoded files ("begin 644 name" ... "end") in a plain-text body.
// A block without a begin or end line is taken on the first pass only, as a
// piece of a file split over several postings; the subject's "n/m" then
// tells which piece it is.
class UuencodeScanner
{
public:
    // subject is the raw Subject value of the node, null when it has none.
    UuencodeScanner(const QByteArray &source, const QByteArray &subject);

    // True when at least one block was taken.
    bool scan();

    // False when scan() can take nothing from source, whatever the subject:
    // no line begins "begin" with a mode, and the text before the first
    // "end" line cannot be a piece. One pass over the line starts, which
    // also tells, when the answer is false, whether a line begins
    // "=ybegin " (yencLine; left true, unknown, when the answer is true):
    // without one the yEnc scanner finds nothing either.
    static bool mayFindFiles(const QByteArray &source, bool &yencLine);

    QByteArray text() const { return m_text; }
    // The encoded lines of each file, without the begin and end lines.
    QList<QByteArray> blocks() const { return m_blocks; }
    QList<QByteArray> fileNames() const { return m_fileNames; }
    QList<QByteArray> mediaTypes() const { return m_mediaTypes; }
    int pieceNumber() const { return m_pieceNumber; }
    int pieceTotal() const { return m_pieceTotal; }
    QByteArray subject() const { return m_subject; }

private:
    qsizetype findBeginPattern(qsizetype from) const;
    bool readPieceFromSubject();

    QByteArray m_source;
    QByteArray m_text;
    QList<QByteArray> m_blocks;
    QList<QByteArray> m_fileNames;
    QList<QByteArray> m_mediaTypes;
    int m_pieceNumber = -1;
    int m_pieceTotal = -1;
    QByteArray m_subject;
};

} // namespace Quorvel

#endif
