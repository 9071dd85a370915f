#ifndef QUORVEL_VARNEL_P_H
#define QUORVEL_VARNEL_P_H

// The codec services the library relies on: named codecs with streaming
// decoders, Base64, quoted-printable, uudecode and RFC 2047 text decoding.
// Internal to the library; nothing here is exported.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Varnel
{

enum LineEndMode { LineEndLF = 0, LineEndCRLF = 1 };

enum CharsetOption { NoOption = 0, ForceDefaultCharset = 1 };

class StreamDecoder
{
public:
    virtual ~StreamDecoder();
    // Decodes all of [in, inEnd) into [out, outEnd), moving both cursors on.
    // Never writes at or past outEnd; gives false when the output ran out.
    virtual bool decodeChunk(const char *&in, const char *inEnd, char *&out, const char *outEnd) = 0;
};

class Codec
{
public:
    virtual ~Codec();
    // A shared codec that callers never delete, or null. Names: "base64",
    // "b"/"B" (RFC 2047 B), "q"/"Q" (RFC 2047 Q), "quoted-printable",
    // "x-quorvel-rfc2231" (RFC 2231 percent-decoding); case-insensitive.
    static const Codec *codecForName(QByteArrayView name);

    virtual qsizetype encodedSizeBound(qsizetype length, LineEndMode mode) const = 0;
    virtual qsizetype maxDecodedSizeFor(qsizetype length, LineEndMode mode) const = 0;
    virtual StreamDecoder *createDecoder(LineEndMode mode) const = 0;
    virtual const char *codecName() const = 0;
};

// Lines of at most 76 characters joined by LF (none after the last) when
// withLineBreaks is true.
void base64Encode(QByteArrayView in, QByteArray &out, bool withLineBreaks);
QByteArray base64Decode(QByteArrayView in);

// RFC 2045 quoted-printable with soft line breaks at 76 columns.
QByteArray quotedPrintableEncode(QByteArrayView in, bool useCRLF);
QByteArray quotedPrintableDecode(QByteArrayView in);

// Uuencoded lines (without "begin"/"end" lines, which are skipped if present).
QByteArray uudecode(QByteArrayView in);
void uudecode(QByteArrayView in, QByteArray &out);

// Decodes every RFC 2047 encoded word of text in the charset it names; text
// outside encoded words is read in fallbackCharset. The charset used is
// stored through usedCharset when it is not null.
QString decodeRFC2047String(
    QByteArrayView text, QByteArray *usedCharset, const QByteArray &fallbackCharset, CharsetOption option = NoOption);

} // namespace Varnel

#endif
