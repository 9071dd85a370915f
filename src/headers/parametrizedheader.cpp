// SPDX-License-Identifier: LGPL-2.1-or-later

// Parametrized headers: a map of lower-case parameter names to values, read
// with the parameter-list grammar and written as tokens where the grammar
// allows, quoted strings where it does not, and, for text that is not
// US-ASCII, in the extended form of RFC 2231.

#include "headers/parametrizedheader_p.h"
#include "parsing/scanner_p.h"

#include "util/headerwords_p.h"

#include <quorvel/headerparsing.h>
#include <quorvel/utils.h>

#include <QStringEncoder>
#include <QVarLengthArray>

#include <algorithm>
#include <type_traits>

namespace Quorvel
{
namespace Headers
{
namespace Generics
{

namespace
{

// Bytes that RFC 2231 does not allow unencoded in an extended value: the
// tspecials, space, the escape byte that starts ISO-2022 sequences, and '%'
// itself. Bytes at or above 128 are handled by the caller.
bool needsPercentEncoding(unsigned char byte)
{
    // Other control bytes are not attribute-chars either; written raw, a CR
    // or LF would end the header line inside the value and let a parameter
    // inject fields of its own.
    if (byte < 32 || byte >= 127) {
        return true;
    }
    // The backslash is a tspecial too (RFC 2045 5.1); raw, a reader takes it
    // for the start of a quoted pair.
    static const char specials[] = "()<>@,;:\\\"/[]?.= %";
    for (const char *s = specials; *s; ++s) {
        if (byte == static_cast<unsigned char>(*s)) {
            return true;
        }
    }
    return false;
}

// A parameter name as it can be written: a token (RFC 2045 5.1), which may
// carry UTF-8 (RFC 6532) as the reader takes it. A blank, control, tspecial
// or '*' would make the name end early or read as a section number; each
// becomes '_', so the value still reads back under one name. An empty name
// (read from "=value" or "*=value") is written "_": written as nothing, the
// parameter would not read back, and the rest of the field with it.
QByteArray writtenParameterName(const QString &name)
{
    if (name.isEmpty()) {
        return QByteArrayLiteral("_");
    }
    QByteArray bytes = name.toUtf8();
    for (char &c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 128 && (needsPercentEncoding(u) || c == '*') && c != '.' && c != '%') {
            c = '_';
        }
    }
    return bytes;
}

// An extended value (RFC 2231 section 4) longer than this is cut into the
// numbered sections of section 3, each on a line of its own after folding,
// so that the lines stay within the 78 characters RFC 5322 2.1.1 asks for. A
// reader that decodes the extended form reads sections too. A plain value is
// cut into sections of this length only where it cannot stand whole on a
// line (kLongestLine): many readers never join sections, and a boundary cut
// in two leaves the message without its structure for them.
constexpr qsizetype kSectionLength = 60;

// RFC 5322 2.1.1: no line of a message is longer than 998 bytes.
constexpr qsizetype kLongestLine = 998;

const char hexDigits[] = "0123456789ABCDEF";

void appendPercentEncoded(QByteArray &out, QByteArrayView bytes)
{
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (needsPercentEncoding(byte)) {
            out += '%';
            out += hexDigits[byte >> 4];
            out += hexDigits[byte & 0x0F];
        } else {
            out += c;
        }
    }
}

// The encoded length of one character's bytes starting at i, and where the
// next character starts: a section never ends inside a character, so that a
// reader that decodes each section on its own reads whole characters.
qsizetype nextCharacter(const QByteArray &bytes, qsizetype i, bool utf8)
{
    ++i;
    if (utf8) {
        while (i < bytes.size() && (static_cast<unsigned char>(bytes.at(i)) & 0xC0) == 0x80) {
            ++i;
        }
    }
    return i;
}

// The extended value of RFC 2231 section 4 (charset, empty language and the
// percent-encoded bytes), in sections of at most kSectionLength characters
// where the charset allows a cut.
bool utf8Name(const QByteArray &name)
{
    return name.compare("utf-8", Qt::CaseInsensitive) == 0 || name.compare("utf8", Qt::CaseInsensitive) == 0;
}

// Whether a charset name can stand before the "''" of an extended value as
// it is: attribute characters, none of which reads as part of the syntax.
bool isWritableCharsetName(const QByteArray &name)
{
    return !name.isEmpty() && std::none_of(name.cbegin(), name.cend(), [](char c) {
        return needsPercentEncoding(static_cast<unsigned char>(c)) || c == '\'' || c == '*';
    });
}

QList<QByteArray> encodeRFC2231Sections(const QString &value, const QByteArray &charset)
{
    QByteArray bytes;
    QByteArray name = charset;
    const bool ascii = std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c.unicode() < 128; });
    if (charset.compare("us-ascii", Qt::CaseInsensitive) == 0 && !ascii) {
        // Text that US-ASCII cannot hold goes out in UTF-8: 8-bit bytes
        // under this label read back as replacement characters, and
        // characters above U+00FF would be lost to '?'.
        return encodeRFC2231Sections(value, QByteArrayLiteral("utf-8"));
    }
    if (charset == "us-ascii") {
        bytes = value.toLatin1();
    } else {
        QStringEncoder encoder(charset.isNull() ? "" : charset.constData());
        if (encoder.isValid()) {
            bytes = encodeComplete(encoder, value);
            if (encoder.hasError() && !utf8Name(name)) {
                // A character the charset cannot hold would go out as '?'.
                return encodeRFC2231Sections(value, QByteArrayLiteral("utf-8"));
            }
            // Qt finds a charset by a name spelled loosely ("iso]8859-1");
            // written so, it would make the whole parameter list unreadable.
            if (!isWritableCharsetName(name)) {
                name = encoder.name();
            }
            if (!isWritableCharsetName(name)) {
                name = QByteArrayLiteral("utf-8");
                bytes = value.toUtf8();
            }
        } else {
            // No charset, or one Qt does not know: the bytes are the local
            // 8-bit encoding's, so that is the charset the value must name;
            // "''" or the unknown name would leave a reader guessing.
            bytes = value.toLocal8Bit();
            name = systemCharsetName();
        }
    }
    const bool utf8 = utf8Name(name);
    const bool oneByteEach = bytes.size() == value.size();
    if (!utf8 && !oneByteEach && bytes.size() > kSectionLength) {
        // A multi-byte or stateful charset gives no safe cut: UTF-8 does.
        name = QByteArrayLiteral("utf-8");
        bytes = value.toUtf8();
        return encodeRFC2231Sections(value, name);
    }

    QList<QByteArray> sections;
    QByteArray section = name + "''";
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype next = nextCharacter(bytes, i, utf8);
        QByteArray encoded;
        appendPercentEncoded(encoded, QByteArrayView(bytes).sliced(i, next - i));
        if (section.size() + encoded.size() > kSectionLength && !section.isEmpty() && !section.endsWith("''")) {
            sections.append(section);
            section.clear();
        }
        section += encoded;
        i = next;
    }
    sections.append(section);
    return sections;
}

// Whether a plain value can be written as an RFC 2045 token: printable
// US-ASCII without the tspecials, and not empty. Anything else is quoted.
bool isTokenValue(QByteArrayView value)
{
    return !value.isEmpty() && std::all_of(value.cbegin(), value.cend(), [](char c) {
        return HeaderParsing::isTokenChar(c);
    });
}

// A plain value as written after the equals sign: as it stands where the
// token grammar allows it (micalg=pgp-sha1) and it was not read quoted, else
// as a quoted string with each backslash and double quote escaped.
QByteArray plainValue(QByteArrayView value, bool quoted)
{
    QByteArray written = value.toByteArray();
    if (quoted || !isTokenValue(value)) {
        quoteIfNeeded(written, true);
    }
    return written;
}

// A plain value in one piece when its line, as folding leaves it (a blank,
// the name, '=', the value and ';'), fits within kLongestLine; else in
// sections of kSectionLength bytes, each written on its own like a whole
// value. A cut never falls between a backslash and the character it
// escapes, as each section is quoted on its own.
QList<QByteArray> plainSections(const QString &value, const QByteArray &key, bool quoted)
{
    const QByteArray bytes = value.toLatin1();
    QByteArray whole = plainValue(bytes, quoted);
    if (1 + key.size() + 1 + whole.size() + 1 <= kLongestLine) {
        return { whole };
    }
    QList<QByteArray> sections;
    for (qsizetype from = 0; from < bytes.size(); from += kSectionLength) {
        const QByteArrayView section = QByteArrayView(bytes).sliced(from, qMin(kSectionLength, bytes.size() - from));
        sections.append(plainValue(section, quoted));
    }
    return sections;
}

// Whether a value must go out in the extended form to read back as itself:
// it holds a control character or text beyond ASCII, or something that the
// reader of quoted values would take for an encoded word. A boundary with
// "=?" in it that is no encoded word ("----=?_Part_1") stays a quoted
// string, which every reader takes; in the extended form many could not.
bool needsExtendedForm(const QString &value)
{
    if (!needsEncodedForm(value)) {
        return false;
    }
    for (const QChar c : value) {
        if (c.unicode() >= 0x7F || (c.unicode() < 0x20 && c != QLatin1Char('\t'))) {
            return true;
        }
    }
    QByteArray form = value.toLatin1();
    quoteIfNeeded(form, true);
    form.prepend("x=");
    const char *cursor = form.constData();
    QMap<QString, QString> read;
    return !HeaderParsing::parseParameterList(cursor, form.constData() + form.size(), read)
        || read.value(QStringLiteral("x")) != value;
}

} // namespace

namespace
{

// The parameter names and values most headers carry. QStringLiteral data
// is static: a copy of one of these costs no allocation.
constexpr int kCommonCharsets = 6; // the first entries after "charset"
const QString (&commonParameterTexts())[19]
{
    static const QString common[] = {
        QStringLiteral("charset"),
        QStringLiteral("us-ascii"),
        QStringLiteral("utf-8"),
        QStringLiteral("iso-8859-1"),
        QStringLiteral("US-ASCII"),
        QStringLiteral("UTF-8"),
        QStringLiteral("ISO-8859-1"),
        QStringLiteral("boundary"),
        QStringLiteral("name"),
        QStringLiteral("filename"),
        QStringLiteral("format"),
        QStringLiteral("flowed"),
        QStringLiteral("delsp"),
        QStringLiteral("type"),
        QStringLiteral("protocol"),
        QStringLiteral("micalg"),
        QStringLiteral("size"),
        QStringLiteral("reply-type"),
        QStringLiteral("method"),
    };
    return common;
}

constexpr qsizetype kLongestCommonText = 10;

template<typename Text> int commonIndex(const Text &text)
{
    if (text.size() <= kLongestCommonText) {
        const QString(&common)[19] = commonParameterTexts();
        for (int i = 0; i < 19; ++i) {
            if (common[i].size() != text.size()) {
                continue;
            }
            if constexpr (std::is_same_v<Text, QString>) {
                if (common[i].constData() == text.constData()) {
                    return i; // a shared copy already
                }
            }
            if (common[i] == text) {
                return i;
            }
        }
    }
    return -1;
}

// A parameter list holding only charset=<one of the common charsets>, which
// is what most parts carry (and what a part without a Content-Type gets), by
// the indexes of name and value in the common texts; empty for any other.
// The lists are made once for each thread and shared read-only: a header
// given one holds a reference instead of an allocation of its own, and
// detaches when changed. Each thread has its own, so that threads parsing at
// once do not all count their references on the same lists.
QList<ParametrizedPrivate::Parameter> sharedCharsetList(int nameIndex, int valueIndex)
{
    if (nameIndex != 0 || valueIndex < 1 || valueIndex > kCommonCharsets) {
        return {};
    }
    const QString(&common)[19] = commonParameterTexts();
    static thread_local const QList<ParametrizedPrivate::Parameter> lists[kCommonCharsets] = {
        { { common[0], common[1] } },
        { { common[0], common[2] } },
        { { common[0], common[3] } },
        { { common[0], common[4] } },
        { { common[0], common[5] } },
        { { common[0], common[6] } },
    };
    return lists[valueIndex - 1];
}

QString commonOr(int index, const QString &text)
{
    return index < 0 ? text : commonParameterTexts()[index];
}

// The name in lower case: the name itself, shared, when it is so already,
// as the names callers ask for nearly always are.
QString lowerName(const QString &name)
{
    for (const QChar c : name) {
        if ((c >= u'A' && c <= u'Z') || c.unicode() >= 0x80) {
            return name.toLower();
        }
    }
    return name;
}

} // namespace

QByteArray parameterLatin1(const QString &text)
{
    // The charsets most parts name, by the shared text they were read into.
    static const QByteArray charsets[kCommonCharsets] = { QByteArrayLiteral("us-ascii"), QByteArrayLiteral("utf-8"),
        QByteArrayLiteral("iso-8859-1"), QByteArrayLiteral("US-ASCII"), QByteArrayLiteral("UTF-8"),
        QByteArrayLiteral("ISO-8859-1") };
    const QString(&common)[19] = commonParameterTexts();
    for (int i = 1; i <= kCommonCharsets; ++i) {
        if (common[i].constData() == text.constData()) {
            return charsets[i - 1];
        }
    }
    return text.toLatin1();
}

QString sharedParameterText(const QString &text)
{
    return commonOr(commonIndex(text), text);
}

const QString &charsetParameterName()
{
    return commonParameterTexts()[0];
}

QString sharedParameterText(QLatin1String text)
{
    const int index = commonIndex(text);
    return index < 0 ? QString(text) : commonParameterTexts()[index];
}

const ParametrizedPrivate::Parameter *ParametrizedPrivate::find(const QString &lowerName) const
{
    const auto it = std::lower_bound(parameters.cbegin(), parameters.cend(), lowerName,
        [](const Parameter &entry, const QString &name) { return entry.first < name; });
    return it != parameters.cend() && it->first == lowerName ? &*it : nullptr;
}

void ParametrizedPrivate::insert(const QString &lowerName, const QString &value)
{
    const int nameIndex = commonIndex(lowerName);
    const int valueIndex = commonIndex(value);
    if (parameters.isEmpty()) {
        parameters = sharedCharsetList(nameIndex, valueIndex);
        if (!parameters.isEmpty()) {
            return;
        }
    }
    const auto it = std::lower_bound(parameters.begin(), parameters.end(), lowerName,
        [](const Parameter &entry, const QString &name) { return entry.first < name; });
    if (it != parameters.end() && it->first == lowerName) {
        it->second = commonOr(valueIndex, value);
        return;
    }
    Parameter entry { commonOr(nameIndex, lowerName), commonOr(valueIndex, value) };
    // The bits of the parameters after the new one move up by one.
    const qsizetype at = it - parameters.begin();
    if (at < kQuotedBits) {
        const quint32 below = at == 0 ? 0u : quotedAsRead & (0xFFFFFFFFu >> (kQuotedBits - at));
        quotedAsRead = below | ((quotedAsRead & ~below) << 1);
    }
    if (it == parameters.end()) {
        if (parameters.capacity() == 0) {
            parameters.reserve(1); // exactly one: the usual header has a single parameter
        }
        parameters.append(std::move(entry));
    } else {
        parameters.insert(it - parameters.begin(), std::move(entry));
    }
}

bool ParametrizedPrivate::assignPlain(const char *&scursor, const char *const send)
{
    HeaderParsing::PlainParameters read;
    if (!HeaderParsing::readPlainParameterList(scursor, send, read)) {
        return false;
    }
    // In the order of the lower-case names, as the full reader's map has
    // them: for ASCII that is the order of the lower-case bytes.
    struct Entry
    {
        QVarLengthArray<char, 16> lowerName;
        const HeaderParsing::PlainParameter *read;
    };
    QVarLengthArray<Entry, 4> entries;
    for (const HeaderParsing::PlainParameter &parameter : std::as_const(read)) {
        Entry entry { {}, &parameter };
        entry.lowerName.resize(parameter.name.size());
        for (qsizetype i = 0; i < parameter.name.size(); ++i) {
            const char c = parameter.name[i];
            entry.lowerName[i] = c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
        }
        entries.append(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return QByteArrayView(a.lowerName.constData(), a.lowerName.size())
            < QByteArrayView(b.lowerName.constData(), b.lowerName.size());
    });
    const auto latin1 = [](const char *data, qsizetype size) { return QLatin1String(data, size); };
    if (entries.size() == 1) {
        const Entry &only = entries[0];
        parameters = sharedCharsetList(commonIndex(latin1(only.lowerName.constData(), only.lowerName.size())),
            commonIndex(latin1(only.read->value.data(), only.read->value.size())));
        if (!parameters.isEmpty()) {
            quotedAsRead = only.read->quoted ? 1u : 0u;
            return true;
        }
    }
    parameters.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        parameters.append({ sharedParameterText(latin1(entry.lowerName.constData(), entry.lowerName.size())),
            sharedParameterText(latin1(entry.read->value.data(), entry.read->value.size())) });
        if (entry.read->quoted && i < kQuotedBits) {
            quotedAsRead |= 1u << i;
        }
    }
    return true;
}

void ParametrizedPrivate::assign(const QMap<QString, QString> &map)
{
    if (map.size() == 1) {
        parameters = sharedCharsetList(commonIndex(map.firstKey()), commonIndex(map.first()));
        if (!parameters.isEmpty()) {
            return;
        }
    }
    parameters.clear();
    parameters.reserve(map.size());
    for (auto it = map.cbegin(), end = map.cend(); it != end; ++it) {
        parameters.append({ sharedParameterText(it.key()), sharedParameterText(it.value()) });
    }
}

Parametrized::Parametrized()
    : Structured(new ParametrizedPrivate)
{
}

Parametrized::Parametrized(ParametrizedPrivate *dd)
    : Structured(dd)
{
}

Parametrized::~Parametrized() = default;

QByteArray Parametrized::as7BitString(bool withFieldName) const
{
    Q_D(const Parametrized);
    if (d->parameters.isEmpty()) {
        return {};
    }

    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    // The reader keeps one charset for the extended values of a header, so
    // they all go out under one label: where the charset read cannot hold
    // one of them, all go out in UTF-8. Under mixed labels the one read back
    // would be another value's, and the next writing would differ.
    QByteArray charset = d->encCS;
    if (!d->encodedWordValues) {
        QByteArray label;
        for (const ParametrizedPrivate::Parameter &parameter : d->parameters) {
            if (!needsExtendedForm(parameter.second)) {
                continue;
            }
            const QByteArray opening = encodeRFC2231Sections(parameter.second, charset).constFirst();
            const QByteArray name = opening.left(opening.indexOf("''"));
            if (label.isNull()) {
                label = name;
            } else if (name != label) {
                charset = QByteArrayLiteral("utf-8");
                break;
            }
        }
    }
    // Written in the order of the names as written, each name once: the
    // next reading sorts by those, and of a name it meets twice keeps the
    // last. A name written otherwise ('_' for '' or a blank, say) would else
    // move, or come back as one parameter from two.
    struct Written {
        QByteArray key;
        QString sortKey;
        qsizetype index;
    };
    QList<Written> order;
    order.reserve(d->parameters.size());
    bool renamed = false;
    for (qsizetype i = 0; i < d->parameters.size(); ++i) {
        const QString &name = d->parameters.at(i).first;
        QByteArray key = writtenParameterName(name);
        QString sortKey = name;
        if (key.size() != name.size() || QLatin1StringView(key) != name) {
            sortKey = QString::fromUtf8(key);
            renamed = renamed || sortKey != name;
        }
        order.append({ std::move(key), std::move(sortKey), i });
    }
    if (renamed) {
        std::stable_sort(order.begin(), order.end(),
            [](const Written &a, const Written &b) { return a.sortKey < b.sortKey; });
    }
    bool first = true;
    for (qsizetype k = 0; k < order.size(); ++k) {
        if (renamed && k + 1 < order.size() && order.at(k + 1).sortKey == order.at(k).sortKey) {
            continue;
        }
        const QByteArray &key = order.at(k).key;
        const ParametrizedPrivate::Parameter &parameter = d->parameters.at(order.at(k).index);
        if (!first) {
            result += "; ";
        }
        first = false;
        const bool extended = needsExtendedForm(parameter.second);
        if (extended && d->encodedWordValues) {
            // One quoted value of encoded words, for programs that know no
            // RFC 2231; the words stay within 75 characters each.
            result += key;
            result += "=\"";
            result += encodeHeaderWords(parameter.second, d->encCS, true);
            result += '"';
            continue;
        }
        const QList<QByteArray> sections = extended
            ? encodeRFC2231Sections(parameter.second, charset)
            : plainSections(parameter.second, key, d->wasQuoted(order.at(k).index));
        for (qsizetype i = 0; i < sections.size(); ++i) {
            if (i != 0) {
                result += "; ";
            }
            result += key;
            if (sections.size() > 1) {
                result += '*';
                result += QByteArray::number(i);
            }
            result += extended ? "*=" : "=";
            result += sections.at(i);
        }
    }
    return result;
}

bool Parametrized::writesEncodedWordValues() const
{
    Q_D(const Parametrized);
    return d->encodedWordValues;
}

void Parametrized::setWritesEncodedWordValues(bool encodedWords)
{
    Q_D(Parametrized);
    d->encodedWordValues = encodedWords;
}

void Parametrized::clear()
{
    Q_D(Parametrized);
    d->parameters.clear();
    d->quotedAsRead = 0;
}

bool Parametrized::isEmpty() const
{
    Q_D(const Parametrized);
    return d->parameters.isEmpty();
}

QString Parametrized::parameter(const QString &key) const
{
    Q_D(const Parametrized);
    const ParametrizedPrivate::Parameter *entry = d->find(lowerName(key));
    return entry ? entry->second : QString();
}

bool Parametrized::hasParameter(const QString &key) const
{
    Q_D(const Parametrized);
    return d->find(lowerName(key)) != nullptr;
}

void Parametrized::setParameter(const QString &key, const QString &value)
{
    Q_D(Parametrized);
    d->insert(lowerName(key), value);
}

bool Parametrized::parse(const char *&scursor, const char *const send, bool isCRLF)
{
    Q_D(Parametrized);
    d->parameters.clear();
    d->quotedAsRead = 0;
    if (const char *plain = scursor; d->assignPlain(plain, send)) {
        scursor = plain;
        d->encCS.clear();
        return true;
    }
    QMap<QString, QString> parameters;
    QByteArray charset;
    HeaderParsing::QuotedNames quoted;
    // A field with an entry that is no parameter is malformed, but the
    // parameters around that entry are still what the sender meant.
    const bool complete
        = HeaderParsing::readParameterListDroppingMalformed(scursor, send, parameters, charset, isCRLF, &quoted);
    d->assign(parameters);
    for (const QString &name : std::as_const(quoted)) {
        const ParametrizedPrivate::Parameter *entry = d->find(name);
        const qsizetype i = entry ? entry - d->parameters.constData() : ParametrizedPrivate::kQuotedBits;
        if (i < ParametrizedPrivate::kQuotedBits) {
            d->quotedAsRead |= 1u << i;
        }
    }
    // Kept as spelled in the value (not interned): it is the charset the
    // extended values were written in, and the one used to write them back.
    // A malformed list without such a value leaves the old one.
    if (complete || !charset.isEmpty()) {
        d->encCS = charset;
    }
    return complete;
}

} // namespace Generics
} // namespace Headers
} // namespace Quorvel
