// SPDX-License-Identifier: LGPL-2.1-or-later

// Content-Type, Content-Disposition and Content-Transfer-Encoding (RFC 2045,
// RFC 2183).

#include "codecs/charsetchoice_p.h"
#include "headers/mimeheaders_p.h"
#include "parsing/scanner_p.h"
#include "util/bytesearch_p.h"
#include "util/sharedbytes_p.h"

#include <quorvel/headerparsing.h>

#include <QByteArrayView>

#include <algorithm>
#include <utility>

namespace Quorvel
{
namespace Headers
{

namespace
{

// One spelling of an encoding. The same encoding may stand in several rows, as the table is read
// both ways: parse() looks a name up to find its encoding, setEncoding() looks an encoding up to
// find its name.
struct EncodingName
{
    contentEncoding encoding;
    const char *name;
};

// Searched in this order; the first name of an encoding is also what
// setEncoding() writes. Uuencoded bodies come under other names too, which
// mailers and readers (GMime, Python's email) know as the same.
const EncodingName encodingNames[] = {
    { Enc7Bit, "7Bit" },
    { Enc8Bit, "8Bit" },
    { EncQuotedPrintable, "quoted-printable" },
    { EncBase64, "base64" },
    { EncUuencode, "x-uuencode" },
    { EncBinary, "binary" },
    { EncUuencode, "uuencode" },
    { EncUuencode, "x-uue" },
};

// ASCII case only: the names compared are a few bytes long, and every part
// of a message asks twice.
bool equalsIgnoringCase(QByteArrayView a, QByteArrayView b)
{
    // The sizes are compared first, as the byte comparison is given a single length for both sides
    // and would read past the shorter one.
    return a.size() == b.size() && equalsIgnoringAsciiCase(a.data(), b.data(), a.size());
}

// The lower-case "type/subtype". The usual ones are shared literals, so that
// the parts of a large message do not each hold a copy of the same bytes.
QByteArray lowerMimeType(std::pair<const char *, int> type, std::pair<const char *, int> subType)
{
    static const QByteArray common[] = {
        QByteArrayLiteral("text/plain"),
        QByteArrayLiteral("text/html"),
        QByteArrayLiteral("multipart/mixed"),
        QByteArrayLiteral("multipart/alternative"),
        QByteArrayLiteral("multipart/related"),
        QByteArrayLiteral("multipart/signed"),
        QByteArrayLiteral("message/rfc822"),
        QByteArrayLiteral("application/octet-stream"),
        QByteArrayLiteral("application/pdf"),
        QByteArrayLiteral("application/pgp-signature"),
        QByteArrayLiteral("image/jpeg"),
        QByteArrayLiteral("image/png"),
    };
    // Both lengths are ints, so the first is widened before the sum is made. "text" and "plain"
    // give 4 + 1 + 5 = 10, the 1 being the slash.
    const qsizetype length = qsizetype(type.second) + 1 + subType.second;
    char buffer[32];
    QByteArray made;
    char *out = buffer;
    // The longest shared literal, "application/pgp-signature", has 25 bytes, so a name of more
    // than 32 cannot be among them and is written straight into an array of its own. A literal
    // added to the list must fit the buffer, or it would never be found.
    if (length > qsizetype(sizeof buffer)) {
        made.resize(length);
        out = made.data();
    }
    // Maps A to Z alone and leaves other bytes as they are, whatever the locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; };
    // transform() returns the end of what it wrote, which is where the slash and then the subtype
    // go.
    char *p = std::transform(type.first, type.first + type.second, out, lower);
    *p++ = '/';
    std::transform(subType.first, subType.first + subType.second, p, lower);
    // Set only when the name outgrew the buffer, in which case there is no literal to look for.
    if (!made.isNull()) {
        return made;
    }
    // A view of the stack buffer, which has no terminating NUL. It must not leave this function,
    // so the fallback below returns a deep copy.
    const QByteArrayView name(buffer, length);
    for (const QByteArray &candidate : common) {
        if (candidate.size() == length && QByteArrayView(candidate) == name) {
            return candidate;
        }
    }
    return name.toByteArray();
}

} // namespace

// ContentType

ContentType::ContentType()
    : Generics::Parametrized(new ContentTypePrivate)
{
}

ContentType::~ContentType() = default;

// Writes the type as stored, then the parameters. Without a type nothing is written, even if
// parameters such as a charset are set.
QByteArray ContentType::as7BitString(bool withFieldName) const
{
    Q_D(const ContentType);
    if (isEmpty()) {
        return {};
    }
    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    result += d->mimeType;
    // The qualified call asks whether there are parameters. The plain isEmpty() above asks about
    // the type alone.
    if (!Parametrized::isEmpty()) {
        result += "; ";
        // False keeps the field name from being written a second time in the middle of the value.
        result += Parametrized::as7BitString(false);
    }
    return result;
}

void ContentType::clear()
{
    Q_D(ContentType);
    d->category = CatSingle;
    d->mimeType.clear();
    Parametrized::clear();
}

// Only the type counts. A header given a charset or a name but no type is still empty, and
// isText() and isPlainText() then hold for it.
bool ContentType::isEmpty() const
{
    Q_D(const ContentType);
    return d->mimeType.isEmpty();
}

QByteArray ContentType::mimeType() const
{
    Q_D(const ContentType);
    return d->mimeType;
}

// Stores the type with its case unchanged, unlike parse(), and leaves the parameters alone. The
// category is derived anew, so one given to setCategory() before this call is lost.
void ContentType::setMimeType(const QByteArray &mimeType)
{
    Q_D(ContentType);
    d->mimeType = mimeType;
    // Has to follow the assignment above, as isMediatype() reads the stored type.
    d->category = isMediatype("multipart") ? CatContainer : CatSingle;
}

QByteArray ContentType::mediaType() const
{
    Q_D(const ContentType);
    const qsizetype pos = d->mimeType.indexOf('/');
    // A type without a slash is taken as a media type as a whole, while subType() gives nothing
    // for it.
    if (pos < 0) {
        return d->mimeType;
    }
    // The registered top-level types, read for every node of every walk,
    // come from literals (the parsed type is lower case) rather than from a
    // copy each time.
    const QByteArrayView media = QByteArrayView(d->mimeType).first(pos);
    static const QByteArray known[] = { QByteArrayLiteral("text"), QByteArrayLiteral("multipart"),
        QByteArrayLiteral("application"), QByteArrayLiteral("image"), QByteArrayLiteral("message"),
        QByteArrayLiteral("audio"), QByteArrayLiteral("video") };
    for (const QByteArray &name : known) {
        // This comparison heeds case, so "Text/plain" from setMimeType() finds no literal and
        // comes back as "Text" from the copy below.
        if (media == name) {
            return name;
        }
    }
    return d->mimeType.left(pos);
}

QByteArray ContentType::subType() const
{
    Q_D(const ContentType);
    const qsizetype pos = d->mimeType.indexOf('/');
    if (pos < 0) {
        return QByteArray();
    }
    // The tail of the type ends where it does, before its NUL: it can share
    // the type's bytes.
    return sharedSlice(d->mimeType, pos + 1);
}

// Matches a whole top-level type, ignoring case: "text" matches "text/plain" and a bare "text",
// but not "textual/plain".
bool ContentType::isMediatype(const char *mediatype) const
{
    Q_D(const ContentType);
    const QByteArrayView name(mediatype);
    const QByteArrayView type(d->mimeType);
    // The size check must come first, as first() requires that many bytes to be there.
    if (type.size() < name.size() || !equalsIgnoringCase(type.first(name.size()), name)) {
        return false;
    }
    // When the sizes differ the type is the longer one, so the index is in range.
    return type.size() == name.size() || type.at(name.size()) == '/';
}

bool ContentType::isSubtype(const char *subtype) const
{
    Q_D(const ContentType);
    const qsizetype pos = d->mimeType.indexOf('/');
    if (pos < 0) {
        return false;
    }
    // With the slash as the last byte this compares an empty view, which sliced() allows.
    return equalsIgnoringCase(QByteArrayView(d->mimeType).sliced(pos + 1), QByteArrayView(subtype));
}

bool ContentType::isMimeType(const char *mimeType) const
{
    Q_D(const ContentType);
    return equalsIgnoringCase(d->mimeType, QByteArrayView(mimeType));
}

bool ContentType::isText() const
{
    // A part without a Content-Type is plain text by default (RFC 2045 5.2), so an empty header
    // counts as text here and in isPlainText(), but not in isHTMLText().
    return isMediatype("text") || isEmpty();
}

bool ContentType::isPlainText() const
{
    return isMimeType("text/plain") || isEmpty();
}

bool ContentType::isHTMLText() const
{
    return isMimeType("text/html");
}

bool ContentType::isImage() const
{
    return isMediatype("image");
}

bool ContentType::isMultipart() const
{
    return isMediatype("multipart");
}

bool ContentType::isPartial() const
{
    return isMimeType("message/partial");
}

// A charset parameter that is there but empty is treated like a missing one: both give
// defaultCharset().
QByteArray ContentType::charset() const
{
    Q_D(const ContentType);
    const Generics::ParametrizedPrivate::Parameter *entry = d->find(Generics::charsetParameterName());
    const QByteArray charset = entry ? Generics::parameterLatin1(entry->second) : QByteArray();
    if (charset.isEmpty()) {
        return defaultCharset();
    }
    return charset;
}

void ContentType::setCharset(const QByteArray &charset)
{
    // The name is lower case already; every part without a Content-Type
    // comes here.
    Q_D(ContentType);
    d->insert(Generics::charsetParameterName(), Generics::sharedParameterText(QLatin1String(charset)));
}

QByteArray ContentType::boundary() const
{
    return parameter(QStringLiteral("boundary")).toLatin1();
}

void ContentType::setBoundary(const QByteArray &boundary)
{
    // Latin-1 maps each byte to one character and back, so boundary() returns the bytes that were
    // set here.
    setParameter(QStringLiteral("boundary"), QString::fromLatin1(boundary));
}

QString ContentType::name() const
{
    return parameter(QStringLiteral("name"));
}

void ContentType::setName(const QString &name, const QByteArray &charset)
{
    Q_D(ContentType);
    // Kept in the header's record rather than with the one parameter, so it replaces a charset set
    // there before.
    d->encCS = charset;
    setParameter(QStringLiteral("name"), name);
}

QByteArray ContentType::id() const
{
    return parameter(QStringLiteral("id")).toLatin1();
}

void ContentType::setId(const QByteArray &id)
{
    setParameter(QStringLiteral("id"), QString::fromLatin1(id));
}

namespace
{
// QString::toInt gives 0 for text that is no number, and for numbers out of
// the int range.
int partialParameter(const QString &value)
{
    // Keeps empty text apart from text that is no number: "" gives -1, "x" gives 0 and "3" gives
    // 3.
    if (value.isEmpty()) {
        return -1;
    }
    return value.toInt();
}
} // namespace

int ContentType::partialNumber() const
{
    return partialParameter(parameter(QStringLiteral("number")));
}

int ContentType::partialCount() const
{
    return partialParameter(parameter(QStringLiteral("total")));
}

// The total comes first, though the number is stored first. Both are ints, so swapped arguments
// compile: (5, 2) means part 2 of 5.
void ContentType::setPartialParams(int total, int number)
{
    setParameter(QStringLiteral("number"), QString::number(number));
    setParameter(QStringLiteral("total"), QString::number(total));
}

contentCategory ContentType::category() const
{
    Q_D(const ContentType);
    return d->category;
}

// Holds only until the next setMimeType(), clear() or parse(), which set the category themselves.
void ContentType::setCategory(contentCategory category)
{
    Q_D(ContentType);
    d->category = category;
}

// Reads type, slash, subtype and parameters in turn, leaving the cursor where reading stopped. A
// false result does not mean an empty header: what was read before the failure can remain.
bool ContentType::parse(const char *&scursor, const char *const send, bool isCRLF)
{
    Q_D(ContentType);
    clear();

    HeaderParsing::eatCFWS(scursor, send, isCRLF);
    if (scursor == send) {
        return false;
    }
    // A pointer and a length rather than a string. Both halves are joined and lowered in one step
    // by lowerMimeType() once the subtype is known.
    std::pair<const char *, int> mediaType;
    if (!HeaderParsing::parseToken(scursor, send, mediaType, {})) {
        return false;
    }

    // RFC 2045 allows comments and blanks around the slash.
    HeaderParsing::eatCFWS(scursor, send, isCRLF);
    // A lone "text" ends here: the field is malformed and the header stays empty.
    if (scursor == send || *scursor != '/') {
        return false;
    }
    ++scursor;
    HeaderParsing::eatCFWS(scursor, send, isCRLF);
    if (scursor == send) {
        return false;
    }
    std::pair<const char *, int> subType;
    if (!HeaderParsing::parseToken(scursor, send, subType, {})) {
        return false;
    }

    // Stored only when both halves have been read. A failure above leaves no type, a failure below
    // keeps it.
    d->mimeType = lowerMimeType(mediaType, subType);

    HeaderParsing::eatCFWS(scursor, send, isCRLF);
    if (scursor != send) {
        if (*scursor != ';') {
            // Junk after the type ("multipart/mixed junk; boundary=...")
            // makes the field malformed; the parameters after it are read
            // all the same, as a multipart needs its boundary.
            if (HeaderParsing::skipPastSemicolon(scursor, send)) {
                // The result is not needed, as the field counts as malformed either way.
                Parametrized::parse(scursor, send, isCRLF);
            }
            return false;
        }
        ++scursor;
        if (!Parametrized::parse(scursor, send, isCRLF)) {
            return false;
        }
    }

    d->category = isMediatype("multipart") ? CatContainer : CatSingle;
    return true;
}

// ContentDisposition

ContentDisposition::ContentDisposition()
    : Generics::Parametrized(new ContentDispositionPrivate)
{
}

ContentDisposition::~ContentDisposition() = default;

// The type decides whether anything is written: with DispositionNone a file name that is set does
// not appear.
QByteArray ContentDisposition::as7BitString(bool withFieldName) const
{
    Q_D(const ContentDisposition);
    const char *typeName = nullptr;
    switch (d->disposition) {
    case DispositionInline:
        typeName = "inline";
        break;
    case DispositionAttachment:
        typeName = "attachment";
        break;
    default:
        // DispositionNone, or a value set from outside the enumeration.
        return {};
    }

    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    result += typeName;
    if (!Parametrized::isEmpty()) {
        result += "; ";
        result += Parametrized::as7BitString(false);
    }
    return result;
}

void ContentDisposition::clear()
{
    Q_D(ContentDisposition);
    d->disposition = DispositionNone;
    Parametrized::clear();
}

// Looks at the type alone, so filename() can have a value while this is true, as after parsing
// "form-data; filename=a.txt".
bool ContentDisposition::isEmpty() const
{
    Q_D(const ContentDisposition);
    return d->disposition == DispositionNone;
}

contentDisposition ContentDisposition::disposition() const
{
    Q_D(const ContentDisposition);
    return d->disposition;
}

// Leaves the parameters in place, so a file name set earlier is written again once the type is
// inline or attachment.
void ContentDisposition::setDisposition(contentDisposition disp)
{
    Q_D(ContentDisposition);
    d->disposition = disp;
}

QString ContentDisposition::filename() const
{
    return parameter(QStringLiteral("filename"));
}

void ContentDisposition::setFilename(const QString &filename)
{
    setParameter(QStringLiteral("filename"), filename);
}

// True needs a known type and readable parameters, if there are any. On false the disposition and
// file name may still be set, so callers can use them from a malformed field.
bool ContentDisposition::parse(const char *&scursor, const char *const send, bool isCRLF)
{
    Q_D(ContentDisposition);
    clear();

    HeaderParsing::eatCFWS(scursor, send, isCRLF);
    if (scursor == send) {
        return false;
    }
    // A type other than inline and attachment ("attachement", "form-data")
    // or none at all leaves the header empty, but the file name after it is
    // still the part's (RFC 2183 2.8 has unknown types read as attachment).
    QByteArray token;
    if (!HeaderParsing::parseToken(scursor, send, token, {})) {
        if (*scursor == ';') {
            ++scursor;
            Parametrized::parse(scursor, send, isCRLF);
        }
        return false;
    }

    // Used for the comparison only. The type is kept as an enumerator, so "INLINE" is written back
    // as "inline".
    token = token.toLower();
    if (token == "attachment") {
        d->disposition = DispositionAttachment;
    } else if (token == "inline") {
        d->disposition = DispositionInline;
    } else {
        HeaderParsing::eatCFWS(scursor, send, isCRLF);
        if (scursor != send && *scursor == ';') {
            ++scursor;
            Parametrized::parse(scursor, send, isCRLF);
        }
        return false;
    }

    HeaderParsing::eatCFWS(scursor, send, isCRLF);
    // The type alone is a complete field, as in "inline".
    if (scursor == send) {
        return true;
    }
    if (*scursor == ';') {
        ++scursor;
        return Parametrized::parse(scursor, send, isCRLF);
    }
    // Other text follows a known type, as in "attachment junk; filename=a.txt". The type is kept
    // and the parameters after the next semicolon are read, but the field is reported as
    // malformed.
    if (HeaderParsing::skipPastSemicolon(scursor, send)) {
        Parametrized::parse(scursor, send, isCRLF);
    }
    return false;
}

// ContentTransferEncoding

ContentTransferEncoding::ContentTransferEncoding()
    : Generics::Token(new ContentTransferEncodingPrivate)
{
}

ContentTransferEncoding::~ContentTransferEncoding() = default;

// The state of a part without this field: 7Bit and decoded, for which needToEncode() is false.
void ContentTransferEncoding::clear()
{
    Q_D(ContentTransferEncoding);
    d->decoded = true;
    d->encoding = Enc7Bit;
    Token::clear();
}

contentEncoding ContentTransferEncoding::encoding() const
{
    Q_D(const ContentTransferEncoding);
    return d->encoding;
}

// Sets the encoding and the token together so that the two agree. The decoded flag is not touched,
// so needToEncode() may change its answer for the same body.
void ContentTransferEncoding::setEncoding(contentEncoding encoding)
{
    Q_D(ContentTransferEncoding);
    d->encoding = encoding;
    for (const EncodingName &entry : encodingNames) {
        if (entry.encoding == encoding) {
            setToken(entry.name);
            // The first row has to win: without this EncUuencode would run on through "uuencode"
            // and end up written as "x-uue".
            break;
        }
    }
}

bool ContentTransferEncoding::isDecoded() const
{
    Q_D(const ContentTransferEncoding);
    return d->decoded;
}

// Records the state only; the body is not converted here.
void ContentTransferEncoding::setDecoded(bool isDecoded)
{
    Q_D(ContentTransferEncoding);
    d->decoded = isDecoded;
}

bool ContentTransferEncoding::needToEncode() const
{
    Q_D(const ContentTransferEncoding);
    // A body read as base64 starts out encoded and gives false; after setDecoded(true) it gives
    // true. The other encodings, uuencode and binary included, give false in either state.
    return d->decoded && (d->encoding == EncQuotedPrintable || d->encoding == EncBase64);
}

bool ContentTransferEncoding::parse(const char *&scursor, const char *const send, bool isCRLF)
{
    Q_D(ContentTransferEncoding);
    // The defaults set here also serve an unknown token: no row matches it, the encoding stays
    // Enc7Bit, and the body counts as decoded.
    clear();
    if (!Token::parse(scursor, send, isCRLF)) {
        return false;
    }

    // An unknown token stays as read and is written back unchanged.
    const QByteArray name = token();
    for (const EncodingName &entry : encodingNames) {
        // Case is ignored, so "BASE64" finds EncBase64, while the token itself keeps the spelling
        // it was read with.
        if (equalsIgnoringCase(name, QByteArrayView(entry.name))) {
            d->encoding = entry.encoding;
            break;
        }
    }
    // A body declared "binary" counts as encoded.
    d->decoded = (d->encoding == Enc7Bit || d->encoding == Enc8Bit);
    return true;
}

} // namespace Headers
} // namespace Quorvel
