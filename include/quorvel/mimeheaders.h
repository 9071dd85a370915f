// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_MIMEHEADERS_H
#define QUORVEL_MIMEHEADERS_H

// This file contains the MIME fields of RFC 2045 and RFC 2183, Content-Type,
// Content-Disposition and Content-Transfer-Encoding, with the enumerations
// of transfer encodings, content categories and dispositions.

#include <quorvel/quorvel_export.h>
#include <quorvel/headerbase.h>
#include <quorvel/tokenheaders.h>
#include <quorvel/parametrizedheader.h>

#include <QByteArray>
#include <QString>

namespace Quorvel
{
namespace Headers
{

// The enumerations have a fixed underlying type: their setters store any
// value, and without it a value beyond the enumerators' bit range would be
// undefined behaviour.

/// The transfer encodings of RFC 2045 (and x-uuencode).
enum contentEncoding : int {
    Enc7Bit = 0, ///< "7Bit": short lines of US-ASCII, unencoded
    Enc8Bit = 1, ///< "8Bit": short lines that may hold bytes 128 to 255
    EncQuotedPrintable = 2, ///< "quoted-printable"
    EncBase64 = 3, ///< "base64"
    EncUuencode = 4, ///< "x-uuencode"
    EncBinary = 5, ///< "binary": any bytes, no line limit; counts as encoded when read
};

/// The place of an entity in a tree; never written to a field.
enum contentCategory : int {
    CatSingle = 0, ///< a single part, also at the top
    CatContainer = 1, ///< a multipart node
    CatMixedChild = 2, ///< a part of a multipart node other than multipart/alternative
    CatAlternativeChild = 3, ///< a part of a multipart/alternative node
};

/// The disposition types of RFC 2183 that the library knows.
enum contentDisposition : int {
    DispositionNone = 0, ///< no disposition: the header is empty
    DispositionInline = 1, ///< "inline"
    DispositionAttachment = 2, ///< "attachment"
};

class ContentTypePrivate;

/// The media type of an entity (RFC 2045) with its parameters.
class QUORVEL_EXPORT ContentType : public Generics::Parametrized
{
    QUORVEL_HEADER_TYPE("Content-Type")
public:
    /// A header without a MIME type, category CatSingle.
    ContentType();
    ~ContentType() override;

    /// The MIME type, then "; " and the parameters when there are any; empty
    /// (no field name either) when there is no MIME type.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Drops the MIME type and the parameters; the category becomes CatSingle.
    void clear() override;
    /// True when there is no MIME type; parameters do not count.
    bool isEmpty() const override;

    /// "type/subtype", lower case when read, as given when set; empty when
    /// there is none.
    QByteArray mimeType() const;
    /// Stores mimeType unchanged; the category follows the media type.
    void setMimeType(const QByteArray &mimeType);
    /// The part before the '/', or the whole MIME type when it has no '/'.
    QByteArray mediaType() const;
    /// The part after the '/'; null when there is no '/'.
    QByteArray subType() const;
    /// Whether the media type is mediatype, ignoring ASCII case.
    bool isMediatype(const char *mediatype) const;
    /// Whether the subtype is subtype, ignoring ASCII case; false without a '/'.
    bool isSubtype(const char *subtype) const;
    /// Whether the MIME type is mimeType, ignoring ASCII case.
    bool isMimeType(const char *mimeType) const;

    /// An empty header counts as text/plain.
    bool isText() const;
    /// text/plain, or an empty header.
    bool isPlainText() const;
    /// text/html.
    bool isHTMLText() const;
    /// Media type image.
    bool isImage() const;
    /// Media type multipart.
    bool isMultipart() const;
    /// message/partial.
    bool isPartial() const;

    /// The charset parameter, or Content::defaultCharset() when it is missing.
    QByteArray charset() const;
    /// Sets the charset parameter, read as Latin-1 and stored as given.
    void setCharset(const QByteArray &charset);
    /// The boundary parameter as Latin-1 bytes; empty when it is missing.
    QByteArray boundary() const;
    /// Sets the boundary parameter, unchecked.
    void setBoundary(const QByteArray &boundary);
    /// The name parameter; null when it is missing.
    QString name() const;
    /// Sets the name parameter; charset becomes the header's charset, the one
    /// every non-US-ASCII parameter value is then written in.
    void setName(const QString &name, const QByteArray &charset);
    /// The id parameter (of message/partial) as Latin-1 bytes.
    QByteArray id() const;
    /// Sets the id parameter.
    void setId(const QByteArray &id);
    /// -1 when the parameter is missing or empty, 0 when it is no number.
    int partialNumber() const;
    /// The total parameter: -1 when it is missing or empty, 0 when it is no number.
    int partialCount() const;
    /// Sets the number and total parameters of message/partial, unchecked.
    void setPartialParams(int total, int number);

    /// The place of the entity in its tree, as set by parsing or editing the
    /// tree; not read from or written to the field.
    contentCategory category() const;
    /// Stores category, any value.
    void setCategory(contentCategory category);

protected:
    /// Reads type "/" subtype (blanks and comments allowed around the slash)
    /// in lower case and, after a ';', the parameters. The old value is
    /// dropped first, so a value without type and subtype leaves the header
    /// empty; text after them other than ';', or bad parameters, fail but keep
    /// the type, without parameters and with category CatSingle.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(ContentType)
};

class ContentDispositionPrivate;

/// Inline or attachment (RFC 2183), with parameters such as filename.
class QUORVEL_EXPORT ContentDisposition : public Generics::Parametrized
{
    QUORVEL_HEADER_TYPE("Content-Disposition")
public:
    /// A header with DispositionNone and no parameters.
    ContentDisposition();
    ~ContentDisposition() override;

    /// "inline" or "attachment", then "; " and the parameters when there are
    /// any; empty (no field name either) for DispositionNone or a value
    /// outside the enumeration.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Back to DispositionNone, without parameters.
    void clear() override;
    /// True for DispositionNone; parameters do not count.
    bool isEmpty() const override;

    /// The disposition type; DispositionNone when the header is empty.
    contentDisposition disposition() const;
    /// Stores disp, any value.
    void setDisposition(contentDisposition disp);
    /// The filename parameter; null when it is missing.
    QString filename() const;
    /// Sets the filename parameter; a non-US-ASCII name is written in the
    /// header's charset (see Generics::Parametrized::as7BitString()).
    void setFilename(const QString &filename);

protected:
    /// Reads "inline" or "attachment" (any case) and, after a ';', the
    /// parameters. The old value is dropped first; another type, or text after
    /// the type that does not start with ';', fails.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(ContentDisposition)
};

class ContentTransferEncodingPrivate;

/// The transfer encoding of a body, and whether the node holds the body
/// decoded or still encoded.
class QUORVEL_EXPORT ContentTransferEncoding : public Generics::Token
{
    QUORVEL_HEADER_TYPE("Content-Transfer-Encoding")
public:
    /// An empty header: Enc7Bit, decoded, no token.
    ContentTransferEncoding();
    ~ContentTransferEncoding() override;

    /// Back to Enc7Bit and decoded, without a token.
    void clear() override;

    /// The encoding; Enc7Bit for an empty header or an unknown token.
    contentEncoding encoding() const;
    /// For one of the six encodings the token becomes its name; any other
    /// value is stored and the token left alone.
    void setEncoding(contentEncoding encoding);
    /// Whether the node holds its body decoded, so that output must still
    /// apply the encoding, rather than already in this encoding.
    bool isDecoded() const;
    /// Marks the body decoded or not; the encoding stays.
    void setDecoded(bool isDecoded = true);
    /// Decoded and quoted-printable or base64.
    bool needToEncode() const;

protected:
    /// Reads the token as Token::parse() does and sets the encoding by its
    /// name, ignoring case; an unknown token is kept and gives Enc7Bit. The body
    /// counts as decoded only for 7bit and 8bit (and unknown tokens). A failed
    /// read leaves the header empty.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(ContentTransferEncoding)
};

} // namespace Headers
} // namespace Quorvel

#endif
