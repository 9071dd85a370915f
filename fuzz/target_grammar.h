// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_TARGET_GRAMMAR_H
#define QUORVEL_TARGET_GRAMMAR_H

// This file contains the fuzz target of the header grammar functions: the
// first byte picks one function and its line-end mode, the rest is its input.
//
// A bug in a grammar function is often out of reach through the message
// parser's own guards, so each is called on its own, on a buffer of exactly
// the input's size. Properties: every cursor stays inside the input and every
// view handed back lies inside it.

#include "fuzzcommon.h"

#include <quorvel/headerparsing.h>
#include <quorvel/mailboxes.h>
#include <quorvel/types.h>

#include <QBuffer>

#include <QDateTime>
#include <QMap>

#include <array>
#include <utility>

namespace QuorvelFuzz
{

// Feeds fuzz bytes straight into the header parsing functions and the mbox reader, and reports
// results that leave the buffer or contradict each other. runGrammarInput copies the bytes, runs
// one branch on them and tests cursors and views after the calls. Its mbox branch goes through
// runMailbox, which reads the bytes under several settings, then runMailboxRanges, which compares
// a read in pieces with a read of the whole. Findings gather in one Problems list passed by
// reference, so a branch can report several. A cursor equal to end is accepted: that is where
// consuming everything leaves it.
inline void checkCursor(const char *cursor, const char *begin, const char *end, const char *function, Problems &problems)
{
    if (cursor < begin || cursor > end) {
        problems.append({ "grammar.cursor", QStringLiteral("%1 left its cursor outside the input").arg(QLatin1String(function)) });
    }
}

// A null start means no view was handed back and passes. The length is compared with the room
// left, not added to the pointer, so a huge length cannot overflow the test. In a 10-byte input, a
// view at offset 8 with length 3 is reported, as 3 > 2. A start beyond end is caught too, since
// the room left is then negative.
inline void checkView(const std::pair<const char *, int> &view, const char *begin, const char *end, const char *function,
    Problems &problems)
{
    if (view.first && (view.first < begin || view.second < 0 || view.second > end - view.first)) {
        problems.append({ "grammar.view", QStringLiteral("%1 gave a view outside the input").arg(QLatin1String(function)) });
    }
}

// Divisor for the selector byte in runGrammarInput. It must match the switch there: labels 0 to
// 19, with default taking 20. A new label needs a higher count to be reachable, and changing the
// count also changes which function a stored input selects.
inline constexpr int grammarFunctionCount = 21;

// Where the messages of mbox lie, read in memory in [start, end) (end
// negative for the end); an error appended to error.
inline QList<std::array<qint64, 3>> mboxPlaces(const QByteArray &mbox, Quorvel::MboxReader::Options options,
    qint64 start, qint64 end, QString &error)
{
    Quorvel::MboxReader reader(reinterpret_cast<const uchar *>(mbox.constData()), mbox.size(), options);
    reader.setStartOffset(start);
    reader.setEndOffset(end);
    QList<std::array<qint64, 3>> places;
    QList<Quorvel::MboxMessage> messages;
    // The loop counts on readBatch leaving only the new batch in messages; entries kept from an
    // earlier batch would be listed twice.
    while (reader.readBatch(messages, 64)) {
        for (const Quorvel::MboxMessage &message : std::as_const(messages)) {
            // Only positions are kept, so two reads compare equal when they find the same messages
            // at the same offsets, whatever their data holds.
            places.append({ message.fromLineOffset, message.offset, message.length });
        }
    }
    error += reader.errorString();
    return places;
}

// The mbox cut into three ranges at places the input sets: together they
// give the messages of the whole, once each (a trusted Content-Length can
// hide a separator from a range that begins inside it, so not with that).
inline void runMailboxRanges(const QByteArray &mbox, Problems &problems)
{
    // The last byte sets the first cut. The cast to quint8 keeps bytes above 127 from giving a
    // negative offset, and the modulus by size + 1 lets the cut fall on the very end. With 100
    // bytes ending in a line feed (10), first is 10 % 101 = 10 and second is 10 + 90 / 2 = 55,
    // giving [0, 10), [10, 55) and [55, end). An empty mbox has no last byte to read, hence the
    // guard.
    const qint64 first = mbox.isEmpty() ? 0 : qint64(quint8(mbox.back())) % (mbox.size() + 1);
    const qint64 second = first + (mbox.size() - first) / 2;
    for (const auto options : { Quorvel::MboxReader::NoOptions, Quorvel::MboxReader::Mboxrd }) {
        QString error;
        const QList<std::array<qint64, 3>> whole = mboxPlaces(mbox, options, -1, -1, error);
        if (!error.isEmpty()) {
            continue; // a range after the fault goes on where the whole stops
        }
        // error is empty at this point, so anything in it after the three reads comes from a
        // piece. The pieces are joined in stream order because the comparison below is ordered: a
        // lost, repeated or differently sized message makes the lists differ.
        QList<std::array<qint64, 3>> pieces = mboxPlaces(mbox, options, 0, first, error);
        pieces += mboxPlaces(mbox, options, first, second, error);
        pieces += mboxPlaces(mbox, options, second, -1, error);
        if (pieces != whole || !error.isEmpty()) {
            problems.append({ "grammar.mbox", QStringLiteral("mbox ranges do not give the messages of the whole") });
        }
    }
}

// The input as an mbox (behind a first "From " line, and as it came) with
// every option, one message at a time and in batches: the messages must lie
// in order inside the stream, and the reader must end at the end or with an
// error.
inline void runMailbox(const QByteArray &input, Sink &sink, Problems &problems)
{
    for (const QByteArray &mbox : { QByteArray("From a\n") + input, input }) {
        for (int options = 0; options < 4; ++options) {
            for (const bool batches : { false, true }) {
                // Each run gets its own buffer, since reading moves the device's position. This
                // covers the reader's QIODevice constructor; mboxPlaces covers the one that takes
                // memory.
                QBuffer buffer;
                buffer.setData(mbox);
                buffer.open(QIODevice::ReadOnly);
                Quorvel::MboxReader reader(&buffer, Quorvel::MboxReader::Options(options));
                QList<Quorvel::MboxMessage> messages;
                Quorvel::MboxMessage one;
                qint64 previousEnd = 0;
                while (batches ? reader.readBatch(messages, 64) : reader.readNext(one)) {
                    // A single message is wrapped in a list so that both ways of reading go
                    // through the same checks.
                    if (!batches) {
                        messages = { one };
                    }
                    for (const Quorvel::MboxMessage &message : std::as_const(messages)) {
                        // Gaps between messages are allowed, overlaps are not. The content must
                        // start after its separator line, and the data may be shorter than the
                        // stated length but not longer. Behind the 7-byte "From a\n", a message at
                        // offset 7 with length 13 just fits an mbox of 20 bytes, and the next
                        // separator may then start no earlier than 20.
                        if (message.fromLineOffset < previousEnd || message.offset <= message.fromLineOffset
                            || message.length < 0 || message.offset + message.length > mbox.size()
                            || message.data.size() > message.length) {
                            problems.append({ "grammar.mbox", QStringLiteral("mbox message outside its place") });
                            // Later messages are judged against previousEnd, which means nothing
                            // after a misplaced one, so the first such fault ends the whole run,
                            // range comparison included.
                            return;
                        }
                        previousEnd = message.offset + message.length;
                        sink.add(qsizetype(message.data.size()));
                    }
                }
                if (!reader.atEnd()) {
                    problems.append({ "grammar.mbox", QStringLiteral("mbox reader stopped before its end") });
                }
            }
        }
        runMailboxRanges(mbox, problems);
    }
}

inline Problems runGrammarInput(const std::uint8_t *data, std::size_t size)
{
    using namespace Quorvel;
    using namespace Quorvel::HeaderParsing;

    Problems problems;
    // Without a first byte there is nothing to select with, and size - 1 below would wrap around
    // to a huge length.
    if (size == 0) {
        return problems;
    }
    // Remainder and quotient of the same byte give two independent choices. Byte 29 gives 29 % 21
    // = 8 and 29 / 21 = 1, so case 8 with CRLF; byte 50 also gives case 8, but 50 / 21 = 2 is
    // even, so without CRLF.
    const int which = data[0] % grammarFunctionCount;
    const bool crlf = (data[0] / grammarFunctionCount) % 2 != 0;
    const ExactCopy copy(data + 1, size - 1);
    const char *const begin = copy.begin();
    const char *const end = copy.end();
    // The parsers advance this cursor in place, so a branch that makes a second call on the same
    // input has to set it back to begin first.
    const char *c = begin;
    Sink sink;

    switch (which) {
    case 0:
        eatCFWS(c, end, crlf);
        checkCursor(c, begin, end, "eatCFWS", problems);
        break;
    case 1: {
        // parsePhrase wants to start on a non-blank byte.
        eatCFWS(c, end, crlf);
        // Input made up only of blanks and comments is used up by now, leaving no byte for
        // parsePhrase to start on.
        if (c != end) {
            QString phrase;
            sink.add(parsePhrase(c, end, phrase, crlf));
            sink.add(phrase);
            checkCursor(c, begin, end, "parsePhrase", problems);
        }
        break;
    }
    case 2: {
        QByteArray atom;
        sink.add(parseAtom(c, end, atom, crlf));
        checkCursor(c, begin, end, "parseAtom", problems);
        c = begin;
        // Starting from null lets checkView pass when parseAtom fails without setting the view.
        // The call below also flips the line-end mode, so one input tries both modes across the
        // two overloads.
        std::pair<const char *, int> view { nullptr, 0 };
        sink.add(parseAtom(c, end, view, !crlf));
        checkCursor(c, begin, end, "parseAtom(view)", problems);
        checkView(view, begin, end, "parseAtom", problems);
        break;
    }
    case 3:
        // parseToken takes no line-end mode, so here the flag sets are what varies, each tried
        // with both the copying and the view overload.
        for (const ParseTokenFlags flags : { ParseTokenFlags {}, ParseTokenFlags { TokenAccept8Bit },
                 ParseTokenFlags { TokenAccept8Bit | TokenAcceptSlash } }) {
            c = begin;
            QByteArray token;
            sink.add(parseToken(c, end, token, flags));
            checkCursor(c, begin, end, "parseToken", problems);
            c = begin;
            std::pair<const char *, int> view { nullptr, 0 };
            sink.add(parseToken(c, end, view, flags));
            checkCursor(c, begin, end, "parseToken(view)", problems);
            checkView(view, begin, end, "parseToken", problems);
        }
        break;
    case 4: {
        QString text;
        sink.add(parseGenericQuotedString(c, end, text, crlf));
        checkCursor(c, begin, end, "parseGenericQuotedString", problems);
        c = begin;
        sink.add(parseGenericQuotedString(c, end, text, crlf, '[', ']'));
        checkCursor(c, begin, end, "parseGenericQuotedString([])", problems);
        sink.add(text);
        break;
    }
    case 5: {
        QString text;
        sink.add(parseComment(c, end, text, crlf, true));
        checkCursor(c, begin, end, "parseComment", problems);
        c = begin;
        sink.add(parseComment(c, end, text, crlf, false));
        checkCursor(c, begin, end, "parseComment(no save)", problems);
        sink.add(text);
        break;
    }
    case 6: {
        QByteArray dotAtom;
        sink.add(parseDotAtom(c, end, dotAtom, crlf));
        checkCursor(c, begin, end, "parseDotAtom", problems);
        sink.add(dotAtom);
        break;
    }
    case 7: {
        // The cursor of parseEncodedWord stands right after the '='.
        QString text;
        QByteArray language;
        QByteArray usedCS;
        // The cursor is at begin, so the input is the text following an '=': "?UTF-8?Q?a?=" stands
        // for the encoded word "=?UTF-8?Q?a?=".
        sink.add(parseEncodedWord(c, end, text, language, usedCS, QByteArrayLiteral("ISO-8859-1")));
        checkCursor(c, begin, end, "parseEncodedWord", problems);
        sink.add(text);
        break;
    }
    case 8: {
        QMap<QString, QString> params;
        QByteArray charset;
        sink.add(parseParameterListWithCharset(c, end, params, charset, crlf));
        checkCursor(c, begin, end, "parseParameterListWithCharset", problems);
        for (auto it = params.cbegin(); it != params.cend(); ++it) {
            sink.add(it.key());
            sink.add(it.value());
        }
        break;
    }
    case 9: {
        QMap<QString, QString> params;
        sink.add(parseParameterList(c, end, params, crlf));
        checkCursor(c, begin, end, "parseParameterList", problems);
        break;
    }
    case 10: {
        QString domain;
        sink.add(parseDomain(c, end, domain, crlf));
        checkCursor(c, begin, end, "parseDomain", problems);
        break;
    }
    case 11: {
        QList<QString> route;
        sink.add(parseObsRoute(c, end, route, crlf, true));
        checkCursor(c, begin, end, "parseObsRoute", problems);
        break;
    }
    case 12: {
        Types::AddrSpec addrSpec;
        sink.add(parseAddrSpec(c, end, addrSpec, crlf));
        checkCursor(c, begin, end, "parseAddrSpec", problems);
        // The parse result is not tested first, so both conversions must also cope with an
        // addrSpec that a failed parse left empty or half filled.
        sink.add(addrSpec.asString());
        sink.add(addrSpec.asPrettyString());
        c = begin;
        sink.add(parseAngleAddr(c, end, addrSpec, crlf));
        checkCursor(c, begin, end, "parseAngleAddr", problems);
        break;
    }
    case 13: {
        Types::Mailbox mailbox;
        sink.add(parseMailbox(c, end, mailbox, crlf));
        checkCursor(c, begin, end, "parseMailbox", problems);
        sink.add(mailbox.prettyAddress(Types::Mailbox::QuotingForced));
        sink.add(mailbox.as7BitString(QByteArrayLiteral("UTF-8")));
        break;
    }
    case 14: {
        Types::Address group;
        sink.add(parseGroup(c, end, group, crlf));
        checkCursor(c, begin, end, "parseGroup", problems);
        c = begin;
        Types::Address address;
        sink.add(parseAddress(c, end, address, crlf));
        checkCursor(c, begin, end, "parseAddress", problems);
        break;
    }
    case 15: {
        QList<Types::Address> list;
        sink.add(parseAddressList(c, end, list, crlf));
        checkCursor(c, begin, end, "parseAddressList", problems);
        for (const Types::Address &a : std::as_const(list)) {
            sink.add(a.groupName);
            for (const Types::Mailbox &m : a.members) {
                sink.add(m.name());
                sink.add(m.address());
            }
        }
        break;
    }
    case 16: {
        int number = 0;
        sink.add(qsizetype(parseDigits(c, end, number)));
        checkCursor(c, begin, end, "parseDigits", problems);
        c = begin;
        int hour = 0;
        int min = 0;
        int sec = 0;
        long secsEast = 0;
        bool zoneKnown = false;
        sink.add(parseTime(c, end, hour, min, sec, secsEast, zoneKnown, crlf));
        checkCursor(c, begin, end, "parseTime", problems);
        break;
    }
    case 17: {
        QDateTime dt;
        sink.add(parseDateTime(c, end, dt, crlf));
        checkCursor(c, begin, end, "parseDateTime", problems);
        sink.add(dt.isValid());
        c = begin;
        sink.add(parseQDateTime(c, end, dt, crlf));
        checkCursor(c, begin, end, "parseQDateTime", problems);
        break;
    }
    case 18: {
        // These methods take whole strings and have no cursor to check. One mailbox is reused
        // throughout, so each setter works on the state left by the calls before it.
        Types::Mailbox mailbox;
        const QByteArray raw = copy.bytes();
        mailbox.from7BitString(raw);
        sink.add(mailbox.prettyAddress(Types::Mailbox::QuotingAsNeeded));
        mailbox.setAddress(raw);
        mailbox.setNameFrom7Bit(raw, QByteArrayLiteral("UTF-8"));
        sink.add(mailbox.as7BitString(QByteArrayLiteral("ISO-8859-1")));
        mailbox.fromUnicodeString(QString::fromUtf8(begin, copy.size()));
        sink.add(mailbox.as7BitString(QByteArrayLiteral("UTF-8")));
        break;
    }
    case 19:
        runMailbox(copy.bytes(), sink, problems);
        break;
    // Reached only for selector 20. The second conversion turns the text into a list and back
    // again; the result is consumed but not compared with the input.
    default: {
        const QByteArray raw = copy.bytes();
        const QList<Types::Mailbox> list = Types::Mailbox::listFrom7BitString(raw);
        sink.add(Types::Mailbox::listToUnicodeString(list));
        sink.add(Types::Mailbox::listToUnicodeString(
            Types::Mailbox::listFromUnicodeString(QString::fromUtf8(begin, copy.size()))));
        break;
    }
    }
    // Reading the total makes the return value depend on what the branches put into the sink, so
    // those results count as used.
    if (sink.total == std::size_t(-1)) {
        problems.append({ "grammar.sink", QStringLiteral("unreachable") });
    }
    return problems;
}

} // namespace QuorvelFuzz

#endif
