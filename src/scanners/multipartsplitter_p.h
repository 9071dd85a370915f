// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_MULTIPARTSPLITTER_P_H
#define QUORVEL_MULTIPARTSPLITTER_P_H

// This file contains the interface of MultipartSplitter.

#include <QByteArray>

#include <vector>

namespace Quorvel
{

// Cuts a multipart body (LF line ends) at its delimiter lines: a line of "--"
// and the boundary followed by nothing but transport padding, or by the
// closing "--" and anything after it (RFC 2046 5.1.1). Each part
// is the raw text of one entity, without the LF that precedes the next
// delimiter.
class MultipartSplitter
{
public:
    MultipartSplitter(const QByteArray &body, const QByteArray &boundary);

    const QByteArray &boundary() const { return m_boundary; }
    QByteArray preamble() const { return m_preamble; }
    QByteArray epilogue() const { return m_epilogue; }

    // The body is cut one part at a time, so that a body of a million parts
    // needs no list of them: start() finds the first delimiter and says
    // whether there is a part (the preamble is known then), nextPart() gives
    // each part in turn and false after the last one (the epilogue is known
    // then).
    bool start();
    bool nextPart(QByteArray &part);
    // Makes the part nextPart() gave last run on over the delimiter lines
    // that follow, up to and with the first closing one, and the text after
    // that up to the next delimiter: for a part that is itself a multipart of
    // this same boundary, whose own delimiters cut it short. False, changing
    // nothing, when no delimiter followed that part.
    bool extendPart(QByteArray &part);
    // Whether the part extendPart() made last runs to the end of the body:
    // what would close this multipart closes that part, or nothing does.
    bool closingTakenByPart() const { return m_closingTaken; }
    // Instead of the next part: everything from its start up to the
    // closing delimiter (or to the end of the body when there is none), as
    // one part, for a body that has more parts than are taken. The
    // epilogue is known then. False when no part is left.
    bool restAsOnePart(QByteArray &part);

private:
    qsizetype findDelimiter(qsizetype from);
    qsizetype findByLines(qsizetype from) const;
    qsizetype findSubstring(qsizetype from);
    bool isClosingAt(qsizetype delimiter) const;
    // Gives as part the bytes from start up to the delimiter at next, and
    // goes on from that delimiter, or takes the epilogue after it when it
    // is the closing one.
    void endPartAt(qsizetype start, qsizetype next, QByteArray &part);
    // Where the part the current delimiter opens begins, after the rest of
    // its line; -1, and the split over, when there is no current delimiter
    // or its line has no LF.
    qsizetype openPart();
    bool endsDelimiterLine(qsizetype delimiter) const;

    QByteArray m_source;
    QByteArray m_boundary;
    QByteArray m_preamble;
    QByteArray m_epilogue;

    QByteArray m_delimiter;
    std::vector<qsizetype> m_failure; // KMP table, for delimiters holding an LF
    qsizetype m_current = -1; // the delimiter before the next part; -1 after the last
    qsizetype m_partStart = -1; // where the part nextPart() gave last begins
    bool m_closingTaken = false;
};

} // namespace Quorvel

#endif
