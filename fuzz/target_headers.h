// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_TARGET_HEADERS_H
#define QUORVEL_TARGET_HEADERS_H

// This file contains the fuzz target of the header classes and the field
// reader. An input "Name: value" with a registered name, or else the first
// byte, picks a class from the header registry (so a class is fuzzed the day
// it is registered) or one of the field-reader entry points; the rest is the
// field value or the head.
//
// Properties: the registry gives an object of the class whose name it was
// asked for, in any ASCII case; a header read from any value and then
// cleared is empty; parseNextHeader always moves on; the ends the field
// reader gives lie inside the head; no field name runs over a line end.

#include "fuzzcommon.h"

#include <quorvel/headerparsing.h>
#include <quorvel/headers.h>
#include <quorvel/utils.h>

#include "headers/fieldreader_p.h"

#include <QByteArrayView>

namespace QuorvelFuzz
{

inline void runOneHeaderClass(QByteArrayView name, const ExactCopy &value, Sink &sink, Problems &problems)
{
    using namespace Quorvel;
    const QByteArray typeName = name.toByteArray();
    std::unique_ptr<Headers::Base> h(Headers::createHeader(typeName));
    std::unique_ptr<Headers::Base> lower(Headers::createHeader(typeName.toLower()));
    if (!h || !lower) {
        problems.append({ "headers.registry", QStringLiteral("createHeader gave no object for %1").arg(QLatin1String(typeName)) });
        return;
    }
    if (qstricmp(h->type(), typeName.constData()) != 0 || qstrcmp(h->type(), lower->type()) != 0) {
        problems.append({ "headers.registry",
            QStringLiteral("createHeader(%1) gave a %2").arg(QLatin1String(typeName), QLatin1String(h->type())) });
    }
    const QByteArray raw = value.bytes();
    h->from7BitString(value.begin(), std::size_t(value.size()));
    sink.add(h->as7BitString(true));
    sink.add(h->asUnicodeString());
    sink.add(h->isEmpty());
    h->from7BitString(raw);
    sink.add(h->as7BitString(false));
    const QString text = QString::fromUtf8(value.begin(), value.size());
    h->fromUnicodeString(text, QByteArrayLiteral("UTF-8"));
    sink.add(h->as7BitString(true));
    h->fromUnicodeString(text, QByteArrayLiteral("ISO-8859-1"));
    sink.add(h->as7BitString(true));
    sink.add(h->asUnicodeString());
    if (auto *list = dynamic_cast<Headers::Generics::MailboxList *>(h.get())) {
        sink.add(qsizetype(list->displayNames().size()));
    } else if (auto *list = dynamic_cast<Headers::Generics::AddressList *>(h.get())) {
        sink.add(qsizetype(list->displayNames().size()));
    }
    h->clear();
    if (!h->isEmpty()) {
        problems.append({ "headers.clear", QStringLiteral("%1 is not empty after clear()").arg(QLatin1String(typeName)) });
    }
}

inline void runFieldReader(const ExactCopy &input, Sink &sink, Problems &problems)
{
    using namespace Quorvel;
    const QByteArray raw = input.bytes();
    const qsizetype size = input.size();
    {
        QByteArray head;
        QByteArray body;
        HeaderParsing::extractHeaderAndBody(raw, head, body);
        sink.add(head);
        sink.add(body);
    }
    {
        const QList<Headers::Base *> block = parseHeaderBlock(raw);
        bool reported = false;
        for (Headers::Base *h : block) {
            // A field name ends at its line's end (RFC 5322 2.2).
            if (!reported && std::strchr(h->type(), '\n')) {
                problems.append({ "reading.field-name-line-end",
                    QStringLiteral("a field name runs over a line end: %1").arg(QLatin1String(h->type()).left(80)) });
                reported = true;
            }
            sink.add(h->as7BitString(true));
            sink.add(h->asUnicodeString());
            delete h;
        }
    }
    {
        // Every call must move on or stop.
        QByteArrayView view(input.begin(), size);
        while (!view.isEmpty()) {
            const qsizetype before = view.size();
            std::unique_ptr<Headers::Base> h = HeaderParsing::parseNextHeader(view);
            if (!h) {
                break;
            }
            sink.add(h->as7BitString(false));
            if (view.size() >= before) {
                problems.append({ "headers.next", QStringLiteral("parseNextHeader did not move on") });
                break;
            }
        }
    }
    {
        qsizetype end = -1;
        std::unique_ptr<Headers::Base> h(parseFieldAt(QByteArrayView(input.begin(), size), 0, end));
        if (h && (end < 0 || end > size)) {
            problems.append({ "headers.field-end", QStringLiteral("parseFieldAt gave an end outside the head") });
        }
        qsizetype valueStart = 0;
        bool folded = false;
        const qsizetype fieldEnd = findFieldEnd(QByteArrayView(input.begin(), size), valueStart, folded);
        if (fieldEnd > size || valueStart > size) {
            problems.append({ "headers.field-end", QStringLiteral("findFieldEnd ran outside the head") });
        }
        sink.add(unfoldFieldValue(input.begin(), std::size_t(size)));
        sink.add(extractFieldValue(raw, QByteArrayLiteral("Subject")));
        sink.add(extractFieldValue(raw, QByteArrayLiteral("content-type")));
    }
    {
        sink.add(CRLFtoLF(raw));
        sink.add(LFtoCRLF(raw));
        sink.add(qsizetype(encodingsForData(raw).size()));
    }
}

// The input as a field name: the registry lookup and a Generic field, whose
// name may lie inside a head and be followed by anything or nothing.
inline void runFieldName(const ExactCopy &input, Sink &sink)
{
    using namespace Quorvel;
    std::unique_ptr<Headers::Base> byName(Headers::createHeader(input.bytes()));
    if (byName) {
        sink.add(byName->type() != nullptr);
    }
    Headers::Generic generic(input.begin(), int(qMin<qsizetype>(input.size(), 4096)));
    generic.from7BitString(QByteArrayLiteral("value"));
    sink.add(generic.as7BitString(true));
}

inline Problems runHeadersInput(const std::uint8_t *data, std::size_t size)
{
    Problems problems;
    if (size == 0) {
        return problems;
    }
    static const QList<QByteArrayView> names = Quorvel::Headers::registeredFieldNames();
    Sink sink;
    // "Name: value" with a registered name reads value with that class, so
    // that seeds taken from real heads stay valid whatever the registry
    // order; any other input is picked by its first byte.
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype colon = input.first(qMin<qsizetype>(input.size(), 40)).indexOf(':');
    if (colon > 0) {
        for (const QByteArrayView name : names) {
            if (name.size() == colon && name.compare(input.first(colon), Qt::CaseInsensitive) == 0) {
                const ExactCopy value(data + colon + 1, size - std::size_t(colon) - 1);
                runOneHeaderClass(name, value, sink, problems);
                return problems;
            }
        }
    }
    const qsizetype which = data[0] % (names.size() + 2);
    const ExactCopy rest(data + 1, size - 1);
    if (which < names.size()) {
        runOneHeaderClass(names.at(which), rest, sink, problems);
    } else if (which == names.size()) {
        runFieldReader(rest, sink, problems);
    } else {
        runFieldName(rest, sink);
    }
    if (sink.total == std::size_t(-1)) {
        problems.append({ "headers.sink", QStringLiteral("unreachable") });
    }
    return problems;
}

} // namespace QuorvelFuzz

#endif
