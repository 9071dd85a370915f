#ifndef QUORVEL_FUZZBODY_H
#define QUORVEL_FUZZBODY_H

// The body shared by the libFuzzer target (fuzz/fuzz_message.cpp) and the
// regression test that replays the inputs kept in fuzz/corpus-regressions/
// (tests/fuzzregress/). Everything is inline so that both programs can include
// it without a library of their own.
//
// One input is run three times: as it came, mapped onto a small alphabet of
// structural characters (so that colons, equals signs, hyphens and line ends
// turn up often and field names, encoded words and boundary lines get built by
// chance), and mapped again behind a fixed multipart head whose boundary is a
// letter of that alphabet. Each run goes through the whole-message road
// (setContent, parse, reading and decoding every node, assemble, output with
// LF and CRLF, parsing the output again) and through every grammar entry point
// on its own, because a bug in a grammar function is often unreachable through
// the message parser's own guards.
//
// The grammar functions are handed pointers into a buffer of exactly the input
// size, and the message road a QByteArray made with fromRawData, which is not
// NUL-terminated: a read at or past the end is then a heap overflow that
// AddressSanitizer reports instead of a hidden read of Qt's terminator.

#include <quorvel/content.h>
#include <quorvel/diagnostics.h>
#include <quorvel/json.h>
#include <quorvel/walker.h>
#include <quorvel/headerparsing.h>
#include <quorvel/headers.h>
#include <quorvel/types.h>
#include <quorvel/utils.h>

#include "codecs/varnel_p.h"
#include "headers/fieldreader_p.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QJsonDocument>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace QuorvelFuzz
{

// What a run found wrong without crashing: a cursor outside its range, a
// broken codec round trip. The fuzz target aborts on any entry; the test
// reports them.
using Problems = QStringList;

inline constexpr char structuralAlphabet[] = "0123456789abcdefghijklm:=- \r\n";
inline constexpr std::size_t structuralAlphabetSize = sizeof(structuralAlphabet) - 1;

inline constexpr const char *registeredFieldNames[] = {
    "Bcc",
    "Cc",
    "Content-Description",
    "Content-Disposition",
    "Content-ID",
    "Content-Location",
    "Content-Transfer-Encoding",
    "Content-Type",
    "Control",
    "Date",
    "Followup-To",
    "From",
    "In-Reply-To",
    "Keywords",
    "Lines",
    "Mail-Copies-To",
    "Message-ID",
    "MIME-Version",
    "Newsgroups",
    "Organization",
    "References",
    "Reply-To",
    "Return-Path",
    "Sender",
    "Subject",
    "Supersedes",
    "To",
    "User-Agent",
};

// Keeps results alive so that no call is optimised away.
struct Sink
{
    std::size_t total = 0;
    void add(const QByteArray &b) { total += std::size_t(b.size()); }
    void add(const QString &s) { total += std::size_t(s.size()); }
    void add(bool b) { total += b ? 1 : 0; }
    void add(qsizetype n) { total += std::size_t(n); }
};

inline void checkCursor(
    const char *cursor, const char *begin, const char *end, const char *function, Problems &problems)
{
    if (cursor < begin || cursor > end) {
        problems << QStringLiteral("%1 left its cursor outside the input").arg(QLatin1String(function));
    }
}

// Every grammar function from the start of the input, with LF and with CRLF
// line ends. Each is called once: the message road calls them in context.
inline void runGrammar(const char *begin, const char *end, Sink &sink, Problems &problems)
{
    using namespace Quorvel;
    using namespace Quorvel::HeaderParsing;

    for (const bool crlf : { false, true }) {
        const char *c = begin;
        eatCFWS(c, end, crlf);
        checkCursor(c, begin, end, "eatCFWS", problems);
        // parsePhrase wants to start on a non-blank byte: start it where
        // eatCFWS stopped.
        if (c != end) {
            const char *p = c;
            QString phrase;
            sink.add(parsePhrase(p, end, phrase, crlf));
            sink.add(phrase);
            checkCursor(p, begin, end, "parsePhrase", problems);
        }

        {
            c = begin;
            QByteArray atom;
            sink.add(parseAtom(c, end, atom, crlf));
            checkCursor(c, begin, end, "parseAtom", problems);
            c = begin;
            std::pair<const char *, int> view { nullptr, 0 };
            sink.add(parseAtom(c, end, view, !crlf));
            checkCursor(c, begin, end, "parseAtom(view)", problems);
            if (view.first && (view.first < begin || view.second < 0 || view.second > end - view.first)) {
                problems << QStringLiteral("parseAtom gave a view outside the input");
            }
        }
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
            if (view.first && (view.first < begin || view.second < 0 || view.second > end - view.first)) {
                problems << QStringLiteral("parseToken gave a view outside the input");
            }
        }
        {
            c = begin;
            QString text;
            sink.add(parseGenericQuotedString(c, end, text, crlf));
            checkCursor(c, begin, end, "parseGenericQuotedString", problems);
            c = begin;
            sink.add(parseGenericQuotedString(c, end, text, crlf, '[', ']'));
            checkCursor(c, begin, end, "parseGenericQuotedString([])", problems);
            c = begin;
            sink.add(parseComment(c, end, text, crlf, true));
            checkCursor(c, begin, end, "parseComment", problems);
            c = begin;
            sink.add(parseComment(c, end, text, crlf, false));
            checkCursor(c, begin, end, "parseComment(no save)", problems);
            sink.add(text);
        }
        {
            c = begin;
            QByteArray dotAtom;
            sink.add(parseDotAtom(c, end, dotAtom, crlf));
            checkCursor(c, begin, end, "parseDotAtom", problems);
            sink.add(dotAtom);
        }
        {
            // The cursor of parseEncodedWord stands right after the '='; try
            // it at the start and after the first '=' of the input.
            const char *starts[2] = { begin, nullptr };
            for (const char *p = begin; p != end; ++p) {
                if (*p == '=') {
                    starts[1] = p + 1;
                    break;
                }
            }
            for (const char *start : starts) {
                if (!start) {
                    continue;
                }
                c = start;
                QString text;
                QByteArray language;
                QByteArray usedCS;
                sink.add(parseEncodedWord(c, end, text, language, usedCS, QByteArrayLiteral("ISO-8859-1")));
                checkCursor(c, begin, end, "parseEncodedWord", problems);
                sink.add(text);
            }
        }
        {
            c = begin;
            QMap<QString, QString> params;
            QByteArray charset;
            sink.add(parseParameterListWithCharset(c, end, params, charset, crlf));
            checkCursor(c, begin, end, "parseParameterListWithCharset", problems);
            c = begin;
            params.clear();
            sink.add(parseParameterList(c, end, params, crlf));
            checkCursor(c, begin, end, "parseParameterList", problems);
            for (auto it = params.cbegin(); it != params.cend(); ++it) {
                sink.add(it.key());
                sink.add(it.value());
            }
        }
        {
            c = begin;
            QString domain;
            sink.add(parseDomain(c, end, domain, crlf));
            checkCursor(c, begin, end, "parseDomain", problems);
            c = begin;
            QList<QString> route;
            sink.add(parseObsRoute(c, end, route, crlf, true));
            checkCursor(c, begin, end, "parseObsRoute", problems);
            c = begin;
            Types::AddrSpec spec;
            sink.add(parseAddrSpec(c, end, spec, crlf));
            checkCursor(c, begin, end, "parseAddrSpec", problems);
            sink.add(spec.asString());
            sink.add(spec.asPrettyString());
            c = begin;
            sink.add(parseAngleAddr(c, end, spec, crlf));
            checkCursor(c, begin, end, "parseAngleAddr", problems);
            c = begin;
            Types::Mailbox mailbox;
            sink.add(parseMailbox(c, end, mailbox, crlf));
            checkCursor(c, begin, end, "parseMailbox", problems);
            sink.add(mailbox.prettyAddress(Types::Mailbox::QuotingForced));
            sink.add(mailbox.as7BitString(QByteArrayLiteral("UTF-8")));
            c = begin;
            Types::Address group;
            sink.add(parseGroup(c, end, group, crlf));
            checkCursor(c, begin, end, "parseGroup", problems);
            c = begin;
            Types::Address address;
            sink.add(parseAddress(c, end, address, crlf));
            checkCursor(c, begin, end, "parseAddress", problems);
            c = begin;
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
        }
        {
            c = begin;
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
            c = begin;
            QDateTime dt;
            sink.add(parseDateTime(c, end, dt, crlf));
            checkCursor(c, begin, end, "parseDateTime", problems);
            sink.add(dt.isValid());
            c = begin;
            sink.add(parseQDateTime(c, end, dt, crlf));
            checkCursor(c, begin, end, "parseQDateTime", problems);
        }
    }
}

// The field reader, the head split, the registry and every header class on
// the raw input.
inline void runHeaders(const char *begin, const char *end, Sink &sink, Problems &problems)
{
    using namespace Quorvel;
    const qsizetype size = end - begin;
    const QByteArray raw = QByteArray::fromRawData(begin, size);

    {
        QByteArray head;
        QByteArray body;
        HeaderParsing::extractHeaderAndBody(raw, head, body);
        sink.add(head);
        sink.add(body);
    }
    {
        const QList<Headers::Base *> block = parseHeaderBlock(raw);
        for (Headers::Base *h : block) {
            sink.add(h->as7BitString(true));
            sink.add(h->asUnicodeString());
            delete h;
        }
    }
    {
        // Walk the fields one by one; every call must move on or stop.
        QByteArrayView view(begin, size);
        while (!view.isEmpty()) {
            const qsizetype before = view.size();
            std::unique_ptr<Headers::Base> h = HeaderParsing::parseNextHeader(view);
            if (!h) {
                break;
            }
            sink.add(h->as7BitString(false));
            if (view.size() >= before) {
                problems << QStringLiteral("parseNextHeader did not move on");
                break;
            }
        }
    }
    {
        qsizetype end = -1;
        std::unique_ptr<Headers::Base> h(parseFieldAt(QByteArrayView(begin, size), 0, end));
        if (h && (end < 0 || end > size)) {
            problems << QStringLiteral("parseFieldAt gave an end outside the head");
        }
        qsizetype valueStart = 0;
        bool folded = false;
        const qsizetype fieldEnd = findFieldEnd(QByteArrayView(begin, size), valueStart, folded);
        if (fieldEnd > size || valueStart > size) {
            problems << QStringLiteral("findFieldEnd ran outside the head");
        }
        sink.add(unfoldFieldValue(begin, std::size_t(size)));
        sink.add(extractFieldValue(raw, QByteArrayLiteral("Subject")));
        sink.add(extractFieldValue(raw, QByteArrayLiteral("content-type")));
    }
    {
        // The input as a field name, and each registered class on the input
        // as its value, read from bytes and from text and written back.
        std::unique_ptr<Headers::Base> byName(Headers::createHeader(raw));
        if (byName) {
            sink.add(byName->type() != nullptr);
        }
        const QString text = QString::fromUtf8(begin, size);
        for (const char *name : registeredFieldNames) {
            std::unique_ptr<Headers::Base> h(Headers::createHeader(QByteArray(name)));
            if (!h) {
                problems << QStringLiteral("createHeader gave no object for %1").arg(QLatin1String(name));
                continue;
            }
            h->from7BitString(begin, std::size_t(size));
            sink.add(h->as7BitString(true));
            sink.add(h->asUnicodeString());
            sink.add(h->isEmpty());
            h->from7BitString(raw);
            sink.add(h->as7BitString(false));
            h->fromUnicodeString(text, QByteArrayLiteral("UTF-8"));
            sink.add(h->as7BitString(true));
            h->fromUnicodeString(text, QByteArrayLiteral("ISO-8859-1"));
            sink.add(h->as7BitString(true));
            sink.add(h->asUnicodeString());
            h->clear();
            sink.add(h->isEmpty());
        }
        // A name handed with its exact length may be followed by anything, or
        // by nothing at all: the reader passes names that lie inside a head.
        // QUORVEL_FUZZ_TERMINATED_NAMES (for a local run only) hands a
        // NUL-terminated copy instead, to fuzz past a known fault here.
#ifdef QUORVEL_FUZZ_TERMINATED_NAMES
        const QByteArray nameCopy(begin, qMin<qsizetype>(size, 4096));
        Headers::Generic generic(nameCopy.constData(), int(nameCopy.size()));
#else
        Headers::Generic generic(begin, int(qMin<qsizetype>(size, 4096)));
#endif
        generic.from7BitString(raw);
        sink.add(generic.as7BitString(true));
    }
    {
        Types::Mailbox mailbox;
        mailbox.from7BitString(raw);
        sink.add(mailbox.prettyAddress(Types::Mailbox::QuotingAsNeeded));
        mailbox.setAddress(raw);
        mailbox.setNameFrom7Bit(raw, QByteArrayLiteral("UTF-8"));
        sink.add(mailbox.as7BitString(QByteArrayLiteral("ISO-8859-1")));
        mailbox.fromUnicodeString(QString::fromUtf8(begin, size));
        sink.add(mailbox.as7BitString(QByteArrayLiteral("UTF-8")));
        const QList<Types::Mailbox> list = Types::Mailbox::listFrom7BitString(raw);
        sink.add(Types::Mailbox::listToUnicodeString(list));
        sink.add(
            Types::Mailbox::listToUnicodeString(Types::Mailbox::listFromUnicodeString(QString::fromUtf8(begin, size))));
    }
    {
        sink.add(CRLFtoLF(raw));
        sink.add(LFtoCRLF(raw));
        sink.add(qsizetype(encodingsForData(raw).size()));
        sink.add(isUsAscii(QString::fromLatin1(begin, size)));
    }
}

// The codecs on the raw input, with the one round trip that must hold for
// any bytes.
inline void runCodecs(const char *begin, const char *end, Sink &sink, Problems &problems)
{
    const QByteArrayView in(begin, end - begin);
    sink.add(Varnel::base64Decode(in));
    sink.add(Varnel::quotedPrintableDecode(in));
    sink.add(Varnel::quotedPrintableEncode(in, false));
    sink.add(Varnel::quotedPrintableEncode(in, true));
    sink.add(Varnel::uudecode(in));
    QByteArray uu;
    Varnel::uudecode(in, uu);
    sink.add(uu);
    QByteArray usedCharset;
    sink.add(Varnel::decodeRFC2047String(in, &usedCharset, QByteArrayLiteral("ISO-8859-1")));
    sink.add(Varnel::decodeRFC2047String(in, nullptr, QByteArrayLiteral("UTF-8"), Varnel::ForceDefaultCharset));

    QByteArray encoded;
    Varnel::base64Encode(in, encoded, true);
    if (Varnel::base64Decode(encoded) != in) {
        problems << QStringLiteral("base64 did not give the input back");
    }

    for (const char *name : { "base64", "quoted-printable", "b", "q", "x-quorvel-rfc2231" }) {
        const Varnel::Codec *codec = Varnel::Codec::codecForName(QByteArrayView(name));
        if (!codec) {
            continue;
        }
        for (const Varnel::LineEndMode mode : { Varnel::LineEndLF, Varnel::LineEndCRLF }) {
            const qsizetype bound = codec->maxDecodedSizeFor(in.size(), mode);
            if (bound < 0) {
                problems << QStringLiteral("%1 gave a negative size bound").arg(QLatin1String(name));
                continue;
            }
            QByteArray out(bound, Qt::Uninitialized);
            std::unique_ptr<Varnel::StreamDecoder> decoder(codec->createDecoder(mode));
            if (!decoder) {
                continue;
            }
            const char *cursor = begin;
            char *outCursor = out.data();
            decoder->decodeChunk(cursor, end, outCursor, out.constData() + out.size());
            if (cursor < begin || cursor > end || outCursor < out.data() || outCursor > out.data() + out.size()) {
                problems << QStringLiteral("decoder %1 moved a cursor out of range").arg(QLatin1String(name));
            }
        }
    }
}

inline void readNode(Quorvel::Content *node, bool decode, Sink &sink)
{
    using namespace Quorvel;
    const QList<Headers::Base *> headers = node->headers();
    for (const Headers::Base *h : headers) {
        sink.add(h->as7BitString(true));
        sink.add(h->asUnicodeString());
    }
    Headers::ContentType *type = node->contentType(true);
    sink.add(type->mediaType());
    sink.add(type->subType());
    sink.add(type->charset());
    sink.add(type->boundary());
    sink.add(type->name());
    sink.add(qsizetype(type->partialNumber()));
    sink.add(qsizetype(node->size()));
    sink.add(qsizetype(node->storageSize()));
    sink.add(isAttachment(node));
    sink.add(isCryptoPart(node));
    if (!decode) {
        return;
    }
    if (!node->contents().isEmpty()) {
        return;
    }
    if (type->isText()) {
        sink.add(node->decodedText(false, false));
        sink.add(node->decodedText(true, false));
        sink.add(node->decodedText(false, true));
    } else {
        sink.add(node->decodedContent());
    }
}

// Every node of the tree, top first, without recursion.
inline QList<Quorvel::Content *> allNodes(Quorvel::Content *top)
{
    QList<Quorvel::Content *> nodes;
    std::vector<Quorvel::Content *> stack { top };
    while (!stack.empty()) {
        Quorvel::Content *node = stack.back();
        stack.pop_back();
        nodes.append(node);
        const QList<Quorvel::Content *> children = node->contents();
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            stack.push_back(*it);
        }
    }
    return nodes;
}

inline void runMessage(const QByteArray &raw, Sink &sink, Problems &problems)
{
    using namespace Quorvel;

    QByteArray written;
    {
        Message message;
        message.setContent(raw);
        message.parse();
        if (auto *subject = message.header<Headers::Subject>()) {
            sink.add(subject->asUnicodeString());
        }
        if (auto *from = message.header<Headers::From>()) {
            for (const Types::Mailbox &m : from->mailboxes()) {
                sink.add(m.name());
                sink.add(m.addrSpec().asString());
            }
        }
        if (auto *to = message.header<Headers::To>()) {
            for (const Types::Mailbox &m : to->mailboxes()) {
                sink.add(m.name());
                sink.add(m.addrSpec().asString());
            }
        }
        if (auto *date = message.header<Headers::Date>()) {
            sink.add(date->dateTime().isValid());
        }
        sink.add(message.encodedContent(false));

        const QList<Content *> nodes = allNodes(&message);
        for (qsizetype i = 0; i < nodes.size(); ++i) {
            Content *node = nodes.at(i);
            readNode(node, true, sink);
            // Finding a node's index is a search of the tree, so checking
            // every node of a message with many thousands of parts would take
            // quadratic time in this harness; the first nodes are enough.
            if (i < 64 && message.content(node->index()) != node) {
                problems << QStringLiteral("the index of node %1 does not lead back to it").arg(i);
            }
        }
        sink.add(message.textContent() != nullptr);
        sink.add(qsizetype(message.attachments().size()));
        sink.add(hasAttachment(&message));
        sink.add(hasInvitation(&message));
        sink.add(isSigned(&message));
        sink.add(isEncrypted(&message));

        message.assemble();
        written = message.encodedContent(false);
        const QByteArray crlf = message.encodedContent(true);
        sink.add(crlf);
        sink.add(message.encodedBody());
    }
    {
        // What the library wrote, read again and re-encoded part by part.
        Message again;
        again.setContent(written);
        again.parse();
        const QList<Content *> nodes = allNodes(&again);
        int i = 0;
        for (Content *node : nodes) {
            readNode(node, false, sink);
            if (node->contents().isEmpty()) {
                node->changeEncoding(++i % 2 ? Headers::EncQuotedPrintable : Headers::EncBase64);
            }
        }
        again.assemble();
        sink.add(again.encodedContent(false));
        sink.add(again.encodedContent(true));
    }
}

// The collecting parse, the walker and the JSON form over the same message:
// offsets inside the message, as many nodes walked as the tree has, and
// JSON that reads back.
inline void runCollecting(const QByteArray &raw, Sink &sink, Problems &problems)
{
    using namespace Quorvel;

    Message message;
    message.setContent(raw);
    ParseOptions options;
    options.setCollectDiagnostics(true);
    options.setFallbackCharset("windows-1252");
    message.parse(options);
    qsizetype walked = 0;
    for (ContentWalker walker(&message); walker.next();) {
        ++walked;
        for (const Diagnostic &diagnostic : walker.current()->diagnostics()) {
            sink.add(qsizetype(diagnostic.code));
            if (diagnostic.offset < -1 || diagnostic.offset >= raw.size()) {
                problems << QStringLiteral("diagnostic offset %1 outside the message").arg(diagnostic.offset);
            }
        }
    }
    if (walked != allNodes(&message).size()) {
        problems << QStringLiteral("the walker missed nodes");
    }
    const QByteArray json = toJson(&message);
    QJsonParseError error;
    QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        problems << QStringLiteral("toJson wrote invalid JSON: ") + error.errorString();
    }
    sink.add(json);
}

// The entry points run on at most this many bytes of the input: they are
// called some hundred times per input, which on a 1 MB input would take the
// harness past the fuzzer's timeout by itself. A quadratic grammar function
// still shows well within this size; the message road gets the whole input.
inline constexpr qsizetype entryPointInputLimit = 32 * 1024;

inline void runVariant(const char *begin, const char *end, bool withGrammar, Sink &sink, Problems &problems)
{
    if (withGrammar) {
        const char *limited = end - begin > entryPointInputLimit ? begin + entryPointInputLimit : end;
        runGrammar(begin, limited, sink, problems);
        runHeaders(begin, limited, sink, problems);
        runCodecs(begin, limited, sink, problems);
    }
    runMessage(QByteArray::fromRawData(begin, end - begin), sink, problems);
    runCollecting(QByteArray::fromRawData(begin, end - begin), sink, problems);
}

// Runs one input and gives what it found wrong (empty when nothing was).
inline Problems runInput(const std::uint8_t *data, std::size_t size)
{
    Problems problems;
    Sink sink;
    const char *bytes = reinterpret_cast<const char *>(data);

    // An exact-size copy, so that the sanitizer sees the real end.
    std::unique_ptr<char[]> raw(new char[size ? size : 1]);
    for (std::size_t i = 0; i < size; ++i) {
        raw[i] = bytes[i];
    }
    runVariant(raw.get(), raw.get() + size, true, sink, problems);

    std::unique_ptr<char[]> mapped(new char[size ? size : 1]);
    for (std::size_t i = 0; i < size; ++i) {
        mapped[i] = structuralAlphabet[static_cast<unsigned char>(bytes[i]) % structuralAlphabetSize];
    }
    runVariant(mapped.get(), mapped.get() + size, true, sink, problems);

    static constexpr char multipartHead[] = "Content-Type: multipart/mixed; boundary=a\n\n";
    const std::size_t headSize = sizeof(multipartHead) - 1;
    std::unique_ptr<char[]> multipart(new char[headSize + size]);
    for (std::size_t i = 0; i < headSize; ++i) {
        multipart[i] = multipartHead[i];
    }
    for (std::size_t i = 0; i < size; ++i) {
        multipart[headSize + i] = mapped[i];
    }
    runVariant(multipart.get(), multipart.get() + headSize + size, false, sink, problems);

    if (sink.total == std::size_t(-1)) {
        problems << QStringLiteral("unreachable");
    }
    return problems;
}

} // namespace QuorvelFuzz

#endif
