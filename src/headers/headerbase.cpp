// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains Headers::Base, the two abstract kinds Unstructured and
// Structured, and readableValue().

#include "headers/base_p.h"

#include "codecs/charsetchoice_p.h"
#include "codecs/varnel_p.h"
#include "diagnostics/parsecontext_p.h"
#include "util/headerwords_p.h"

#include <cstring>

namespace Quorvel
{
namespace Headers
{

// Holds the behaviour that header classes inherit. A Base owns one private record, and a subclass
// passes a larger one up through the constructors taking dd. Raw bytes enter through
// from7BitString(): an Unstructured value is decoded to Unicode at once and encoded again on
// writing, while a Structured value goes to the subclass's parse() and its Unicode form is derived
// from as7BitString(). A parse() that fails is not returned to the caller; it becomes a
// diagnostic. readableValue() stands apart and goes back to the raw field when a header yields
// only blank text.
Base::Base()
    : d_ptr(new BasePrivate)
{
}

// Takes ownership of dd, so it must come from new and belong to this header alone.
Base::Base(BasePrivate *dd)
    : d_ptr(dd)
{
}

Base::~Base() = default;

void Base::noteChange()
{
    d_ptr->changed = true;
}

void Base::from7BitString(const char *data, size_t length)
{
    // The caller's bytes only need to outlive this call, so no copy is taken.
    from7BitString(QByteArray::fromRawData(data, static_cast<qsizetype>(length)));
}

const char *Base::type() const
{
    return "";
}

QByteArray Base::rfc2047Charset() const
{
    Q_D(const Base);
    // The default is looked up on each call and not stored, so encCS stays empty until something
    // sets it.
    if (d->encCS.isEmpty()) {
        return defaultCharset();
    }
    return d->encCS;
}

void Base::setRFC2047Charset(const QByteArray &charset)
{
    Q_D(Base);
    d->encCS = internCharset(charset);
}

QByteArray Base::typeIntro() const
{
    const char *name = type();
    const QByteArray written
        = writtenFieldName(QByteArray::fromRawData(name ? name : "", name ? qsizetype(qstrlen(name)) : 0));
    // The value is appended to the intro next: room for a line of it comes
    // with the one allocation, which the append then fills.
    constexpr qsizetype kRoomForValue = 80;
    QByteArray intro;
    // The 2 is for the ": " appended below; a null type() counts as an empty name.
    intro.reserve(written.size() + 2 + kRoomForValue);
    intro.append(written);
    intro.append(": ", 2);
    return intro;
}

bool Base::is(const char *name) const
{
    return qstricmp(name, type()) == 0;
}

bool Base::isMimeHeader() const
{
    return qstrnicmp(type(), "Content-", 8) == 0;
}

namespace
{

// The one place where a structured field the grammar could not read becomes
// a diagnostic, named by the family of the field.
void reportUnreadableField(const Base *header, const char *where)
{
    // Without a parse context there is nothing to report to, so the casts below are skipped.
    if (Q_LIKELY(!currentParseContext())) {
        return;
    }
    DiagnosticCode code = DiagnosticCode::MalformedField;
    // Ident is tested before Address, so a header that is both is reported as InvalidMessageId.
    if (dynamic_cast<const Generics::Ident *>(header)) {
        code = DiagnosticCode::InvalidMessageId;
    } else if (dynamic_cast<const Generics::Address *>(header)) {
        code = DiagnosticCode::InvalidAddress;
    }
    reportMalformed(code, where, QByteArrayView(header->type()));
}

} // namespace

namespace Generics
{

Unstructured::Unstructured()
    : Base(new UnstructuredPrivate)
{
}

Unstructured::Unstructured(UnstructuredPrivate *dd)
    : Base(dd)
{
}

Unstructured::~Unstructured() = default;

void Unstructured::from7BitString(const QByteArray &value)
{
    Q_D(Unstructured);
    // Decoding also writes to encCS, which as7BitString() later passes to the encoder.
    d->decoded = Varnel::decodeRFC2047String(value, &d->encCS, parseFallbackCharset(), Varnel::NoOption);
}

QByteArray Unstructured::as7BitString(bool withFieldName) const
{
    Q_D(const Unstructured);
    QByteArray result;
    if (withFieldName) {
        // Emptiness is not checked, so a cleared header still writes its name and colon.
        result = typeIntro();
    }
    result += encodeHeaderWords(d->decoded, d->encCS, false);
    return result;
}

void Unstructured::fromUnicodeString(const QString &text, const QByteArray &charset)
{
    Q_D(Unstructured);
    d->decoded = text;
    d->encCS = internCharset(charset);
}

QString Unstructured::asUnicodeString() const
{
    Q_D(const Unstructured);
    return d->decoded;
}

void Unstructured::clear()
{
    Q_D(Unstructured);
    // Only the text goes; the charset stays for the next value.
    d->decoded.truncate(0);
}

bool Unstructured::isEmpty() const
{
    Q_D(const Unstructured);
    return d->decoded.isEmpty();
}

Structured::Structured()
    : Base(new StructuredPrivate)
{
}

Structured::Structured(StructuredPrivate *dd)
    : Base(dd)
{
}

Structured::~Structured() = default;

void Structured::from7BitString(const char *data, size_t length)
{
    Q_D(Structured);
    // Filled in before parse() runs, and only when empty, so a charset set earlier is kept.
    if (d->encCS.isEmpty()) {
        d->encCS = defaultCharset();
    }
    const char *cursor = data;
    // parse() moves cursor along, so on failure it marks the place the diagnostic points to.
    if (!parse(cursor, data + length, false)) {
        reportUnreadableField(this, cursor);
    }
}

void Structured::from7BitString(const QByteArray &value)
{
    from7BitString(value.isNull() ? "" : value.constData(), static_cast<size_t>(value.size()));
}

void Structured::fromUnicodeString(const QString &text, const QByteArray &charset)
{
    Q_D(Structured);
    // Set before the read below, which would otherwise fill an empty charset with the default.
    d->encCS = internCharset(charset);
    from7BitString(text.toLatin1());
}

QString Structured::asUnicodeString() const
{
    return QString::fromLatin1(as7BitString(false));
}

} // namespace Generics

namespace
{

// Empty text counts as blank too, since the loop then finds nothing to refuse.
bool isBlankText(const QString &text)
{
    for (const QChar c : text) {
        if (!c.isSpace()) {
            return false;
        }
    }
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

QString readableValue(const Base *header, QByteArrayView field)
{
    QString text = header ? header->asUnicodeString() : QString();
    if (!header || !isBlankText(text)) {
        return text;
    }
    const char *const data = field.data();
    const void *colon = std::memchr(data, ':', size_t(field.size()));
    if (!colon) {
        return text;
    }
    qsizetype nameLength = static_cast<const char *>(colon) - data;
    while (nameLength > 0 && (data[nameLength - 1] == ' ' || data[nameLength - 1] == '\t')) {
        --nameLength;
    }
    const char *const name = header->type();
    // Both lengths take part, so a field whose name merely begins with the header's does not
    // match.
    if (qstrnicmp(data, nameLength, name, qsizetype(std::strlen(name))) != 0) {
        return text;
    }
    // Unfolded as RFC 5322 unfolds: the line breaks go, the blanks stay.
    QByteArray value;
    value.reserve(field.size() - nameLength);
    for (qsizetype i = nameLength + 1; i < field.size(); ++i) {
        const char c = data[i];
        // A CR is dropped only before an LF: "a\r\n b" becomes "a b", while a lone CR stays.
        if (c == '\n' || (c == '\r' && i + 1 < field.size() && data[i + 1] == '\n')) {
            continue;
        }
        value += c;
    }
    qsizetype from = 0;
    qsizetype to = value.size();
    while (from < to && isBlank(value.at(from))) {
        ++from;
    }
    while (to > from && isBlank(value.at(to - 1))) {
        --to;
    }
    // Nothing but blanks in the raw value either, so the header's own text stands.
    if (from == to) {
        return text;
    }
    // The null pointer means no charset is handed back, and the header stays as it was.
    return Varnel::decodeRFC2047String(QByteArrayView(value).sliced(from, to - from), nullptr, header->rfc2047Charset());
}

} // namespace Headers
} // namespace Quorvel
