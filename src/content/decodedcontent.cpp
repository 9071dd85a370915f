// SPDX-License-Identifier: LGPL-2.1-or-later

// The body of a node without its transfer encoding, as bytes or as text in
// its charset, and text stored into a body.

#include "content/decodedcontent_p.h"

#include "codecs/charsetchoice_p.h"

#include "codecs/varnel_p.h"
#include "content/content_p.h"
#include "headers/parametrizedheader_p.h"
#include "util/headerwords_p.h"
#include "util/sharedbytes_p.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <memory>

namespace Quorvel
{

namespace
{

// The encoder for the charset ct names, or, when Qt cannot convert that one,
// the system encoding's. The node is then made to name the system encoding
// by a real charset name: Qt 6.4 calls the system converter "Locale", which
// no reader of the message would know.
QStringEncoder encoderFor(Headers::ContentType *ct, QStringView text)
{
    QStringEncoder encoder(ct->charset().constData());
    // Under an ISO-8859-1 label the bytes 0x80 to 0x9F read back as
    // windows-1252: text holding C1 controls is written in UTF-8.
    if (encoder.isValid() && encoder.name() && qstricmp(encoder.name(), "ISO-8859-1") == 0) {
        for (const QChar c : text) {
            if (c.unicode() >= 0x80 && c.unicode() <= 0x9f) {
                ct->setCharset(QByteArrayLiteral("UTF-8"));
                return QStringEncoder(QStringConverter::Utf8);
            }
        }
    }
    if (encoder.isValid()) {
        return encoder;
    }
    const QByteArray fallback = systemCharsetName();
    ct->setCharset(fallback);
    encoder = QStringEncoder(fallback.constData());
    if (!encoder.isValid()) {
        encoder = QStringEncoder(QStringConverter::System);
    }
    return encoder;
}

// How many LFs at the start of the body stand for the empty line between
// head and body: the head/body split gives a body that begins with an empty
// line one LF more, and the writer then adds no separator of its own (the
// same rule, so a view and the bytes written agree). A Base64 body held
// decoded goes out encoded, and then never begins with LF.
qsizetype separatorInBody(const ContentPrivate *d, const Headers::ContentTransferEncoding *cte)
{
    if (d->separatorMissing || (cte->isDecoded() && cte->encoding() == Headers::EncBase64)) {
        return 0;
    }
    // Without a head the writer puts the empty line in front of the body
    // itself, so every LF of the body is the body's; after a head that
    // already ends with its empty line it adds none, and the body's LFs are
    // the body's too.
    const QByteArray &head = d->headBytes;
    if (head.isEmpty() || head.endsWith("\n\n")) {
        return 0;
    }
    return d->bodyBytes.startsWith('\n') ? 1 : 0;
}

// Whether the Content-Type names no charset, or US-ASCII.
bool declaresNoCharset(const Headers::ContentType *ct)
{
    const QString declared = ct->parameter(Headers::Generics::charsetParameterName());
    return declared.isEmpty()
        || (declared.size() == 8 && declared.compare(QLatin1String("us-ascii"), Qt::CaseInsensitive) == 0)
        || (declared.size() == 5 && declared.compare(QLatin1String("ascii"), Qt::CaseInsensitive) == 0);
}

// A text body that declares no charset, or US-ASCII under any of its names
// ("ANSI_X3.4-1968" from a C locale among them), but holds 8-bit bytes:
// what is valid UTF-8 is read so, as RFC 6532 mail writes it; anything else
// in the fallback charset. The charset parameter is left as it is; used, when
// given, gets the name of the charset the text was read in.
QString undeclaredEightBitText(
    QByteArrayView bytes, const CharsetReading &reading, QByteArray *used = nullptr, QByteArrayView label = {})
{
    // Stateless, so that a sequence cut short at the end is an error too.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        if (used) {
            *used = QByteArrayLiteral("UTF-8");
        }
        return text;
    }
    // A detector's guess, or the fallback (windows-1252 for ISO-8859-1 with
    // C1 bytes).
    const QByteArray fallbackName = unlabelledCharset(bytes, Content::defaultCharset(), reading, bytes.data(), label);
    if (used) {
        *used = fallbackName;
    }
    QStringDecoder fallback = Varnel::decoderForCharset(fallbackName);
    return fallback.isValid() ? QString(fallback.decode(bytes)) : QString::fromLatin1(bytes);
}

// How the text bodies of node's tree are read: as the parse with options
// that read it asked, else the defaults.
const CharsetReading &charsetReadingOf(Content *node)
{
    static const CharsetReading defaults;
    for (Content *n = node; n; n = n->parent()) {
        const ContentExtra *extra = privateOf(n)->extra();
        if (extra && extra->keepsCharsetReading) {
            return extra->charsetReading;
        }
    }
    return defaults;
}

} // namespace

bool decodeBodyInPlace(Content *node)
{
    Headers::ContentTransferEncoding *cte = node->contentTransferEncoding(true);
    Headers::ContentType *ct = node->contentType(true);
    if (!ct->isText()) {
        return false;
    }
    if (cte->isDecoded()) {
        return true;
    }
    QByteArray body = node->body();
    switch (cte->encoding()) {
    case Headers::EncQuotedPrintable:
        body = Varnel::quotedPrintableDecode(body);
        break;
    case Headers::EncUuencode:
        body = Varnel::uudecode(body);
        break;
    case Headers::EncBase64:
        body = Varnel::base64Decode(body);
        break;
    default:
        break;
    }
    if (!body.endsWith('\n')) {
        body.append('\n');
    }
    node->setBody(body);
    cte->setDecoded(true);
    return true;
}

QByteArray decodedMessageBody(Headers::contentEncoding encoding, const QByteArray &body)
{
    switch (encoding) {
    case Headers::EncQuotedPrintable:
        return Varnel::quotedPrintableDecode(body);
    case Headers::EncBase64:
        return Varnel::base64Decode(body);
    default:
        return QByteArray();
    }
}

qsizetype Content::decodedSize()
{
    static const Headers::ContentTransferEncoding sevenBit;
    const Headers::ContentTransferEncoding *cte = contentTransferEncoding(false);
    if (!cte) {
        cte = &sevenBit;
    }
    const ContentPrivate *d = d_func();
    if (d->bodyBytes.isEmpty()) {
        return 0;
    }
    if (cte->isDecoded()) {
        return d->bodyBytes.size() - separatorInBody(d, cte);
    }
    return decodedContent().size();
}

QByteArray Content::decodedContent()
{
    // Reading a body adds no header: a node without a transfer encoding is
    // read as 7bit.
    static const Headers::ContentTransferEncoding sevenBit;
    const Headers::ContentTransferEncoding *cte = contentTransferEncoding(false);
    if (!cte) {
        cte = &sevenBit;
    }
    QByteArray &held = d_func()->bodyBytes;
    if (held.isEmpty()) {
        return {};
    }
    // The node's own bytes are given their terminator once, as by body(),
    // so that later calls share them instead of copying again.
    const qsizetype separator = separatorInBody(d_func(), cte);
    QByteArray body = separator == 0 ? ensureTerminated(held) : sharedSlice(held, separator);
    if (cte->isDecoded()) {
        return ensureTerminated(body);
    }

    QByteArray result;
    switch (cte->encoding()) {
    case Headers::EncQuotedPrintable:
        result = Varnel::quotedPrintableDecode(body);
        break;
    case Headers::EncBase64: {
        const Varnel::Codec *codec = Varnel::Codec::codecForName("base64");
        if (!codec) {
            return Varnel::base64Decode(body);
        }
        QByteArray buffer(codec->maxDecodedSizeFor(body.size(), Varnel::LineEndLF), Qt::Uninitialized);
        const std::unique_ptr<Varnel::StreamDecoder> decoder(codec->createDecoder(Varnel::LineEndLF));
        const char *in = body.constData();
        char *out = buffer.data();
        decoder->decodeChunk(in, in + body.size(), out, buffer.constData() + buffer.size());
        buffer.truncate(out - buffer.constData());
        return buffer;
    }
    case Headers::EncUuencode:
        Varnel::uudecode(body, result);
        return result;
    default:
        // 7bit, 8bit and binary bodies are their own decoded form.
        return ensureTerminated(body);
    }
    // Quoted-printable keeps its final line break, which is text (RFC 2045
    // 6.7) like that of any other body.
    return result;
}

QString textOfBody(Content *node, QByteArrayView body, bool rewriteCharset)
{
    return textOfBody(node, contentTypeForReading(node), body, rewriteCharset);
}

QString textOfBody(Content *node, const Headers::ContentType *ct, QByteArrayView body, bool rewriteCharset)
{
    const QByteArray label = ct->charset();
    Varnel::CharsetDecoder decoder(label, QStringConverter::Flag::Default);
    const CharsetReading &reading = charsetReadingOf(node);
    if (!decoder.isValid()) {
        // A charset Qt does not know ("unknown-8bit", "x-unknown", a
        // misspelt name): read in the system encoding, UTF-8, every byte of
        // a Latin-1 or windows-1252 body would be U+FFFD. The bytes are read
        // as in a body that names no charset (UTF-8 when they are, unless
        // labels are taken as they stand), and the node then names the
        // charset they were read in.
        QByteArray used;
        QString text;
        if (!reading.relabel) {
            used = Content::defaultCharset();
            QStringDecoder fallback = Varnel::decoderForCharset(used);
            text = fallback.isValid() ? QString(fallback.decode(body)) : QString::fromLatin1(body);
        } else {
            text = undeclaredEightBitText(body, reading, &used, label);
            if (used == "UTF-8" && Varnel::hasEightBit(body)) {
                reportReadAsUtf8(label, body.data());
            }
        }
        if (rewriteCharset) {
            node->contentType(true)->setCharset(used);
        }
        return text;
    }
    // Qt 6.4 has no US-ASCII converter of its own and goes through ICU, many
    // times slower than Latin-1; for bytes that are all ASCII both give the
    // same characters, and so does the charset of a body that names none.
    const bool undeclared = declaresNoCharset(ct) || decoder.isUsAscii();
    if (undeclared && !Varnel::hasEightBit(body)) {
        return QString::fromLatin1(body);
    }
    if (undeclared) {
        return undeclaredEightBitText(body, reading, nullptr, label);
    }
    if (const QByteArray other = relabelledCharset(label, decoder.get(), body, reading, body.data()); !other.isNull()) {
        return Varnel::decoderForCharset(other).decode(body);
    }
    return decoder.get().decode(body);
}

void reportBodyCharset(Content *node)
{
    const Headers::ContentType *ct = contentTypeForReading(node);
    if (!ct->isText()) {
        return;
    }
    // Only a label that says little or may lie can make the text read
    // otherwise; only 8-bit bytes can, and a body in Base64 or
    // quoted-printable may carry them without showing.
    const QByteArray label = ct->charset();
    if (!label.isEmpty() && !declaresNoCharset(ct) && !isLatin1Charset(label)
        && Varnel::decoderForCharset(label).isValid()) {
        return;
    }
    const Headers::ContentTransferEncoding *cte = node->contentTransferEncoding(false);
    const bool encoded = cte && !cte->isDecoded()
        && (cte->encoding() == Headers::EncBase64 || cte->encoding() == Headers::EncQuotedPrintable);
    const QByteArray &held = privateOf(node)->bodyBytes;
    if (!encoded && !Varnel::hasEightBit(held)) {
        return;
    }
    // Decoded here rather than by decodedContent(), which gives the node's
    // bytes a buffer of their own: a parse leaves them shared.
    if (!encoded) {
        textOfBody(node, held, false);
    } else if (cte->encoding() == Headers::EncBase64) {
        textOfBody(node, Varnel::base64Decode(held), false);
    } else {
        textOfBody(node, Varnel::quotedPrintableDecode(held), false);
    }
}

QString Content::decodedTextView()
{
    if (!contentTypeForReading(this)->isText()) {
        return {};
    }
    QString text = textOfBody(this, decodedContent(), false);
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

QString Content::decodedText(bool stripTrailingSpace, bool stripTrailingNewlines)
{
    QString text;
    const Headers::ContentTransferEncoding *cte = contentTransferEncoding(false);
    const Headers::contentEncoding encoding = cte ? cte->encoding() : Headers::Enc7Bit;
    if (!cte || cte->isDecoded()
        || (encoding != Headers::EncQuotedPrintable && encoding != Headers::EncBase64
            && encoding != Headers::EncUuencode)) {
        // A body that needs no decoding is read where it stands: reading it
        // adds no field and changes nothing that is written.
        static const Headers::ContentTransferEncoding sevenBit;
        const Headers::ContentType *ct = contentTypeForReading(this);
        if (!ct->isText()) {
            return {};
        }
        QByteArrayView body = d_func()->bodyBytes;
        body = body.sliced(separatorInBody(d_func(), cte ? cte : &sevenBit));
        text = textOfBody(this, ct, body, true);
    } else {
        if (!decodeBodyInPlace(this)) {
            return {};
        }
        QByteArrayView body = d_func()->bodyBytes;
        body = body.sliced(separatorInBody(d_func(), contentTransferEncoding(true)));
        text = textOfBody(this, body, true);
    }

    qsizetype end = text.size();
    if (stripTrailingSpace) {
        while (end > 0 && text.at(end - 1).isSpace()) {
            --end;
        }
    } else if (stripTrailingNewlines) {
        while (end > 0 && text.at(end - 1) == QLatin1Char('\n')) {
            --end;
        }
    } else if (end > 0 && text.at(end - 1) == QLatin1Char('\n')) {
        --end;
    }
    text.truncate(end);
    return text;
}

void Content::fromUnicodeString(const QString &text)
{
    QStringEncoder encoder = encoderFor(contentType(true), text);
    d_func()->bodyBytes = encodeComplete(encoder, text);
    d_func()->separatorMissing = false;
    contentTransferEncoding(true)->setDecoded(true);
}

Content *Content::textContent()
{
    // Depth first, in order, with a stack of its own rather than recursion,
    // so that a tree of any depth is searched safely.
    QList<Content *> pending { this };
    while (!pending.isEmpty()) {
        Content *node = pending.takeLast();
        if (contentTypeForReading(node)->isText()) {
            return node;
        }
        const QList<Content *> nodes = node->contents();
        for (qsizetype i = nodes.size() - 1; i >= 0; --i) {
            pending.append(nodes.at(i));
        }
    }
    return nullptr;
}

} // namespace Quorvel
