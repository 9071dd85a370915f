// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the checks of what writing a message must keep: stable
// output, no header field added by a value, and the line limits.

#include "writeproperties.h"

#include "content/content_p.h"
#include "headers/fieldreader_p.h"
#include "util/headerwords_p.h"

#include <quorvel/content.h>
#include <quorvel/headers.h>

#include <QList>

#include <utility>

namespace Quorvel
{
namespace WriteProperties
{

namespace
{

// RFC 5322 2.1.1: a line holds at most 998 bytes before its line end.
constexpr qsizetype kMaxLine = 998;
// RFC 2047 2: an encoded word is at most 75 characters long.
constexpr qsizetype kMaxEncodedWord = 75;

QByteArray writeOnce(const QByteArray &input, bool assemble)
{
    Message message;
    message.setContent(input);
    message.parse();
    if (assemble) {
        message.assemble();
    }
    return message.encodedContent(false);
}

QString shown(const QByteArray &bytes, qsizetype at)
{
    QByteArray text = bytes.mid(qMax<qsizetype>(0, at - 30), 80);
    QString out;
    for (char c : std::as_const(text)) {
        const auto u = static_cast<unsigned char>(c);
        if (u == '\n') {
            out += QLatin1String("\\n");
        } else if (u < 0x20 || u >= 0x7F) {
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        } else {
            out += QLatin1Char(c);
        }
    }
    return out;
}

QString firstDifference(const QByteArray &a, const QByteArray &b)
{
    qsizetype at = 0;
    while (at < a.size() && at < b.size() && a.at(at) == b.at(at)) {
        ++at;
    }
    return QStringLiteral("at byte %1 (sizes %2, %3): \"%4\" then \"%5\"")
        .arg(at)
        .arg(a.size())
        .arg(b.size())
        .arg(shown(a, at), shown(b, at));
}

// The nodes of a tree in document order, each with its depth, walked with a
// stack so that no input can make it recurse.
QList<std::pair<Content *, int>> nodesOf(Content *top)
{
    QList<std::pair<Content *, int>> result;
    QList<std::pair<Content *, int>> pending { { top, 0 } };
    while (!pending.isEmpty()) {
        const auto entry = pending.takeLast();
        result.append(entry);
        const QList<Content *> below = entry.first->contents();
        for (auto it = below.crbegin(); it != below.crend(); ++it) {
            pending.append({ *it, entry.second + 1 });
        }
    }
    return result;
}

// Assembles and writes message and reads what it wrote into reread; gives
// that output.
QByteArray writeAndReadBack(Message &message, Message &reread)
{
    message.assemble();
    const QByteArray output = message.encodedContent(false);
    reread.setContent(output);
    reread.parse();
    return output;
}

// A message parsed, assembled and written, and that output read back, with
// the nodes of both trees in document order.
struct ReadBack
{
    explicit ReadBack(const QByteArray &input)
    {
        message.setContent(input);
        message.parse();
        writeAndReadBack(message, reread);
        written = nodesOf(&message);
        read = nodesOf(&reread);
    }

    // How many nodes stand in both trees, paired in document order.
    qsizetype pairs() const { return qMin(written.size(), read.size()); }

    Message message;
    Message reread;
    QList<std::pair<Content *, int>> written;
    QList<std::pair<Content *, int>> read;
};

// The header objects of a node that are written: an empty one is not.
QList<const Headers::Base *> writtenHeaders(const Content *node)
{
    QList<const Headers::Base *> result;
    for (const Headers::Base *h : node->headers()) {
        if (!h->isEmpty()) {
            result.append(h);
        }
    }
    return result;
}

// The names of the fields a node's head holds, as the header objects say;
// an empty header is not written and so is not counted.
QList<QByteArray> fieldNames(const Content *node)
{
    QList<QByteArray> names;
    for (const Headers::Base *h : node->headers()) {
        if (!h->isEmpty() && !h->as7BitString(true).isEmpty()) {
            names.append(writtenFieldName(QByteArray(h->type())).toLower());
        }
    }
    return names;
}

QString namesText(const QList<QByteArray> &names)
{
    QStringList list;
    for (const QByteArray &name : names) {
        list.append(QString::fromLatin1(name));
    }
    return list.join(QLatin1String(", "));
}

// A well-formed encoded word at pos (RFC 2047 2): "=?" charset "?" Q or B
// "?" text "?="; its length, or 0 when there is none.
qsizetype encodedWordLength(const QByteArray &line, qsizetype pos)
{
    const qsizetype size = line.size();
    if (pos + 1 >= size || line.at(pos) != '=' || line.at(pos + 1) != '?') {
        return 0;
    }
    qsizetype i = pos + 2;
    const qsizetype charsetStart = i;
    while (i < size && line.at(i) != '?' && line.at(i) != ' ' && line.at(i) != '\n') {
        ++i;
    }
    if (i == charsetStart || i + 2 >= size || line.at(i + 2) != '?') {
        return 0;
    }
    const char encoding = line.at(i + 1);
    if (encoding != 'Q' && encoding != 'q' && encoding != 'B' && encoding != 'b') {
        return 0;
    }
    i += 3;
    while (i + 1 < size && line.at(i) != ' ' && line.at(i) != '\n') {
        if (line.at(i) == '?' && line.at(i + 1) == '=') {
            return i + 2 - pos;
        }
        ++i;
    }
    return 0;
}

// The blanks the reader drops around a fold: a space next to one is no fold
// point.
bool isBlank(char c)
{
    return isFoldBlank(c);
}

// The lines of one written field, its name left out: a name cannot be
// folded or encoded (and a name read from a line without a colon may hold
// line ends of its own).
QString fieldLineViolation(const QByteArray &field, qsizetype nameLength)
{
    qsizetype lineStart = nameLength + 1;
    while (lineStart < field.size()) {
        qsizetype lineEnd = field.indexOf('\n', lineStart);
        if (lineEnd < 0) {
            lineEnd = field.size();
        }
        const QByteArray line = field.mid(lineStart, lineEnd - lineStart);
        const qsizetype lineLength = lineEnd - (lineStart == nameLength + 1 ? 0 : lineStart);
        if (lineLength > kMaxLine) {
            // Only a line that could have been folded counts: one with a
            // space between two other characters within the limit.
            const qsizetype limit = kMaxLine - (lineLength - line.size());
            for (qsizetype p = 1; p < limit && p + 1 < line.size(); ++p) {
                if (line.at(p) == ' ' && !isBlank(line.at(p - 1)) && !isBlank(line.at(p + 1))) {
                    return QStringLiteral("a line of %1 bytes, foldable at byte %2: \"%3\"")
                        .arg(lineLength)
                        .arg(p)
                        .arg(shown(field, 0));
                }
            }
        }
        for (qsizetype p = line.indexOf("=?"); p >= 0; p = line.indexOf("=?", p + 2)) {
            const qsizetype length = encodedWordLength(line, p);
            if (length > kMaxEncodedWord) {
                return QStringLiteral("an encoded word of %1 characters: \"%2\"").arg(length).arg(shown(line, p));
            }
        }
        lineStart = lineEnd + 1;
    }
    return {};
}

} // namespace

QString checkStableWriting(const QByteArray &input)
{
    for (const bool assemble : { false, true }) {
        const QByteArray once = writeOnce(input, assemble);
        const QByteArray twice = writeOnce(once, assemble);
        if (once != twice) {
            return QStringLiteral("%1 output changes when written again, %2")
                .arg(assemble ? QLatin1String("assembled") : QLatin1String("unchanged"), firstDifference(once, twice));
        }
    }
    return {};
}

QString checkNoInjection(const QByteArray &input)
{
    const ReadBack back(input);
    for (qsizetype i = 0; i < back.pairs(); ++i) {
        const QList<QByteArray> before = fieldNames(back.written.at(i).first);
        const QList<QByteArray> after = fieldNames(back.read.at(i).first);
        if (before != after) {
            return QStringLiteral("node %1 (depth %2) was written with the fields [%3] and reads back with [%4]")
                .arg(i)
                .arg(back.written.at(i).second)
                .arg(namesText(before), namesText(after));
        }
    }
    if (back.written.size() != back.read.size()) {
        return QStringLiteral("%1 nodes were written and %2 read back").arg(back.written.size()).arg(back.read.size());
    }
    return {};
}

QString checkValuesSurvive(const QByteArray &input)
{
    const ReadBack back(input);
    const auto &written = back.written;
    const auto &read = back.read;
    for (qsizetype i = 0; i < back.pairs(); ++i) {
        // A text in which files were found is written as it was read while
        // the tree made of it is unchanged: its Content-* fields describe
        // that tree (with a boundary of its own), and are made anew on
        // every reading.
        if (!privateOf(written.at(i).first)->unchangedConvertedBody().isNull()) {
            continue;
        }
        const QList<const Headers::Base *> before = writtenHeaders(written.at(i).first);
        const QList<const Headers::Base *> after = writtenHeaders(read.at(i).first);
        for (qsizetype k = 0; k < before.size() && k < after.size(); ++k) {
            const QString was = before.at(k)->asUnicodeString();
            const QString is = after.at(k)->asUnicodeString();
            if (was != is) {
                return QStringLiteral("node %1, field %2: \"%3\" reads back as \"%4\"")
                    .arg(i)
                    .arg(QString::fromLatin1(before.at(k)->type()), shown(was.toUtf8(), 0), shown(is.toUtf8(), 0));
            }
        }
    }
    return {};
}

QString checkSettersNoInjection(const QString &text)
{
    Message message;
    message.subject(true)->fromUnicodeString(text, QByteArrayLiteral("utf-8"));
    message.from(true)->addAddress(QByteArrayLiteral("a@example.com"), text);
    Types::Mailbox mailbox;
    mailbox.setAddress(QByteArrayLiteral("b@example.com"));
    mailbox.setName(text);
    message.to(true)->addAddress(mailbox);
    message.contentType(true)->setMimeType("application/octet-stream");
    message.contentType(true)->setName(text, QByteArrayLiteral("utf-8"));
    message.contentDisposition(true)->setDisposition(Headers::DispositionAttachment);
    message.contentDisposition(true)->setFilename(text);
    // Through the address grammar too: the text is read as an address list.
    message.cc(true)->fromUnicodeString(text + QLatin1String(" <c@example.com>"), QByteArrayLiteral("utf-8"));
    message.replyTo(true)->fromUnicodeString(text, QByteArrayLiteral("utf-8"));
    message.organization(true)->fromUnicodeString(text, QByteArrayLiteral("utf-8"));
    message.header<Headers::Keywords>(true)->fromUnicodeString(text, QByteArrayLiteral("utf-8"));
    // A field name from the text: it stays one field.
    message.appendHeader(new Headers::Generic(text.toUtf8().constData()));
    message.headers().constLast()->fromUnicodeString(QStringLiteral("v"), QByteArrayLiteral("utf-8"));
    message.setBody(QByteArrayLiteral("body\n"));
    Message reread;
    const QByteArray output = writeAndReadBack(message, reread);
    const QList<QByteArray> before = fieldNames(&message);
    const QList<QByteArray> after = fieldNames(&reread);
    if (before != after) {
        return QStringLiteral("written with the fields [%1], read back with [%2]: \"%3\"")
            .arg(namesText(before), namesText(after), shown(output, 0));
    }
    const auto differs = [&](const char *what, const QString &got, const QString &wanted) {
        return QStringLiteral("%1 set as \"%2\" reads back as \"%3\"")
            .arg(QLatin1String(what), shown(wanted.toUtf8(), 0), shown(got.toUtf8(), 0));
    };
    if (reread.subject(true)->asUnicodeString() != text) {
        return differs("Subject", reread.subject(true)->asUnicodeString(), text);
    }
    const QList<Types::Mailbox> from = reread.from(true)->mailboxes();
    if (from.size() != 1 || from.first().name() != message.from(true)->mailboxes().value(0).name()) {
        return differs("the From display name", from.value(0).name(), message.from(true)->mailboxes().value(0).name());
    }
    const QList<Types::Mailbox> to = reread.to(true)->mailboxes();
    if (to.size() != 1 || to.first().name() != mailbox.name()) {
        return differs("the To display name", to.value(0).name(), mailbox.name());
    }
    if (reread.contentType(true)->name() != text) {
        return differs("the Content-Type name", reread.contentType(true)->name(), text);
    }
    if (reread.contentDisposition(true)->filename() != text) {
        return differs("the file name", reread.contentDisposition(true)->filename(), text);
    }
    return {};
}

QString checkHeaderClassesNoInjection(const QByteArray &bytes)
{
    static const char *const names[] = { "Content-Description", "Content-Location", "Organization", "Subject",
        "User-Agent", "Bcc", "Cc", "From", "Reply-To", "Return-Path", "Sender", "To", "Content-ID", "In-Reply-To",
        "Message-ID", "References", "Supersedes", "Content-Disposition", "Content-Transfer-Encoding", "Content-Type",
        "Control", "Date", "Followup-To", "Keywords", "Lines", "Mail-Copies-To", "MIME-Version", "Newsgroups",
        "X-Generic" };
    const QString texts[] = { QString::fromUtf8(bytes), QString::fromLatin1(bytes) };
    for (int way = 0; way < 3; ++way) {
        Message message;
        for (const char *name : names) {
            Headers::Base *h = Headers::createHeader(QByteArray(name));
            if (!h) {
                h = new Headers::Generic(name);
            }
            if (way == 2) {
                h->from7BitString(bytes);
            } else {
                h->fromUnicodeString(texts[way], QByteArrayLiteral("utf-8"));
            }
            message.appendHeader(h);
        }
        message.setBody(QByteArrayLiteral("body\n"));
        Message reread;
        const QByteArray output = writeAndReadBack(message, reread);
        const QList<QByteArray> before = fieldNames(&message);
        QList<QByteArray> after = fieldNames(&reread);
        // parse() gives a head without Content-Type the default one, last.
        if (!before.contains("content-type") && !after.isEmpty() && after.constLast() == "content-type") {
            after.removeLast();
        }
        if (before != after) {
            return QStringLiteral("%1 into every header class: written with the fields [%2], read back with [%3]: \"%4\"")
                .arg(way == 2 ? QLatin1String("from7BitString") : QLatin1String("fromUnicodeString"),
                    namesText(before), namesText(after), shown(output, 0));
        }
    }
    return {};
}

QString checkLineLimits(const QByteArray &input)
{
    Message message;
    message.setContent(input);
    message.parse();
    message.assemble();
    for (const auto &entry : nodesOf(&message)) {
        if (entry.first->isFrozen()) {
            continue;
        }
        for (const Headers::Base *h : entry.first->headers()) {
            if (h->isEmpty()) {
                continue;
            }
            const QByteArray field = foldFieldLine(h->as7BitString(true));
            const QString problem = fieldLineViolation(field, qstrlen(h->type()));
            if (!problem.isEmpty()) {
                return QStringLiteral("node at depth %1, field %2: %3")
                    .arg(entry.second)
                    .arg(QString::fromLatin1(h->type()), problem);
            }
        }
    }
    return {};
}

QString checkAll(const QByteArray &input)
{
    QString problem = checkStableWriting(input);
    if (problem.isEmpty()) {
        problem = checkNoInjection(input);
    }
    if (problem.isEmpty()) {
        problem = checkLineLimits(input);
    }
    if (problem.isEmpty()) {
        problem = checkValuesSurvive(input);
    }
    if (problem.isEmpty()) {
        problem = checkHeaderClassesNoInjection(input);
    }
    return problem;
}

} // namespace WriteProperties
} // namespace Quorvel
