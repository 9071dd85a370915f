// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_TARGET_WRITING_H
#define QUORVEL_TARGET_WRITING_H

// This file contains the fuzz target of the writing properties. With w(x)
// the bytes encodedContent() gives after parse():
//   stable-parse     w(w(x)) == w(x)
//   stable-assemble  the same after assemble()
//   fields-reparse   after parse(); assemble(); the message read again has
//                    exactly the field names, node by node, that it was
//                    written with
//   fields-added     assemble() adds no field to what parse() read (beyond
//                    the MIME fields a node needs to describe its body)
//   line-limit       no assembled head line is longer than 998 bytes
//                    (RFC 5322 2.1.1) where a blank allows a fold
//   word-limit       no encoded word is longer than 75 characters (RFC 2047 2)
//   unchanged-assemble  assemble() without a change writes w(x)
//   append-local     a field appended to the top, assemble(): w(x) with
//                    exactly its line added
//   (line-limit, word-limit, fields-added: with every field taken as
//   changed, so written anew; fields-reparse, stable-assemble: after the
//   appended field)
//   fields-setters   Subject, a display name, a file name and a Content-Type
//                    name set from any text through the API add no field
// An input that begins with the byte 01 is, after it, the text for the
// setters; any other input is a message.

#include "fuzzcommon.h"

#include "content/content_p.h"
#include "headers/base_p.h"
#include "headers/fieldreader_p.h"

#include <quorvel/headerparsing.h>
#include <quorvel/headers.h>

#include <QByteArrayView>
#include <QStringDecoder>
#include <QStringList>

#include <cstring>

namespace QuorvelFuzz
{

// The names of the fields of every node that are written (not empty), in
// order, each line a node. With asWritten, each name is the one the field
// writes before its colon: a name that cannot stand in a head as it is (a
// blank or a control in it, or an "=09" that the reader takes for a folded
// blank) is written with '_' in place of what cannot be written, and a field
// that writes nothing is left out.
inline QStringList fieldNames(Quorvel::Content *top, bool asWritten = false)
{
    std::vector<QSharedPointer<Quorvel::Message>> inner;
    QStringList lines;
    for (Quorvel::Content *node : allNodes(top, &inner)) {
        QByteArray names;
        for (const Quorvel::Headers::Base *h : node->headers()) {
            if (h->isEmpty()) {
                continue;
            }
            if (asWritten) {
                const QByteArray line = h->as7BitString(true);
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0) {
                    continue;
                }
                names += line.left(colon);
            } else {
                names += h->type();
            }
            names += ' ';
        }
        lines << QString::fromLatin1(names);
    }
    return lines;
}

// The names of the fields each node's head holds as written, node by node.
inline QStringList headFieldNames(Quorvel::Content *top)
{
    std::vector<QSharedPointer<Quorvel::Message>> inner;
    QStringList lines;
    for (Quorvel::Content *node : allNodes(top, &inner)) {
        QByteArray names;
        for (const QByteArrayView field : Quorvel::HeaderParsing::splitFields(node->head())) {
            const qsizetype colon = field.indexOf(':');
            names += field.first(colon < 0 ? 0 : colon).toByteArray() + ' ';
        }
        lines << QString::fromLatin1(names);
    }
    return lines;
}

inline QString firstDifference(const QByteArray &a, const QByteArray &b)
{
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a.at(i) == b.at(i)) {
        ++i;
    }
    return QStringLiteral("sizes %1 and %2, first difference at %3").arg(a.size()).arg(b.size()).arg(i);
}

inline QString firstDifference(const QStringList &a, const QStringList &b)
{
    for (qsizetype i = 0; i < qMin(a.size(), b.size()); ++i) {
        if (a.at(i) != b.at(i)) {
            return QStringLiteral("node %1: \"%2\" became \"%3\"").arg(i).arg(a.at(i).left(200), b.at(i).left(200));
        }
    }
    return QStringLiteral("%1 nodes became %2").arg(a.size()).arg(b.size());
}

inline QByteArray writtenAfterParse(const QByteArray &raw)
{
    Quorvel::Message message;
    message.setContent(raw);
    message.parse();
    return message.encodedContent(false);
}

// The length of the RFC 2047 encoded word at w in line ("=?" charset "?"
// encoding "?" text "?="; no blank, no '?' in the text, a charset of token
// characters, an encoding of one letter), or 0 where none starts there.
// Text that merely holds "=?" and "?=" (a group name, an identifier) is no
// word: nothing decodes it, and nothing can shorten it.
inline qsizetype encodedWordLength(QByteArrayView line, qsizetype w)
{
    const auto isCharsetChar = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7F && !std::strchr("()<>@,;:\\\"/[]?=", c);
    };
    qsizetype at = w + 2;
    const qsizetype charsetStart = at;
    while (at < line.size() && isCharsetChar(line[at])) {
        ++at;
    }
    if (at == charsetStart || at + 2 >= line.size() || line[at] != '?') {
        return 0;
    }
    const qsizetype charsetEnd = at;
    const char encoding = line[at + 1];
    if (!std::strchr("BbQq", encoding) || encoding == 0 || line[at + 2] != '?') {
        return 0;
    }
    at += 3;
    while (at < line.size() && line[at] != '?' && line[at] != ' ' && line[at] != '\t') {
        ++at;
    }
    if (at + 1 >= line.size() || line[at] != '?' || line[at + 1] != '=') {
        return 0;
    }
    // A word in a charset that no reader here knows is kept as text when
    // read, and written back as it came.
    const QByteArray charset = line.sliced(charsetStart, charsetEnd - charsetStart).toByteArray();
    if (!QStringDecoder(charset.constData()).isValid()) {
        return 0;
    }
    return at + 2 - w;
}

// Whether the text from begin to end of a head line lies in an addr-spec or
// a message identifier: in a word of the line (between blanks, commas and
// angle brackets) that holds an at sign, or between angle brackets.
inline bool inAddrSpec(QByteArrayView line, qsizetype begin, qsizetype end)
{
    const auto isBoundary = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '<' || c == '>'; };
    qsizetype from = begin;
    while (from > 0 && !isBoundary(line[from - 1])) {
        --from;
    }
    qsizetype to = end;
    while (to < line.size() && !isBoundary(line[to])) {
        ++to;
    }
    if (line.sliced(from, to - from).contains('@')) {
        return true;
    }
    return from > 0 && line[from - 1] == '<' && to < line.size() && line[to] == '>';
}

// Lines too long where they could have been folded, and encoded words too
// long, in the heads of an assembled tree.
inline void checkLineLimits(Quorvel::Content *top, Problems &problems)
{
    std::vector<QSharedPointer<Quorvel::Message>> inner;
    bool lineReported = false;
    bool wordReported = false;
    for (Quorvel::Content *node : allNodes(top, &inner)) {
        const QByteArray head = node->head();
        QByteArrayView field;
        // Only the fields: what a head holds before them (an mbox separator
        // line) and after them (from a line that is no field on) is kept
        // as it was read, and is no field to fold.
        const QList<QByteArrayView> fields = Quorvel::HeaderParsing::splitFields(head);
        if (fields.isEmpty()) {
            continue;
        }
        qsizetype start = fields.constFirst().data() - head.constData();
        qsizetype stop = fields.constLast().data() + fields.constLast().size() - head.constData();
        // Where the bytes kept after the fields begin (a line that is no
        // field, and what follows it, or lines a head began with that
        // continue no field): the fields written end there.
        if (const Quorvel::ContentPrivate *d = Quorvel::privateOf(node); d->lists && d->lists->tailStart >= 0) {
            stop = qMin(stop, d->lists->tailStart);
        }
        while (start < stop) {
            qsizetype end = head.indexOf('\n', start);
            if (end < 0 || end > stop) {
                end = stop;
            }
            const QByteArrayView line(head.constData() + start, end - start);
            // A field name is never decoded: what looks like an encoded word
            // in it is part of the name, which the writer keeps as it is.
            qsizetype from = 0;
            if (!line.isEmpty() && line[0] != ' ' && line[0] != '\t') {
                const qsizetype colon = line.indexOf(':');
                field = colon < 0 ? QByteArrayView() : line.first(colon);
                from = colon < 0 ? 0 : colon + 1;
            }
            // The argument of a Control field is a command for news servers,
            // kept byte for byte, and newsgroup names are names: neither is
            // ever decoded, so what looks like an encoded word in them is
            // text no writer may change.
            const bool verbatim = field.compare("Control", Qt::CaseInsensitive) == 0
                || field.compare("Newsgroups", Qt::CaseInsensitive) == 0
                || field.compare("Followup-To", Qt::CaseInsensitive) == 0;
            bool holdsWord = false;
            for (qsizetype w = from; !verbatim && (w = line.indexOf("=?", w)) >= 0;) {
                const qsizetype length = encodedWordLength(line, w);
                if (length == 0) {
                    w += 2;
                    continue;
                }
                // Inside an addr-spec or a message identifier (a word that
                // holds an at sign, or text between angle brackets) no
                // encoded word may stand (RFC 2047 5) and none is decoded:
                // what looks like one is the address as read, which the
                // writer keeps.
                if (inAddrSpec(line, w, w + length)) {
                    w += length;
                    continue;
                }
                holdsWord = true;
                if (!wordReported && length > 75) {
                    problems.append({ "writing.word-limit", QStringLiteral("an encoded word of %1 characters").arg(length) });
                    wordReported = true;
                }
                w += length;
            }
            if (!lineReported && line.size() > 998) {
                // A fold goes before a single space between two other
                // characters: reading joins a fold into one space and drops
                // the blanks around it, so a run of blanks cannot be folded
                // and come back. An encoded word can always be split into
                // several. One long word of plain text (an identifier), or
                // text whose blanks all come in runs, cannot be broken.
                const qsizetype colon = line.indexOf(':');
                const QByteArrayView value = line.sliced(colon < 0 ? 0 : colon + 1).trimmed();
                // The blanks are the reader's, which it drops around a fold.
                const auto isBlank = [](char c) { return Quorvel::isFoldBlank(c); };
                bool foldPoint = false;
                for (qsizetype i = 1; !foldPoint && i + 1 < value.size(); ++i) {
                    foldPoint = value[i] == ' ' && !isBlank(value[i - 1]) && !isBlank(value[i + 1]);
                }
                if (foldPoint || holdsWord) {
                    problems.append({ "writing.line-limit", QStringLiteral("a head line of %1 bytes").arg(line.size()) });
                    lineReported = true;
                }
            }
            start = end + 1;
        }
    }
}

// Whether a text leaf of the written tree, read again alone, would be
// turned into parts by the uuencode or yEnc scanner. The scanners take a
// block without a begin line only at the start of a body, so the text that
// a first reading left around the blocks it took may start with such a
// block, which the next reading takes: a tree like that is no fixed point
// of writing, by the scanners' rule. The stability and field checks give
// way for it (and only for it); every other input is held to them.
inline bool leftTextConverts(Quorvel::Content *top)
{
    std::vector<QSharedPointer<Quorvel::Message>> inner;
    for (Quorvel::Content *node : allNodes(top, &inner)) {
        if (!node->contents().isEmpty() || node->bodyIsMessage()) {
            continue;
        }
        const Quorvel::Headers::ContentType *type = node->contentType(false);
        if (type && !type->isText() && !type->isEmpty()) {
            continue;
        }
        Quorvel::Message alone;
        alone.setContent(node->encodedContent(false));
        alone.parse();
        if (alone.contentType()->isMultipart() || alone.contentType()->isPartial()) {
            return true;
        }
    }
    return false;
}

// Drops the stability and field problems of a tree that leftTextConverts.
inline void allowScannerRereading(Quorvel::Content *written, Problems &problems, qsizetype from)
{
    if (problems.size() == from || !leftTextConverts(written)) {
        return;
    }
    Problems kept = problems.mid(0, from);
    for (qsizetype i = from; i < problems.size(); ++i) {
        const QByteArray check = problems.at(i).check;
        if (check != "writing.stable-parse" && check != "writing.stable-assemble" && check != "writing.fields-reparse") {
            kept.append(problems.at(i));
        }
    }
    problems = kept;
}

// Takes every field of the tree as changed, so that assemble() writes each
// anew from its header object.
inline void markAllFieldsChanged(Quorvel::Content *top)
{
    std::vector<QSharedPointer<Quorvel::Message>> inner;
    for (Quorvel::Content *node : allNodes(top, &inner)) {
        for (Quorvel::Headers::Base *h : node->headers()) {
            Quorvel::Headers::basePrivateOf(h)->changed = true;
        }
    }
}

// Appends a field to the top of message and assembles: the output must be
// before with exactly that line added, at the start of a line of the head.
// A head without its final line end is ended first, and the empty line
// after it is written: those are the two bytes that may come besides.
// A message without a head (it starts with an empty line) is let be: the
// field appended gives it one, and that empty line then ends it.
// So is a head whose fields are followed by lines that continue no field
// (where no field was read before them): a field appended ahead of them is
// continued by them when read again, and there is no place after them that
// a reader reaches.
inline bool tailContinuesAppended(const Quorvel::Message &message)
{
    const Quorvel::ContentPrivate *d = Quorvel::privateOf(const_cast<Quorvel::Message *>(&message));
    if (!d->lists || d->lists->tailStart < 0) {
        return false;
    }
    const QByteArray &head = d->headBytes;
    return d->lists->tailStart < head.size()
        && (head.at(d->lists->tailStart) == ' ' || head.at(d->lists->tailStart) == '\t');
}

inline void checkAppendIsLocal(Quorvel::Message &message, const QByteArray &before, Problems &problems)
{
    if (message.head().isEmpty() || tailContinuesAppended(message)) {
        return;
    }
    static const QByteArray line = QByteArrayLiteral("X-Quorvel-Added: fuzz\n");
    message.appendHeader(new Quorvel::Headers::Generic("X-Quorvel-Added"));
    message.headerByType("X-Quorvel-Added")->from7BitString(QByteArrayLiteral("fuzz"));
    message.assemble();
    const QByteArray after = message.encodedContent(false);
    for (qsizetype at = after.indexOf(line); at >= 0; at = after.indexOf(line, at + 1)) {
        if (at > 0 && after.at(at - 1) != '\n') {
            continue;
        }
        QByteArray without = after;
        without.remove(at, line.size());
        if (without == before) {
            return;
        }
        // A head that ran to the end of the message without a line end.
        if (!before.endsWith('\n') && (without == before + "\n" || without == before + "\n\n")) {
            return;
        }
    }
    problems.append({ "writing.append-local", firstDifference(before, after) });
}

inline void runWritingMessage(const QByteArray &raw, Problems &problems)
{
    const qsizetype before = problems.size();
    using namespace Quorvel;

    Message message;
    message.setContent(raw);
    message.parse();
    const QStringList parsedNames = fieldNames(&message);
    const QByteArray w1 = message.encodedContent(false);
    // Written back unchanged, x gives w(w(x)) == w(x) without a second look:
    // reading the same bytes builds the same tree (a fresh boundary, the one
    // thing that differs between runs, would have shown in w(x)).
    if (w1 != raw) {
        const QByteArray w2 = writtenAfterParse(w1);
        if (w2 != w1) {
            problems.append({ "writing.stable-parse", firstDifference(w1, w2) });
        }
    }

    // Nothing changed: assemble() keeps every head, and the message is
    // written as it was before.
    message.assemble();
    const QByteArray unchanged = message.encodedContent(false);
    if (unchanged != w1) {
        problems.append({ "writing.unchanged-assemble", firstDifference(w1, unchanged) });
    }

    // One field appended to the top: exactly its line is added.
    {
        Message edited;
        edited.setContent(raw);
        edited.parse();
        const QByteArray before = edited.encodedContent(false);
        checkAppendIsLocal(edited, before, problems);
    }

    // Every field written anew, as after an edit of each.
    markAllFieldsChanged(&message);
    message.assemble();
    const QByteArray a1 = message.encodedContent(false);
    const QStringList writtenNames = fieldNames(&message);
    checkLineLimits(&message, problems);

    // assemble() may add the MIME fields a node needs (a multipart node gets
    // its Content-Type, a node its transfer encoding) but nothing else.
    for (qsizetype i = 0; i < qMin(parsedNames.size(), writtenNames.size()); ++i) {
        QStringList before = parsedNames.at(i).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QStringList after = writtenNames.at(i).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &mime : { QStringLiteral("Content-Type"), QStringLiteral("Content-Transfer-Encoding"),
                 QStringLiteral("MIME-Version") }) {
            before.removeAll(mime);
            after.removeAll(mime);
        }
        for (const QString &name : std::as_const(after)) {
            if (!before.contains(name)) {
                problems.append({ "writing.fields-added", QStringLiteral("assemble() added %1 to node %2").arg(name).arg(i) });
                break;
            }
        }
    }

    // The output of an edit read again: the same field names, and assembled
    // once more, the same bytes. The edit is the appended field (every
    // field rewritten at once is no edit a caller makes: the text after a
    // head's last field and the fields a part is only read with would then
    // be written too, and are checked by the limits above alone).
    // A head whose lines continue no field takes the appended field as the
    // one they continue (see checkAppendIsLocal()): it is read again
    // otherwise, and is let be.
    Message edited;
    edited.setContent(raw);
    edited.parse();
    if (tailContinuesAppended(edited)) {
        allowScannerRereading(&message, problems, before);
        return;
    }
    edited.appendHeader(new Headers::Generic("X-Quorvel-Added"));
    edited.headerByType("X-Quorvel-Added")->from7BitString(QByteArrayLiteral("fuzz"));
    edited.assemble();
    const QByteArray e1 = edited.encodedContent(false);
    Message again;
    again.setContent(e1);
    again.parse();
    const QStringList reparsedNames = headFieldNames(&again);
    const QStringList namesAsWritten = headFieldNames(&edited);
    if (reparsedNames != namesAsWritten) {
        problems.append({ "writing.fields-reparse", firstDifference(namesAsWritten, reparsedNames) });
    }
    again.assemble();
    const QByteArray e2 = again.encodedContent(false);
    if (e2 != e1) {
        problems.append({ "writing.stable-assemble", firstDifference(e1, e2) });
    }
    allowScannerRereading(&message, problems, before);
}

inline void runWritingSetters(const QString &text, Problems &problems)
{
    using namespace Quorvel;
    Message message;
    message.setContent(QByteArrayLiteral("From: a@example.com\nTo: b@example.com\nSubject: s\n"
                                         "Content-Type: text/plain\nContent-Disposition: attachment\n\nbody\n"));
    message.parse();
    message.subject()->fromUnicodeString(text, QByteArrayLiteral("UTF-8"));
    message.from()->clear();
    message.from()->addAddress(QByteArrayLiteral("a@example.com"), text);
    message.to()->fromUnicodeString(text, QByteArrayLiteral("UTF-8"));
    message.contentDisposition()->setFilename(text);
    message.contentType()->setName(text, QByteArrayLiteral("UTF-8"));
    message.assemble();
    const QStringList written = fieldNames(&message, true);

    Message again;
    again.setContent(message.encodedContent(false));
    again.parse();
    const QStringList reparsed = fieldNames(&again, true);
    if (reparsed != written) {
        problems.append({ "writing.fields-setters", firstDifference(written, reparsed) });
    }
}

inline Problems runWritingInput(const std::uint8_t *data, std::size_t size)
{
    Problems problems;
    const ExactCopy copy(data, size);
    if (size > 0 && data[0] == 1) {
        // Values this long already fold into many lines; longer ones only
        // slow the run.
        runWritingSetters(QString::fromUtf8(copy.begin() + 1, qMin<qsizetype>(copy.size() - 1, 1024)), problems);
    } else {
        runWritingMessage(copy.bytes(), problems);
    }
    return problems;
}

} // namespace QuorvelFuzz

#endif
